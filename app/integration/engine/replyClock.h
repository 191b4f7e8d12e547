#pragma once

// The best clock the app knows: the time the last reply that told one gave
// (its Date: a source's, the database bridge's, the authority's), carried on
// by a steady clock, which nobody sets. A source whose replies tell no time
// is read by it, and a wall clock put forward or back since shows against it.
// The one home of how far this computer's clock is off (plan::bySourceClock
// says what a run makes of that).
//
// Threading: the event-loop thread only. One per app, in IntegrationServices.

#include "runtime/clock.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace tuvek {

class ReplyClock {
public:
    // Microseconds of a clock that only runs on; tests pass their own.
    using Steady = std::function<std::int64_t()>;

    explicit ReplyClock(const Clock& clock, Steady steady = {});

    // A reply's Date header value, as the reply arrives now. Returns how far
    // this computer's clock reads ahead of the time it tells (µs, behind when
    // negative); none, and nothing kept, for a value that is no HTTP date.
    std::optional<std::int64_t> noteReplyDate(const QByteArray& date);
    // How far this computer's clock reads ahead of the best clock now; none
    // until a reply has told the time.
    std::optional<std::int64_t> aheadMicros() const;
    // Where no reply has told the time: how far this computer's clock moved
    // on against the steady one since the last call (or since this was
    // made), when further than the slack of plan::kClockSlackMicros; none
    // otherwise. A move is told once.
    std::optional<std::int64_t> untoldMove();

    // Tests: the steady clock from now on; what was told is forgotten.
    void setSteady(Steady steady);

private:
    std::int64_t steadyNow() const;
    std::int64_t wallLessSteady() const { return clock_.now().micros - steadyNow(); }

    const Clock& clock_;
    Steady steady_;
    struct Told {
        std::int64_t micros;  // the time a reply told
        std::int64_t steady;  // the steady clock as it arrived
    };
    std::optional<Told> told_;
    std::int64_t lastWallLessSteady_ = 0;
};

}  // namespace tuvek
