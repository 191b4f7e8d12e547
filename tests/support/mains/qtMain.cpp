// Test main for Qt tests: a fixed zone with a non-zero offset, the offscreen
// platform, and an application object (widgets when built with TUVEK_GUI_TESTS).
#include <gtest/gtest.h>

#ifdef TUVEK_GUI_TESTS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <QEvent>
#include <QEventLoop>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    ::setenv("TZ", "Etc/GMT-1", 1);
    ::tzset();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("tuvek-tests"));
    TestApplication::setApplicationName(QStringLiteral("tuvek_poc"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // What a test left on the event loop (a store's last flush answers, a
    // post handed its slot) runs now, as the app's loop would run it, so the
    // frames waiting on it end before the leak check looks.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return status;
}
