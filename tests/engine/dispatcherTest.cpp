/*
 * Drives the scheduled fetching of a third-party integration against a scripted server, a clock
 * the tests set and a periodic timer they can inspect. A test saves a form with configure, starts
 * it through the engine or through ThirdPartyIntegration, lets the schedule fire with tick, and
 * then reads the timer, the stored config and the recorded requests. Later tests pass their own
 * connectors to launchRun; these take orders from, and report to, the global script, which has to
 * be reset between uses. A run goes on after launchRun returns, so its outcome may be read only
 * after waiting for it.
 */
#include "support/connectors/connectorTestBed.h"
#include "integration/connectors/credentials.h"
#include "text/isoTime.h"

#include <QCoro/QCoroTimer>

#include <regex>
#include <map>
#include <set>

namespace tuvek::testing {
namespace {

using namespace std::chrono_literals;
using Type = ThirdPartyIntegrationType;

// Adds to the shared test bed what the schedule tests need: a way back to the unconfigured state
// and a count of invoice requests.
class DispatcherTest : public ConnectorTestBed {
protected:
    void clearSettings() {
        // The timer goes first, so that no schedule from an earlier case is still active when the
        // next case checks isActive.
        timer->stopTimer();
        store->box(ThirdPartyConfigStore::kBox).clear();
    }
    // Counts since the server's request list was last emptied, not since the last tick.
    int fetches() const { return static_cast<int>(server.requestsTo("/QOVA/GetInvoices").size()); }
};

// The return value of the start, the timer and shouldStartIntegration have to agree for each
// stored config.
TEST_F(DispatcherTest, HomeFrameStartsOnlyAnInboundSystem) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    struct Case {
        const char* name;
        bool stored;
        Type system;
        std::optional<bool> outbound;
        bool starts;
    };
    // A direction that was never saved counts as inbound: of the semperPOS cases only outbound =
    // true holds the start back.
    const Case cases[] = {
        {"empty box", false, Type::semperPOS, std::nullopt, false},
        {"none", true, Type::none, std::nullopt, false},
        {"outbound", true, Type::semperPOS, true, false},
        {"inbound", true, Type::semperPOS, false, true},
        {"direction absent", true, Type::semperPOS, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        // The first case skips the save, so the start finds an empty box.
        if (c.stored) {
            ThirdPartyConfig f = semperForm();
            f.integrationSystem = std::string(integrationTypeName(c.system));
            f.isIntegrationOutBound = c.outbound;
            configure(f);
        }
        EXPECT_EQ(startFromStore(), c.starts);
        EXPECT_EQ(periodic->isActive(), c.starts);
        EXPECT_EQ(shouldStartIntegration(storedConfig().get()), c.starts);
    }
}

// A second restart replaces the running schedule with one on the new period, instead of adding
// another beside it.
TEST_F(DispatcherTest, SavingTwiceLeavesOneSchedule) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    configure(semperForm());
    EXPECT_TRUE(engine->restart());
    ThirdPartyConfig f = semperForm();
    f.scheduleDuration = 2;
    f.scheduleDurationUnit = "Hours";
    configure(f);
    EXPECT_TRUE(engine->restart());

    // Each restart starts the timer once. Only the second has a schedule to end, hence two starts
    // and one stop.
    EXPECT_EQ(periodic->starts, 2);
    EXPECT_EQ(periodic->stops, 1);
    EXPECT_EQ(periodic->period, 2h);
    tick();
    EXPECT_EQ(fetches(), 1);
    // One history entry for each of the two restarts that took effect.
    EXPECT_EQ(store->box(ThirdPartyConfigStore::kHistoryBox).length(), 2u);

