/*
 * Does the work behind a connector's run: sends its requests within the call limits, logs them,
 * works out which window or days to ask for, and keeps how far the run got. Exchanges and token
 * requests pass through send, which checks the limits, notes the source's clock and reports a
 * refusal; the wrappers around it decide what is logged and thrown. What a run learns on the way
 * (limit met, clock offset, records skipped) lies in RunRecords, shared by pointer with the
 * requests under way. What must outlast a run, such as pauses, retry waits and remembered ids,
 * lies in IntegrationServices, which restores the kept pauses when it is made.
 */
#include "integration/engine/runContext.h"

#include "text/outsideJson.h"

#include "runtime/buildSettings.h"
#include "services/httpClient.h"
#include "text/isoTime.h"
#include "services/logs.h"
#include "text/redaction.h"
#include "services/requestLog.h"
#include "integration/engine/bridgeClient.h"
#include "models/boxNames.h"
#include "models/callPause.h"
#include "models/createInvoice.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace tuvek {

namespace {

constexpr std::int64_t kDayMicros = 86'400'000'000LL;

std::optional<Json> parseJson(const QString& text) { return tryParseOutsideJson(text.toStdString()); }

// Rows are added without waiting and never fail the exchange.
void addRow(RequestLog& log, const RequestLogRow& row) {
    try {
        log.add(row);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Request log:" << e.what();
    }
}

// Throws through target() for an address that is not http or https, so such a request ends before
// a limit is asked or anything is sent. A Content-Type among the request's headers wins over the
// body's own.
HttpRequest wireForm(const Request& request) {
    HttpRequest http;
    http.method = request.method;
    http.url = request.target();
    http.headers = request.headers;
    http.timeout = request.timeout;
    if (request.body) {
        http.body = request.body->bytes;
        if (!headerValue(http.headers, "Content-Type")) http.headers.append({"Content-Type", request.body->contentType});
    }
    return http;
}

// What a run's exchanges keep to: its own record of the limit it met, and
// the calls a minute its service allows.
struct RunLimits {
    std::shared_ptr<RunRecords> records;
    int perMinute = 0;
};

void noteLimit(RunRecords& records, const CallLimit& limit) {
    // A copy, since the record may be replaced just below while its old end is still needed. With
    // a kept pause until 100 and a new limit until 60 for the same host, the entry ends up with
    // 100; a limit of another host leaves the end alone.
    const std::optional<CallLimit> kept = records.limit;
    // Another run's pause is replaced by a limit this run meets itself, so
    // that one is reported.
    if (!kept || (kept->kind == CallLimit::Kind::paused && limit.kind != CallLimit::Kind::paused))
        records.limit = limit;
    // Requests of the run on their way together may each be refused: the
    // entry names the end of the longest pause they set.
    if (kept && kept->host == limit.host)
        records.limit->until.micros = std::max(kept->until.micros, limit.until.micros);
}

// Sends `http` unless a call limit holds for its host; a reply that refuses
// the call is returned with the limit it set, for the caller to log before it
// throws.
struct Sent {
    Reply reply;
    std::optional<CallLimit> refused;
};

QCoro::Task<Sent> send(ServicesPtr services, RunLimits limits, HttpRequest http) {
    // Read before http is moved into the client below. The parameters are taken by value because
    // the coroutine goes on using them after its wait, when the caller's own may be gone.
    const QString host = CallLimits::hostOf(http.url);
    // A run that met a host's limit sends it nothing more, whatever its pause.
    if (limits.records->limit && limits.records->limit->host == host) throw CallLimitReached(*limits.records->limit);
    // Taken before the wait: noteReply gets both this time and the time of arrival, which can lie
    // up to the request's timeout apart.
    const store::DateTime sentAt = services->clock.now();
    if (std::optional<CallLimit> stop = services->callLimits.admit(host, sentAt, limits.perMinute)) {
        noteLimit(*limits.records, *stop);
        throw CallLimitReached(*stop);
    }
    const HttpResponse response = co_await services->http.send(std::move(http));
    // Every source's replies tell its clock, the database bridge's too (the
    // database's); a Date that is no date tells nothing.
    if (const auto date = headerValue(response.headers, "Date"))
        if (const auto ahead = services->replyClock.noteReplyDate(*date); ahead && !limits.records->aheadOfSource)
            limits.records->aheadOfSource = ahead;
    Sent sent{Reply{response.status, response.reason, response.contentType, response.body, std::nullopt, response.headers},
              std::nullopt};
    // Parsed only once the reply is put together, because text() decodes the body by the content
    // type stored beside it. A body that is not JSON leaves json empty, which is no error here.
    sent.reply.json = parseJson(sent.reply.text());
    sent.refused = services->callLimits.noteReply(host, response.status, headerValue(response.headers, "Retry-After").value_or(QByteArray()),
                                                  services->clock.now(), sentAt);
    // Noted before the caller sees the reply, so another request of this run to the same host
    // already stops at the check at the top of send.
    if (sent.refused) noteLimit(*limits.records, *sent.refused);
    co_return sent;
}

ThridPartyIntegrationException exchangeError(IntegrationServices& services, ThridPartyIntegrationExceptions kind,
                                             int status) {
    return ThridPartyIntegrationException(services.logs, kind, std::to_string(status));
}

// The read rules of the logged exchange (see loggedExchange).
QCoro::Task<Reply> loggedRead(ServicesPtr services, RunLimits limits, Request request) {
    try {
        const HttpRequest http = wireForm(request);
        // Passed as a copy: the log row below still needs the method and address of http after the
        // client has used its own.
        Sent sent = co_await send(services, limits, http);
        Reply& reply = sent.reply;
        RequestLogRow row{QStringLiteral("Transport Get Data"), QString::fromLatin1(http.method),
                          QString::number(reply.status), http.url.toString(QUrl::FullyEncoded), QString(), QString(),
                          headerText(request.headers)};
        // Only 200 counts as read. Another success, such as 204, takes the path below and ends as
        // an error with its status.
        if (reply.status == 200) {
            // Thrown before a row is added, so a 200 without JSON shows in the error log written
            // below and not in the request log. The 401 further down leaves the same way.
            if (!reply.json) throw std::runtime_error("The reply is not JSON.");
            row.responseBody = jsonLogText(*reply.json);
            addRow(services->requestLog, row);
            co_return reply;
        }
        if (reply.status == 401)
            throw exchangeError(*services, ThridPartyIntegrationExceptions::unauthorizedAccess, reply.status);
        // The row's text is the first of these that is not empty: the reason phrase, the body,
        // then "[]".
        QString text = QString::fromLatin1(reply.reason);
        if (text.isEmpty()) text = reply.text();
        if (text.isEmpty()) text = QStringLiteral("[]");
        row.responseBody = text;
        addRow(services->requestLog, row);
        // Comes after the row is added, so a refused call is still in the request log, and before
        // the general error, so the caller can tell a limit from a failing source.
        if (sent.refused) throw CallLimitReached(*sent.refused);
        throw exchangeError(*services, ThridPartyIntegrationExceptions::internalServerError, reply.status);
    } catch (const CallLimitReached&) {
        throw;  // the run's failed-fetch entry says it
    } catch (const std::exception& e) {
        services->logs.createLog(QStringLiteral("Transport Get Error\n") + Logs::timeText(services->clock.now()),
                                 QString::fromUtf8(e.what()));
        throw;
    }
}

// The write rules of the logged exchange.
QCoro::Task<Reply> loggedWrite(ServicesPtr services, RunLimits limits, Request request) {
    // Unlike a read, a write gives the reply back whatever its status, unless a limit refused it:
    // the caller must check the status itself. Nothing is caught here either, so a failure to send
    // reaches the caller without an entry in the error log.
    const HttpRequest http = wireForm(request);
    Sent sent = co_await send(services, limits, http);
    const Reply& reply = sent.reply;
    RequestLogRow row{QStringLiteral("Transport Post Data"), QString::fromLatin1(http.method),
                      QString::number(reply.status), http.url.toString(QUrl::FullyEncoded),
                      request.body ? request.body->logText : QString(),
                      reply.json ? jsonLogText(*reply.json) : reply.text(), headerText(request.headers)};
    row.timed = false;  // this row's title carries no time, unlike the others
    addRow(services->requestLog, row);
    if (sent.refused) throw CallLimitReached(*sent.refused);
    co_return reply;
}

// Sends with nothing logged; a refusal throws.
QCoro::Task<Reply> sendOrRefuse(ServicesPtr services, RunLimits limits, HttpRequest http) {
    Sent sent = co_await send(services, limits, std::move(http));
    if (sent.refused) throw CallLimitReached(*sent.refused);
    co_return std::move(sent.reply);
}

// A token request within the limits: its reply is read by the OAuth client.
QCoro::Task<HttpResponse> sendForToken(ServicesPtr services, RunLimits limits, HttpRequest http) {
    const Reply reply = co_await sendOrRefuse(std::move(services), std::move(limits), std::move(http));
    // The two types order their members differently: headers come before the body here and after
    // it in Reply.
    co_return HttpResponse{reply.status, reply.reason, reply.contentType, reply.headers, reply.body};
}

RunLimits limitsOf(const RunContext& ctx) { return {ctx.records, ctx.callsPerMinute}; }

// Source ids remembered as queued (RunContext::rememberQueued).
constexpr std::size_t kRememberedIds = 100'000;

}  // namespace

