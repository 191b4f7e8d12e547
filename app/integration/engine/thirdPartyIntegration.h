#pragma once

// The dispatcher: one start of the connector of a settings record on the one
// IntegrationTimer, and the run of every tick. The app reaches it only through
// IntegrationEngine (integrationEngine.h), the engine's one face.
//
// ---------------------------------------------------------------------------
// Adding a connector
//
// A connector is its requests, its transform, its records and one row.
// Scheduling, the window, the tax settings, the required-settings check,
// HTTP, the request log, the error entries and kinds, the queue and the
// bookkeeping in the settings record are the engine's. A run reaches the app
// only through its RunContext (runContext.h).
//
// 1. Folder app/integration/connectors/<system>/ (each file listed under
//    tuvek_core in app/CMakeLists.txt):
//    - models/: the source records' JSON, one field table per record
//      (jsonFields.h: jsonField("Key", &Record::member, JsonRule::...)); stored
//      records belong in app/models with their codecs.
//    - transportService: functions that build each request as a value
//      (Request: method, url, query as name/value pairs the exchange
//      percent-encodes, headers in order, Body::json/form/text) and read the
//      replies. Nothing here sends.
//    - transformService: holds a TransformService (revenue code, break-up
//      type, the two rates) and turns records into Invoice values in order.
//      Use compositeTaxes(base) for the split, addZeroConsumptionTax(lines)
//      after the lines, revenueCodeOr(fallback) for the revenue code and
//      perUnitShare() wherever an amount is divided by a quantity.
//    - main: `QCoro::Task<std::size_t> run(RunContext ctx)`, the tick:
//        a. read its settings with ctx.setting(&ThirdPartyConfig::x) (the
//           engine has checked the ones the row requires) and the window
//           with the window rules (lastFetchMinuteOrWindowStart,
//           customDayOrWindow, inUtc, dayIn, dateText) before the first
//           co_await;
//        b. co_await ctx.loggedExchange(request) (or ctx.exchange for one that
//           is not logged); ctx.everyPage follows the source's own paging
//           signal (a list past the page cap is a window not read), and
//           ctx.page()/savePage keep the cursor; ctx.bridge() runs SQL through
//           the database bridge; ctx.credentials<T>() / storeCredentials hold
//           tokens (connectors/credentials.h);
//        c. read the reply with the field tables: ctx.readEnvelope for the
//           reply around a list of records, ctx.readRecords / ctx.readEach for
//           the records; convert them with ctx.convertEach and
//           co_return ctx.queueInvoices(invoices).
//      The one rule for bad records is the engine's: a record that does not
//      match its model, cannot be converted or cannot be queued is left out
//      with one failed-fetch entry (ctx.skipRecord) and the others go on.
//      Throw for a run that fails as a whole (no answer, 401, a reply of the
//      wrong shape): the engine records it in failedFetches and the error log,
//      and the next tick reads that window again. A service's call limit
//      (429, or the row's callsPerMinute) ends the run's requests to it with
//      CallLimitReached: stop there and keep what was read; the engine writes
//      one entry saying when reading goes on. A source read day by day
//      takes its days from the reading plan (daysOfRun) and reads them with
//      readDays (readDays.h), which keeps its progress (a DayReach), so the
//      next run starts at the first day not read whole or still open
//      (DayRule); one read by business date and page reads them with
//      readBusinessDates (readDates.h). A run that a bound of the plan (days
//      or pages a run) ends with more to read says so with ctx.cutShort();
//      whether and when the next run follows is the plan's (plan::afterRun,
//      runEnd.h).
//      Return the number queued: above 0 (or records left out) syncs the
//      queue and then moves lastSuccessfulFetch to ctx.startedAt. Anything
//      a run starts without awaiting takes ctx by value and catches
//      everything itself.
// 2. In connectors/connectors.cpp, fill the system's row: .run, .required (the settings
//    a tick cannot go without) and, if a start must fail without some,
//    .checkAtStart (.requiredAtStart when a start fails without one of the
//    required settings or with unreadable tax settings; .recordsMissingSettings
//    when a tick without them records a failed fetch), and .readOn, its kind
//    in the reading plan (readingPlan.h): for a source read by a time window
//    the engine then hands each run the window from where the last one read
//    whole (windowReach.h) and keeps that point in the record. Until then the start records "The <system> integration is
//    not available yet.".
// 3. Tests on the test bed of tests/support/connectors (fake server, temporary
//    store, manual clock and timer): the raw request line and headers, the
//    golden conversion, the kinds that fail a reply; and a row of the contract
//    suite (tests/engine/connectorContractTest.cpp) with the system's script.
//
// The whole of a connector, in outline:
//
//   QCoro::Task<std::size_t> run(RunContext ctx) {
//       Request request;
//       request.url = ctx.setting(&ThirdPartyConfig::integrationBaseUrl) + "/v1/sales";
//       request.query = {{"from", ctx.lastFetchMinuteOrWindowStart()}};
//       request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(
//                                                ctx.setting(&ThirdPartyConfig::integrationApiToken))}};
//       const Reply reply = co_await ctx.loggedExchange(std::move(request));
//       const auto [page, items] = ctx.readEnvelope<SalesPage>(*reply.json, "sales");
//       const SalesTransform transform(ctx.transform);
//       co_return ctx.queueInvoices(ctx.convertEach(ctx.readRecords<Sale>(items, "sales"),
//                                                   [&](const auto& one) { return transform.toInvoiceData(one); }));
//   }
//   // connectors.cpp:
//   {.system = T::mySystem, .run = &mySystem::run,
//    .required = {&C::integrationBaseUrl, &C::integrationApiToken}},
// ---------------------------------------------------------------------------
//
// Threading: everything here runs on the event-loop thread. Runs are
// fire-and-forget coroutines; each one holds a RunContext (shared services,
// the record it was started with, its window) and catches its own failures.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

