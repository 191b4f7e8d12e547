#pragma once

// What a connector's run is given, and everything it may do with it: the
// exchanges with its source system, the window rules, the settings record's
// page cursor, its stored credentials, the database bridge and the queue. A
// connector reaches nothing else of the app.

#include "runtime/clock.h"
#include "services/thirdPartyConfigStore.h"
#include "models/invoice.h"
#include "models/thirdPartyConfig.h"
#include "store/store.h"
#include "third_party_integration/integrationTimer.h"
#include "third_party_integration/jsonFields.h"
#include "third_party_integration/invoiceSink.h"
#include "third_party_integration/oauth/oauthSignIn.h"
#include "third_party_integration/request.h"
#include "third_party_integration/runTracker.h"
#include "third_party_integration/thridPartyIntegrationException.h"
#include "third_party_integration/transformService.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuvek {

class HttpClient;
class Logs;
class RequestLog;
class BridgeClient;

// The app-wide objects every run uses. The referenced objects belong to main
// and must outlive every run: stop the timer and await runs.whenIdle() before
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
    std::string bridgeAddress;  // "http://localhost:" + TUVEK_BRIDGE_PORT; tests point it elsewhere
    // The browser sign-ins of the accounting connectors; a failed one stops the timer.
    OAuthSignIns signIns;
};
using ServicesPtr = std::shared_ptr<IntegrationServices>;

// A text setting of the record, as a connector's row names what it requires.
using TextSetting = std::optional<std::string> ThirdPartyConfig::*;

// Where a stored credential record lives; one specialisation per record type
// (credentials.h).
template <class T>
struct CredentialSlot;

// One page of a paged source: its items and how many pages the window has.
struct Page {
    std::vector<Json> items;
    std::int64_t pageCount = 1;
};

// What one run is given, by value: it owns all of it.
struct RunContext {
    ServicesPtr services;
    std::shared_ptr<ThirdPartyConfig> config;  // the record the integration was started with
    ScheduleWindow window;                     // as it stood when the tick fired
    store::DateTime startedAt;                 // local; becomes lastSuccessfulFetch on success
    TransformSettings transform;               // revenue code, break-up type, rates
    bool atStart = false;                      // the run a few systems make when they start

    // --- Settings -----------------------------------------------------------
    // A setting the connector's row requires: the engine has checked it is set.
    const std::string& setting(TextSetting field) const;

    // --- Window rules -------------------------------------------------------
    // lastSuccessfulFetch's ISO text cut to the minute ("2024-05-20T10:07:00.000");
    // nullopt when none is recorded.
    std::optional<std::string> lastFetchMinute() const;
    // lastFetchMinute(), else the ISO text of the window's start.
    std::string lastFetchMinuteOrWindowStart() const;
    // The record's customDate, when set.
    std::optional<store::DateTime> customDate() const;
    // [customDate, customDate + 1 day] when customDate is set, else the window.
    ScheduleWindow customDayOrWindow() const;
    // The same instants meant as UTC (isoText then writes "…Z").
    static ScheduleWindow inUtc(const ScheduleWindow& window);
    // The calendar day around `t` in UTC or in local time: [00:00, next 00:00).
    static ScheduleWindow dayIn(const store::DateTime& t, bool utc);
    // "yyyy-MM-dd" of `t` in its own zone.
    static std::string dateText(const store::DateTime& t);

    // --- Exchanges ----------------------------------------------------------
    // Sends `request`; any HTTP status is an answer. Nothing is logged. Throws
    // NetworkError when there is no answer ("no answer from <host> within 60 s").
    QCoro::Task<Reply> exchange(Request request) const;
    // The logged exchange, by method.
    // GET: a 200 JSON reply gets a "Transport Get Data" row and is returned.
    //   401 throws unauthorizedAccess (no row); another status gets a row (the
    //   reason phrase, else the body, else "[]") and throws internalServerError;
    //   a 200 reply that is not JSON throws. Every failure first writes a
    //   "Transport Get Error" entry. Catch to carry on with nothing.
    // Other methods: a "Transport Post Data" row whatever the status; the
    //   reply is returned; only a missing answer throws.
    QCoro::Task<Reply> loggedExchange(Request request) const;
    // Fetches page 1, 2, … up to the page count each page reports, in one
    // pass, and returns all items in order. `fetch` is kept alive until the
    // last page has been fetched; at most `maxPages` pages are asked for.
    static QCoro::Task<std::vector<Json>> everyPage(std::function<QCoro::Task<Page>(std::int64_t)> fetch,
                                                    std::int64_t maxPages = 1000);

    // --- Reading replies ----------------------------------------------------
    // An invoicePrasingError with `detail` (logged as it is made).
    ThridPartyIntegrationException parsingError(const std::string& detail) const;
    // A reply that does not match its model: the parsingError entry is logged
    // and the run fails with a text naming the member, "Invoice Parsing Error:
    // Wrong type for \"data[0].quantity\": …".
    std::runtime_error mismatch(const std::string& detail) const;
    // `json` read by T's field table; a mismatch fails the run as above.
    template <class T>
    T readModel(const Json& json) const {
        try {
            return jsonFieldsOf<T>().read(json);
        } catch (const std::exception& e) {
            throw mismatch(e.what());
        }
    }
    // Reads every item of `list` with `read`; a failure becomes parsingError.
    template <class T, class List, class Read>
    std::vector<T> readEach(const List& list, Read read) const {
        std::vector<T> out;
        for (const Json& item : list) {
            try {
                out.push_back(read(item));
            } catch (const ThridPartyIntegrationException&) {
                throw;
            } catch (const std::exception& e) {
                throw parsingError(e.what());
            }
        }
        return out;
    }

    // A failure of one record of a run that goes on with the others: an
    // entry in failedFetches, as a failed run gets, without ending this one.
    void recordFailure(const std::string& errorText) const;

    // --- The settings record ------------------------------------------------
    std::int64_t page() const { return config->page.value_or(1); }
    // Keeps the page cursor in the record; stored only while this record is
    // still the current one (a newer save is never overwritten).
    void savePage(std::int64_t page) const;

    // --- Stored credentials (protected fields) ------------------------------
    template <class T>
    std::shared_ptr<T> credentials() const {
        return services->store.openBox(CredentialSlot<T>::kBox).template getRecord<T>(CredentialSlot<T>::kKey);
    }
    // Throws StoreError when the write fails.
    template <class T>
    void storeCredentials(std::shared_ptr<T> value) const {
        services->store.openBox(CredentialSlot<T>::kBox).put(CredentialSlot<T>::kKey, store::Value(std::move(value)));
    }

    // --- The database bridge ------------------------------------------------
    BridgeClient bridge() const;

    // --- The queue ----------------------------------------------------------
    // Hands the invoices to the queue, in order. An invoice without a number
    // is skipped with an error entry. Returns how many were handed over;
    // throws the first failure of the queue (the ones before it stay queued).
    std::size_t queueInvoices(std::vector<Invoice> invoices) const;
};

}  // namespace tuvek
