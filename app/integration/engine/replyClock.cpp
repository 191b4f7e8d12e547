/*
 * Tells how far this computer's clock runs ahead of a source's. A reply's Date is kept with a
 * steady reading, so the source's time can be carried on between replies. Until one is kept, only
 * a forward jump against the steady clock shows.
 */
#include "integration/engine/replyClock.h"

#include "integration/engine/callLimits.h"
#include "integration/engine/readingPlan.h"

#include <chrono>
#include <utility>

namespace tuvek {

ReplyClock::ReplyClock(const Clock& clock, Steady steady) : clock_(clock), steady_(std::move(steady)) {
    lastWallLessSteady_ = wallLessSteady();
}

void ReplyClock::setSteady(Steady steady) {
    steady_ = std::move(steady);
    // Readings of two steady sources can't be subtracted, so what was told under the old one goes.
    told_.reset();
    lastWallLessSteady_ = wallLessSteady();
}

std::int64_t ReplyClock::steadyNow() const {
    if (steady_) return steady_();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::int64_t> ReplyClock::noteReplyDate(const QByteArray& date) {
    const std::optional<std::int64_t> at = httpDateMicros(date);
    if (!at) return std::nullopt;
    told_ = Told{*at, steadyNow()};
    return clock_.now().micros - *at;
}

std::optional<std::int64_t> ReplyClock::aheadMicros() const {
    if (!told_) return std::nullopt;
    // Told 100 s at steady 40 s, now steady 55 s: the source stands at 115 s, so a wall clock at
    // 120 s is 5 s ahead.
    return clock_.now().micros - (told_->micros + steadyNow() - told_->steady);
}

std::optional<std::int64_t> ReplyClock::untoldMove() {
    const std::int64_t now = wallLessSteady();
    const std::int64_t moved = now - lastWallLessSteady_;
    // Moves on even when none is returned, so a jump is reported once at most and small moves
    // never add up.
    lastWallLessSteady_ = now;
    if (told_ || moved <= plan::kClockSlackMicros) return std::nullopt;
    return moved;
}

}  // namespace tuvek
