#include "platform/bridgeProcess.h"
#include "platform/netInfo.h"
#include "support/qt/eventually.h"
#include "platform/stopSignals.h"
#include "support/qt/testHome.h"

#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace tuvek::testing {
namespace {

TEST(NetInfo, FirstMacInText) {
    EXPECT_EQ(firstMacAddress(QStringLiteral("Physical Address\n00-1A-2B-3C-4D-5E   \\Device\\Tcpip\n11-22-33-44-55-66")),
              QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(firstMacAddress(QStringLiteral("aa:bb:cc:dd:ee:ff")), QStringLiteral("aa:bb:cc:dd:ee:ff"));
    EXPECT_EQ(firstMacAddress(QStringLiteral("00-1A-2B-3C-4D")), QString());
    const QString mac = SystemNetInfo().macText();
    if (!mac.isEmpty()) {
        EXPECT_EQ(firstMacAddress(mac), mac);
        EXPECT_EQ(mac, mac.toUpper());
        EXPECT_FALSE(mac.contains(QLatin1Char(':')));
    }
}

// A stop signal reaches the event loop as a request to stop, once: the
// signals after it find the stop running and ask nothing more.
TEST(StopSignals, TheFirstSignalAsksForTheStopOnTheLoop) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        StopSignals stops;
        QSignalSpy asked(&stops, &StopSignals::stopAsked);
        // Both before the loop runs: the handler only writes to its pipe.
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(asked.count(), 0);
        ASSERT_TRUE(asked.wait(120000)) << "the loop never heard of it";
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked.takeFirst().at(0).toInt(), signal);
        EXPECT_EQ(stops.received(), signal);
        EXPECT_EQ(StopSignals::exitStatus(signal), 128 + signal);
    }
    EXPECT_THROW(
        {
            StopSignals first;
            StopSignals second;
        },
        std::logic_error);
}

TEST(BridgeProcess, StartsWithPortAndEndsByHandle) {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("database"));
    const QString portFile = dir.filePath(QStringLiteral("port"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\necho \"$PORT\" > '" + portFile.toUtf8() + "'\nexec sleep 60\n"));
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    BridgeProcess bridge(script, QStringLiteral("8081"));
    bridge.start();
    ASSERT_TRUE(eventually([&] { return QFile::exists(portFile) && QFile(portFile).size() > 0; }));
    QFile f(portFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), "8081");
    const qint64 pid = bridge.processId();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(bridge.isRunning());
    run(bridge.kill());
    EXPECT_FALSE(bridge.isRunning());
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);  // gone

    BridgeProcess missing(dir.filePath(QStringLiteral("nothing")), QStringLiteral("8081"));
    missing.start();  // not reported, nothing to end
    run(missing.kill());
    EXPECT_FALSE(missing.isRunning());
}

}  // namespace
}  // namespace tuvek::testing
