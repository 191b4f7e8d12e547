/*
 * Assembles the integration engine over a real store and a fake server, and lets a test step it by
 * hand. A test stores a configuration, starts the engine from it and fires the schedule; the runs
 * pass invoices through the sink into the queue, and the read-back helpers walk the store's boxes.
 * open() builds the stack from the store upwards for both the constructor and restart(), and
 * teardown goes the other way once no run is in flight. The clock, the HTTP client and the server
 * belong to the fixture and carry over a restart.
 */
#include "support/connectors/connectorTestBed.h"

#include "models/recordCodecs.h"
#include "platform/protector.h"
#include "runtime/storeRuntime.h"
#include "support/watchdog.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace tuvek::testing {

namespace {

// The same key on each call, so the store that restart() reopens can read the records written
// before it.
ProtectorPtr testProtector() {
    std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes> key{};
    key.fill(7);
    return std::make_shared<platform::AesGcmProtector>(key);
}

}  // namespace

ConnectorTestBed::ConnectorTestBed() : ConnectorTestBed(store::posixFileSystem()) {}

// The sink's functions look `queue` up at each call instead of holding the object: it is still
// null when the sink is built, and restart() replaces it under the same sink.
ConnectorTestBed::ConnectorTestBed(std::shared_ptr<store::FileSystem> files)
    : sink(
          [this](std::shared_ptr<Invoice> invoice) {
              // Before the move, while the invoice is still held here; a throw skips handle(), so
              // that invoice never reaches the queue.
              if (beforeQueue) beforeQueue(*invoice);
              queue->handle(std::move(invoice));
          },
          [this] { return queue->durable(); }, [this](const std::string& number) { return queue->isQueued(number); }),
      storeFiles_(std::move(files)) {
    // Every outside service the connectors reach by a build setting is the fake server.
    BuildSettings settings = BuildSettings::builtIn();
    using S = BuildSettings;
    for (std::string S::*url : {&S::xeroLoginUrl, &S::xeroIdentityUrl, &S::xeroApiUrl, &S::intuitAppcenterUrl,
                                &S::intuitOauthUrl, &S::intuitPlaygroundUrl, &S::zohoAccountsUrl})
        settings.*url = server.baseUrl().toStdString();
    open(std::move(settings));
}

void ConnectorTestBed::open(BuildSettings settings) {
    store::StoreOptions options;
    options.fileSystem = storeFiles_;
    store = std::make_unique<store::Store>(home.dataDir().toStdString(), qtExecutor(), std::move(options));
    // Before any box is opened, so that records already on disk after a restart have their codecs
    // when they are read.
    registerRecordCodecs(store->registry(), testProtector());
    for (const auto& box : startupBoxes()) store->openBox(box.name);
    queue = std::make_unique<CreateInvoice>(*store);
    logs = std::make_unique<Logs>(*store, clock, home.documentsDir());
    requestLog = std::make_unique<RequestLog>(*store, clock);
    auto manual = std::make_unique<ManualPeriodicTimer>();
    // Taken before the move gives the timer away; it is valid only as long as `timer` lives, which
    // is why restart() clears it.
    periodic = manual.get();
    timer = std::make_unique<IntegrationTimer>(clock, std::move(manual));
    services = std::make_shared<IntegrationServices>(*store, clock, http, *logs, *requestLog, sink, *timer,
                                                     std::move(settings));
    services->bridgeAddress = server.baseUrl().toStdString();
    // The manual clock is the steady one too: a test that moves it moves no
    // clock against another, unless it says so.
    services->replyClock.setSteady([this] { return clock.now().micros; });
    engine = std::make_unique<IntegrationEngine>(services);
}

