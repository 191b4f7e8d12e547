#include "integration/engine/dayReach.h"

#include <utility>

namespace tuvek {

DayReach::DayReach(std::vector<std::string> days, std::size_t retryRoom)
    : days_(std::move(days)), retryRoom_(retryRoom) {}

bool DayReach::dayEnded(std::size_t i, bool whole, bool asked, std::int64_t page) {
    if (!advancing_) return false;
    const bool today = i + 1 == days_.size();
    if (whole) {
        progress_.day = today ? days_[i] : days_[i + 1];
        progress_.page = 1;
        progress_.again = today;
        return false;
    }
    if (!today && asked && retryRoom_ > 0) {
        --retryRoom_;
        progress_.retry.push_back(days_[i]);
        progress_.day = days_[i + 1];
        progress_.page = 1;
        return true;
    }
    progress_.day = days_[i];
    progress_.page = page;
    advancing_ = false;
    return false;
}

ThirdPartyConfigStore::DayProgress DayReach::progress() const {
    ThirdPartyConfigStore::DayProgress out = progress_;
    if (out.day.empty() && !days_.empty()) out.day = days_.front();
    return out;
}

}  // namespace tuvek
