#pragma once

// The stored choice of the authority's environment, as an observable object
// over the box "ENV_STORE" (key 0), with what it resolves to.

#include "models/env.h"
#include "services/environment.h"

#include <QObject>
#include <QString>

namespace tuvek {

namespace store {
class Store;
}

class EnvState : public QObject, public Environment {
    Q_OBJECT
public:
    EnvState(store::Store& store, EnvSettings settings, QObject* parent = nullptr);

    // Resolves the stored choice: "Production" and "SandBox" give their
    // settings; anything else the production settings named "default".
    // Throws NoEnvironmentError while "ENV_STORE" is empty.
    EnvConfig getURL() const override;
    // Stores the choice under key 0 and notifies.
    void addENV(const QString& environment);
    // Resolves the environment once more and notifies.
    void environmentCheck();

    const EnvSettings& settings() const { return settings_; }

Q_SIGNALS:
    void changed();

private:
    store::Store& store_;
    EnvSettings settings_;
};

}  // namespace tuvek
