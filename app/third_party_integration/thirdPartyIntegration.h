#pragma once

// The integration engine: starts the connector of the configured source
// system on the one IntegrationTimer and runs it on every tick.
//
// ---------------------------------------------------------------------------
// Adding a connector
//
// A connector is a transport, a transform and its records. Scheduling, the
// window, the tax settings, logging, the request log, the error kinds, HTTP and
// the bookkeeping in the settings record are the engine's; a connector holds
// no copy of any of them.
//
// 1. Folder app/third_party_integration/<system>/ (new .cpp/.h files are picked
//    up by CMake after a re-run of cmake):
//    - models/: the source records and their strict JSON readers (read every
//      key by its kind with JsonObjectReader; amounts that may come as text
//      through functions::parseDouble / parseInt). Stored records belong in
//      app/models with their codecs.
//    - transportService: one class per request, deriving from Transport:
//      getEndpoint, getHeaders, getBody/textBody, parseResponseData, and
//      fetchData() = getData() or postData() followed by readEach() with the
//      record reader (toResponseData). Transport logs the request-log row and
//      the error entries and raises ThridPartyIntegrationException; do not.
//    - transformService: holds a TransformService (revenue code, break-up
//      type, the two rates) and turns records into Invoice values in order.
//      Use compositeTaxes(base) for the split, addZeroConsumptionTax(lines)
//      after the lines, revenueCodeOr(fallback) for the revenue code and
//      perUnitShare() wherever an amount is divided by a quantity.
//    - main: `QCoro::Task<std::size_t> run(RunContext ctx)`, the tick:
//        a. read the settings the system needs from ctx.config BEFORE the
//           first co_await; a required one that is absent: co_return 0
//           (nothing is recorded, the next tick tries again);
//        b. build the window from ctx.window, ctx.lastFetchMinute() and the
//           record's customDate/page as the system needs;
//        c. make the transport and the transform as locals of the coroutine
//           (the run owns them), await the fetch, convert, and
//           co_return ctx.queueInvoices(invoices).
//      Throw for a failed run: the engine records it in failedFetches and the
//      error log. Return the number queued: above 0 moves lastSuccessfulFetch
//      to ctx.startedAt. Anything a run starts without awaiting must own what
//      it uses (copies, shared_ptr) and catch everything itself.
// 2. In connectors.cpp, put `run` (and, if the system checks settings when it
//    starts, `checkAtStart`) into the system's row. Until then the row's start
//    records "The <system> integration is not available yet.".
// 3. Tests in tests/engine or tests/connectors/<system>, on the test bed of
//    tests/support/connectors (fake server, temporary store, manual clock and
//    timer): the raw request line and headers, the golden conversion, the
//    kinds that fail a reply, and a two-tick flow through ConnectorTestBed.
// ---------------------------------------------------------------------------
//
// Threading: everything here runs on the event-loop thread. Runs are
// fire-and-forget coroutines; each one holds a RunContext (shared services,
// the record it was started with, its window) and catches its own failures.

#include "models/invoice.h"
#include "models/thirdPartyConfig.h"
#include "services/thirdPartyConfigStore.h"
#include "third_party_integration/integrationTimer.h"
#include "third_party_integration/invoiceSink.h"
#include "third_party_integration/oauth/oauthSignIn.h"
#include "third_party_integration/runTracker.h"
#include "third_party_integration/transformService.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

namespace store {
class Store;
}
class HttpClient;
class Logs;
class RequestLog;

// The app-wide objects every run uses. The referenced objects belong to main
// and must outlive every run: stop the timer and wait for runs.idle() before
// they go.
class IntegrationServices {
public:
    IntegrationServices(store::Store& store, const Clock& clock, HttpClient& http, Logs& logs, RequestLog& requestLog,
                        InvoiceSink& invoices, IntegrationTimer& timer);
    IntegrationServices(const IntegrationServices&) = delete;
    IntegrationServices& operator=(const IntegrationServices&) = delete;

    store::Store& store;
    const Clock& clock;
    HttpClient& http;
    Logs& logs;
    RequestLog& requestLog;
    InvoiceSink& invoices;
    IntegrationTimer& timer;
    ThirdPartyConfigStore configs;
    RunTracker runs;
    // The browser sign-ins of the accounting connectors; a failed one stops the timer.
    OAuthSignIns signIns;
};
using ServicesPtr = std::shared_ptr<IntegrationServices>;

// What one run is given, by value: it owns all of it.
struct RunContext {
    ServicesPtr services;
    std::shared_ptr<ThirdPartyConfig> config;  // the record the integration was started with
    ScheduleWindow window;                     // as it stood when the tick fired
    store::DateTime startedAt;                 // local; becomes lastSuccessfulFetch on success
    TransformSettings transform;               // revenue code, break-up type, rates
    bool atStart = false;                      // the run a few systems make when they start

    // lastSuccessfulFetch's ISO text cut to the minute ("2024-05-20T10:07:00.000");
    // nullopt when none is recorded.
    std::optional<std::string> lastFetchMinute() const;

    // Hands the invoices to the queue, in order. An invoice without a number
    // is skipped with an error entry. Returns how many were handed over;
    // throws the first failure of the queue (the ones before it stay queued).
    std::size_t queueInvoices(std::vector<Invoice> invoices) const;
};

// One connector's run (see the note above); returns how many invoices it queued.
using ConnectorRun = QCoro::Task<std::size_t> (*)(RunContext ctx);
// Settings a system requires when it starts; throws to fail the start.
using StartCheck = void (*)(const ThirdPartyConfig& config);

struct Connector {
    ThirdPartyIntegrationType system;
    bool runsAtStart;            // one run right away, besides the ticks
    const char* initLog;         // developer-log line at start, or nullptr
    ConnectorRun run;            // nullptr: not available yet
    StartCheck checkAtStart;     // may be nullptr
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
    void start();

    // `amount` hours when `unit` is exactly "Hours", else `amount` minutes.
    // Throws std::invalid_argument when the amount is unset, 0 or less, or too
    // long to schedule.
    static std::chrono::milliseconds getTimerDuration(std::optional<std::int64_t> amount,
                                                      const std::optional<std::string>& unit);

    // One run of `connector` now, not awaited; what a tick does.
    static void launchRun(const ServicesPtr& services, const std::shared_ptr<ThirdPartyConfig>& config,
                          const Connector& connector, const ScheduleWindow& window, bool atStart = false);

private:
    void startConnector(const Connector& connector);

    ServicesPtr services_;
    std::shared_ptr<ThirdPartyConfig> config_;
};

// The home frame's rule: a record whose system is not "none" and whose
// direction is not outbound (absent counts as inbound).
bool shouldStartIntegration(const ThirdPartyConfig* config);

// The home frame, once: starts the integration of the stored record when
// shouldStartIntegration says so. Returns whether it started one.
bool initThirdPartyIntegration(const ServicesPtr& services);

// The configuration page after a save: stops the timer and, unless the stored
// record is outbound, starts it and adds a ConfigHistory of it. Returns
// whether it started one.
bool restartIntegration(const ServicesPtr& services);

}  // namespace tuvek
