/*
 * Checks how a busy sign-in port is handled, from the process lookup up to a whole sign-in. The
 * lookup and the decision run against a fake proc tree with a table that records kills, while the
 * sign-in tests use real child processes that hold real ports. This test program also plays the
 * stale copy: started with an environment variable set, it holds a port instead of running tests.
 * A holder is ended only if it is another process of the same user running the same executable.
 * The sign-in that meets the busy port still fails, and the freed port serves the next one.
 */
#include "integration/engine/oauth/clearPort.h"

#include "accounting/signInFixture.h"
#include "platform/processPorts.h"
#include "integration/engine/oauth/redirectListener.h"
#include "support/qt/eventually.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tuvek {

using testing::eventually;
namespace {

using namespace Qt::StringLiterals;

// Started with TUVEK_TEST_HOLD_PORT set, this test program only holds a
// loopback port (printing it) until it is ended: a stale copy of "the app".
const bool kHoldsPort = [] {
    // Runs while statics are initialised, before main, so a copy started as a holder never gets as
    // far as running tests.
    if (!std::getenv("TUVEK_TEST_HOLD_PORT")) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the kernel pick a free one. getsockname below writes the
    // chosen port back into this address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Leaves without any cleanup on failure. The parent then finds the child ended with no line to
    // read, and its port stays 0.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::_Exit(3);
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    // Output to a pipe is buffered and this process does not exit by itself, so without the flush
    // the parent would wait in vain for the port.
    std::fflush(stdout);
    for (;;) ::pause();
}();

namespace fs = std::filesystem;

// A proc tree: /net/tcp rows and processes with their descriptors and executable.
class FakeProc {
public:
    // Opening a file for writing does not create its directory, so net must exist before tcp() is
    // called.
    FakeProc() { fs::create_directories(root() / "net"); }
    fs::path root() const { return fs::path(dir_.path().toStdString()); }

    void tcp(const std::string& rows) { std::ofstream(root() / "net" / "tcp") << kHeader << rows; }
    // Call once per pid, because creating a link that already exists throws. The link targets need
    // not exist: "socket:[111]" is only text, and its number is the inode that ties the descriptor
    // to a row of net/tcp.
    void process(long pid, const std::string& exe, const std::vector<std::string>& fds) {
        const fs::path p = root() / std::to_string(pid);
        fs::create_directories(p / "fd");
        fs::create_symlink(exe, p / "exe");
        int n = 3;
        for (const auto& target : fds) fs::create_symlink(target, p / "fd" / std::to_string(n++));
    }

    static constexpr const char* kHeader =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

private:
    // Removes the tree when destroyed, so the FakeProc must outlive the lookups of a table that
    // points at it.
    QTemporaryDir dir_;
};

// Records what it would end instead of ending it.
class RecordingTable final : public platform::ProcessTable {
public:
    using ProcessTable::ProcessTable;
    // The pids in the fake tree are invented and may belong to real processes on the machine, so
    // no signal may be sent. Returning true reports success to clearPort.
    bool kill(long pid) const override {
        killed.push_back(pid);
        return true;
    }
    // Mutable because the overridden kill is const.
    mutable std::vector<long> killed;
};

// Port 8083 is 1F93. Row 0 listens on 127.0.0.1:8083; row 1 is a connection
// from a local port to a remote :8083; row 2 listens on another port.
constexpr const char* kRows =
    "   0: 0100007F:1F93 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1 0 100 0 0 10 0\n"
    "   1: 0100007F:A2C4 0100007F:1F93 01 00000000:00000000 00:00000000 00000000     0        0 222 1 0 20 4 30 10 -1\n"
    "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 333 1 0 100 0 0 10 0\n";

TEST(ClearPortTest, FindsTheListenerOfTheLocalPortOnly) {
    FakeProc proc;
    proc.tcp(kRows);
    proc.process(100, "/opt/tuvek/tuvek_poc", {"/dev/null", "socket:[111]"});
    proc.process(200, "/usr/bin/curl", {"socket:[222]"});
    proc.process(300, "/usr/bin/other", {"socket:[333]"});
    const platform::ProcessTable table(proc.root().string());
    // Port 8083 selects row 0, its inode 111 leads to the descriptor of process 100, and that
    // process's exe link gives the path. Row 1 has the port only on its remote side, so process
    // 200 must not appear.
    const auto holders = table.listenersOn(8083);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, 100);
    EXPECT_EQ(holders[0].exe, "/opt/tuvek/tuvek_poc");
    EXPECT_TRUE(table.listenersOn(8084).empty());
}

struct ClearCase {
    const char* name;
    // The identity clearPort is told is its own. The port's holder is process 100 throughout.
    long selfPid;
    const char* selfExe;
    ClearPortOutcome::Kind kind;
    std::vector<long> killed;
    const char* text;
};

