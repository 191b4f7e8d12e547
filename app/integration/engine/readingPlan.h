#pragma once

// The one reading plan of every source: which kind of place a source reads
// on from, how far back reading goes and how much one run reads, and what
// a run that ended means for the next. Each connector names its kind in its
// row (connectors.cpp); the rows of the plan are
//   - a time point (WindowReach, windowReach.h): the end of the last window
//     read whole, kept as ThirdPartyConfig::readFrom;
//   - a day and its page (DayReach, dayReach.h), by the source's own day
//     (DayRule): ThirdPartyConfig::resumeDay, page and retryDays;
//   - a business date and its page (readDates, readDates.h): the first date
//     not read whole, and the page place of one a run left part-way
//     (ThirdPartyConfig::pagedWindows).
//
// A run cut short by a bound is followed by the next at once; a place kept
// under a clock that ran ahead and was put right since goes back a day, or,
// where the clock ran further ahead, to where the source's own clock stood
// then; what lies beyond reading's reach is named in one failed-fetch entry.
// What a run's end means is decided in one place, plan::afterRun (runEnd.h).

#include "models/thirdPartyConfig.h"
#include "store/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuvek {

// How a source's reading moves on: its kind (its row in connectors.cpp).
enum class ReadOn {
    // It reads a fixed range of its own (Oracle Hospitality): the run is
    // given the schedule's window as it stands, and nothing is kept.
    none,
    // A time point. Each window read whole moves it on, empty or not
    // (GetFoodCourt, Loyverse).
    eachWindow,
    // A time point that a window read whole moves on once it held sales or
    // was cut to a step, or while no success is recorded; after a success an
    // empty one grows, so a sale that is late is still asked for (ePOS,
    // QuickBooks Online, Odoo, Supaware, Tally).
    withSales,
    // As withSales, for a request without an end: it reads up to the moment
    // it is sent, so no step cuts it (Semper POS, Sage; Sage's pages are
    // bounded per run instead).
    openEnded,
    // A day and its page, by the source's own day (Xero, Zoho Books).
    days,
    // A business date and its page (Foodics).
    businessDates,
};

// Whether `how` keeps a time point.
constexpr bool readsTimePoint(ReadOn how) {
    return how == ReadOn::eachWindow || how == ReadOn::withSales || how == ReadOn::openEnded;
}

namespace plan {

inline constexpr std::int64_t kDayMicros = 86'400'000'000LL;

// --- The bounds ---------------------------------------------------------------
// Reading goes back at most this far before now (a time point) or before the
// last day a run asks (days and dates); what lies before is named in one
// failed-fetch entry.
inline constexpr int kLongestBackDays = 62;
inline constexpr std::int64_t kLongestBackMicros = kLongestBackDays * kDayMicros;
// One run reads at most a day of time, this many days or dates, and this
// many pages of a list (RunContext::pagesPerRun); the next run goes on from
// where it stopped, kFollowUpMicros later.
inline constexpr std::int64_t kStepMicros = kDayMicros;
inline constexpr std::size_t kDaysPerRun = 7;
inline constexpr std::int64_t kPagesPerRun = 100;
inline constexpr std::int64_t kFollowUpMicros = 10'000'000;
// A place kept under a clock that ran ahead and put right since: reading
// goes back this far from now, so what was sold while it ran ahead (asked
// for before it was sold) is read.
inline constexpr std::int64_t kAheadMicros = kDayMicros;

// --- The next run --------------------------------------------------------------
// How a run ended, for when the next follows.
struct RunEnd {
    bool cut = false;           // a bound (pages or days a run) left more to read
    bool steppedWhole = false;  // it read its window whole, cut to a step
    std::optional<store::DateTime> limitUntil;  // a call limit it met holds the service until then
    bool failed = false;   // it failed (the source, or making what it read durable)
    bool movedOn = false;  // it moved where its record reads on from (movedOn below), or back for a clock put right
};
// When the next run follows one that ended so at `now`: kFollowUpMicros on
// when a bound cut it short, or a step read whole moved its place on, or
// once a call limit it met lets it; none when it read what there was (the
// schedule reads on). A failed run that did not move on follows nothing
// either, cut or not, nor a step that moved nothing (a window handed before
// the clock was put back): the next would ask the same again at once, and so
// on while the cause lasts.
std::optional<store::DateTime> followUpAt(const RunEnd& end, const store::DateTime& now);

// Where a record reads on from, as a run found it and as it left it.
struct KeptPlace {
    std::optional<store::DateTime> readFrom;
    std::optional<std::string> resumeDay;
    std::optional<std::int64_t> page;
    std::optional<std::vector<std::string>> retryDays;
    std::optional<std::vector<std::string>> pagedWindows;
};
KeptPlace keptPlace(const ThirdPartyConfig& config);
// Whether a run moved the place on from `before` to `after`: a later time
// point, a later day or a later page of the same day, days to read again
// or a paged window's place changed. A point held back, a page cursor set
// back to 1 or a day replaced under a clock put right are no moving on.
bool movedOn(const KeptPlace& before, const KeptPlace& after);

// --- What is said ---------------------------------------------------------------
// The failed-fetch text of a span a source left unread: "<system>: what was
// sold from <from> to <to> was not read: <why>. The custom date of developer
// mode reads a day of it where the source takes one."
std::string unreadText(const std::string& system, const std::string& from, const std::string& to,
                       const std::string& why);
// The span before reading's reach.
std::string tooOldText(const std::string& system, const std::string& from, const std::string& to);

// --- A clock put right -----------------------------------------------------------
// A source's replies tell its own clock (their Date). A place is never kept
// past it: a time point past where the source's clock stood when the run
// began, or a day past the first still open then, was asked for before it
// was sold, so a clock that ran ahead loses nothing, put right while the app
// runs or while it is closed. Only this computer's clock running ahead by
// more than this counts (a Date has whole seconds, and a reply takes time).
inline constexpr std::int64_t kClockSlackMicros = 2 * 60'000'000LL;
// `t` by the source's clock, where this computer's read `aheadMicros` ahead
// of it, up to kAheadMicros (none: its replies did not tell).
store::DateTime bySourceClock(const store::DateTime& t, std::optional<std::int64_t> aheadMicros);
// Whether this computer's clock reading `aheadMicros` ahead of the source's is
// further than bySourceClock follows: as likely the source's clock is wrong,
// and a place held at it would stall, so the runs go by this computer's and
// keep where the source's stood (ThirdPartyConfig::aheadFrom) instead.
bool beyondSourceClock(std::int64_t aheadMicros);

// The clock a run reads by: this computer's when it began, and how far that
// reads ahead of the source's (µs, behind when negative) as the run's first
// reply with a Date told it, else as the best clock known (ReplyClock); none
// where no reply has told the time (RunContext::sourceClock).
struct RunClock {
    store::DateTime startedAt;
    std::optional<std::int64_t> aheadMicros;

