#pragma once

// What a connector's run is given, and everything it may do with it: the
// exchanges with its source system, the window rules, the settings record's
// page cursor, its stored credentials, the database bridge and the queue. A
// connector reaches nothing else of the app.

#include "runtime/buildSettings.h"
#include "runtime/clock.h"
#include "services/thirdPartyConfigStore.h"
#include "models/invoice.h"
#include "models/thirdPartyConfig.h"
#include "store/store.h"
#include "integration/engine/callLimits.h"
#include "integration/engine/dayReach.h"
#include "integration/engine/integrationTimer.h"
#include "runtime/workTracker.h"
#include "integration/engine/jsonFields.h"
#include "integration/engine/invoiceSink.h"
#include "integration/engine/oauth/oauthSignIn.h"
#include "integration/engine/replyClock.h"
#include "integration/engine/request.h"
#include "integration/engine/thridPartyIntegrationException.h"
#include "integration/engine/transformService.h"
#include "integration/engine/windowReach.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tuvek {

class HttpClient;
class Logs;
class RequestLog;
class BridgeClient;
struct RequestLogRow;

// The app-wide objects every run uses. The referenced objects belong to main
// and must outlive every run: main stops the engine (IntegrationEngine) and
// awaits its idle before they go.
class IntegrationServices {
public:
    IntegrationServices(store::Store& store, const Clock& clock, HttpClient& http, Logs& logs, RequestLog& requestLog,
                        InvoiceSink& invoices, IntegrationTimer& timer, BuildSettings settings);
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
    WorkTracker runs;  // the connector runs in flight, so shutdown and tests can await them
    BuildSettings settings;     // read once by main; tests set their own values
    std::string bridgeAddress;  // "http://127.0.0.1:" + settings.bridgePort; tests point it elsewhere
    // Pages one run asks for of one list (RunContext::everyPage); a source
    // announcing more only loops or is far beyond any day's sales. Tests lower it.
    std::int64_t maxPages = 1000;
    // How far every source's window reaches back (RunContext::lookBackMicros).
    std::int64_t lookBackMicros() const;
    // Pages of a window one run reads (RunContext::pagesPerRun); tests lower it.
    std::int64_t pagesPerRun = plan::kPagesPerRun;
    // The best clock known, told by every reply with a Date (the authority's
    // replies tell it through noteReplyDate too).
    ReplyClock replyClock;
    // The services' call limits met so far, shared by every run; the pauses
    // of refusals are kept in the box "CALL_PAUSES" and read back when this is made.
    CallLimits callLimits;
    // Ids of source records whose invoice was queued, with its number, for
    // sources whose lists do not always name the invoice
    // (RunContext::rememberQueued).
    std::deque<std::string> queuedIdsInOrder;
    std::unordered_map<std::string, std::string> queuedIds;
    // Source records some run is asking for now (RunContext::startAsking).
    std::unordered_set<std::string> askingIds;
    // When each day to read again may be asked next (RunContext::retryDue).
    struct Retry {
        std::int64_t nextMicros = 0;
        std::int64_t waitMicros = 0;
        std::int64_t setMicros = 0;  // when it was set: one set later than now is due (the clock was put back)
    };
    std::unordered_map<std::string, Retry> retries;
    // The browser sign-ins of the accounting connectors; a failed one stops the timer.
    OAuthSignIns signIns;

private:
    void keepCallPauses();
};
using ServicesPtr = std::shared_ptr<IntegrationServices>;

// Where a connector's own stored record lives (its credentials, a reply it
// holds between runs): one specialisation per record type, with kBox and
// kKey (credentials.h, or the connector's own header).
template <class T>
struct RecordSlot;

// One page of a paged source: its items and the source's own signal that
// more of the same list follows this page.
template <class T>
struct PageOf {
    std::vector<T> items;
    bool more = false;
    std::string next{};  // for a list that hands out cursors: the one that asks for the next page
};
using Page = PageOf<Json>;

