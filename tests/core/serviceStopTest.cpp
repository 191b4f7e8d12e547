// Every long-lived service ends the same way: after stop() it starts no new
// work, and whenIdle() completes once what it had in flight has ended; main
// stops them in reverse order, cutting network replies past a limit.

#include "api_server/apiServerProvider.h"
#include "integration/engine/integrationEngine.h"
#include "integration/engine/thirdPartyIntegration.h"
#include "models/invoice.h"
#include "platform/bridgeProcess.h"
#include "runtime/namedAwaiter.h"
#include "runtime/resumeLater.h"
#include "runtime/service.h"
#include "runtime/workTracker.h"
#include "services/httpClient.h"
#include "services/logs.h"
#include "states/connectivityStateProvider.h"
#include "states/invoiceStateProvider.h"
#include "states/liveCheck.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tuvek::testing {
namespace {

// An answer that never comes while the test runs, however long it takes.
ScriptedReply heldReply(const QByteArray& body) {
    ScriptedReply reply = ScriptedReply::json(200, body);
    reply.held = true;
    return reply;
}

using namespace std::chrono_literals;

// Holds the coroutines that wait on it until it is opened.
class Gate {
public:
    struct Wait : NamedAwaiter<Wait> {
        explicit Wait(Gate& g) : gate(g) {}
        Gate& gate;
        bool await_ready() const { return gate.open_; }
        void await_suspend(std::coroutine_handle<> handle) { gate.waiting_.push_back(handle); }
        void await_resume() const {}
    };
    void open() {
        open_ = true;
        for (const auto handle : std::exchange(waiting_, {})) resumeLater(handle);
    }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

// A probe that answers "not reachable" once its gate opens.
class GateProbe final : public NetProbe {
public:
    QCoro::Task<bool> reachable() override {
        ++calls;
        Gate::Wait wait(gate);
        co_await wait;
        co_return false;
    }
    Gate gate;
    int calls = 0;
};

// The connector run of these tests waits on this gate.
Gate* runGate = nullptr;
int runsEnded = 0;

QCoro::Task<std::size_t> gatedRun(RunContext) {
    Gate::Wait wait(*runGate);
    co_await wait;
    ++runsEnded;
    co_return std::size_t{0};
}

const Connector kGated{.system = ThirdPartyIntegrationType::semperPOS, .run = &gatedRun};

// One service and how a test drives it.
struct Subject {
    std::string name;
    Service* service;
    // Tries to start one piece of work the way the app does; true when one began.
    std::function<bool()> tryWork;
    // Lets the work in flight end (the bridge's child ends by stop() itself).
    std::function<void()> release;
    // The work stays in flight until release() (or stop()).
    bool holds = true;
};

class ServiceStopTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn();
        runsEnded = 0;
        runGate = &gate;
    }
    void TearDown() override {
        runGate = nullptr;
        AppFixture::TearDown();
    }

    int replies() { return static_cast<int>(app->network().findChildren<QNetworkReply*>().size()); }
    // As the exit does past its limit.
    void cutReplies() { app->http().abortOpen(); }

    ServicesPtr engineServices() {
        auto manual = std::make_unique<ManualPeriodicTimer>();
        integrationTimer = std::make_unique<IntegrationTimer>(*clock, std::move(manual));
        return std::make_shared<IntegrationServices>(app->store(), *clock, app->http(), app->logs(),
                                                     app->requestLog(), sink, *integrationTimer,
                                                     BuildSettings::builtIn());
    }
    bool launch(const ServicesPtr& services) {
        const int before = services->runs.running();
        const ScheduleWindow window{clock->now(), clock->now()};
        ThirdPartyIntegration::launchRun(services, std::make_shared<ThirdPartyConfig>(), kGated, window);
        return services->runs.running() > before;
    }

    Gate gate;
    FunctionInvoiceSink sink{[](std::shared_ptr<Invoice>) {}};
    std::unique_ptr<IntegrationTimer> integrationTimer;
};