// Members are initialised in the order they are declared, so settings must be declared ahead of
// bridgeAddress, which reads it; settings_ has been moved from by then. The sign-in callback
// refers to the timer itself, which must therefore outlive this object.
IntegrationServices::IntegrationServices(store::Store& store_, const Clock& clock_, HttpClient& http_, Logs& logs_,
                                         RequestLog& requestLog_, InvoiceSink& invoices_, IntegrationTimer& timer_,
                                         BuildSettings settings_)
    : store(store_),
      clock(clock_),
      http(http_),
      logs(logs_),
      requestLog(requestLog_),
      invoices(invoices_),
      timer(timer_),
      configs(store_, logs_),
      settings(std::move(settings_)),
      bridgeAddress(tuvek::bridgeAddress(settings.bridgePort)),
      replyClock(clock_),
      signIns(http_, clock_, logs_, [&timer_] { timer_.stopTimer(); }) {
    keepCallPauses();
}

// Restores the pauses first and sets the keeper after, so nothing restored is written back while
// the box is being walked. The keeper is set even when the restore fails, and pauses met from then
// on are still written.
void IntegrationServices::keepCallPauses() {
    try {
        auto& registry = store.registry();
        if (!registry.isRegistered(CallPauseAdapter::kTypeId)) registry.add<CallPauseAdapter>();
        const store::Box& box = store.openBox(boxes::kCallPauses);
        // An entry written before the restart went to the record shown then.
        std::shared_ptr<const void> shown;
        try {
            shown = configs.current();
        } catch (const std::exception&) {
            // No record to show: a pause met is reported once more.
        }
        box.forEach([&](const store::Key& key, const store::Value& value) {
            const auto pause = value.record<CallPause>();
            // An entry with another kind of key or value is passed over, and the rest are still
            // restored.
            if (!key.isText() || !pause) return;
            callLimits.restore(QString::fromStdString(key.asText()),
                               {pause->since.micros, pause->until.micros, pause->refusals, pause->reported}, shown);
        });
    } catch (const std::exception& e) {
        // The pauses then hold until the app ends, as before they were kept.
        logs.createLog(QStringLiteral("Call Pauses Error ::"), QString::fromUtf8(e.what()));
    }
    // Called with no value when a host's entry is to go. It holds this object's address, so it
    // must not be called once the object is gone. A failed write is only a warning, because the
    // exchange that set the pause should not fail for it.
    callLimits.setKeeper([this](const QString& host, const std::optional<CallLimits::Kept>& kept) {
        try {
            store::Box& pauses = store.openBox(boxes::kCallPauses);
            if (!kept) {
                pauses.remove(host.toStdString());
                return;
            }
            auto record = std::make_shared<CallPause>();
            // The restore above reads only the micros, so the false UTC mark changes nothing
            // there.
            record->since = {kept->sinceMicros, false};
            record->until = {kept->untilMicros, false};
            record->refusals = kept->refusals;
            record->reported = kept->reported;
            pauses.put(host.toStdString(), store::Value(std::move(record)));
        } catch (const std::exception& e) {
            qWarning().noquote() << "Call pause not kept:" << e.what();
        }
    });
}

