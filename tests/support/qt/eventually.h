#pragma once

// Runs the event loop until a condition holds. The only time limit is the
// hang watchdog: on a busy machine the condition comes late, not never.

#include "support/watchdog.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tuvek::testing {

inline ::testing::AssertionResult eventually(const std::function<bool()>& done) {
    if (QTest::qWaitFor(done, kHangWatchdogMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "hung: still not so after "
                                         << std::chrono::duration_cast<std::chrono::seconds>(kHangWatchdog).count()
                                         << " s";
}

}  // namespace tuvek::testing