// A time window of a paged list as its request states it: where it begins
// and where it ends ("" for a request without an end, or a list of one day).
// A source writes its times in one fixed-width form, so they compare as texts.
struct ListWindow {
    std::string start;
    std::string end;
};
// Where a page lies in a list: its number, and for a list that hands out
// cursors, the cursor that asks for it ("" for the first page).
struct PagePlace {
    std::int64_t page = 1;
    std::string cursor;
};
// One page of the part `part` of a window, at `place`.
template <class T>
using PartFetch = std::function<QCoro::Task<PageOf<T>>(const ListWindow& part, const PagePlace& place)>;

// What a run left out besides what it queued, shared by the copies of its
// RunContext.
struct RunRecords {
    std::size_t skipped = 0;  // records left out with an entry of their own
    bool unread = false;      // part of the window was not read (windowNotRead)
    bool cut = false;         // a bound of the reading plan ended it with more to read (cutShort)
    // A service's call limit ended the run's requests to it: the first one
    // met, or a later one the run met itself where the first was only
    // another run's pause.
    std::optional<CallLimit> limit;
    // How far this computer's clock read ahead of the source's, by the Date
    // of the first reply that told it; none before one did.
    std::optional<std::int64_t> aheadOfSource;
};

// What one run is given, by value: it owns all of it. The app-wide objects
// stay behind the verbs below.
struct RunContext {
    RunContext(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config, ScheduleWindow window,
               store::DateTime startedAt, TransformSettings transform = {}, bool atStart = false,
               int callsPerMinute = 0);

    std::shared_ptr<ThirdPartyConfig> config;  // the record the integration was started with
    ScheduleWindow window;                     // as it stood when the tick fired
    // The window the schedule handed the run; `window` starts at the kept
    // point instead for a source that reads on (reach).
    ScheduleWindow scheduled;
    store::DateTime startedAt;                 // local; becomes lastSuccessfulFetch on success
    TransformSettings transform;               // revenue code, break-up type, rates
    bool atStart = false;                      // the run a few systems make when they start
    int callsPerMinute = 0;                    // the service's documented limit; 0: none
    std::shared_ptr<RunRecords> records = std::make_shared<RunRecords>();
    // Where a source that reads a window goes on from; `window` is its
    // window. None for a run made without one (a source that keeps its own place).
    WindowReach reach;
    // A source that reads on is catching up: what it reads starts before the
    // period the schedule handed it (a closure, a sleep, a failed run).
    bool catchingUp() const {
        return reach.readsOn() && reach.window().previousScheduledTime.micros < scheduled.previousScheduledTime.micros;
    }

    // --- Time and logs ------------------------------------------------------
    store::DateTime now() const;  // local
    // The clock the run reads by (plan::RunClock): how far this computer's
    // reads ahead of the source's as the first of the run's replies with a
    // Date told it, else as the best clock known (ReplyClock).
    plan::RunClock sourceClock() const;
    const Clock& clock() const;
    // The build settings main read at start (outside addresses, ports).
    const BuildSettings& buildSettings() const;
    // An error-log entry.
    void log(const QString& title, const QString& text) const;
    // A request-log row of an exchange the connector logs itself; throws when
    // the row cannot be stored.
    void logRequest(const RequestLogRow& row) const;
    // Stops the engine's one schedule, also when a later start made it after
    // this run began (runs in flight go on).
    void stopSchedule() const;

    // --- Settings -----------------------------------------------------------
    // A setting the connector's row requires: the engine has checked it is set.
    const std::string& setting(TextSetting field) const;