// Releases everything in the reverse of the order open() builds it, so that nothing outlives what
// it was built over.
void ConnectorTestBed::restart() {
    // Stopped before the wait, so the schedule starts no further run while the last ones end.
    timer->stopTimer();
    waitForRuns();
    // Copied out now, because the services that hold them are released below.
    BuildSettings settings = services->settings;
    const std::int64_t maxPages = services->maxPages;
    const std::int64_t pagesPerRun = services->pagesPerRun;
    engine.reset();
    services.reset();
    timer.reset();
    periodic = nullptr;
    requestLog.reset();
    logs.reset();
    queue.reset();
    // Its boxes are closed with what was written to them, as when the app ends.
    store.reset();
    open(std::move(settings));
    // Set after open(), which makes new services with their own default limits.
    services->maxPages = maxPages;
    services->pagesPerRun = pagesPerRun;
}

// Members are destroyed in reverse order of declaration, which would take `server` away before the
// engine and the services; these two are released here first.
ConnectorTestBed::~ConnectorTestBed() {
    timer->stopTimer();
    waitForRuns();
    engine.reset();
    services.reset();
}

ThirdPartyConfig ConnectorTestBed::form(ThirdPartyIntegrationType system) const {
    ThirdPartyConfig f;
    f.integrationSystem = std::string(integrationTypeName(system));
    f.integrationBaseUrl = server.baseUrl().toStdString();
    f.scheduleDuration = 5;
    f.scheduleDurationUnit = "Minutes";
    return f;
}

ThirdPartyConfig ConnectorTestBed::semperForm() const {
    ThirdPartyConfig f = form(ThirdPartyIntegrationType::semperPOS);
    f.integrationKey = "api-key";
    f.integrationApiToken = "api-token";
    f.integrationApiVersion = "V1";
    return f;
}

std::shared_ptr<ThirdPartyConfig> ConnectorTestBed::configure(const ThirdPartyConfig& settings) {
    return services->configs.configure(settings, clock.now(), services->lookBackMicros());
}

// Takes the given record, else the stored one, else an empty one, so a run never gets a null
// configuration. The window is fixed at 10:07 to 10:12, the five minutes from the clock's starting
// minute (10:07:42), and does not follow a clock that was moved; only the context's now does.
RunContext ConnectorTestBed::context(std::shared_ptr<ThirdPartyConfig> config) const {
    if (!config) config = storedConfig();
    if (!config) config = std::make_shared<ThirdPartyConfig>();
    const ScheduleWindow window{localTime("2024-05-20T10:07:00"), localTime("2024-05-20T10:12:00")};
    return RunContext{services, std::move(config), window, clock.now(), {}, false};
}

bool ConnectorTestBed::startFromStore() { return engine->start(); }

void ConnectorTestBed::tick() {
    EXPECT_TRUE(periodic->fire()) << "the schedule is not running";
    waitForRuns();
}

// Asks for the due time anew each round, since the run that just ended may have asked for another.
// A result equal to `most` means the limit was reached, and a follow-up may still be pending.
int ConnectorTestBed::followUps(int most) {
    int ran = 0;
    for (; ran < most; ++ran) {
        const std::optional<store::DateTime> due = timer->followUpAt();
        if (!due) break;
        // Only ever forward: at 10:12:42, a follow-up due at 10:13:00 moves the clock there, while
        // one due at 10:12:00 runs at 10:12:42.
        if (due->micros > clock.t.micros) clock.t = {due->micros, clock.t.isUtc};
        EXPECT_TRUE(periodic->fireSoon()) << "the follow-up is not pending";
        waitForRuns();
    }
    return ran;
}

void ConnectorTestBed::waitForRuns() {
    // On the tracker's signal rather than polling, which sleeps between its
    // looks: a test of hundreds of runs stays quick.
    // The watchdog is against a run that never ends: a slow one, under load or
    // the sanitizers, is waited for.
    bool hung = false;
    if (services->runs.running() > 0) {
        QEventLoop loop;
        QObject::connect(&services->runs, &WorkTracker::idle, &loop, &QEventLoop::quit);
        // The loop is the timer's context object, so the callback cannot run once the loop and the
        // locals it refers to are gone.
        QTimer::singleShot(kHangWatchdog, &loop, [&] {
            hung = true;
            loop.quit();
        });
        // Looked at again once connected: had the last run already ended, its idle signal would
        // have passed and exec() would sit until the watchdog.
        if (services->runs.running() > 0) loop.exec();
    }
    EXPECT_EQ(services->runs.running(), 0)
        << services->runs.running() << " run(s) still in flight"
        << (hung ? ": hung, no run ended within the watchdog" : "");
}

