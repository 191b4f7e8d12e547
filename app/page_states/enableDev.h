#pragma once

// The hidden developer mode: quick taps on the configuration page's title
// raise an application-wide tap count; screens show extra controls once it
// passes their threshold. The count is never stored and starts at 0.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace tuvek {

// One-shot timers behind a seam, so tests move time by hand.
class OneShotTimers {
public:
    using Id = std::uint64_t;
    virtual ~OneShotTimers() = default;
    // Calls `expiry` once after `delay` on the event loop unless cancelled.
    virtual Id start(std::chrono::milliseconds delay, std::function<void()> expiry) = 0;
    // Does nothing for a timer that has fired or was cancelled.
    virtual void cancel(Id id) = 0;
};

// Qt timers on the current thread's event loop.
class QtOneShotTimers final : public OneShotTimers {
public:
    QtOneShotTimers();
    ~QtOneShotTimers() override;
    Id start(std::chrono::milliseconds delay, std::function<void()> expiry) override;
    void cancel(Id id) override;

private:
    std::map<Id, std::unique_ptr<QTimer>> timers_;
    Id next_ = 1;
};

class EnableDev {
public:
    static constexpr std::chrono::milliseconds kResetWindow{5000};

    explicit EnableDev(std::shared_ptr<OneShotTimers> timers = std::make_shared<QtOneShotTimers>());
    ~EnableDev();
    EnableDev(const EnableDev&) = delete;
    EnableDev& operator=(const EnableDev&) = delete;

    int developerTapCount() const { return *count_; }

    // One tap on "Configuration": the first tap opens a 5 s window after which
    // the count falls back to 0, unless an eleventh tap comes within it.
    void timerFunction();
    // "Close" and "Close Tab": the count goes to 0. A reset timer still
    // pending fires later all the same.
    void resetCount() { *count_ = 0; }

    // The thresholds the screens read when they redraw.
    bool showsLogsTab(bool sandBox) const { return sandBox || *count_ > 10; }
    bool showsConfigHistory() const { return *count_ >= 10; }
    bool showsCustomDate(bool sandBox) const { return sandBox || *count_ >= 11; }

private:
    std::shared_ptr<OneShotTimers> timers_;
    // Shared with pending timers, which may outlive a tap sequence.
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
    OneShotTimers::Id developerResetTimer_ = 0;
};

}  // namespace tuvek
