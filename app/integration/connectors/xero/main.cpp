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

#include <QDebug>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace tuvek::xero {

namespace {

constexpr std::size_t kFullPage = 100;

// The day of each start, by the record the start was made with: every run of
// one start asks for that day, also after midnight. The start's own run (made
// before the schedule's first tick) sets it. Event-loop thread only.
std::map<std::weak_ptr<ThirdPartyConfig>, std::string, std::owner_less<>>& startDays() {
    static std::map<std::weak_ptr<ThirdPartyConfig>, std::string, std::owner_less<>> days;
    return days;
}

std::string dayOfStart(const RunContext& ctx) {
    auto& days = startDays();
    if (ctx.atStart) {
        std::erase_if(days, [](const auto& entry) { return entry.first.expired(); });
        return days[ctx.config] = dayText(*ctx.config, ctx.window.previousScheduledTime);
    }
    const auto it = days.find(ctx.config);
    return it != days.end() ? it->second : dayText(*ctx.config, ctx.window.previousScheduledTime);
}

std::string orEmpty(const std::optional<std::string>& s) { return s.value_or(std::string()); }

}  // namespace

std::string dayText(const ThirdPartyConfig& config, const store::DateTime& startMinute) {
    const store::DateTime t = config.customDate ? store::DateTime{config.customDate->micros, false}
                                                : store::DateTime{startMinute.micros + 3'600'000'000LL, false};
    const CivilTime c = civilTime(t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d, %02d, %02d", c.year, c.month, c.day);
    return text;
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
    std::string day = dayOfStart(ctx);
    if (!ctx.config->page) co_return std::size_t{0};
    XeroSettings settings{ctx.setting(&C::integrationBaseUrl), ctx.setting(&C::integrationKey),
                          ctx.setting(&C::integrationSecret), *ctx.config->page};
    XeroService service(std::move(ctx), std::move(settings), std::move(day));
    QCoro::Task<std::size_t> running = service.getData();
    const std::size_t queued = co_await running;
    co_return queued;
}

XeroService::XeroService(RunContext ctx, XeroSettings settings, std::string day)
    : ctx_(std::move(ctx)), settings_(std::move(settings)), day_(std::move(day)) {}

QCoro::Task<std::size_t> XeroService::getData() {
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
    std::optional<std::string> failure;
    std::size_t queued = 0;
    try {
        QCoro::Task<InvoicesOfPage> fetching = fetchInvoices(ctx_, {settings_.baseUrl, *record.tenantId, accessToken, settings_.page, day_});
        const InvoicesOfPage fetched = co_await fetching;
        // A full page: the next run asks for the next one. Reaches the store
        // with the write the engine makes after this run.
        if (fetched.listed == kFullPage) ctx_.config->page = settings_.page + 1;
        queued = ctx_.queueInvoices(
            ctx_.convertEach(fetched.invoices, [&](const auto& one) { return transform.toInvoiceData(one); }));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        ctx_.stopSchedule();
        throw std::runtime_error(*failure);
    }
    co_return queued;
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
