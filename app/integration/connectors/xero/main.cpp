#include "integration/connectors/xero/main.h"

#include "runtime/buildSettings.h"
#include "text/isoTime.h"
#include "services/logs.h"
#include "text/redaction.h"
#include "services/requestLog.h"
#include "store/store.h"
#include "integration/connectors/credentials.h"
#include "integration/engine/oauth/oauthClient.h"
#include "integration/connectors/oauth/providers.h"
#include "integration/connectors/oauth/storedCredentials.h"
#include "integration/connectors/xero/model/xeroConnModel.h"
#include "integration/connectors/xero/xeroTransformService.h"
#include "integration/connectors/xero/xeroTransportService.h"
#include "integration/engine/readDays.h"

#include <QDebug>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tuvek::xero {

namespace {

// Xero's day is the local day an hour on.
constexpr DayRule kDays{false, 3'600'000'000LL};

std::string orEmpty(const std::optional<std::string>& s) { return s.value_or(std::string()); }

// "yyyy-MM-dd" as the invoice request writes a day: "yyyy, MM, dd".
std::string xeroDay(const std::string& iso) { return iso.substr(0, 4) + ", " + iso.substr(5, 2) + ", " + iso.substr(8, 2); }

// The days a run asks for, "yyyy-MM-dd" (see daysToAsk).
std::vector<std::string> isoDaysToAsk(const ThirdPartyConfig& config, const ScheduleWindow& window,
                                      const store::DateTime& now, std::int64_t marginMicros) {
    std::string first;
    bool chosen = false;  // a fixed day of the settings, not one a run or the clock gave
    if (const auto resume = RunContext::resumeDayOf(config))
        first = *resume;
    else if (config.lastSuccessfulFetch)
        // A day still open at that success may have got sales since.
        first = kDays.firstOpenDay(*config.lastSuccessfulFetch, marginMicros);
    else if (config.customDate) {
        first = RunContext::dateText({config.customDate->micros, false});
        chosen = true;
    } else
        // Late in the evening Xero's day is already tomorrow: the rest of the
        // local day is read too.
        first = std::min(kDays.dayOf(window.previousScheduledTime),
                         RunContext::dateText({window.previousScheduledTime.micros, false}));
    const std::string today = kDays.dayOf(now);
    if (!chosen) first = kDays.firstDayToRead(first, config, now, marginMicros);
    // Calendar days, so a clock change never skips or repeats one.
    return RunContext::daysFrom(first, today);
}

// One page of one day; the day's state says whether it could be fetched,
// whether the source still had more after it and which page was read last.
struct DayState {
    bool failed = false;
    bool more = false;
    std::int64_t lastRead = 0;  // the last page read, 0 for none
};

QCoro::Task<PageOf<XeroInvoice>> fetchPage(RunContext ctx, InvoicePage page, std::shared_ptr<DayState> state) {
    const std::int64_t number = page.page;
    QCoro::Task<std::optional<InvoicesOfPage>> fetching = fetchInvoices(ctx, std::move(page));
    std::optional<InvoicesOfPage> got = co_await fetching;
    if (!got) {
        state->failed = true;
        co_return PageOf<XeroInvoice>{};
    }
    state->lastRead = number;
    state->more = got->listed >= kFullPage;
    co_return PageOf<XeroInvoice>{std::move(got->invoices), state->more};
}

}  // namespace

std::string dayText(const store::DateTime& t) { return xeroDay(kDays.dayOf(t)); }

const DayRule& dayRule() { return kDays; }

std::vector<std::string> daysToAsk(const ThirdPartyConfig& config, const ScheduleWindow& window,
                                   const store::DateTime& now, std::int64_t marginMicros) {
    std::vector<std::string> days;
    for (const std::string& day : isoDaysToAsk(config, window, now, marginMicros)) days.push_back(xeroDay(day));
    return days;
}

void checkAtStart(const ThirdPartyConfig& c) {
    if (!c.integrationBaseUrl || !c.integrationKey || !c.integrationSecret || !c.defaultIntegrationRevenueCode ||
        !c.page)
        throw std::invalid_argument(
            "Xero needs the API base URL, the key, the secret, the default revenue code and the page.");
    (void)transformSettingsOf(c);
}

QCoro::Task<std::size_t> run(RunContext ctx) {
    using C = ThirdPartyConfig;
    if (!ctx.config->page) co_return std::size_t{0};
    const std::vector<std::string> asked = isoDaysToAsk(*ctx.config, ctx.window, ctx.startedAt, ctx.lookBackMicros());
    plan::Days days = daysOfRun(ctx, kDays, asked);
    XeroSettings settings{ctx.setting(&C::integrationBaseUrl), ctx.setting(&C::integrationKey),
                          ctx.setting(&C::integrationSecret)};
    XeroService service(std::move(ctx), std::move(settings), std::move(days), asked.back());
    QCoro::Task<std::size_t> running = service.getData();
    const std::size_t queued = co_await running;
    co_return queued;
}

XeroService::XeroService(RunContext ctx, XeroSettings settings, plan::Days days, std::string today)
    : ctx_(std::move(ctx)), settings_(std::move(settings)), days_(std::move(days)), today_(std::move(today)) {
    if (today_.empty() && !days_.read.empty()) today_ = days_.read.back();
}

QCoro::Task<std::size_t> XeroService::getData() {
    // While the API is paused nothing can be fetched, and a token refreshed
    // now would be dropped for want of the organisation, its spent refresh
    // token kept: the run ends before it signs in.
    if (ctx_.metPause(settings_.baseUrl) || ctx_.metPause(ctx_.buildSettings().xeroApiUrl)) co_return std::size_t{0};
    std::optional<OAuthClient> client;
    try {
        QCoro::Task<OAuthClient> signingIn = ctx_.signIn<XeroCredentials>(
            xeroProvider(ctx_.buildSettings()), settings_.clientId, settings_.clientSecret, &storedXeroCredentials);
        client = co_await signingIn;
    } catch (const std::exception&) {
        // The sign-in logged it and stopped the schedule, or one is waiting in the browser.
        co_return std::size_t{0};
    }
    const OAuthCredentials& credentials = client->credentials();

    // A stored record without a tenant (a look-up that failed before) is looked up again.
    std::string tenant;
    {
        const auto stored = ctx_.ownBox<XeroCredentials>().firstRecord<XeroCredentials>();
        if (stored && stored->credData.tenantId) tenant = *stored->credData.tenantId;
    }
    if (tenant.empty()) {
        QCoro::Task<std::string> lookingUp = connectionsApi(credentials.accessToken);
        tenant = co_await lookingUp;
    }

    const store::DateTime now = ctx_.now();
    const bool expired = credentials.isExpired(now);
    XeroCredData record = xeroRecordOf(credentials, tenant, expired);
    std::string accessToken = credentials.accessToken;
    if (expired) {
        QCoro::Task<std::optional<XeroRefreshTokenModel>> refreshing = refershToken(orEmpty(credentials.refreshToken));
        const std::optional<XeroRefreshTokenModel> model = co_await refreshing;
        QCoro::Task<std::string> lookingUp = connectionsApi(model ? orEmpty(model->accessToken) : std::string());
        const std::string fresh = co_await lookingUp;
        if (model && !fresh.empty()) {
            if (!model->accessToken || !model->expiresIn || !model->scope)
                throw std::runtime_error("The Xero token refresh reply lacks access_token, expires_in or scope.");
            accessToken = *model->accessToken;
            record = XeroCredData{};
            record.accessToken = accessToken;
            record.tokenEndpoint = xeroTokenEndpoint(ctx_.buildSettings()).toString(QUrl::FullyEncoded).toStdString();
            record.expiration = store::DateTime{ctx_.now().micros + *model->expiresIn * 1'000'000, false};
            record.idToken = model->idToken;
            // A reply without a new refresh token leaves the old one usable.
            record.refreshToken = model->refreshToken ? model->refreshToken : credentials.refreshToken;
            record.scopes = std::vector<std::string>{*model->scope};
            record.tenantId = fresh;
        } else {
            accessToken.clear();
        }
    }
    auto stored = std::make_shared<XeroCredentials>();
    stored->credData = record;
    ctx_.storeCredentials(std::move(stored));
    if (accessToken.empty()) co_return std::size_t{0};
    if (!record.tenantId) throw std::runtime_error("No Xero organisation is known.");

    const XeroTransformSerivce transform(ctx_.transform, ctx_.clock());
    std::size_t queued = 0;
    const std::vector<std::string>& days = days_.read;
    DayReach reach(days_.reach, days_.firstOpen);
    const std::optional<std::string> resume = ctx_.resumeDay();
    // Days whose first pages were read while they were open (DayReach::dayEnded).
    const std::vector<std::string> readOpen = ctx_.retryDays();
    for (const std::string& day : readOpen)
        if (day < days.front() || day > today_) reach.retryDone(day);
    QCoro::Task<DaysRead> readingDays = readDays(
        ctx_, kDays, days_.cut, days.size(), std::move(reach),
        [&](std::size_t i, DayReach& progress) -> QCoro::Task<DayEnd> {
            const std::int64_t firstPage = i == 0 && resume == days[i] ? ctx_.resumePage() : 1;
            const bool wasOpen = std::find(readOpen.begin(), readOpen.end(), days[i]) != readOpen.end();
            QCoro::Task<DayRead> reading = invoicesOfDay(days[i], firstPage, *record.tenantId, accessToken);
            const DayRead day = co_await reading;
            queued += ctx_.queueInvoices(
                ctx_.convertEach(day.invoices, [&](const auto& one) { return transform.toInvoiceData(one); }));
            // A day not read whole goes on at its last page read, read again
            // as its invoices may have moved up by some since.
            if (day.whole && firstPage == 1) progress.retryDone(days[i]);
            if (day.whole && firstPage > 1 && wasOpen && i < days_.firstOpen) {
                // Closed now, but its first pages were read while a sale could
                // still reach them: once more from its first page.
                progress.retryDone(days[i]);
                progress.readAgain(i);
            } else {
                progress.dayEnded(i, day.whole, false, std::max(firstPage, day.lastRead));
            }
            // The exchange logged why a day failed (or a call limit ended the
            // run's requests); the next run goes on from it.
            if (day.failed) ctx_.windowNotRead();
            co_return DayEnd{day.whole, day.failed};
        });
    const DaysRead read = co_await readingDays;
    if (read.failure) {
        ctx_.stopSchedule();
        throw std::runtime_error(*read.failure);
    }
    // The queue could not be made durable: the run fails and the next one
    // reads these days again.
    if (read.notKept) throw std::runtime_error(*read.notKept);
    co_return queued;
}

QCoro::Task<XeroService::DayRead> XeroService::invoicesOfDay(std::string day, std::int64_t firstPage,
                                                             std::string tenantId, std::string accessToken) {
    auto state = std::make_shared<DayState>();
    QCoro::Task<std::vector<XeroInvoice>> paging = ctx_.everyPage<XeroInvoice>(
        [ctx = ctx_, first = InvoicePage{settings_.baseUrl, tenantId, accessToken, 1, xeroDay(day)}, state](std::int64_t n) {
            InvoicePage page = first;
            page.page = n;
            return fetchPage(ctx, std::move(page), state);
        },
        "the invoices of " + xeroDay(day), firstPage);
    DayRead read;
    read.invoices = co_await paging;
    read.failed = state->failed;
    read.whole = !state->failed && !state->more;
    read.lastRead = state->lastRead;
    co_return read;
}

QCoro::Task<std::string> XeroService::connectionsApi(std::string accessToken) {
    const QString title = QStringLiteral("Xero ConnectionAPI() error::");
    std::optional<QString> failure;
    try {
        Request request;
        request.url = ctx_.buildSettings().xeroApiUrl + "/connections";
        request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(accessToken)}};
        const HeaderList headers = request.headers;
        const QString url = request.target().toString(QUrl::FullyEncoded);
        QCoro::Task<Reply> sending = ctx_.exchange(std::move(request));
        const Reply response = co_await sending;
        if (response.status != 200) {
            ctx_.log(title, response.text());
            co_return std::string();
        }
        ctx_.logRequest({QStringLiteral("XERO Connections API "), QStringLiteral("GET"), QStringLiteral("200"), url,
                         QString(), response.text(), headerText(headers)});
        const Json reply = Json::parse(response.body.toStdString());
        if (!reply.is_array() || reply.empty()) throw std::runtime_error("The Xero connections reply lists none.");
        const XeroConnectionsModel first = XeroConnectionsModel::fromJson(JsonObjectReader(reply.front()));
        co_return first.tenantId.value_or(std::string());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    ctx_.log(title, *failure);
    co_return std::string();
}

