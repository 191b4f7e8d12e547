#include "platform/bridgeProcess.h"

#include "runtime/namedAwaiter.h"
#include "runtime/resumeLater.h"

#include <QTimer>

#include <coroutine>
#include <memory>

#include <sys/prctl.h>
#include <csignal>
#include <cstdio>

namespace tuvek {

namespace {

// Resumes when the process has ended (or failed to start) or the time is up,
// whichever comes first. The coroutine resumes from the event loop, never inside
// the process's own signal: it may destroy the process.
struct Ended : NamedAwaiter<Ended> {
    Ended(QProcess& p, int ms) : process(p), timeoutMs(ms) {}
    QProcess& process;
    int timeoutMs;
    bool await_ready() const { return process.state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* once = new QObject;  // its connections go with it
        auto fired = std::make_shared<bool>(false);
        auto resume = [once, handle, fired] {
            if (*fired) return;
            *fired = true;
            once->deleteLater();
            resumeLater(handle);
        };
        QObject::connect(&process, &QProcess::finished, once, resume);
        QObject::connect(&process, &QProcess::stateChanged, once, [resume](QProcess::ProcessState s) {
            if (s == QProcess::NotRunning) resume();
        });
        QTimer::singleShot(timeoutMs, once, resume);
    }
    bool await_resume() const { return process.state() == QProcess::NotRunning; }
};

// Resumes once a start under way has succeeded or failed.
struct Started : NamedAwaiter<Started> {
    explicit Started(QProcess& p) : process(p) {}
    QProcess& process;
    bool await_ready() const { return process.state() != QProcess::Starting; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* once = new QObject;
        auto fired = std::make_shared<bool>(false);
        QObject::connect(&process, &QProcess::stateChanged, once, [once, handle, fired](QProcess::ProcessState s) {
            if (s == QProcess::Starting || *fired) return;
            *fired = true;
            once->deleteLater();
            resumeLater(handle);
        });
    }
    void await_resume() const {}
};

}  // namespace

BridgeProcess::BridgeProcess(QString program, QString port, QObject* parent)
    : QObject(parent), program_(std::move(program)), port_(std::move(port)) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Whatever way the app ends, the kernel ends the bridge too, so no stale
    // bridge keeps the port.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&process_, &QProcess::started, this, [this] { pid_ = process_.processId(); });
    connect(&process_, &QProcess::readyRead, this, [this] {
        const QByteArray out = process_.readAll();
        std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
        std::fflush(stdout);
    });
    connect(&process_, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning) running_.reset();
    });
    connect(&process_, &QProcess::finished, this, [this] {
        std::printf(" :: Started :: %lld\n", static_cast<long long>(pid_));
        std::fflush(stdout);
    });
}

BridgeProcess::~BridgeProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
    // The child's last signals must not reach the members going before it.
    disconnect(&process_, nullptr, this, nullptr);
    running_.reset();
}

void BridgeProcess::start() {
    if (isRunning() || work_.stopped()) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PORT"), port_);
    process_.setProcessEnvironment(env);
    process_.setProgram(program_);
    process_.setArguments({});
    running_ = work_.begin();
    process_.start();
    if (process_.state() == QProcess::NotRunning) running_.reset();  // it could not even begin to start
}

void BridgeProcess::stop() {
    if (work_.stopped()) return;
    work_.stop();
    // Not awaited: whenIdle() waits for it. The bridge outlives it (main awaits
    // whenIdle() before the context goes).
    [](BridgeProcess& bridge, [[maybe_unused]] std::shared_ptr<void> busy) -> QCoro::Task<void> {
        try {
            co_await bridge.kill();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Ending the bridge: %s\n", e.what());
        }
    }(*this, work_.begin());
}

QCoro::Task<void> BridgeProcess::kill() {
    // A start still under way may yet fail; never signal before there is a child.
    if (process_.state() == QProcess::Starting) {
        Started started(process_);
        co_await started;
    }
    if (process_.state() != QProcess::Running || process_.processId() <= 0) co_return;
    process_.terminate();
    // GCC 12 miscompiles co_await inside a condition: take the result first.
    Ended terminated(process_, 2000);
    const bool ended = co_await terminated;
    if (!ended) {
        process_.kill();
        Ended killed(process_, 5000);
        co_await killed;
    }
}

}  // namespace tuvek