    // An outbound save stops the schedule and starts nothing.
    f.isIntegrationOutBound = true;
    configure(f);
    EXPECT_FALSE(engine->restart());
    EXPECT_FALSE(periodic->isActive());
    // Still two: neither the outbound save nor the restart that returned false adds an entry.
    EXPECT_EQ(store->box(ThirdPartyConfigStore::kHistoryBox).length(), 2u);
}

// A start that cannot go ahead ends the old schedule, writes one line to failedFetches and one to
// the error log, and leaves no timer active.
TEST_F(DispatcherTest, FailedStartsAreRecordedAndScheduleNothing) {
    struct Case {
        const char* name;
        std::function<void(ThirdPartyConfig&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"schedule unset", [](ThirdPartyConfig& c) { c.scheduleDuration.reset(); }, "No schedule is set."},
        {"schedule 0", [](ThirdPartyConfig& c) { c.scheduleDuration = 0; }, "The schedule must be longer than zero."},
        {"schedule -5", [](ThirdPartyConfig& c) { c.scheduleDuration = -5; },
         "The schedule must be longer than zero."},
        {"unknown system", [](ThirdPartyConfig& c) { c.integrationSystem = "square"; },
         "Unknown integration system \"square\"."},
    };
    // The time has three fraction digits, or six when there are microseconds, and is followed by
    // the marker and the message.
    const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? Failed! .*)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A running schedule is ended by the failing start.
        auto running = configure(semperForm());
        ThirdPartyIntegration(services, running).start();
        ASSERT_TRUE(periodic->isActive());

        // The change goes to a copy, so the config of the running schedule stays valid and the
        // failure is recorded on the object handed to the second start.
        auto config = std::make_shared<ThirdPartyConfig>(*running);
        c.change(*config);
        // Error entries pile up over the cases, so the check below is on the growth by one and not
        // on a fixed count.
        const std::size_t errorsBefore = errorEntries().size();
        ThirdPartyIntegration(services, config).start();

        EXPECT_FALSE(periodic->isActive());
        EXPECT_FALSE(timer->isRunning());
        ASSERT_EQ(config->failedFetches.size(), 1u);
        // The stamp is the test clock's time; whole milliseconds give the short form with three
        // digits.
        EXPECT_EQ(config->failedFetches[0], "2024-05-20T10:07:42.000 Failed! " + c.error);
        EXPECT_TRUE(std::regex_match(config->failedFetches[0], shape));
        const auto errors = errorEntries();
        ASSERT_EQ(errors.size(), errorsBefore + 1);
        // The entry has an empty title.
        EXPECT_NE(errors.back().find("\n\nStackTrace : " + config->failedFetches[0] + "\n"), std::string::npos);
    }
}

// Choosing no system is a valid choice and not a failure: the schedule ends, but nothing is added
// to failedFetches.
TEST_F(DispatcherTest, NoneStopsTheSchedule) {
    ThirdPartyIntegration(services, configure(semperForm())).start();
    ASSERT_TRUE(periodic->isActive());
    ThirdPartyConfig f = semperForm();
    f.integrationSystem = "none";
    auto none = configure(f);
    ThirdPartyIntegration(services, none).start();
    EXPECT_FALSE(periodic->isActive());
    EXPECT_TRUE(none->failedFetches.empty());
}

