#pragma once

// How far a run that reads its source day by day has got, kept once what it
// queued is durable (RunContext::keepDayProgress). A day stays open, read
// again by every run, until its sales can no longer arrive (DayRule).

#include "services/thirdPartyConfigStore.h"
#include "store/value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

// The calendar day of a "yyyy-MM-dd" text; nullopt for a text that is no
// such day.
std::optional<std::chrono::sys_days> calendarDay(const std::string& text);
// "yyyy-MM-dd" of a calendar day.
std::string calendarDayText(std::chrono::sys_days day);

// A source's own day: the calendar day, in UTC or in local time, of a moment
// `aheadMicros` later (Xero: local + 1 h; Zoho Books: UTC + 1 h).
struct DayRule {
    bool utc = false;
    std::int64_t aheadMicros = 0;

    // "yyyy-MM-dd" of `t` by this rule.
    std::string dayOf(const store::DateTime& t) const;
    // When `day` ("yyyy-MM-dd") has ended both by this rule and on this
    // computer's clock, whichever is later. Throws std::invalid_argument for
    // a text that is no day.
    store::DateTime endOf(const std::string& day) const;
    // Whether `day` may still get sales at `now`: it has not ended, or ended
    // less than `margin` ago. Sales reach their source minutes to hours after
    // the time they carry (tills that post in batches).
    bool isOpen(const std::string& day, const store::DateTime& now, std::int64_t marginMicros) const;
    // The index of the first of `days` (in order, the last one today) that
    // is open at `now`; the last one when none before it is.
    std::size_t firstOpen(const std::vector<std::string>& days, const store::DateTime& now,
                          std::int64_t marginMicros) const;
    // The earliest day that is open at `now`: today, or a day before it
    // within the margin.
    std::string firstOpenDay(const store::DateTime& now, std::int64_t marginMicros) const;
    // firstOpenDay with `marginMicros`, as RunContext::keepDayProgress takes it.
    std::function<std::string(const store::DateTime&)> openDayAt(std::int64_t marginMicros) const {
        return [rule = *this, marginMicros](const store::DateTime& t) { return rule.firstOpenDay(t, marginMicros); };
    }
    // The first day a run of `config` reads at `now`, from `first` (the kept
    // day, or the source's own first): plan::firstDayToRead by this rule.
    std::string firstDayToRead(const std::string& first, const ThirdPartyConfig& config, const store::DateTime& now,
                               std::int64_t marginMicros) const;
};

class DayReach {
public:
    // `days`: the days the run asks for ("yyyy-MM-dd"), in order, the last one
    // today; the days from `firstOpen` on are open (DayRule::firstOpen);
    // `retryRoom`: how many days may still be kept to read again.
    DayReach(std::vector<std::string> days, std::size_t firstOpen, std::size_t retryRoom = 0);

    // Day `i` of them has been read. The next run starts after it when it was
    // read whole and is no longer open, or when it is no longer open and each
    // of its records was asked for (`asked`, some in vain) and it can be kept
    // to read again on its own: true then. Otherwise it starts at it, on
    // `page` (the last page read, read again), or on its first page when it
    // is open and was read whole; no later day moves that. An open day not
    // read whole past its first page is kept among the days to read again
    // (ThirdPartyConfigStore::DayProgress::retry), for a source that reads by
    // pages to read it from its first page once it has closed.
    bool dayEnded(std::size_t i, bool whole, bool asked = false, std::int64_t page = 1);
    // Day `i` is to be read again from its first page by the next run, whatever
    // page a run kept in it; no later day moves that.
    void readAgain(std::size_t i);
    // A day kept to read again has now been read whole.
    void retryDone(std::string day) { progress_.done.push_back(std::move(day)); }

    // Whether there is anything to keep.
    bool reached() const { return !progress_.day.empty() || !progress_.done.empty(); }
    // What to keep; where no day was reached, the first day asked.
    ThirdPartyConfigStore::DayProgress progress() const;

private:
    std::vector<std::string> days_;
    std::size_t firstOpen_;
    ThirdPartyConfigStore::DayProgress progress_;
    bool advancing_ = true;  // every day so far was read whole, or kept to read again
    std::size_t retryRoom_;
};

}  // namespace tuvek
