#include "integration/connectors/zohoBook/main.h"

#include "integration/connectors/credentials.h"
#include "integration/connectors/zohoBook/tokenGenrator.h"
#include "integration/connectors/zohoBook/zohoBookTransformService.h"
#include "integration/engine/readDays.h"

#include <QDebug>

#include <algorithm>
#include <memory>

namespace tuvek::zoho {

namespace {

// Zoho Books' day is the UTC day an hour on.
constexpr DayRule kDays{true, 3'600'000'000LL};

// The detail requests of one day, shared by its workers.
struct DetailQueue {
    RunContext ctx;
    ZohoSettings api;
    std::string accessToken;
    std::vector<std::string> ids;
    std::size_t next = 0;
    std::size_t queued = 0;
    std::vector<std::string> failures;       // details that could not be fetched
    bool incomplete = false;                 // a reply held no invoice, or another run was asking for one
    std::optional<std::string> storeFailure;  // the queue failed: the workers stop
};

// The key under which a queued invoice's source id is remembered, and under
// which a run asks for it.
std::string sourceKey(const ZohoSettings& api, const std::string& id) {
    return "zohoBook:" + api.organizationId + ":" + id;
}

// The key of a day kept to read again (RunContext::retryDue).
std::string retryKey(const ZohoSettings& api, const std::string& day) {
    return "zohoBook:" + api.organizationId + ":day " + day;
}

// Ends a run's asking for one record, however its asking ends.
struct Asking {
    const RunContext& ctx;
    std::string key;
    ~Asking() { ctx.doneAsking(key); }
};

// Takes the next invoice id until none is left; each detail is converted and
// queued on its own. A detail that does not match its model, or cannot be
// converted, is left out with its entry; one whose reply holds no invoice is
// left out with its entry and its day is asked again; one that could not be
// fetched is kept for the run's failure, so its day is asked again; one that
// another run is asking for is left to it, and its day is asked again too.
// Once a call limit ends the run's requests, or the queue fails, the ids left
// are not asked.
QCoro::Task<void> detailWorker(std::shared_ptr<DetailQueue> queue) {
    const RunContext& ctx = queue->ctx;
    while (queue->next < queue->ids.size() && !ctx.callLimit() && !queue->storeFailure) {
        const std::string id = queue->ids[queue->next++];
        const std::string key = sourceKey(queue->api, id);
        if (!ctx.startAsking(key)) {
            queue->incomplete = true;
            continue;
        }
        const Asking asking{ctx, key};
        const std::string record = "invoice " + RunContext::quoted(id);
        std::vector<Json> items;
        try {
            QCoro::Task<std::vector<Json>> fetching = fetchData(ctx, invoiceDetailRequest(queue->api, queue->accessToken, id));
            items = co_await fetching;
        } catch (const std::exception& e) {
            queue->failures.push_back(e.what());
            continue;
        }
        if (items.empty()) {
            // A 200 without the invoice: nothing to queue, and nothing says the
            // invoice is gone, so its day is asked again.
            ctx.skipRecord(record, "The reply holds no invoice.");
            ctx.windowNotRead();
            queue->incomplete = true;
            continue;
        }
        std::vector<tuvek::Invoice> invoices;
        try {
            const ZohoBookTransfromService transform(ctx.transform);
            invoices = transform.toInvoiceData(ctx.readRecords<ZohoBookInvoiceDetails>(items, "invoice", record));
        } catch (const std::exception& e) {
            ctx.skipRecord(record, e.what());
            continue;
        }
        const std::string number = invoices.size() == 1 ? invoices[0].invoiceNumber.value_or(std::string()) : std::string();
        try {
            const std::size_t handed = ctx.queueInvoices(std::move(invoices));
            queue->queued += handed;
            if (handed > 0) ctx.rememberQueued(key, number);
        } catch (const std::exception& e) {
            queue->storeFailure = e.what();
        }
    }
}

}  // namespace

std::string dayOf(const store::DateTime& t) { return kDays.dayOf(t); }

const DayRule& dayRule() { return kDays; }

std::vector<std::string> daysToAsk(const ThirdPartyConfig& config, const ScheduleWindow& window, bool atStart,
                                   const store::DateTime& now, std::int64_t marginMicros) {
    store::DateTime m = atStart ? now : window.previousScheduledTime;
    bool chosen = false;  // a fixed day of the settings, not one a run or the clock gave
    if (config.lastSuccessfulFetch)
        m = *config.lastSuccessfulFetch;
    else if (config.customDate) {
        m = *config.customDate;
        chosen = true;
    }
    const std::optional<std::string> resume = RunContext::resumeDayOf(config);
    // A day still open at the last success may have got sales since.
    std::string first = resume.value_or(config.lastSuccessfulFetch ? kDays.firstOpenDay(m, marginMicros) : dayOf(m));
    // West of UTC+1 Zoho's day is already tomorrow late in the local day: a
    // first start reads the rest of the local day too.
    if (!resume && !config.lastSuccessfulFetch && !chosen)
        first = std::min(first, RunContext::dateText({m.micros, false}));
    const std::string today = dayOf(now);
    if (resume || !chosen) first = kDays.firstDayToRead(first, config, now, marginMicros);
    // A day without sales must not hold the run there: the days after it follow.
    return RunContext::daysFrom(first, today);
}

namespace {

// One page of a day's invoice list (not logged). A page that cannot be had
// gives none and sets `failure`, which ends the listing; `more` is the
// source's sign that another page follows this one.
QCoro::Task<PageOf<Invoice>> listPage(RunContext ctx, ZohoSettings api, std::string accessToken, std::string day,
                                      std::int64_t page, std::shared_ptr<std::optional<std::string>> failure,
                                      std::shared_ptr<bool> more) {
    const std::string which = "The Zoho Books invoice list of " + day + " (page " + std::to_string(page) + ")";
    std::optional<std::string> error;
    try {
        QCoro::Task<Reply> fetching = ctx.exchange(invoiceListRequest(api, accessToken, day, page));
        const Reply reply = co_await fetching;
        if (reply.status != 200) {
            *failure = which + " was answered with status " + std::to_string(reply.status) + ".";
            co_return PageOf<Invoice>{};
        }
        if (!reply.json) throw std::runtime_error("The invoice list is not JSON.");
        const auto [listed, items] = ctx.readEnvelope<ZohoBookInvoice>(*reply.json, "invoices");
        PageOf<Invoice> out;
        out.items = ctx.readEach<Invoice>(
            items,
            [](const Json& item, std::size_t i) { return readListedInvoice(item, "invoices[" + std::to_string(i) + "]"); },
            "list of " + day + ", page " + std::to_string(page));
        out.more = listed.pageContext && listed.pageContext->hasMorePage.value_or(false);
        *more = out.more;
        co_return out;
    } catch (const std::exception& e) {
        error = e.what();
    }
    qDebug().noquote() << "Zoho Books invoice list:" << QString::fromStdString(*error);
    *failure = which + " could not be read: " + *error;
    co_return PageOf<Invoice>{};
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    using C = ThirdPartyConfig;
    const std::string organizationId = ctx.setting(&C::integrationCompanyId);
    ZohoBookSettings settings{ctx.setting(&C::integrationKey),
                              ctx.setting(&C::integrationSecret),
                              ctx.setting(&C::integrationApiToken),
                              {ctx.setting(&C::integrationBaseUrl), organizationId,
                               invoiceCookie(ctx.buildSettings(), organizationId)}};
    const std::vector<std::string> asked =
        daysToAsk(*ctx.config, ctx.window, ctx.atStart, ctx.startedAt, ctx.lookBackMicros());
    plan::Days days = daysOfRun(ctx, kDays, asked);
    ZohoBookService service(std::move(ctx), std::move(settings), std::move(days), asked.back());
    QCoro::Task<std::size_t> running = service.getData();
    const std::size_t queued = co_await running;
    co_return queued;
}

ZohoBookService::ZohoBookService(RunContext ctx, ZohoBookSettings settings, plan::Days days, std::string today)
    : ctx_(std::move(ctx)), settings_(std::move(settings)), days_(std::move(days)), today_(std::move(today)) {
    if (today_.empty() && !days_.read.empty()) today_ = days_.read.back();
}

QCoro::Task<std::string> ZohoBookService::accessToken() {
    ZohoBookTokenGenrator tokens(ctx_, settings_.clientId, settings_.clientSecret, settings_.grantCode);
    const auto stored = ctx_.credentials<ZohoBookCredentials>();
    auto record = std::make_shared<ZohoBookCredentials>();
    if (!stored || !stored->refreshToken || stored->refreshToken->empty()) {
        // Nothing to refresh with: the grant code of the settings is the way in.
        QCoro::Task<std::optional<ZohoBookCredentials>> exchanging = tokens.genrateToken();
        const std::optional<ZohoBookCredentials> got = co_await exchanging;
        if (got) {
            record->accessToken = got->accessToken;
            record->refreshToken = got->refreshToken;
            record->expiry = got->expiry;
        }
    } else {
        QCoro::Task<ZohoBookCredentials> refreshing = tokens.refreshToken(*stored->refreshToken);
        const ZohoBookCredentials fresh = co_await refreshing;
        record->accessToken = fresh.accessToken;
        record->expiry = fresh.expiry;
        record->refreshToken = stored->refreshToken;
    }
    std::string token = record->accessToken.value_or(std::string());
    ctx_.storeCredentials(std::move(record));
    co_return token;
}

QCoro::Task<std::size_t> ZohoBookService::getData() {
    // While the books API is paused nothing can be listed: no token is
    // refreshed for it either.
    if (ctx_.metPause(settings_.api.baseUrl)) co_return std::size_t{0};
    QCoro::Task<std::string> gettingToken = accessToken();
    const std::string token = co_await gettingToken;
    if (token.empty()) {
        ctx_.windowNotRead();  // the token step wrote why; the next run asks for these days again
        co_return std::size_t{0};
    }

    // The days to read again that are due, before the days from the first
    // one not reached up to today.
    std::vector<std::string> retrying;
    const std::vector<std::string> stored = ctx_.retryDays();
    for (const std::string& day : stored)
        if (day < days_.read.front() && ctx_.retryDue(retryKey(settings_.api, day))) retrying.push_back(day);
    std::vector<std::string> days = retrying;
    days.insert(days.end(), days_.read.begin(), days_.read.end());

    std::size_t queued = 0;
    std::vector<std::string> failures;  // what could not be fetched, asked for again by a later run
    std::optional<std::string> listFailure;
    DayReach reach(days_.reach, days_.firstOpen, kMostRetryDays - std::min(kMostRetryDays, stored.size()));
    // Days to read again after today were kept under a clock that ran ahead:
    // they have no sales yet, and the days up to today are read anyway.
    for (const std::string& day : stored)
        if (day > today_) reach.retryDone(day);
    QCoro::Task<DaysRead> readingDays = readDays(
        ctx_, kDays, days_.cut, days.size(), std::move(reach),
        [&](std::size_t i, DayReach& progress) -> QCoro::Task<DayEnd> {
            const std::string& day = days[i];
            QCoro::Task<DayList> listing = listDay(day, token);
            const DayList list = co_await listing;
            QCoro::Task<DayDetails> fetching = fetchDetails(list.invoices, token);
            const DayDetails details = co_await fetching;
            queued += details.queued;
            failures.insert(failures.end(), details.failures.begin(), details.failures.end());
            if (list.failure) {
                if (i < retrying.size()) {
                    // Only this day is not had now: it waits longer, and the others go on.
                    ctx_.retried(retryKey(settings_.api, day), false);
                    failures.push_back(*list.failure);
                    co_return DayEnd{true, false};
                }
                listFailure = list.failure;
                co_return DayEnd{false, true};
            }
            if (ctx_.callLimit()) co_return DayEnd{false, true};
            const bool whole = list.whole && details.whole;
            // Every listed invoice was asked for (some in vain): the day can be
            // asked again on its own while the days after it go on.
            const bool asked = list.whole && details.asked;
            if (i < retrying.size()) {
                ctx_.retried(retryKey(settings_.api, day), whole);
                if (whole) progress.retryDone(day);
                co_return DayEnd{true, false};
            }
            const bool kept = progress.dayEnded(i - retrying.size(), whole, asked);
            if (kept) ctx_.retried(retryKey(settings_.api, day), false);
            co_return DayEnd{whole || kept, false};
        });
    const DaysRead read = co_await readingDays;
    if (const std::optional<std::string> storeFailure = read.failure ? read.failure : read.notKept)
        throw std::runtime_error(*storeFailure);
    if (listFailure) failures.insert(failures.begin(), *listFailure);
    throwIfAnyFailed(failures);
    co_return queued;
}

QCoro::Task<ZohoBookService::DayList> ZohoBookService::listDay(std::string day, std::string accessToken) {
    auto failure = std::make_shared<std::optional<std::string>>();
    auto more = std::make_shared<bool>(false);
    QCoro::Task<std::vector<Invoice>> paging = ctx_.everyPage<Invoice>(
        [ctx = ctx_, api = settings_.api, accessToken, day, failure, more](std::int64_t page) {
            return listPage(ctx, api, accessToken, day, page, failure, more);
        },
        "the invoices of " + day);
    DayList list;
    list.invoices = co_await paging;
    list.failure = *failure;
    list.whole = !*failure && !*more;
    co_return list;
}

QCoro::Task<ZohoBookService::DayDetails> ZohoBookService::fetchDetails(std::vector<Invoice> listed,
                                                                       std::string accessToken) {
    auto queue = std::make_shared<DetailQueue>(DetailQueue{ctx_, settings_.api, accessToken, {}, 0, 0, {}, false, std::nullopt});
    for (const Invoice& invoice : listed) {
        // An invoice already queued is not asked for again: by the number the
        // list gives, else by its id once a run queued it.
        const std::string id = invoice.invoiceId.value_or(std::string());
        if ((invoice.invoiceNumber && ctx_.isQueued(*invoice.invoiceNumber)) ||
            ctx_.wasQueued(sourceKey(settings_.api, id)))
            continue;
        queue->ids.push_back(id);
    }
    std::vector<QCoro::Task<void>> workers;
    for (std::size_t i = 0; i < std::min(std::max<std::size_t>(detailsAtOnce_, 1), queue->ids.size()); ++i)
        workers.push_back(detailWorker(queue));
    // Every worker ends before the day does (none throws): a run never ends
    // with its requests still on their way.
    for (auto& worker : workers) co_await worker;
    if (queue->storeFailure) throw std::runtime_error(*queue->storeFailure);
    DayDetails details;
    details.queued = queue->queued;
    details.failures = queue->failures;
    details.asked = queue->next >= queue->ids.size();
    details.whole = details.asked && queue->failures.empty() && !queue->incomplete;
    co_return details;
}

}  // namespace tuvek::zoho
