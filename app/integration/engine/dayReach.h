#pragma once

// How far a run that reads its source day by day has got, kept once what it
// queued is durable (RunContext::keepDayProgress). Today is never passed: its
// sales go on.

#include "services/thirdPartyConfigStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tuvek {

class DayReach {
public:
    // `days`: the days the run asks for ("yyyy-MM-dd"), in order, the last one
    // today; `retryRoom`: how many days may still be kept to read again.
    explicit DayReach(std::vector<std::string> days, std::size_t retryRoom = 0);

    // Day `i` of them has been read. The next run starts after it when it was
    // read whole, or when each of its records was asked for (`asked`, some in
    // vain) and it can be kept to read again on its own: true then. Otherwise
    // it starts at it, on `page` (the last page read, read again), and no later
    // day moves that. Today read whole is asked from its first page again.
    bool dayEnded(std::size_t i, bool whole, bool asked = false, std::int64_t page = 1);
    // A day kept to read again has now been read whole.
    void retryDone(std::string day) { progress_.done.push_back(std::move(day)); }

    // Whether there is anything to keep.
    bool reached() const { return !progress_.day.empty() || !progress_.done.empty(); }
    // What to keep; where no day was reached, the first day asked.
    ThirdPartyConfigStore::DayProgress progress() const;

private:
    std::vector<std::string> days_;
    ThirdPartyConfigStore::DayProgress progress_;
    bool advancing_ = true;  // every day so far was read whole, or kept to read again
    std::size_t retryRoom_;
};

}  // namespace tuvek