    // When the run began by the source's clock (bySourceClock); startedAt
    // where no reply has told the time.
    store::DateTime sourceStart() const { return bySourceClock(startedAt, aheadMicros); }
    // Where the source's clock stood when the run began, when this
    // computer's runs beyond it (beyondSourceClock); none otherwise.
    std::optional<store::DateTime> aheadFrom() const;
    // Whether a reply told this computer's clock is right again (not beyond
    // the source's), so a place kept while it ran ahead is read again.
    bool rightAgain() const { return aheadMicros && !beyondSourceClock(*aheadMicros); }
};
// Once the clock is right again: `kept` moved back to where the source's
// clock stood as it ran ahead (`aheadFrom`), so what the runs under it asked
// for before it was sold is read. A day goes back to the day before that
// one (a source's day may begin in another zone than this computer's), and
// reads from its first page. Nothing kept later moves.
KeptPlace readAgainFrom(KeptPlace kept, const store::DateTime& aheadFrom);

// Whether a place kept at `keptAt` (by the clock of the run that kept it)
// was kept under a clock that ran ahead of `now` and has been put right since.
bool keptAhead(const store::DateTime& keptAt, const store::DateTime& now);
// Where a source's replies tell no clock (a server that sends no Date), the clock of
// the run that kept a day is kept with it (ThirdPartyConfig::readAt): keptAhead of that.
bool keptAhead(const ThirdPartyConfig& config, const store::DateTime& now);

// The first day a run of a day or date source reads, given `first` (the kept
// day, or the source's own first): a day after `today` was kept under a
// clock that ran ahead, so reading goes on from `openNow` (the first day
// open now); and a place kept under a clock that ran ahead and put right
// since (`putRight`) goes back to `dayAgo`, the day of a day before now, so
// what was sold meanwhile is read.
std::string firstDayToRead(std::string first, const std::string& today, const std::string& openNow,
                           const std::string& dayAgo, bool putRight);

// --- Days and dates -----------------------------------------------------------
// "yyyy-MM-dd" `days` days before `day`.
std::string daysBefore(const std::string& day, int days);

// The days (or business dates) one run reads.
struct Days {
    std::vector<std::string> read;   // "yyyy-MM-dd", in order
    // What the run's progress is kept over (DayReach): `read`, and after it
    // the first day left to a later run when there is one.
    std::vector<std::string> reach;
    // In `reach`: the first day still open, or the day left to a later run;
    // reach.size() when none is open (every day read is kept as read whole).
    std::size_t firstOpen = 0;
    bool cut = false;           // days are left to a later run, which follows at once
    // The days before reading's reach ("first", "last"), when any.
    std::optional<std::pair<std::string, std::string>> tooOld;
};
// The days from `first` (the kept day, or the source's own first) up to
// `last` (today by the source's day, or the business date its rule asks),
// kDaysPerRun at the most; with `floor`, none more than kLongestBackDays
// before `last` (business dates: a day source's list of a day is one call,
// and it reads back as far as its kept day). `openFrom` gives, of the days,
// the index of the first still open (DayRule::firstOpen), or their count
// when none is; a source whose last day alone is open passes none.
Days daysToRead(std::string first, const std::string& last,
                const std::function<std::size_t(const std::vector<std::string>&)>& openFrom = {}, bool floor = true);

}  // namespace plan
}  // namespace tuvek
