#include "states/thirdPartyConfigProvider.h"

#include "services/thirdPartyConfigStore.h"
#include "store/store.h"

namespace tuvek {

ThirdPartyConfigProvider::ThirdPartyConfigProvider(store::Store& store, QObject* parent)
    : QObject(parent), box_(store.openBox(ThirdPartyConfigStore::kBox)) {
    // Listens from the start, even on an empty box: the first save must reach
    // the screens too.
    listener_ = box_.listen([this](const store::BoxEvent&) { Q_EMIT changed(); });
}

ThirdPartyConfigProvider::~ThirdPartyConfigProvider() { dispose(); }

std::shared_ptr<ThirdPartyConfig> ThirdPartyConfigProvider::config() const {
    return currentThirdPartyConfig(box_);
}

void ThirdPartyConfigProvider::dispose() {
    if (!listener_) return;
    box_.unlisten(*listener_);
    listener_.reset();
}

}  // namespace tuvek
