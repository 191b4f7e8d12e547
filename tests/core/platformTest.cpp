#include "platform/bridgeProcess.h"
#include "platform/netInfo.h"
#include "platform/netProbe.h"
#include "support/qt/eventually.h"
#include "platform/stopSignals.h"
#include "support/qt/testHome.h"

#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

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

struct Probed {
    bool done = false;
    std::optional<bool> reachable;
    std::optional<std::string> failure;
};

QCoro::Task<void> probeOnce(NetProbe& probe, Probed& out) {
    try {
        out.reachable = co_await probe.reachable();
    } catch (const ProbeError& e) {
        out.failure = e.what();
    }
    out.done = true;
}

// A look-up that never answers (a resolver stuck) fails the probe at its
// limit, as no network would, so the pass that waits on it and the stop
// behind that pass go on. An answer after the limit is not taken.
TEST(DnsProbe, ALookUpWithoutAnAnswerFailsAtItsLimit) {
    std::function<void(const QHostInfo&)> late;
    DnsProbe probe(QStringLiteral("probe.test"), std::chrono::milliseconds(50),
                   [&](const QString&, std::function<void(const QHostInfo&)> answer) { late = std::move(answer); });
    Probed probed;
    QCoro::Task<void> probing = probeOnce(probe, probed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed.done; }, 120000)) << "the probe waited for ever";
    ASSERT_TRUE(probed.failure);
    EXPECT_EQ(*probed.failure, "The look-up of probe.test had no answer within 0 s.");

    QHostInfo info;
    info.setAddresses({QHostAddress(QHostAddress::LocalHost)});
    late(info);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(probed.reachable);

    // Answered in time.
    DnsProbe answered(QStringLiteral("probe.test"), std::chrono::milliseconds(50),
                      [&](const QString&, std::function<void(const QHostInfo&)> answer) { answer(info); });
    Probed second;
    QCoro::Task<void> again = probeOnce(answered, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.done; }, 120000));
    EXPECT_EQ(second.reachable, true);
}

// The system resolver's answer comes on the event loop, also after the
// application's quit (the orderly stop runs the loop on).
TEST(DnsProbe, TheSystemResolverAnswersAfterTheQuitToo) {
    DnsProbe probe(QStringLiteral("localhost"));
    Probed probed;
    QCoro::Task<void> probing = probeOnce(probe, probed);
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed.done; }, 120000)) << "the answer was lost";
    EXPECT_EQ(probed.reachable, true) << probed.failure.value_or("");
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
