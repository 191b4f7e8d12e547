/*
 * Runs OffLoop jobs through two small coroutines and checks both ways a job can end. The callable
 * runs away from the main thread, and its return value or its exception comes out of co_await in
 * the awaiting coroutine, back on the application's thread. Each test drives its coroutine to the
 * end with run().
 */
#include "runtime/offLoop.h"
#include "support/qt/testHome.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tuvek::testing {
namespace {

QCoro::Task<std::string> threadsSeen(QThread** jobThread) {
    OffLoop<std::string> job([jobThread] {
        *jobThread = QThread::currentThread();
        return std::string("parsed");
    });
    std::string result = co_await job;
    // Throwing here carries a wrong resume thread out through run(), so the test fails rather than
    // returning the text.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) throw std::logic_error("resumed off the loop");
    co_return result;
}

QCoro::Task<int> failing() {
    OffLoop<int> job([]() -> int { throw std::runtime_error("bad body"); });
    co_return co_await job;
}

TEST(OffLoopTest, RunsOnAPoolThreadAndResumesOnTheLoop) {
    QThread* jobThread = nullptr;
    EXPECT_EQ(run(threadsSeen(&jobThread)), "parsed");
    EXPECT_NE(jobThread, nullptr);
    EXPECT_NE(jobThread, QCoreApplication::instance()->thread());
}

TEST(OffLoopTest, HandsWhatTheJobThrewToTheAwaiter) {
    try {
        run(failing());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad body");
    }
}

}  // namespace
}  // namespace tuvek::testing
