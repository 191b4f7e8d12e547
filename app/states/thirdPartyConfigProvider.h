#pragma once

// The integration settings as an application-wide state object: tells its
// listeners whenever the box "THIRD_PARTY_CONFIG_STORE" changes, also when the
// box was still empty when the provider was made.

#include "models/thirdPartyConfig.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace tuvek {

namespace store {
class Box;
class Store;
}  // namespace store

class ThirdPartyConfigProvider : public QObject {
    Q_OBJECT
public:
    // The store must outlive the provider.
    explicit ThirdPartyConfigProvider(store::Store& store, QObject* parent = nullptr);
    ~ThirdPartyConfigProvider() override;

    // The record at position 0; null while nothing is configured.
    std::shared_ptr<ThirdPartyConfig> config() const;

    // Stops listening; later changes are not announced.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    store::Box& box_;
    std::optional<std::uint64_t> listener_;
};

}  // namespace tuvek