std::shared_ptr<ThirdPartyConfig> ConnectorTestBed::storedConfig() const {
    return store->box(ThirdPartyConfigStore::kBox).getRecord<ThirdPartyConfig>(0);
}

void ConnectorTestBed::startWith(const ThirdPartyConfig& settings) {
    configure(settings);
    ASSERT_TRUE(startFromStore());
    waitForRuns();
}

void ConnectorTestBed::runOnce(const ThirdPartyConfig& settings, const char* at) {
    startWith(settings);
    // By default one 5-minute period after the clock's start, from 10:07:42 to 10:12:42, so the
    // window that ends at 10:12 is over when the tick comes.
    clock.set(at);
    tick();
}

std::vector<std::shared_ptr<Invoice>> ConnectorTestBed::queued() const {
    std::vector<std::shared_ptr<Invoice>> out;
    // Values that are not invoice records are passed over here, so the result can be shorter than
    // the box.
    store->box(CreateInvoice::kInvoiceBox).forEach([&](const store::Key&, const store::Value& v) {
        if (auto invoice = v.record<Invoice>()) out.push_back(std::move(invoice));
    });
    return out;
}

std::vector<std::string> ConnectorTestBed::queuedNumbers() const {
    std::vector<std::string> out;
    for (const auto& i : queued()) out.push_back(i->invoiceNumber.value_or("(none)"));
    return out;
}

// Carries the body both as bytes and parsed, so a reader of either sees the same content.
Reply ConnectorTestBed::jsonReply(const Json& json) {
    return Reply{200, "OK", "application/json", QByteArray::fromStdString(json.dump()), json, {}};
}

void ConnectorTestBed::expectReadAs(const std::function<void(const RunContext&)>& read, const char* member,
                                    const std::string& recordList) const {
    // An empty configuration rather than the stored one, so the failed fetches checked below come
    // from this read alone.
    const RunContext ctx = context(std::make_shared<ThirdPartyConfig>());
    std::optional<std::string> failure;
    try {
        read(ctx);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const auto& entries = ctx.config->failedFetches;
    if (!member) {
        // The streamed message is evaluated only when the check fails, so `failure` is not
        // dereferenced while empty; the same holds for entries.front() below.
        EXPECT_FALSE(failure) << *failure;
        EXPECT_TRUE(entries.empty()) << entries.front();
        return;
    }
    // The closing quote keeps a longer name from matching, such as "data[0].idx" when "data[0].id"
    // is expected.
    const std::string quoted = std::string("\"") + member + "\"";
    // With "data[" as the list, "data[0].id" costs one record, while "data" itself or "meta" fails
    // the whole reply.
    if (std::string(member).starts_with(recordList)) {
        EXPECT_FALSE(failure) << "the whole reply failed: " << *failure;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].find(" was left out: "), std::string::npos) << entries[0];
        EXPECT_NE(entries[0].find(quoted), std::string::npos) << entries[0];
        EXPECT_EQ(ctx.records->skipped, 1u);
        return;
    }
    ASSERT_TRUE(failure) << "read";
    EXPECT_NE(failure->find(quoted), std::string::npos) << *failure;
}

std::vector<std::string> ConnectorTestBed::errorEntries() const {
    std::vector<std::string> out;
    store->box("errors").forEach([&](const store::Key&, const store::Value& v) {
        if (const auto* s = v.getIf<std::string>()) out.push_back(*s);
    });
    return out;
}

std::vector<std::shared_ptr<RequestLogModal>> ConnectorTestBed::requestRows() const {
    std::vector<std::shared_ptr<RequestLogModal>> out;
    store->box("RequestLog").forEach([&](const store::Key&, const store::Value& v) {
        if (auto row = v.record<RequestLogModal>()) out.push_back(std::move(row));
    });
    return out;
}

}  // namespace tuvek::testing
