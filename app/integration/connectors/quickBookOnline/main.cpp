/*
 * Turns one tick into queued invoices. run takes the settings and the window out of the context,
 * then moves the context into a QuickBookService, whose getData does the rest. The order there is
 * fixed: sign in, refresh when expired, store the credentials, read the pages, because each step
 * uses the client as the step before left it. An early exit ahead of the read marks the window as
 * not read and returns 0. The read itself is driven by two callbacks, one fetching a page and one
 * converting and queueing what was fetched.
 */
#include "integration/connectors/quickBookOnline/main.h"

#include "text/isoTime.h"
#include "services/logs.h"
#include "store/store.h"
#include "integration/connectors/credentials.h"
#include "integration/connectors/oauth/providers.h"
#include "integration/connectors/oauth/storedCredentials.h"
#include "integration/connectors/quickBookOnline/quickBookTransformService.h"
#include "integration/connectors/quickBookOnline/quickBookTransportService.h"

#include <optional>

namespace tuvek::quickbook {

namespace {

// The LL suffix keeps the product, 45,000,000,000, in 64 bits; it would not fit a 32-bit int.
constexpr std::int64_t kShiftMicros = 45'000LL * 1'000'000;  // 12 h 30 min

// The local ISO text of `t` shifted 45000 s into the past.
std::string shiftedIso(const store::DateTime& t) { return isoText(store::DateTime{t.micros - kShiftMicros, false}); }

}  // namespace

// Without a custom date, a last fetch start of 14:00 and a next scheduled time of 15:00 give the
// window 01:30 to 02:30.
QueryWindow queryWindow(const RunContext& ctx) {
    const ThirdPartyConfig& config = *ctx.config;
    QueryWindow out;
    // The shift is whole minutes: the last success's minute stays one.
    if (const auto last = ctx.lastFetchStart())
        out.start = shiftedIso(*last);
    else if (config.customDate)
        out.start = shiftedIso(*config.customDate);
    else
        out.start = shiftedIso(ctx.scheduleStart());
    out.end = shiftedIso(config.customDate ? *config.customDate : ctx.window.nextScheduledTime);
    return out;
}

// Both bounds are inclusive, so an invoice created exactly on a bound that two windows share
// matches both queries.
std::string invoiceQuery(const QueryWindow& window, std::int64_t page) {
    std::string query = "SELECT * FROM Invoice WHERE MetaData.CreateTime >= '" + window.start +
                        "' AND MetaData.CreateTime <= '" + window.end + "'";
    // Rows count from 1: page 3 starts at (3 - 1) * 100 + 1 = 201. Page 1 carries no clause and
    // takes the service's own start and row limit.
    if (page > 1)
        query += " STARTPOSITION " + std::to_string((page - 1) * kRowsPerPage + 1) + " MAXRESULTS " +
                 std::to_string(kRowsPerPage);
    return query;
}

QCoro::Task<std::size_t> run(RunContext ctx) {
    using C = ThirdPartyConfig;
    QuickBookSettings settings{ctx.setting(&C::integrationBaseUrl), ctx.setting(&C::integrationKey),
                               ctx.setting(&C::integrationSecret), ctx.setting(&C::integrationCompanyId)};
    QueryWindow window = queryWindow(ctx);
    // ctx is moved from here, so the settings and the window have to be read before this line. The
    // service stays in this coroutine's frame until getData has finished, which it needs because
    // it works on the members.
    QuickBookService service(std::move(ctx), std::move(settings), std::move(window));
    QCoro::Task<std::size_t> running = service.getData();
    const std::size_t queued = co_await running;
    co_return queued;
}

QuickBookService::QuickBookService(RunContext ctx, QuickBookSettings settings, QueryWindow window)
    : ctx_(std::move(ctx)), settings_(std::move(settings)), window_(std::move(window)) {}

QCoro::Task<std::size_t> QuickBookService::getData() {
    std::optional<OAuthClient> client;
    try {
        QCoro::Task<OAuthClient> signingIn = ctx_.signIn<QuickBookCredentials>(
            quickBookProvider(ctx_.buildSettings()), settings_.clientId, settings_.clientSecret, &storedQuickBookCredentials);
        client = co_await signingIn;
    } catch (const std::exception&) {
        // The sign-in logged it and stopped the schedule, or one is waiting in the browser.
        ctx_.windowNotRead();
        co_return std::size_t{0};
    }

    if (client->credentials().isExpired(ctx_.now())) {
        std::optional<std::string> failure;
        try {
            QCoro::Task<std::string> refreshing = refershToken(*client);
            // The returned token is not needed here: the refresh changes the client itself, and
            // the token is read from it below.
            co_await refreshing;
        } catch (const std::exception& e) {
            // Copied, because the text behind what() lives no longer than the exception.
            failure = e.what();
        }
        if (failure) {
            ctx_.log(QStringLiteral("QUICKBOOK REFRESH::"), QString::fromStdString(*failure));
            ctx_.windowNotRead();
            co_return std::size_t{0};
        }
    }
    // The provider rotates refresh tokens: the refreshed set is the one to keep.
    auto record = std::make_shared<QuickBookCredentials>();
    record->credentials = quickBookRecordOf(client->credentials());
    // Done before the read, refreshed or not, so that a failure while reading pages cannot lose a
    // rotated refresh token.
    ctx_.storeCredentials(std::move(record));

    const std::string accessToken = client->credentials().accessToken;
    if (accessToken.empty()) {
        ctx_.windowNotRead();
        co_return std::size_t{0};
    }

    QCoro::Task<std::size_t> reading = ctx_.readPagedWindow<QuickBookInvoice>(
        {window_.start, window_.end},
        [ctx = ctx_, base = QuickBookQuery{accessToken, settings_.baseUrl, settings_.companyId, kMinorVersion, {}}](
            const ListWindow& part, const PagePlace& place) {
            // base fixes the access token for the whole read; only the query text changes, built
            // from the part and page handed in and not from window_.
            QuickBookQuery query = base;
            query.query = invoiceQuery(QueryWindow{part.start, part.end}, place.page);
            return fetchInvoices(ctx, std::move(query));
        },
        [ctx = ctx_](std::vector<QuickBookInvoice> fetched) {
            const QuickBookTransformSerivce transform(ctx.transform);
            return ctx.queueInvoices(ctx.convertEach(fetched, [&](const auto& one) { return transform.toInvoiceData(one); }));
        },
        "the invoices of the window");
    co_return co_await reading;
}

QCoro::Task<std::string> QuickBookService::refershToken(OAuthClient& client) {
    QCoro::Task<void> refreshing = ctx_.refresh(client, std::string(kScope));
    co_await refreshing;
    co_return client.credentials().accessToken;
}

}  // namespace tuvek::quickbook