RunContext::RunContext(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config_, ScheduleWindow window_,
                       store::DateTime startedAt_, TransformSettings transform_, bool atStart_, int callsPerMinute_)
    : config(std::move(config_)),
      window(window_),
      scheduled(window_),
      startedAt(startedAt_),
      transform(std::move(transform_)),
      atStart(atStart_),
      callsPerMinute(callsPerMinute_),
      services_(std::move(services)) {}

store::DateTime RunContext::now() const { return services_->clock.now(); }

// The offset this run found itself comes first, and send sets it only once, from the first reply
// that tells a time. After that the run keeps to one offset even if later replies differ; until
// then the app's best clock stands in, which may know none.
plan::RunClock RunContext::sourceClock() const {
    return {startedAt, records->aheadOfSource ? records->aheadOfSource : services_->replyClock.aheadMicros()};
}

const Clock& RunContext::clock() const { return services_->clock; }

const BuildSettings& RunContext::buildSettings() const { return services_->settings; }

void RunContext::log(const QString& title, const QString& text) const { services_->logs.createLog(title, text); }

// Unlike addRow, this lets an exception from the log reach the caller.
void RunContext::logRequest(const RequestLogRow& row) const { services_->requestLog.add(row); }

void RunContext::stopSchedule() const { services_->timer.stopTimer(); }

