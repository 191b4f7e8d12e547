// The developer tap count, on timers whose time the test moves.

#include "page_states/enableDev.h"
#include "page_states/homeState.h"

#include <gtest/gtest.h>

#include <map>

namespace tuvek {
namespace {

// Stands in for the real timers: time moves only when a test calls advance(), so waits of a minute
// cost nothing and the limits can be hit to the millisecond.
class ManualTimers final : public OneShotTimers {
public:
    Id start(std::chrono::milliseconds delay, std::function<void()> expiry) override {
        const Id id = next_++;
        pending_[id] = {now_ + delay, std::move(expiry)};
        return id;
    }
    void cancel(Id id) override { pending_.erase(id); }
    // Fires, in order, every timer due by now + step.
    void advance(std::chrono::milliseconds step) {
        // The time jumps to the end of the step before anything fires, so a timer started inside
        // an expiry counts from there and not from the moment its starter was due.
        now_ += step;
        for (;;) {
            auto due = pending_.end();
            // Picks the earliest due timer. The comparison is strict and the map is ordered by id,
            // so of two due at the same time the one started first fires first.
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->second.at <= now_ && (due == pending_.end() || it->second.at < due->second.at)) due = it;
            if (due == pending_.end()) return;
            // Taken out and erased before the call, because the expiry may itself start or cancel
            // timers and change the map.
            auto expiry = std::move(due->second.expiry);
            pending_.erase(due);
            expiry();
        }
    }
    std::size_t pending() const { return pending_.size(); }

private:
    struct Timer {
        std::chrono::milliseconds at;
        std::function<void()> expiry;
    };
    std::map<Id, Timer> pending_;
    std::chrono::milliseconds now_{0};
    Id next_ = 1;
};

using namespace std::chrono_literals;

// A step of a sequence: taps, a wait, or "Close".
struct Step {
    enum Kind { tap, wait, close } kind;
    int amount = 0;  // taps, or milliseconds
};

// The first tap opens a window of 5000 ms, and its end sets a count of up to ten back to 0, while
// eleven stay. In the last case the three taps start a timer due at 5000, which Close leaves
// running; the two taps at 1000 start another, due at 6000. At 5000 the first fires and clears the
// count, and one timer is still pending.
TEST(EnableDevTest, TapSequences) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int count;
        std::size_t pendingTimers;
    } cases[] = {
        {"ten taps hold 10 during the window", {{Step::tap, 10}, {Step::wait, 4999}}, 10, 1},
        {"ten taps fall back to 0 when the window closes", {{Step::tap, 10}, {Step::wait, 5000}}, 0, 0},
        {"eleven taps stay", {{Step::tap, 11}, {Step::wait, 60000}}, 11, 0},
        {"later taps keep rising", {{Step::tap, 11}, {Step::wait, 6000}, {Step::tap, 3}}, 14, 0},
        {"a pause opens a new window", {{Step::tap, 5}, {Step::wait, 6000}, {Step::tap, 6}}, 6, 1},
        {"the new window closes too", {{Step::tap, 5}, {Step::wait, 6000}, {Step::tap, 6}, {Step::wait, 5000}}, 0, 0},
        {"Close resets", {{Step::tap, 11}, {Step::close}}, 0, 0},
        {"a pending reset still fires after Close",
         {{Step::tap, 3}, {Step::close}, {Step::wait, 1000}, {Step::tap, 2}, {Step::wait, 4000}},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New timers and a new counter for each case, so no count or pending reset carries over.
        auto timers = std::make_shared<ManualTimers>();
        EnableDev dev(timers);
        EXPECT_EQ(dev.developerTapCount(), 0);
        for (const Step& s : c.steps) {
            if (s.kind == Step::tap)
                for (int i = 0; i < s.amount; ++i) dev.timerFunction();
            else if (s.kind == Step::wait)
                timers->advance(std::chrono::milliseconds(s.amount));
            else
                dev.resetCount();
        }
        EXPECT_EQ(dev.developerTapCount(), c.count);
        EXPECT_EQ(timers->pending(), c.pendingTimers);
    }
}

TEST(EnableDevTest, ThresholdsOfTheScreens) {
    auto timers = std::make_shared<ManualTimers>();
    EnableDev dev(timers);
    // Ten taps already show the history, but the logs tab and the custom date need eleven or the
    // sandbox. The server chip follows the sandbox alone, whatever the count.
    struct Row {
        int taps;
        bool sandBox;
        bool logsTab, chip, history, customDate;
    } rows[] = {
        {0, false, false, false, false, false}, {0, true, true, true, false, true},
        {10, false, false, false, true, false}, {11, false, true, false, true, true},
        {11, true, true, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.taps << " taps, SandBox " << r.sandBox);
        // The counter is shared by the rows, so each starts again from zero. Time never advances
        // here, so no timer can clear the taps.
        dev.resetCount();
        for (int i = 0; i < r.taps; ++i) dev.timerFunction();
        const AppBarExtras extras = appBarExtras(r.sandBox, dev);
        EXPECT_EQ(extras.logsTab, r.logsTab);
        EXPECT_EQ(extras.serverChip, r.chip);
        EXPECT_EQ(dev.showsConfigHistory(), r.history);
        EXPECT_EQ(dev.showsCustomDate(r.sandBox), r.customDate);
    }
}

}  // namespace
}  // namespace tuvek