    // --- Window rules -------------------------------------------------------
    // How far a window reaches back before where the last one ended, and how
    // long a day stays open after it has ended on this computer's clock:
    // sales reach their source minutes to hours after the time they carry.
    std::int64_t lookBackMicros() const;
    // The start of every window that moves on as runs succeed is one of the
    // two below: where it started without the look-back, moved back by it.
    // Both stay the same from run to run until a run succeeds (the schedule
    // window's start stays put after a failed run), and the time a window
    // reaches on success is not moved.
    //
    // `start` a look-back earlier, in its own zone: the one place a window's
    // start is moved back.
    store::DateTime lookedBack(const store::DateTime& start) const;
    // The schedule window's start, a look-back earlier (in its own zone).
    store::DateTime scheduleStart() const;
    // The last successful fetch (cut to the minute unless `toMinute` is
    // false), a look-back earlier, in its own zone; nullopt when none is
    // recorded. A source that reads on from where it reached (reach) starts
    // at its window's start instead, once it has a last success.
    std::optional<store::DateTime> lastFetchStart(bool toMinute = true) const;
    // lastSuccessfulFetch's ISO text cut to the minute ("2024-05-20T10:07:00.000");
    // nullopt when none is recorded. Not a window's start: see lastFetchStart.
    std::optional<std::string> lastFetchMinute() const;
    // The ISO text of lastFetchStart(), else of scheduleStart().
    std::string lastFetchMinuteOrWindowStart() const;
    // The record's customDate, when set.
    std::optional<store::DateTime> customDate() const;
    // [customDate, customDate + 1 day] when customDate is set (a fixed day),
    // else [scheduleStart(), the window's end].
    ScheduleWindow customDayOrWindow() const;
    // The same instants meant as UTC (isoText then writes "…Z").
    static ScheduleWindow inUtc(const ScheduleWindow& window);
    // The calendar day around `t` in UTC or in local time: [00:00, next 00:00).
    static ScheduleWindow dayIn(const store::DateTime& t, bool utc);
    // "yyyy-MM-dd" of `t` in its own zone.
    static std::string dateText(const store::DateTime& t);