QCoro::Task<void> RunContext::refresh(OAuthClient& client, std::string scope) const {
    // The services and limits are captured by value, so a token request under way keeps them alive
    // without this context. It counts against the same limits as the run's other requests, and a
    // refusal is thrown through the OAuth client's call.
    return client.refresh(
        [services = services_, limits = limitsOf(*this)](HttpRequest http) {
            return sendForToken(services, limits, std::move(http));
        },
        services_->clock, std::move(scope));
}

// Takes a pointer to the member, so one method serves all the optional text settings. An absent
// value is a logic_error because the connector should have declared the setting as required before
// reading it.
const std::string& RunContext::setting(TextSetting field) const {
    const auto& value = (*config).*field;
    if (!value) throw std::logic_error("A setting the connector's row does not require was read.");
    return *value;
}

std::int64_t IntegrationServices::lookBackMicros() const {
    // Widened before the multiplication: 7200 s is 7,200,000,000 µs, more than a 32-bit int holds.
    return std::int64_t{BuildSettings::seconds(settings.sourceLookBackSeconds, 7200, 0)} * 1'000'000;
}

std::int64_t RunContext::lookBackMicros() const { return services_->lookBackMicros(); }

std::optional<std::string> RunContext::lastFetchMinute() const {
    if (!config || !config->lastSuccessfulFetch) return std::nullopt;
    // The first 17 characters reach through the colon after the minutes: "2024-05-01T10:23:45.678"
    // becomes "2024-05-01T10:23:00.000". No look-back is taken off here, unlike in lastFetchStart.
    return isoText(*config->lastSuccessfulFetch).substr(0, 17) + "00.000";
}

store::DateTime RunContext::lookedBack(const store::DateTime& start) const {
    return {start.micros - lookBackMicros(), start.isUtc};
}

store::DateTime RunContext::scheduleStart() const { return lookedBack(window.previousScheduledTime); }