// These gaps in the settings are met only when the schedule fires. The tick then ends quietly,
// with no request sent and no failure recorded.
TEST_F(DispatcherTest, TicksThatStopBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::function<void(ThirdPartyConfig&)> change;
    };
    const Case cases[] = {
        {"no venue id", [](ThirdPartyConfig& c) { c.integrationApiVersion.reset(); }},
        {"no base URL", [](ThirdPartyConfig& c) { c.integrationBaseUrl.reset(); }},
        {"unknown break-up type", [](ThirdPartyConfig& c) { c.taxBreakUpType = "mixed"; }},
        {"a single rate", [](ThirdPartyConfig& c) { c.taxBreakUpPercentages = std::vector<double>{7.5}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = configure(semperForm());
        // Changes the shared object itself, before the start, so the tick sees the incomplete
        // settings.
        c.change(*config);
        ThirdPartyIntegration(services, config).start();
        tick();
        // The count is not reset between cases, so a request from an earlier case would show here
        // as well.
        EXPECT_EQ(fetches(), 0);
        EXPECT_TRUE(config->failedFetches.empty());
    }
}


// What the fake connector below saw and is told to do.
struct FakeScript {
    // fakeRun returns this as the number of queued invoices, while slowRun takes it as
    // milliseconds to sleep.
    std::size_t queued = 0;
    // When set, fakeRun throws it instead of returning queued.
    std::optional<std::string> error;
    // This list and the three below get one entry per run of fakeRun, so the same index in each
    // belongs to the same run.
    std::vector<ScheduleWindow> windows;
    std::vector<TransformSettings> settings;
    std::vector<std::optional<std::string>> lastFetch;
    std::vector<bool> atStart;
};
// Global because the run functions receive only a RunContext and have no other way to reach the
// test.
FakeScript script;

// Notes what it was given before it first suspends, and decides its outcome only after the sleep.
// The script's error and queued must therefore stay as they are until the run has ended.
QCoro::Task<std::size_t> fakeRun(RunContext ctx) {
    script.windows.push_back(ctx.window);
    script.settings.push_back(ctx.transform);
    script.lastFetch.push_back(ctx.lastFetchMinute());
    script.atStart.push_back(ctx.atStart);
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));  // answers come later, as over the network
    if (script.error) throw std::runtime_error(*script.error);
    co_return script.queued;
}

// What launchRun does with a connector's result: a positive count sets lastSuccessfulFetch, zero
// changes nothing, and an exception adds a line to failedFetches.
TEST_F(DispatcherTest, RunsReportThroughTheSharedCallbacks) {
    const Connector fake{.system = Type::semperPOS, .run = &fakeRun};
    ThirdPartyConfig f = semperForm();
    f.taxBreakUpType = "composite";
    f.taxBreakUpPercentages = std::vector<double>{7.5, 5.0};
    auto config = configure(f);
    const ScheduleWindow window{localTime("2024-05-20T10:07:00"), localTime("2024-05-20T10:12:00")};
    struct Case {
        const char* name;
        std::size_t queued;
        std::optional<std::string> error;
        bool succeeds;
        bool fails;
    };
    // The failing case also has queued = 3, to show that a thrown error counts and the number does
    // not.
    const Case cases[] = {
        {"queued two", 2, std::nullopt, true, false},
        {"queued none", 0, std::nullopt, false, false},
        {"failed", 3, "boom", false, true},
    };
    script = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same config object serves all cases, so the previous outcome is wiped before each
        // launch.
        config->lastSuccessfulFetch.reset();
        config->failedFetches.clear();
        script.queued = c.queued;
        script.error = c.error;
        // Launch and end get different times to tell the stamps apart: a success carries the
        // launch time, 10:12:42.250, and a failure the end time, 10:12:43.000.
        clock.set("2024-05-20T10:12:42.250");
        ThirdPartyIntegration::launchRun(services, config, fake, window);
        clock.set("2024-05-20T10:12:43");  // the run ends later
        waitForRuns();
        auto saved = storedConfig();
        // One comparison covers both outcomes: without a success the field stays empty and is
        // unequal to the launch time.
        EXPECT_EQ(saved->lastSuccessfulFetch == localTime("2024-05-20T10:12:42.250"), c.succeeds);
        EXPECT_EQ(saved->failedFetches.size(), c.fails ? 1u : 0u);
        if (c.fails) {
            EXPECT_EQ(saved->failedFetches[0], "2024-05-20T10:12:43.000 Failed! boom");
        }
    }
    ASSERT_EQ(script.windows.size(), 3u);
    EXPECT_EQ(script.windows[0], window);
    // The saved percentages {7.5, 5.0} arrive by position, the first as VAT rate and the second as
    // consumption tax rate.
    EXPECT_EQ(script.settings[0].taxBreakUpType, TaxBreakUpTypes::composite);
    EXPECT_EQ(script.settings[0].vatRate, 7.5);
    EXPECT_EQ(script.settings[0].consumptionTaxRate, 5.0);
    EXPECT_FALSE(script.lastFetch[0]);
    EXPECT_FALSE(script.atStart[0]);

    // The run gets the last success cut down to its minute: 10:12:42.5 becomes 10:12:00.000.
    config->lastSuccessfulFetch = localTime("2024-05-20T10:12:42.5");
    // The last argument marks a run made at start. The launches above left it out, and theirs
    // reads false.
    ThirdPartyIntegration::launchRun(services, config, fake, window, true);
    waitForRuns();
    EXPECT_EQ(script.lastFetch.back(), "2024-05-20T10:12:00.000");
    EXPECT_TRUE(script.atStart.back());
    script = {};
}

