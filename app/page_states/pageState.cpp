/*
 * The new values are stored before changed() goes out, so a slot that reads loading() or error()
 * sees them.
 */
#include "page_states/pageState.h"

namespace tuvek {

void PageState::begin() {
    loading_ = true;
    error_.clear();
    Q_EMIT changed();
}

void PageState::finish(QString error) {
    loading_ = false;
    error_ = std::move(error);
    Q_EMIT changed();
}

void PageState::setLoading(bool on) {
    loading_ = on;
    Q_EMIT changed();
}

}  // namespace tuvek