// None while the connector has no successful fetch, even when the reach reads on; callers then
// fall back as lastFetchMinuteOrWindowStart does. The minute is cut before the look-back: with
// 7200 s, 10:23:45 gives 08:23:00.
std::optional<store::DateTime> RunContext::lastFetchStart(bool toMinute) const {
    if (!config || !config->lastSuccessfulFetch) return std::nullopt;
    const store::DateTime& last = reach.readsOn() ? window.previousScheduledTime : *config->lastSuccessfulFetch;
    return lookedBack(toMinute ? startOfMinute(last) : last);
}

std::string RunContext::lastFetchMinuteOrWindowStart() const {
    return isoText(lastFetchStart().value_or(scheduleStart()));
}

std::optional<store::DateTime> RunContext::customDate() const { return config ? config->customDate : std::nullopt; }

// A custom date is taken as it stands, with no look-back, and runs exactly 24 hours on from its
// own time of day. Without one, only the start of the run's window is moved back and its end
// stays.
ScheduleWindow RunContext::customDayOrWindow() const {
    const auto day = customDate();
    if (!day) return {scheduleStart(), window.nextScheduledTime};
    return {*day, {day->micros + kDayMicros, day->isUtc}};
}

ScheduleWindow RunContext::inUtc(const ScheduleWindow& w) {
    return {toUtc(w.previousScheduledTime), toUtc(w.nextScheduledTime)};
}

