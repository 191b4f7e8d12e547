#include "integration/connectors/zohoBook/main.h"

#include "text/isoTime.h"
#include "integration/connectors/credentials.h"
#include "integration/connectors/zohoBook/tokenGenrator.h"
#include "integration/connectors/zohoBook/zohoBookTransformService.h"

#include <QDebug>

#include <algorithm>
#include <memory>

namespace tuvek::zoho {

namespace {

constexpr std::int64_t kHourMicros = 3'600'000'000LL;
constexpr std::int64_t kDayMicros = 24 * kHourMicros;

// The detail requests of one run, shared by its workers.
struct DetailQueue {
    RunContext ctx;
    ZohoSettings api;
    std::string accessToken;
    std::vector<std::string> ids;
    std::size_t next = 0;
    std::size_t queued = 0;
    std::vector<std::string> failures;  // details that could not be fetched
};

// Takes the next invoice id until none is left; each detail is converted and
// queued on its own. A detail that does not match its model, or cannot be
// converted, is left out with its entry; one whose reply holds no invoice is
// left out with its entry and its days are asked again; one that could not be
// fetched is kept for the run's failure, so the days are asked again.
QCoro::Task<void> detailWorker(std::shared_ptr<DetailQueue> queue) {
    const RunContext& ctx = queue->ctx;
    while (queue->next < queue->ids.size()) {
        const std::string id = queue->ids[queue->next++];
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
        queue->queued += ctx.queueInvoices(std::move(invoices));  // a store failure ends the worker and the run
    }
}

}  // namespace

std::string dayOf(const store::DateTime& t) { return isoText(store::DateTime{t.micros + kHourMicros, true}).substr(0, 10); }

std::vector<std::string> daysToAsk(const ThirdPartyConfig& config, const ScheduleWindow& window, bool atStart,
                                   const store::DateTime& now) {
    store::DateTime m = atStart ? now : window.previousScheduledTime;
    if (config.lastSuccessfulFetch)
        m = *config.lastSuccessfulFetch;
    else if (config.customDate)
        m = *config.customDate;
    std::vector<std::string> days{dayOf(m)};
    const std::string today = dayOf(now);
    // A day without sales must not hold the run there: the days after it follow.
    for (std::int64_t t = m.micros + kDayMicros; dayOf({t, true}) <= today; t += kDayMicros)
        days.push_back(dayOf({t, true}));
    return days;
}

namespace {

// One page of a day's invoice list (not logged). A page that cannot be had
// gives none and sets `failure`, which ends the listing.
QCoro::Task<PageOf<Invoice>> listPage(RunContext ctx, ZohoSettings api, std::string accessToken, std::string day,
                                      std::int64_t page, std::shared_ptr<std::optional<std::string>> failure) {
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
        out.items = ctx.readRecords<Invoice>(items, "invoices", "list of " + day + ", page " + std::to_string(page));
        out.more = listed.pageContext && listed.pageContext->hasMorePage.value_or(false);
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
    std::vector<std::string> days = daysToAsk(*ctx.config, ctx.window, ctx.atStart, ctx.startedAt);
    ZohoBookService service(std::move(ctx), std::move(settings), std::move(days));
    QCoro::Task<std::size_t> running = service.getData();
    const std::size_t queued = co_await running;
    co_return queued;
}

ZohoBookService::ZohoBookService(RunContext ctx, ZohoBookSettings settings, std::vector<std::string> days)
    : ctx_(std::move(ctx)), settings_(std::move(settings)), days_(std::move(days)) {}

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
    QCoro::Task<std::string> gettingToken = accessToken();
    const std::string token = co_await gettingToken;
    if (token.empty()) {
        ctx_.windowNotRead();  // the token step wrote why; the next run asks for these days again
        co_return std::size_t{0};
    }

    for (const std::string& day : days_) {
        QCoro::Task<bool> listing = getInvoiceList(day, token);
        const bool listed = co_await listing;
        if (!listed) break;
    }

    auto queue = std::make_shared<DetailQueue>(DetailQueue{ctx_, {}, {}, {}, 0, 0, {}});
    queue->api = settings_.api;
    queue->accessToken = token;
    for (const Invoice& invoice : invoices_) queue->ids.push_back(invoice.invoiceId.value_or(std::string()));
    std::vector<QCoro::Task<void>> workers;
    for (std::size_t i = 0; i < std::min(std::max<std::size_t>(detailsAtOnce_, 1), queue->ids.size()); ++i)
        workers.push_back(detailWorker(queue));
    for (auto& worker : workers) co_await worker;
    // What could not be listed or fetched is asked for again by the next run.
    std::vector<std::string> failures = queue->failures;
    if (listFailure_) failures.insert(failures.begin(), *listFailure_);
    throwIfAnyFailed(failures);
    co_return queue->queued;
}

QCoro::Task<bool> ZohoBookService::getInvoiceList(std::string day, std::string accessToken) {
    auto failure = std::make_shared<std::optional<std::string>>();
    QCoro::Task<std::vector<Invoice>> paging = ctx_.everyPage<Invoice>(
        [ctx = ctx_, api = settings_.api, accessToken, day, failure](std::int64_t page) {
            return listPage(ctx, api, accessToken, day, page, failure);
        },
        "the invoices of " + day);
    const std::vector<Invoice> listed = co_await paging;
    invoices_.insert(invoices_.end(), listed.begin(), listed.end());
    if (*failure) {
        listFailure_ = **failure;
        co_return false;
    }
    co_return true;
}

}  // namespace tuvek::zoho