TEST_F(ServiceStopTest, AfterStopNoNewWorkAndIdleOnceWorkInFlightEnds) {
    // Posting: a pass waits on its probe.
    GateProbe postingProbe;
    InvoiceStateProvider posting(app->store(), app->invoiceQueue(), app->authority(), postingProbe, app->logs(),
                                 app->requestLog(), *clock);
    // Connectivity: a probe of the periodic timer waits.
    GateProbe connectivityProbe;
    auto probeTimer = std::make_unique<ManualPeriodicTimer>();
    ManualPeriodicTimer* probeTicks = probeTimer.get();
    ConnectivityStateProvider connectivity(app->store(), app->invoices(), connectivityProbe, *netInfo, app->logs(),
                                           15s, std::move(probeTimer));
    // Live check: its request to the authority waits for an answer that is
    // late; the release cuts it, as main does past its limit.
    authority.enqueue("GET", "/cap/users/partner/sync-tuvek", heldReply("{}"));
    auto liveTimer = std::make_unique<ManualPeriodicTimer>();
    ManualPeriodicTimer* liveTicks = liveTimer.get();
    LiveCheck live(app->store(), app->authority(), app->logs(), 1800s, std::move(liveTimer));
    // Bridge: a child that runs until it is ended.
    BridgeProcess bridge(QStringLiteral("/bin/cat"), QStringLiteral("0"));
    // Intake: both servers on free ports.
    ApiServerProvider::Options serverOptions;
    serverOptions.restPort = 0;
    serverOptions.grpcPort = 0;
    serverOptions.console = nullptr;
    ApiServerProvider servers(app->store(), app->invoiceQueue(), serverOptions);
    // Engine: a connector run waits on the gate.
    const ServicesPtr services = engineServices();
    IntegrationEngine engine(services);

    const std::vector<Subject> subjects = {
        {"posting", &posting,
         [&] {
             const int before = postingProbe.calls;
             posting.requestPass();
             return postingProbe.calls > before;
         },
         [&] { postingProbe.gate.open(); }},
        {"connectivity", &connectivity,
         [&] {
             const int before = connectivityProbe.calls;
             connectivity.startListener();
             if (!probeTicks->fire()) connectivity.hasNetwork();
             return connectivityProbe.calls > before;
         },
         [&] { connectivityProbe.gate.open(); }},
        {"live check", &live,
         [&] {
             const int before = replies();
             live.checkLiveMethod();
             if (!liveTicks->fire()) live.runCheck(1, true);
             return replies() > before;
         },
         [&] { cutReplies(); }},
        {"bridge", &bridge,
         [&] {
             const qint64 before = bridge.processId();
             bridge.start();
             return bridge.isRunning() && bridge.processId() != before;
         },
         [] {}},
        {"servers", &servers,
         [&] {
             servers.startServer(true);
             return servers.isRunning() && servers.restService().isListening();
         },
         [] {}, false},
        {"engine", &engine, [&] { return launch(services); }, [&] { gate.open(); }},
    };
    for (const Subject& s : subjects) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.tryWork());
        if (s.holds) EXPECT_FALSE(run(s.service->whenIdle(20ms)));
        s.service->stop();
        EXPECT_FALSE(s.tryWork());
        s.release();
        EXPECT_TRUE(run(s.service->whenIdle(10s)));
        EXPECT_FALSE(s.tryWork());
        s.service->stop();  // again: nothing changes
        EXPECT_TRUE(run(s.service->whenIdle(10s)));
    }
    EXPECT_FALSE(probeTicks->isActive());
    EXPECT_FALSE(liveTicks->isActive());
    EXPECT_FALSE(bridge.isRunning());
    EXPECT_FALSE(services->timer.isRunning());
    EXPECT_EQ(runsEnded, 1);
}

// A service whose work ends when the test says so, recording the order of stops.
class FakeService final : public Service {
public:
    FakeService(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void begin() { token_ = work_.begin(); }
    void end() { token_.reset(); }
    bool busy() const { return work_.running() > 0; }
    void stop() override { log_.push_back(name_); }
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) override { return work_.whenIdle(limit); }

private:
    std::string name_;
    std::vector<std::string>& log_;
    WorkTracker work_;
    std::shared_ptr<void> token_;
};

TEST(StopInReverse, StopsLastFirstAndAwaitsEachBeforeTheNext) {
    std::vector<std::string> stops;
    FakeService first("first", stops), second("second", stops), third("third", stops);
    third.begin();
    // The third's work ends only when cut: the second must not be stopped before that.
    int cuts = 0;
    std::vector<std::string> stoppedAtCut;
    const bool idle = run(stopInReverse({&first, &second, &third}, 20ms, [&] {
        ++cuts;
        if (cuts == 1) stoppedAtCut = stops;
        third.end();
    }));
    EXPECT_TRUE(idle);
    EXPECT_EQ(stops, (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(stoppedAtCut, (std::vector<std::string>{"third"}));
    // Past the limit every later stop cuts as well.
    EXPECT_EQ(cuts, 3);
}

TEST(StopInReverse, WorkThatOutlivesBothLimitsIsReported) {
    std::vector<std::string> stops;
    FakeService stuck("stuck", stops);
    stuck.begin();
    int cuts = 0;
    EXPECT_FALSE(run(stopInReverse({&stuck}, 10ms, [&] { ++cuts; })));
    EXPECT_EQ(cuts, 1);
    EXPECT_TRUE(stuck.busy());
    stuck.end();
}

TEST(StopInReverse, IdleServicesNeedNoCut) {
    std::vector<std::string> stops;
    FakeService a("a", stops), b("b", stops);
    int cuts = 0;
    EXPECT_TRUE(run(stopInReverse({&a, &b}, 10s, [&] { ++cuts; })));
    EXPECT_EQ(stops, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(cuts, 0);
}

// As main ends the app: a posting pass waiting for the authority and a
// connector run both end, cut past the limit, before the objects they use go.
TEST_F(ServiceStopTest, WorkInFlightEndsBeforeItsObjectsAreDestroyed) {
    authority.enqueue("POST", "/invoice/invoice/create", heldReply(R"({"status":1})"));
    auto posting = std::make_unique<InvoiceStateProvider>(app->store(), app->invoiceQueue(), app->authority(), *probe,
                                                          app->logs(), app->requestLog(), *clock);
    auto invoice = std::make_shared<Invoice>();
    invoice->invoiceNumber = "INV-1";
    invoice->createdAt = {1'700'000'000'000'000, true};
    invoice->total.amountTaxIncluded = 112.5;
    app->store().box("invoice").put("INV-1", store::Value(invoice));  // the change starts a pass
    // Its post waits for the authority.
    ASSERT_TRUE(eventually([&] { return posting->syncing() && authority.inFlight > 0; }));
    ServicesPtr services = engineServices();
    auto engine = std::make_unique<IntegrationEngine>(services);
    ASSERT_TRUE(launch(services));

    const bool idle = run(stopInReverse({posting.get(), engine.get()}, 50ms, [&] {
        cutReplies();
        gate.open();
    }));
    EXPECT_TRUE(idle);
    EXPECT_FALSE(posting->syncing());
    EXPECT_EQ(services->runs.running(), 0);
    EXPECT_EQ(runsEnded, 1);
    // Nothing is left to resume into them.
    engine.reset();
    services.reset();
    integrationTimer.reset();
    posting.reset();
    EXPECT_FALSE(app->store().box("invoice").getRecord<Invoice>("INV-1")->synced);
}

}  // namespace
}  // namespace tuvek::testing
