#pragma once

// The time-point row of the reading plan (readingPlan.h): where a source
// that reads a time window has read whole, kept in the settings record
// (ThirdPartyConfig::readFrom) so that a restart, a closed night or a sleep
// loses nothing: the window a run is given, and how the kept point moves
// after it. The one owner of that point; the engine computes a run's reach
// when it launches it and applies the outcome when it ends.
//
// Times are instants (µs); a window's start is before the look-back, which
// the connectors apply (RunContext::lookedBack).

#include "integration/engine/integrationTimer.h"
#include "integration/engine/readingPlan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek {

class WindowReach {
public:
    // A run of a source that keeps its own place: the window as given.
    WindowReach() = default;
    // The reach of a run of `config` (a source reading `how`) that the
    // schedule handed `scheduled` at `now`: its window starts at the kept
    // point (else the last success, else the schedule's start), never later
    // than the current minute; a kept point later than now (a clock put
    // right) gives way to plan::kAheadMicros before it; never earlier than
    // plan::kLongestBackMicros before it. It ends at the schedule's end, or
    // one step (plan::kStepMicros) after its start.
    WindowReach(ReadOn how, const ThirdPartyConfig& config, const ScheduleWindow& scheduled, const store::DateTime& now);

    ReadOn readOn() const { return how_; }
    bool readsOn() const { return readsTimePoint(how_); }
    // [start, end], the start before the look-back.
    const ScheduleWindow& window() const { return window_; }
    // The end was cut one step after the start, before now: more follows at once.
    bool stepped() const { return stepped_; }
    // When the kept point lay beyond plan::kLongestBackMicros: the span not read.
    const std::optional<ScheduleWindow>& leftUnread() const { return leftUnread_; }
    // The failed-fetch text naming leftUnread() for `system`.
    std::string leftUnreadText(const std::string& system) const;
    // The point was kept under a clock that ran ahead of now.
    bool keptAhead() const { return putBack_.has_value(); }
    // It ran more than plan::kAheadMicros ahead: the failed-fetch text naming what
    // may not have been read ("" when not).
    std::string putBackText(const std::string& system) const;

    // The last success a run started at `startedAt` records: its start, or
    // the end of its window when that lies before the run's minute (a step
    // of a closure): never a time past what it read.
    store::DateTime successTime(const store::DateTime& startedAt) const;

    // What a run's end means for the kept point.
    struct Outcome {
        bool whole = false;      // read its window whole (no failure, call limit or part unread)
        bool withSales = false;  // queued or left out a record
        store::DateTime startedAt;
        // When it began by the source's clock (plan::RunClock::sourceStart):
        // nothing past that was sold when it asked.
        std::optional<store::DateTime> sourceStart;
    };
    // The kept point after a run of this reach ended as `outcome`, given the
    // one kept now (which overlapping runs may have moved meanwhile). A run
    // read whole moves it on to where it read (never past the source's clock
    // when it began), never back, and only when its window began at or before
    // it; any other run holds it at the run's start.
    // A kept point later than the run's start was kept under a clock that ran
    // ahead and is not trusted (the run went back a day for it).
    std::optional<store::DateTime> keptAfter(const std::optional<store::DateTime>& kept, const Outcome& outcome) const;

private:
    ReadOn how_ = ReadOn::none;
    ScheduleWindow window_{};
    bool stepped_ = false;
    std::optional<ScheduleWindow> leftUnread_;
    struct PutBack {
        store::DateTime kept;      // the point kept under the clock ahead
        store::DateTime readFrom;  // where reading goes back to
    };
    std::optional<PutBack> putBack_;
    bool hadSuccess_ = false;  // the record held a last success when the run began
};

}  // namespace tuvek