// One connector's run (see the note above); returns how many invoices it queued.
using ConnectorRun = QCoro::Task<std::size_t> (*)(RunContext ctx);
// Settings a system requires when it starts; throws to fail the start.
using StartCheck = void (*)(const ThirdPartyConfig& config);

// One row of connectors.cpp.
struct Connector {
    ThirdPartyIntegrationType system = ThirdPartyIntegrationType::none;
    bool runsAtStart = false;              // one run right away, besides the ticks
    const char* initLog = nullptr;         // developer-log line at start
    ConnectorRun run = nullptr;            // nullptr: not available yet
    std::vector<TextSetting> required;     // a tick without one of them ends before it starts
    StartCheck checkAtStart = nullptr;     // settings a start fails without
    // A start fails without one of `required`, or with tax settings a run cannot read.
    bool requiredAtStart = false;
    // A tick without one of `required`, or with unreadable tax settings,
    // records a failed fetch instead of ending silently.
    bool recordsMissingSettings = false;
    // The calls a minute the service documents as its limit; a run stops
    // there and the next one reads on (0: none documented).
    int callsPerMinute = 0;
    // Its kind in the reading plan (readingPlan.h): how its reading moves on
    // and is kept. The engine hands a time-point source each run's window
    // from where the last read whole (windowReach.h) and keeps that point.
    ReadOn readOn = ReadOn::none;
};

// The row of `system` (connectors.cpp).
const Connector& connectorFor(ThirdPartyIntegrationType system);

class ThirdPartyIntegration {
public:
    ThirdPartyIntegration(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config);

    // Stops the timer, then starts the connector of the record's system on it.
    // "none" leaves the timer stopped. A start that fails (an unknown system,
    // no schedule or one of 0 or less, a system not available yet, a failed
    // start check) is recorded with addFailedFetch and starts no timer. Never
    // throws; nothing to await.
    void start();  // after IntegrationEngine::stop(), only stops the timer

    // `amount` hours when `unit` is exactly "Hours", else `amount` minutes.
    // Throws std::invalid_argument when the amount is unset, 0 or less, or too
    // long to schedule.
    static std::chrono::milliseconds getTimerDuration(std::optional<std::int64_t> amount,
                                                      const std::optional<std::string>& unit);

    // One run of `connector` now, not awaited; what a tick does. Nothing after
    // IntegrationEngine::stop().
    static void launchRun(const ServicesPtr& services, const std::shared_ptr<ThirdPartyConfig>& config,
                          const Connector& connector, const ScheduleWindow& window, bool atStart = false);

private:
    void startConnector(const Connector& connector);

    ServicesPtr services_;
    std::shared_ptr<ThirdPartyConfig> config_;
};

}  // namespace tuvek