    // --- Exchanges ----------------------------------------------------------
    // Both exchanges keep to the services' call limits (callLimits.h): a
    // request to a host that is paused, or past callsPerMinute within a
    // minute, is not sent, and a reply 429 (or 503 with Retry-After) pauses
    // its host; either throws CallLimitReached and ends this run's requests to
    // that host. The run then has not read its window (see callLimit()).
    //
    // Sends `request`; any other HTTP status is an answer. Nothing is logged.
    // Throws NetworkError when there is no answer ("no answer from <host>
    // within 60 s").
    QCoro::Task<Reply> exchange(Request request) const;
    // The logged exchange, by method.
    // GET: a 200 JSON reply gets a "Transport Get Data" row and is returned.
    //   401 throws unauthorizedAccess (no row); another status gets a row (the
    //   reason phrase, else the body, else "[]") and throws internalServerError;
    //   a 200 reply that is not JSON throws. Every failure first writes a
    //   "Transport Get Error" entry. Catch to carry on with nothing.
    // Other methods: a "Transport Post Data" row whatever the status; the
    //   reply is returned; only a missing answer throws.
    // A refusal gets its row and throws CallLimitReached, without the
    // "Transport Get Error" entry: the run's one failed-fetch entry says it.
    QCoro::Task<Reply> loggedExchange(Request request) const;
    // How many pages one run asks for of one list (a window, a day).
    std::int64_t maxPages() const;
    // How many pages of a window one run reads before it leaves the rest to
    // the next (readPagedWindow).
    std::int64_t pagesPerRun() const;
    // Fetches page 1, 2, … of one list while each page says more follows,
    // in one pass, and returns all items in order. A failing `fetch` fails
    // the whole. A list that still has more after maxPages() pages has not
    // been read: pageCapReached(`what`), and the items read are returned.
    // `fetch` is kept alive until the last page has been fetched; awaited by
    // the run that owns this context.
    // A call limit met on the way ends the list with the items read so far:
    // they are kept, and the run has not read its window (callLimit()).
    // Pages are counted from `first` (a page cursor kept by an earlier run).
    template <class T = Json>
    QCoro::Task<std::vector<T>> everyPage(std::type_identity_t<std::function<QCoro::Task<PageOf<T>>(std::int64_t)>> fetch,
                                          std::string what, std::int64_t first = 1) const {
        const RunContext ctx = *this;  // the caller's copy may go while this waits
        std::vector<T> all;
        const std::int64_t cap = ctx.maxPages();
        for (std::int64_t page = first;; ++page) {
            PageOf<T> got;
            try {
                QCoro::Task<PageOf<T>> fetching = fetch(page);
                got = co_await fetching;
            } catch (const CallLimitReached&) {
                break;
            }
            for (auto& item : got.items) all.push_back(std::move(item));
            if (!got.more) break;
            if (page - first + 1 >= cap) {
                ctx.pageCapReached(what, cap);
                break;
            }
        }
        co_return all;
    }
    // Reads a window in pages, going on where an earlier run that met a call
    // limit stopped, and hands what it read to `queue` (which converts and
    // queues it, and returns how many it queued); returns that.
    //
    // Without a kept place for `window.start` it asks page 1, 2, … of the
    // window while each page says more follows, as everyPage. With one, it
    // reads the part that run was reading from the page it had read last
    // (read again: records that arrive or go shift the pages), with the end
    // that run asked for, so a list sorted newest first holds still; then,
    // when `window.end` lies beyond that end, the rest of the window from its
    // page 1. A kept page that comes back empty (no record, none left out as bad) has been left by the list:
    // that part is read from its page 1.
    //
    // A call limit met on the way, or pagesPerRun() pages read: what was read
    // is queued, and once it is durable the place reached is kept
    // (ThirdPartyConfigStore::keepPagedWindow), so the next run whose window
    // begins at `window.start` goes on there. The run has not read its window
    // (callLimit(), or windowNotRead for the pages). The window read whole drops
    // the kept place. Any other failure fails the run as everyPage does, and
    // drops a kept place it went on from (a cursor the source no longer
    // takes must not hold the window for ever). The page cap is everyPage's,
    // counted over the run; a window longer than that is read on over the
    // runs that follow. A list that only loops is taken as past the cap
    // where it shows it: a page that says more follows but holds nothing (no
    // record, none left out) or just the records of an earlier page of its
    // part in this run (a source that ignores the page asked).
    template <class T>
    QCoro::Task<std::size_t> readPagedWindow(ListWindow window, PartFetch<T> fetch,
                                             std::function<std::size_t(std::vector<T>)> queue,
                                             std::string what) const {
        const RunContext ctx = *this;  // the caller's copy may go while this waits
        const std::vector<WindowPart> parts = ctx.windowParts(window);
        std::vector<T> all;
        std::optional<ThirdPartyConfigStore::PagedWindow> stop;  // where a call limit stopped it
        bool whole = true;
        std::int64_t asked = 0;
        for (const WindowPart& part : parts) {
            PagePlace place = part.from;
            std::optional<PagePlace> lastRead;
            std::unordered_set<std::size_t> pagesSeen;  // fingerprints of this part's pages
            for (;;) {
                PageOf<T> got;
                bool limited = false;
                ++asked;
                const std::size_t skippedBefore = ctx.records->skipped;
                try {
                    QCoro::Task<PageOf<T>> fetching = fetch(part.window, place);
                    got = co_await fetching;
                } catch (const CallLimitReached&) {
                    limited = true;
                } catch (...) {
                    if (parts.front().resumed) ctx.forgetPagedWindow(window.start);
                    throw;
                }
                if (limited) {
                    const PagePlace at = lastRead.value_or(place);
                    stop = {window.start, part.window.start, part.window.end, at.page, at.cursor};
                    break;
                }
                // A kept page of records all left out as bad is still the list's.
                if (part.resumed && !lastRead && place.page > 1 && got.items.empty() &&
                    ctx.records->skipped == skippedBefore) {
                    place = PagePlace{};
                    continue;
                }
                // Asking on would bring the same again, run after run.
                const bool loops =
                    got.more && (got.items.empty() ? ctx.records->skipped == skippedBefore
                                                   : !pagesSeen.insert(pageFingerprint(got.items)).second);
                if (loops) {
                    ctx.pageCapReached(what, place.page);
                    whole = false;
                    break;
                }
                lastRead = place;
                for (auto& item : got.items) all.push_back(std::move(item));
                if (!got.more) break;
                if (asked >= ctx.maxPages()) {
                    ctx.pageCapReached(what, ctx.maxPages());
                    whole = false;
                    break;
                }
                if (asked >= ctx.pagesPerRun()) {
                    // A run of bounded size (a long closure): the next one
                    // goes on from here, as after a refusal, and follows at once.
                    stop = {window.start, part.window.start, part.window.end, place.page, place.cursor};
                    ctx.windowNotRead();
                    ctx.cutShort();
                    break;
                }
                place = PagePlace{place.page + 1, std::move(got.next)};
            }
            if (stop || !whole) break;
        }
        const std::size_t queued = queue(std::move(all));
        // A stop on the first page of a window read afresh has nothing to keep.
        if (stop && (parts.front().resumed || stop->from != window.start || stop->page > 1)) {
            // The place must never reach the disk before the invoices it
            // stands for: after a power cut the source is asked for them again.
            QCoro::Task<void> syncing = ctx.invoicesDurable();
            co_await syncing;
            ctx.keepPagedWindow(*stop);
        } else if (!stop && whole) {
            ctx.forgetPagedWindow(window.start);
        }
        co_return queued;
    }
    // One part of a window to read, and where to begin it.
    struct WindowPart {
        ListWindow window;
        PagePlace from;
        bool resumed = false;  // going on from a kept place
    };
    // The parts of `window` readPagedWindow reads, in order.
    std::vector<WindowPart> windowParts(const ListWindow& window) const;
    void keepPagedWindow(const ThirdPartyConfigStore::PagedWindow& place) const;
    void forgetPagedWindow(const std::string& start) const;
    // The source still says more of `what` ("the orders of 2024-05-20")
    // after page `page`: one failed-fetch entry, and the run has not read its
    // window (windowNotRead), so the next run reads it again.
    void pageCapReached(const std::string& what, std::int64_t page) const;
    // What tells two pages' records apart: a hash of the records as their
    // model writes them back.
    template <class T>
    static std::size_t pageFingerprint(const std::vector<T>& items) {
        Json written = Json::array();
        for (const T& item : items) {
            if constexpr (requires { item.toJson(); })
                written.push_back(item.toJson());
            else
                written.push_back(jsonFieldsOf<T>().write(item));
        }
        return std::hash<std::string>{}(written.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

    // --- Reading replies ----------------------------------------------------
    // One rule for every connector: a reply that is not the expected shape at
    // all fails the run (the next run reads its window again); a record in it
    // that does not match its model is left out with one failed-fetch entry
    // naming the record and the member, and the others go on to the queue.
    //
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
    // The reply `json` read by T's field table without the records of its
    // list member `listKey`, and those records as they stand (none when the
    // member is absent or null), to be read with readRecords. A reply that is
    // no object, does not match T, or whose `listKey` is no list fails the run.
    template <class T>
    std::pair<T, std::vector<Json>> readEnvelope(const Json& json, const std::string& listKey) const {
        try {
            std::vector<Json> items = listItems(json, listKey);
            Json shell = Json::object();
            for (const auto& [key, value] : json.items()) shell[key] = key == listKey ? Json::array() : value;
            return {jsonFieldsOf<T>().read(shell), std::move(items)};
        } catch (const std::exception& e) {
            throw mismatch(e.what());
        }
    }
    // The items of the list member `listKey` of the object `json` (none when
    // absent or null); throws JsonFormatError for no object or no list.
    static std::vector<Json> listItems(const Json& json, const std::string& listKey);
    // Each item of `items` by T's field table, in order, read as the members
    // of `listKey` so a mismatch names its member ("data[1].meals[0].quantity");
    // an item that does not match is left out (skipRecord). `where`, when
    // given, says where the items came from ("page 2").
    template <class T>
    std::vector<T> readRecords(const std::vector<Json>& items, const std::string& listKey,
                               const std::string& where = {}) const {
        return readEach<T>(
            items,
            [&listKey](const Json& item, std::size_t i) {
                return jsonFieldsOf<T>().read(JsonObjectReader(item, listKey + "[" + std::to_string(i) + "]"));
            },
            where);
    }
    // Each item of `list` read by `read` (called with the item, or with the
    // item and its index), in order; an item whose reading throws is left out
    // with skipRecord, and the others are read.
    template <class T, class List, class Read>
    std::vector<T> readEach(const List& list, Read read, const std::string& where = {}) const {
        std::vector<T> out;
        const std::size_t count = std::size(list);
        std::size_t i = 0;
        for (const auto& item : list) {
            try {
                if constexpr (std::is_invocable_v<Read&, decltype(item), std::size_t>)
                    out.push_back(read(item, i));
                else
                    out.push_back(read(item));
            } catch (const std::exception& e) {
                skipRecord(recordName(i, count, where), e.what());
            }
            ++i;
        }
        return out;
    }
    // Each record converted on its own by `convert`, in order: given a list of
    // that one record (as a transform's toInvoiceData takes it), or the record
    // and its index (giving its Invoice, or an optional one for a record that
    // makes none). A record whose conversion throws (a
    // value the conversion needs is missing or unusable) is left out with
    // skipRecord, and the others are converted.
    template <class R, class Convert>
    std::vector<Invoice> convertEach(const std::vector<R>& records, Convert convert, const std::string& where = {}) const {
        std::vector<Invoice> out;
        for (std::size_t i = 0; i < records.size(); ++i) {
            try {
                if constexpr (std::is_invocable_r_v<std::optional<Invoice>, Convert&, const R&, std::size_t>) {
                    if (std::optional<Invoice> invoice = convert(records[i], i)) out.push_back(std::move(*invoice));
                } else
                    for (Invoice& invoice : convert(std::vector<R>{records[i]})) out.push_back(std::move(invoice));
            } catch (const std::exception& e) {
                skipRecord(recordName(i, records.size(), where), e.what());
            }
        }
        return out;
    }
    // "record 2 of 3" (", page 2" with `where`).
    static std::string recordName(std::size_t index, std::size_t count, const std::string& where = {});
    // A text from outside as an entry can show it: a quoted JSON string,
    // control characters escaped, bytes that are not UTF-8 replaced.
    static std::string quoted(const std::string& text);

    // A record of this run left out: one failed-fetch entry, "<system>:
    // <record> was left out: <why>", and the run goes on with the others. A
    // run that left records out counts as having read its window.
    void skipRecord(const std::string& record, const std::string& why) const;

    // The run ends without having read all of its window, for a reason it has
    // reported in its own way (a refused token refresh, a fetch that failed):
    // the last successful fetch stays and the next tick reads the window
    // again, as after a failed run, with no failed-fetch entry of the engine's.
    void windowNotRead() const { records->unread = true; }
    // A bound of the reading plan (pages or days a run) ended the run with
    // more to read; plan::afterRun says when the next follows.
    void cutShort() const { records->cut = true; }

    // A failure of one record of a run that goes on with the others: an
    // entry in failedFetches, as a failed run gets, without ending this one.
    void recordFailure(const std::string& errorText) const;

    // The call limit that ended this run's requests to a service, when one
    // did. The engine then writes one failed-fetch entry saying when reading
    // goes on (none when it only met another run's pause) and the next run
    // reads what this one could not.
    const std::optional<CallLimit>& callLimit() const { return records->limit; }
    // Whether the host of `url` is paused now; if so the run counts as having
    // met that pause (callLimit()), so it can end before work that is of no
    // use without that host (a token refresh whose tokens it could not use).
    bool metPause(const std::string& url) const;

    // --- Sources read day by day --------------------------------------------
    // The first day the next run asks for, as a run of this record kept it
    // ("yyyy-MM-dd" by the connector's own day); none before one was kept.
    std::optional<std::string> resumeDay() const;
    static std::optional<std::string> resumeDayOf(const ThirdPartyConfig& config);
    // The first page of resumeDay() to ask; 1 without one.
    std::int64_t resumePage() const;
    // The days before resumeDay() to ask again (ThirdPartyConfig::retryDays),
    // in order.
    std::vector<std::string> retryDays() const;
    // Once what this run queued is durable, keeps how far it read (see
    // ThirdPartyConfigStore::saveDayProgress: never back, whichever of
    // overlapping runs ends last). The sync's failure comes back as its text,
    // and nothing is kept then; nothing is kept either when `reach` reached
    // nothing.
    // `openAt`, when given, tells the source's first day still open at a time:
    // the day kept never passes the one open when the run began by the
    // source's clock (sourceClock).
    QCoro::Task<std::optional<std::string>> keepDayProgress(
        const DayReach& reach, std::function<std::string(const store::DateTime&)> openAt = {}) const;
    // Whether the day to read again under `key` is due: at once after the
    // run that found it not whole, then after 5 minutes, doubling up to 6
    // hours while it stays so, so one record the source cannot give costs few
    // calls. retried() tells how its reading went. Kept in memory.
    bool retryDue(const std::string& key) const;
    void retried(const std::string& key, bool whole) const;
    // "yyyy-MM-dd" days from `first` to `last`, in calendar order; only
    // `first` when it is not before `last`. Throws std::invalid_argument for
    // a text that is no such day.
    static std::vector<std::string> daysFrom(const std::string& first, const std::string& last);
    // Whether `text` is a "yyyy-MM-dd" day of the calendar.
    static bool isDayText(const std::string& text);

    // A source record (by the source's own id) whose invoice was queued under
    // `invoiceNumber`, for a source whose list does not always name the
    // invoice: wasQueued tells it again while that number is still queued, so
    // its detail need not be asked twice. Kept in memory for the most recent
    // 100,000 ids.
    void rememberQueued(const std::string& sourceId, const std::string& invoiceNumber) const;
    bool wasQueued(const std::string& sourceId) const;
    // Marks a source record as being asked for by this run; false when
    // another run is asking for it already (runs overlap). doneAsking ends it.
    bool startAsking(const std::string& sourceId) const;
    void doneAsking(const std::string& sourceId) const;
    // Whether an invoice of this number is in the queue already.
    bool isQueued(const std::string& invoiceNumber) const;

    // --- The settings record ------------------------------------------------
    std::int64_t page() const { return config->page.value_or(1); }
    // Keeps the page cursor in the record; stored only while this record is
    // still the current one (a newer save is never overwritten).
    void savePage(std::int64_t page) const;

    // --- Records of its own (RecordSlot) -----------------------------------
    // The opened box of T's slot.
    template <class T>
    store::Box& ownBox() const {
        return services_->store.openBox(RecordSlot<T>::kBox);
    }
    // Stored credentials (protected fields): T under its slot's key.
    template <class T>
    std::shared_ptr<T> credentials() const {
        return ownBox<T>().template getRecord<T>(RecordSlot<T>::kKey);
    }
    // Throws StoreError when the write fails.
    template <class T>
    void storeCredentials(std::shared_ptr<T> value) const {
        ownBox<T>().put(RecordSlot<T>::kKey, store::Value(std::move(value)));
    }

    // --- Browser sign-in of the accounting connectors ------------------------
    // OAuthSignIns::createClient: the credentials `readStored` finds in the box
    // of T's slot, else a sign-in in the browser; a failed one stops the schedule.
    template <class T>
    QCoro::Task<OAuthClient> signIn(OAuthProvider provider, std::string clientId, std::string clientSecret,
                                    std::optional<OAuthCredentials> (*readStored)(const store::Box&)) const {
        store::Store* store = &services_->store;
        return services_->signIns.createClient(std::move(provider), std::move(clientId), std::move(clientSecret),
                                               [store, readStored] {
                                                   return readStored(store->openBox(RecordSlot<T>::kBox));
                                               });
    }
    // Refreshes the client's credential set (OAuthClient::refresh), within
    // the call limits of its token service as the exchanges are.
    QCoro::Task<void> refresh(OAuthClient& client, std::string scope) const;

    // --- The database bridge ------------------------------------------------
    BridgeClient bridge() const;

    // --- The queue ----------------------------------------------------------
    // Hands the invoices to the queue, in order. One the queue refuses (no
    // number, a number that is no key, an amount that is not finite) is left
    // out with skipRecord, and the others are queued. Returns how many were
    // handed over; throws the first failure of the store (the ones before it
    // stay queued).
    // `where`, when given, says which record they came from ("order 4").
    std::size_t queueInvoices(std::vector<Invoice> invoices, const std::string& where = {}) const;
    // One record converted (convertEach) and queued (queueInvoices), both
    // naming it by `where` ("order 4") when they leave it out.
    template <class R, class Convert>
    std::size_t queueRecord(const R& record, Convert convert, const std::string& where) const {
        return queueInvoices(convertEach(std::vector<R>{record}, convert, where), where);
    }
    // Completes once every invoice handed to the queue so far is on stable
    // storage (one group-committed sync); throws when that sync fails.
    QCoro::Task<void> invoicesDurable() const;

private:
    friend class BridgeClient;  // the engine's own face of the bridge

    ServicesPtr services_;
};

// A run some of whose parts could not be fetched: throws naming the first
// failure and how many more, so the run fails and its window is read again;
// what it queued stays queued. Nothing when `failures` is empty.
void throwIfAnyFailed(const std::vector<std::string>& failures);

}  // namespace tuvek