QCoro::Task<std::optional<XeroRefreshTokenModel>> XeroService::refershToken(std::string refreshToken) {
    const QString title = QStringLiteral("Xero RefreshToken() error::");
    std::optional<QString> failure;
    try {
        Request request;
        request.method = "POST";
        request.url = xeroTokenEndpoint(ctx_.buildSettings()).toString(QUrl::FullyEncoded).toStdString();
        request.headers = {{"grant_type", "refresh_token"}, {"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = Body::form({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                   {QStringLiteral("refresh_token"), QString::fromStdString(refreshToken)},
                                   {QStringLiteral("client_id"), QString::fromStdString(settings_.clientId)},
                                   {QStringLiteral("client_secret"), QString::fromStdString(settings_.clientSecret)}});
        QCoro::Task<Reply> sending = ctx_.exchange(std::move(request));
        const Reply response = co_await sending;
        if (response.status != 200) {
            // The reply of a token request may hold tokens: only its status and error are kept.
            ctx_.log(title, QString::fromStdString(tokenFailureText(response.status, response.body)));
            co_return std::nullopt;
        }
        // Not nlohmann's parse error: it quotes the text it read.
        const Json reply = Json::parse(response.body.toStdString(), nullptr, false);
        if (!reply.is_object()) throw std::runtime_error("The token reply is not a JSON object.");
        co_return XeroRefreshTokenModel::fromJson(JsonObjectReader(reply));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    ctx_.log(title, *failure);
    co_return std::nullopt;
}

}  // namespace tuvek::xero