TEST(ClearPortTest, EndsOnlyAStaleCopyOfThisApp) {
    FakeProc proc;
    proc.tcp(kRows);
    // Linux adds " (deleted)" to the exe link once the running file has been removed or replaced,
    // as after an update. The suffix must not stop the match with our own path, nor show up in the
    // message.
    proc.process(100, "/opt/tuvek/tuvek_poc (deleted)", {"socket:[111]"});
    // The fake process directories belong to the user running the tests, so this uid stands for
    // the same user and me + 1 for a different one.
    const unsigned me = ::getuid();
    const ClearCase cases[] = {
        {"stale copy", 7, "/opt/tuvek/tuvek_poc", ClearPortOutcome::endedStaleCopy, {100},
         "Process with PID 100 using port 8083 has been terminated."},
        {"another program", 7, "/opt/other/app", ClearPortOutcome::heldByOther, {},
         "Port 8083 is held by process 100 (/opt/tuvek/tuvek_poc); it is not ended."},
        {"this process", 100, "/opt/tuvek/tuvek_poc", ClearPortOutcome::ownProcess, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so that killed starts empty.
        RecordingTable table(proc.root().string());
        const ClearPortOutcome outcome = clearPort(8083, table, ProcessIdentity{c.selfPid, me, c.selfExe});
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(table.killed, c.killed);
        EXPECT_EQ(outcome.text, c.text);
    }
    RecordingTable table(proc.root().string());
    // The same executable as in the stale-copy case, but under another user's identity, is left
    // alone.
    const ClearPortOutcome otherUser = clearPort(8083, table, ProcessIdentity{7, me + 1, "/opt/tuvek/tuvek_poc"});
    EXPECT_EQ(otherUser.kind, ClearPortOutcome::heldByOther);
    EXPECT_TRUE(table.killed.empty());
    const ClearPortOutcome none = clearPort(9999, table, ProcessIdentity{7, me, "/opt/tuvek/tuvek_poc"});
    EXPECT_EQ(none.kind, ClearPortOutcome::nothingFound);
    EXPECT_EQ(none.text, "No process found using port 9999.");
}

// A process holding a loopback port; it prints the port.
class PortHolder {
public:
    // Returns once the child has printed its port, has ended, or the wait has run out. Without a
    // readable number the port is 0, which the tests check before they go on.
    PortHolder(const QString& program, const QStringList& arguments, bool staleCopy) {
        auto env = QProcessEnvironment::systemEnvironment();
        if (staleCopy) env.insert(u"TUVEK_TEST_HOLD_PORT"_s, u"1"_s);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        (void)QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, testing::kHangWatchdogMs);
        port = static_cast<quint16>(process.readLine().trimmed().toUInt());
    }
    ~PortHolder() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            // Waits for the exit so that the port is free again before the next test.
            process.waitForFinished(5000);
        }
    }
    ::testing::AssertionResult ended() {
        // Polled, because QProcess learns of the child's end only some time after it happens.
        return eventually([&] { return process.state() == QProcess::NotRunning; });
    }
    QProcess process;
    quint16 port = 0;
};

// Adds nothing to the sign-in fixture, but gives these tests a suite name of their own.
class HeldPortTest : public OAuthSignInTest {};

TEST_F(HeldPortTest, AnotherProgramOnThePortIsNamedAndLeftRunning) {
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty()) GTEST_SKIP() << "python3 is needed to hold a port with another program";
    PortHolder holder(python,
                      {u"-c"_s, u"import socket,sys,time\ns=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen(1)\n"
                               "print(s.getsockname()[1],flush=True)\ntime.sleep(60)"_s},
                      false);
    ASSERT_NE(holder.port, 0);
    provider.listenerPort = holder.port;
    try {
        testing::run(signIn());
        ADD_FAILURE() << "signed in";
    } catch (const ListenerBindError& e) {
        // Checks only that the message begins with this text.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to create server socket", 0), 0u);
    }
    // The listener is bound before the browser opens, so no one is sent to a sign-in whose
    // redirect could not be received.
    EXPECT_TRUE(launcher->opened.isEmpty());
    EXPECT_FALSE(timer->isRunning());
    const auto entries = errorEntries();
    // The second entry is the one that names the holder. The other two tests expect a single
    // entry, since there is no foreign process to report.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[1].find("Port " + std::to_string(holder.port) + " is held by process " +
                              std::to_string(holder.process.processId())),
              std::string::npos)
        << entries[1];
    EXPECT_EQ(holder.process.state(), QProcess::Running);
}

TEST_F(HeldPortTest, AStaleCopyOfThisAppIsEndedAndThePortFreed) {
    // The same executable file and user but a different pid, which is just what makes a holder
    // count as stale.
    PortHolder holder(QCoreApplication::applicationFilePath(), {}, true);
    ASSERT_NE(holder.port, 0);
    provider.listenerPort = holder.port;
    // Ending the copy does not rescue the current attempt, which still reports the failed bind.
    EXPECT_THROW(testing::run(signIn()), ListenerBindError);
    EXPECT_TRUE(holder.ended());
    EXPECT_EQ(errorEntries().size(), 1u);
    // The next sign-in binds the port.
    server.enqueue("POST", "/connect/token", ScriptedReply::json(200, kTokenReply));
    // A failed sign-in leaves the timer stopped, as the test above checks, so it is started again
    // before the next attempt.
    timer->startTimer([](const ScheduleWindow&) {});
    const OAuthClient client = testing::run(signIn());
    EXPECT_EQ(client.credentials().accessToken, "A");
    // The redirect address carries the held port, which shows that the second sign-in really
    // listened there.
    EXPECT_TRUE(QUrlQuery(launcher->opened.back())
                    .queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("http://localhost:%1/").arg(holder.port)));
}

TEST_F(HeldPortTest, OurOwnListenerOnThePortIsNotEnded) {
    // Listening inside the test process makes the holder's pid our own, the case in which
    // clearPort ends nothing and returns no text.
    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost, 0));
    provider.listenerPort = ours.serverPort();
    EXPECT_THROW(testing::run(signIn()), ListenerBindError);
    EXPECT_TRUE(ours.isListening());
    EXPECT_EQ(errorEntries().size(), 1u) << "nothing more to say about our own port";
}

}  // namespace
}  // namespace tuvek