// Gives the day that holds t, from midnight to midnight, in UTC or in local time. The same moment
// can lie in different days for the two, so the caller must choose the one its source counts by.
ScheduleWindow RunContext::dayIn(const store::DateTime& t, bool utc) {
    CivilTime fields = civilTime(utc ? toUtc(t) : toLocal(t));
    fields.hour = fields.minute = fields.second = fields.microsecond = 0;
    const auto start = fromCivil(fields, utc);
    if (!start) throw std::invalid_argument("No such day: " + isoText(t));
    // The next midnight, not 24 h on: a day with a clock change is longer or shorter.
    CivilTime next = civilTime(store::DateTime{start->micros + kDayMicros + 3 * 3'600'000'000LL, utc});
    // Start plus 27 hours lies in the next day either way: at 04:00 after a day of 23 hours, at
    // 02:00 after one of 25. Clearing the time then gives the right midnight.
    next.hour = next.minute = next.second = next.microsecond = 0;
    const auto end = fromCivil(next, utc);
    if (!end) throw std::invalid_argument("No such day: " + isoText(t));
    return {*start, *end};
}

std::string RunContext::dateText(const store::DateTime& t) { return isoText(t).substr(0, 10); }

QCoro::Task<Reply> RunContext::exchange(Request request) const {
    // This is no coroutine, so wireForm runs within the call and a bad address throws at once,
    // before there is a task to await. In loggedExchange the same error comes out of the task.
    return sendOrRefuse(services_, limitsOf(*this), wireForm(request));
}

QCoro::Task<Reply> RunContext::loggedExchange(Request request) const {
    const RunLimits limits = limitsOf(*this);
    // The comparison minds case, and any method other than "GET" follows the write rules.
    if (request.method == "GET") return loggedRead(services_, limits, std::move(request));
    return loggedWrite(services_, limits, std::move(request));
}

ThridPartyIntegrationException RunContext::parsingError(const std::string& detail) const {
    return ThridPartyIntegrationException(services_->logs, ThridPartyIntegrationExceptions::invoicePrasingError, detail);
}

std::runtime_error RunContext::mismatch(const std::string& detail) const {
    const ThridPartyIntegrationException logged = parsingError(detail);
    return std::runtime_error(std::string(logged.what()) + ": " + detail);
}

std::int64_t RunContext::maxPages() const { return services_->maxPages; }

// A setting of 0 or 1 still lets a run read two pages.
std::int64_t RunContext::pagesPerRun() const { return std::max<std::int64_t>(services_->pagesPerRun, 2); }

void RunContext::pageCapReached(const std::string& what, std::int64_t page) const {
    windowNotRead();
    const std::string source = config ? config->integrationSystem : std::string("integration");
    recordFailure(source + ": " + what + " go on past page " + std::to_string(page) +
                  "; the rest was not read, so the window is read again.");
}

// Splits the window where an earlier run stopped. With 00:00 to 10:00 kept at page 4 and a window
// from 00:00 to 12:00, the parts are 00:00 to 10:00 from page 4 and 10:00 to 12:00 from the first
// place. The ends are compared as text, so both must be written in the same form, with the same
// width, for the order to be that of time. An empty end on either side adds no second part.
std::vector<RunContext::WindowPart> RunContext::windowParts(const ListWindow& window) const {
    const auto kept = config ? ThirdPartyConfigStore::pagedWindow(*config, window.start) : std::nullopt;
    if (!kept) return {WindowPart{window, PagePlace{}, false}};
    std::vector<WindowPart> parts{WindowPart{{kept->from, kept->to}, PagePlace{kept->page, kept->cursor}, true}};
    // What lies past the end the kept part was asked with; a window that
    // ends before it is read whole with that part.
    if (!window.end.empty() && !kept->to.empty() && window.end > kept->to)
        parts.push_back(WindowPart{{kept->to, window.end}, PagePlace{}, false});
    return parts;
}

void RunContext::keepPagedWindow(const ThirdPartyConfigStore::PagedWindow& place) const {
    services_->configs.keepPagedWindow(config, place);
}

void RunContext::forgetPagedWindow(const std::string& start) const { services_->configs.forgetPagedWindow(config, start); }

void RunContext::savePage(std::int64_t page) const { services_->configs.savePage(config, page); }

// Does not pass on an exception from the store: callers are already dealing with a failure, and
// losing its entry should not stop the rest of the run.
void RunContext::recordFailure(const std::string& errorText) const {
    try {
        services_->configs.addFailedFetch(config, isoText(services_->clock.now()) + " Failed! " + errorText);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Integration run:" << e.what();
    }
}

std::optional<std::string> RunContext::resumeDay() const {
    return config ? resumeDayOf(*config) : std::nullopt;
}

// A kept day that is no calendar day counts as none, so a damaged row starts afresh instead of
// failing the run.
std::optional<std::string> RunContext::resumeDayOf(const ThirdPartyConfig& config) {
    if (!config.resumeDay || !isDayText(*config.resumeDay)) return std::nullopt;
    return config.resumeDay;
}

bool RunContext::isDayText(const std::string& text) { return calendarDay(text).has_value(); }

// Asks whether the host is paused without sending anything. A pause found is noted as the run's
// limit, unless the run has met one already, and a noted limit makes send refuse that host for the
// rest of the run. An address without a host gives false.
bool RunContext::metPause(const std::string& url) const {
    const QUrl target(QString::fromStdString(url));
    if (!target.isValid() || target.host().isEmpty()) return false;
    const std::optional<CallLimit> pause = services_->callLimits.pauseOf(CallLimits::hostOf(target), now());
    if (pause) noteLimit(*records, *pause);
    return pause.has_value();
}

// The kept page belongs to the kept day, so without a valid day it is ignored and reading starts
// at page 1. A kept page below 1 is raised to 1.
std::int64_t RunContext::resumePage() const { return resumeDay() ? std::max<std::int64_t>(page(), 1) : 1; }

// Keeps the order and any repeats of the row, and drops entries that are no calendar day.
std::vector<std::string> RunContext::retryDays() const {
    std::vector<std::string> days;
    if (config && config->retryDays)
        for (const std::string& day : *config->retryDays)
            if (isDayText(day)) days.push_back(day);
    return days;
}

QCoro::Task<std::optional<std::string>> RunContext::keepDayProgress(
    const DayReach& reach, std::function<std::string(const store::DateTime&)> openAt) const {
    if (!reach.reached()) co_return std::nullopt;
    const RunContext ctx = *this;  // the caller's copy may go while this waits
    // Taken from reach before the first wait; the reference is not used after it, so the caller's
    // object may be gone by then.
    ThirdPartyConfigStore::DayProgress progress = reach.progress();
    const plan::RunClock clock = ctx.sourceClock();
    const store::DateTime sourceStart = clock.sourceStart();
    progress.keptAt = sourceStart;
    // This run went back for a clock put right: where it got holds, though
    // it lies before the day kept under that clock.
    progress.wentBack = ctx.config && plan::keptAhead(*ctx.config, clock.startedAt);
    // Days past the one the source had open were asked before they were sold.
    if (openAt && sourceStart.micros < ctx.startedAt.micros) {
        // Only needed where the source's clock is behind. If this computer reads 00:20 on
        // 2024-05-02 and the source 23:50 on 2024-05-01, a reached day of 2024-05-02 goes back to
        // 2024-05-01. The page returns to 1 with it, since it counted pages of the later day. Days
        // compare as text because year, month and day stand in that order at fixed width.
        const std::string open = openAt(sourceStart);
        if (progress.day > open) {
            progress.day = open;
            progress.page = 1;
        }
    }
    std::optional<std::string> failure;
    try {
        // The day moves on only once the invoices it stands for are on the
        // disk: after a power cut the source must be asked for them again.
        QCoro::Task<void> syncing = ctx.invoicesDurable();
        co_await syncing;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // After a failure the kept day stays where it was, so the next run asks for those days again.
    // The text is returned for the caller to report. An exception from this save is not caught
    // here and reaches the caller.
    if (!failure) ctx.services_->configs.saveDayProgress(ctx.config, progress);
    co_return failure;
}

bool RunContext::retryDue(const std::string& key) const {
    const auto it = services_->retries.find(key);
    const std::int64_t at = now().micros;
    // Due when nothing is kept for the key, when its wait is over, or when the clock now reads
    // earlier than when the wait was set. Without the last case, a clock put back by a day would
    // hold the retry for a day longer.
    return it == services_->retries.end() || at >= it->second.nextMicros || at < it->second.setMicros;
}

// Call after each try. Tries in a row that do not make the day whole wait 0, 5, 10, 20, 40, 80,
// 160 and 320 minutes, then 360 each time, as the doubled 640 is over the limit. A whole day drops
// the entry, so a later failure begins at 0 again.
void RunContext::retried(const std::string& key, bool whole) const {
    constexpr std::int64_t kFirstWait = 5 * 60'000'000LL;
    constexpr std::int64_t kLongestWait = 6 * 3'600'000'000LL;
    if (whole) {
        services_->retries.erase(key);
        return;
    }
    auto [it, added] = services_->retries.try_emplace(key);
    // The run that finds a day not whole lets the next run try at once.
    it->second.waitMicros = added ? 0 : std::min(std::max(it->second.waitMicros * 2, kFirstWait), kLongestWait);
    it->second.setMicros = now().micros;
    it->second.nextMicros = it->second.setMicros + it->second.waitMicros;
}

// Both ends are included: 2024-02-28 to 2024-03-01 gives 02-28, 02-29 and 03-01. The steps are
// calendar days without a time zone, so clock changes play no part. When last lies before first,
// the result is first alone.
std::vector<std::string> RunContext::daysFrom(const std::string& first, const std::string& last) {
    const auto from = calendarDay(first);
    const auto to = calendarDay(last);
    if (!from || !to) throw std::invalid_argument("No such day: " + (from ? last : first));
    std::vector<std::string> days{first};
    for (std::chrono::sys_days d = *from + std::chrono::days(1); d <= *to; d += std::chrono::days(1))
        days.push_back(calendarDayText(d));
    return days;
}

void RunContext::rememberQueued(const std::string& sourceId, const std::string& invoiceNumber) const {
    if (sourceId.empty()) return;
    // An id already known gets the new number but keeps its one place in the order. The map and
    // the order thus hold the same ids, and dropping the oldest past 100,000 removes one entry
    // from both.
    const auto [it, added] = services_->queuedIds.insert_or_assign(sourceId, invoiceNumber);
    if (!added) return;
    services_->queuedIdsInOrder.push_back(sourceId);
    if (services_->queuedIdsInOrder.size() > kRememberedIds) {
        services_->queuedIds.erase(services_->queuedIdsInOrder.front());
        services_->queuedIdsInOrder.pop_front();
    }
}

bool RunContext::wasQueued(const std::string& sourceId) const {
    // A queue emptied since (its box cleared) asks for the invoice again.
    const auto it = services_->queuedIds.find(sourceId);
    // The remembered number is checked against the queue each time, so memory alone does not keep
    // an invoice from being asked for.
    return it != services_->queuedIds.end() && isQueued(it->second);
}

bool RunContext::isQueued(const std::string& invoiceNumber) const { return services_->invoices.isQueued(invoiceNumber); }

// True only for the caller that adds the id; the set is shared by all runs of these services.
// Whoever gets true must call doneAsking on every way out, errors included, or the id counts as
// being asked for until the app ends.
bool RunContext::startAsking(const std::string& sourceId) const { return services_->askingIds.insert(sourceId).second; }

void RunContext::doneAsking(const std::string& sourceId) const { services_->askingIds.erase(sourceId); }

BridgeClient RunContext::bridge() const { return BridgeClient(*this); }

std::vector<Json> RunContext::listItems(const Json& json, const std::string& listKey) {
    const JsonObjectReader object(json);  // throws for no object
    if (!object.has(listKey)) return {};
    const Json& list = json.at(listKey);
    if (!list.is_array()) object.wrongType(listKey, "a list");
    // Copies the records, so they may be kept after the reply they came from is gone.
    return std::vector<Json>(list.begin(), list.end());
}

std::string RunContext::recordName(std::size_t index, std::size_t count, const std::string& where) {
    // Counts from 1 for the reader: index 0 of 12 with where "page 3" gives "record 1 of 12, page
    // 3".
    std::string name = "record " + std::to_string(index + 1) + " of " + std::to_string(count);
    if (!where.empty()) name += ", " + where;
    return name;
}

std::string RunContext::quoted(const std::string& text) {
    // Quotes and control characters come out escaped. Bytes that are not valid UTF-8 are replaced;
    // the default handling would throw, and naming a bad record would then fail the run.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void RunContext::skipRecord(const std::string& record, const std::string& why) const {
    ++records->skipped;
    const std::string source = config ? config->integrationSystem : std::string("integration");
    recordFailure(source + ": " + record + " was left out: " + why);
}

std::size_t RunContext::queueInvoices(std::vector<Invoice> invoices, const std::string& where) const {
    std::size_t handed = 0;
    const std::size_t count = invoices.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Named before the invoice moves to the queue; a number that can be
        // shown says which one it is, else its place in this run.
        std::string name = "invoice " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (const auto& number = invoices[i].invoiceNumber; number && !number->empty())
            name += " (number " + quoted(*number) + ")";
        if (!where.empty()) name += ", " + where;
        try {
            // Only an InvoiceQueueError is passed over. Any other exception ends the loop and
            // reaches the caller, with the earlier invoices already handed over and the later ones
            // not.
            services_->invoices.handle(std::make_shared<Invoice>(std::move(invoices[i])));
            ++handed;
        } catch (const InvoiceQueueError& e) {
            // Only this record cannot be queued: the others still are.
            skipRecord(name, e.what());
        }
    }
    return handed;
}

// Call once all parts have been tried, so one failure does not stop the others. Three failures
// beginning with "a" throw "a (and 2 more failed)".
void throwIfAnyFailed(const std::vector<std::string>& failures) {
    if (failures.empty()) return;
    std::string text = failures.front();
    if (failures.size() > 1) text += " (and " + std::to_string(failures.size() - 1) + " more failed)";
    throw std::runtime_error(text);
}

// Finishes when the invoice sink says its invoices are on the disk. A failure is thrown on, and
// keepDayProgress relies on that to leave the kept day unmoved.
QCoro::Task<void> RunContext::invoicesDurable() const {
    QCoro::Task<void> syncing = services_->invoices.durable();
    co_await syncing;
}

}  // namespace tuvek