// Reads its sleep time when it begins, so a later change of script.queued affects only runs
// launched afterwards.
QCoro::Task<std::size_t> slowRun(RunContext) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(script.queued));
    co_return std::size_t{0};
}

// The timer stops and the runs in flight are awaited, for at most `limit`;
// the tracker is not stopped, so the test can launch more runs after.
QCoro::Task<bool> stopIntegration(ServicesPtr services, std::chrono::milliseconds limit) {
    // Stopped before the wait, so that no tick can add a run while the others are finishing.
    services->timer.stopTimer();
    co_return co_await services->runs.whenIdle(limit);
}

// Waiting returns true once no run is left and false when the limit passes first; a run that
// outlasts the limit carries on.
TEST_F(DispatcherTest, ShutdownAwaitsTheRunsInFlight) {
    const Connector slow{.system = Type::semperPOS, .run = &slowRun};
    auto config = configure(semperForm());
    ThirdPartyIntegration(services, config).start();
    ASSERT_TRUE(periodic->isActive());
    const ScheduleWindow window{localTime("2024-05-20T10:07:00"), localTime("2024-05-20T10:12:00")};
    script = {};
    script.queued = 50;  // ms
    ThirdPartyIntegration::launchRun(services, config, slow, window);
    ThirdPartyIntegration::launchRun(services, config, slow, window);
    // Both are in flight at once, since launchRun does not wait for the run it starts.
    ASSERT_EQ(services->runs.running(), 2);
    EXPECT_TRUE(run(stopIntegration(services, std::chrono::seconds(20))));
    EXPECT_EQ(services->runs.running(), 0);
    EXPECT_FALSE(periodic->isActive());

    // Past the limit it says that runs are left.
    script.queued = 2000;
    ThirdPartyIntegration::launchRun(services, config, slow, window);
    // The run sleeps 2000 ms and the limit is 20 ms, so the wait gives up with one run still
    // counted.
    EXPECT_FALSE(run(stopIntegration(services, std::chrono::milliseconds(20))));
    EXPECT_EQ(services->runs.running(), 1);
    // Waits again for the run left over, so that it has ended before the script is reset and the
    // fixture goes away.
    EXPECT_TRUE(run(stopIntegration(services, std::chrono::seconds(20))));
    script = {};
}

// Lines written to the developer log (qDebug) while it lives.
class DeveloperLog {
public:
    // Qt has one message handler for the whole process. While this object lives, messages come
    // here and not to the previous handler.
    DeveloperLog() { previous_ = qInstallMessageHandler(&DeveloperLog::take); }
    // Restores the handler before emptying the list. The list is static and would otherwise carry
    // its lines into the next log.
    ~DeveloperLog() {
        qInstallMessageHandler(previous_);
        lines_().clear();
    }
    // A copy would put the previous handler back a second time when destroyed.
    DeveloperLog(const DeveloperLog&) = delete;
    DeveloperLog& operator=(const DeveloperLog&) = delete;
    QStringList linesWith(const QString& part) const { return lines_().filter(part); }

private:
    // Static because a Qt message handler is a plain function and gets no pointer to an object.
    static QStringList& lines_() {
        static QStringList lines;
        return lines;
    }
    static void take(QtMsgType, const QMessageLogContext&, const QString& text) { lines_() << text; }
    QtMessageHandler previous_ = nullptr;
};

