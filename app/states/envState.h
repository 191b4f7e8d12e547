#pragma once

// The stored choice of the authority's environment, as an observable object
// over the box "ENV_STORE" (key 0), with what it resolves to.

#include "models/env.h"

#include <QObject>
#include <QString>

#include <stdexcept>

namespace tuvek {

namespace store {
class Store;
}

struct EnvConfig {
    QString baseUrl;          // scheme and host, no trailing "/"
    QString apiKey;           // the environment's access key
    QString environmentName;  // "Production", "SandBox" or "default"
};

// No environment has been chosen on this machine yet.
class NoEnvironmentError : public std::out_of_range {
public:
    NoEnvironmentError() : std::out_of_range("No environment is stored yet.") {}
};

class EnvState : public QObject {
    Q_OBJECT
public:
    explicit EnvState(store::Store& store, EnvSettings settings = EnvSettings::fromBuild(), QObject* parent = nullptr);

    // Resolves the stored choice: "Production" and "SandBox" give their
    // settings; anything else the production settings named "default".
    // Throws NoEnvironmentError while "ENV_STORE" is empty.
    EnvConfig getURL() const;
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