// Every system as a user saves it with all its settings filled, started as the
// home frame starts it: it keeps the saved schedule, asks its source right
// away only where the engine's start table says it runs once at start, and
// writes its start line to the developer log where it has one.
TEST_F(DispatcherTest, EverySystemStartsAsItsSavedSettingsAsk) {
    const std::set<Type> runsAtStart = {Type::zohoBook, Type::xero, Type::getfoodcourt, Type::foodics};
    const std::map<Type, QString> startLines = {{Type::tallyPrime, QStringLiteral("TallyPrime Service INIT!!!")},
                                                {Type::tallyERP9, QStringLiteral("TallyERP Service INIT!!!")},
                                                {Type::oraclePMS, QStringLiteral("Oracle Service INIT!!!")}};
    // Xero signs in with what an earlier sign-in stored, not in the browser.
    auto xero = std::make_shared<XeroCredentials>();
    xero->credData.accessToken = "XA0";
    xero->credData.refreshToken = "XR0";
    xero->credData.tenantId = "tenant-1";
    xero->credData.tokenEndpoint = server.baseUrl().toStdString() + "/connect/token";
    // Later than the test clock, so the stored access token has not yet expired when Xero starts.
    xero->credData.expiration = localTime("2024-05-20T12:00:00");
    using XeroSlot = RecordSlot<XeroCredentials>;
    store->openBox(XeroSlot::kBox).put(XeroSlot::kKey, store::Value(std::move(xero)));

    // Walks the enum by number from 1, so the values up to semperPOS must have no gaps.
    for (int i = 1; i <= static_cast<int>(Type::semperPOS); ++i) {
        const auto type = static_cast<Type>(i);
        SCOPED_TRACE(std::string(integrationTypeName(type)));
        ThirdPartyConfig f = form(type);
        // Pointers to members let one loop fill all these text settings, whichever of them a
        // system asks for.
        for (TextSetting text : {&ThirdPartyConfig::integrationKey, &ThirdPartyConfig::integrationSecret,
                                 &ThirdPartyConfig::integrationApiToken, &ThirdPartyConfig::integrationApiVersion,
                                 &ThirdPartyConfig::defaultIntegrationRevenueCode,
                                 &ThirdPartyConfig::integrationCompanyId, &ThirdPartyConfig::integrationInterfaceId,
                                 &ThirdPartyConfig::integrationInterfaceKey, &ThirdPartyConfig::integrationHotelId,
                                 &ThirdPartyConfig::integrationAppKey, &ThirdPartyConfig::integrationTokenAppKey,
                                 &ThirdPartyConfig::integrationUserName, &ThirdPartyConfig::integrationPassword})
            f.*text = "set";
        f.integrationClientId = "5432";  // a port for the database systems
        // Points the token address at the scripted server.
        f.integrationTokenUrl = server.baseUrl().toStdString();
        configure(f);
        // Drops the requests of the previous system, so the check below sees only those of this
        // start.
        server.requests.clear();

        // Lives outside the block because the log empties its lines when destroyed; linesWith
        // hands back a copy.
        QStringList written;
        {
            const DeveloperLog log;
            ASSERT_TRUE(startFromStore());
            // Lets a run made at start finish before its requests are looked at.
            waitForRuns();
            written = log.linesWith(QStringLiteral("Service INIT!!!"));
        }
        // Compares only whether requests were sent, not how many.
        EXPECT_EQ(!server.requests.isEmpty(), runsAtStart.count(type) == 1)
            << server.requests.size() << " request(s) before the first tick";
        EXPECT_TRUE(periodic->isActive());
        EXPECT_EQ(periodic->period, std::chrono::minutes(5));
        EXPECT_EQ(written, startLines.count(type) ? QStringList{startLines.at(type)} : QStringList());
        // Ends this system's schedule, so that isActive in the next round can only come from the
        // next start.
        timer->stopTimer();
    }
}

}  // namespace
}  // namespace tuvek::testing
