/*
 * Builds the authorized requests for invoice lists and single invoices, and picks the invoice out
 * of a detail reply. Both builders share zohoRequest for the headers and then add their own query.
 * fetchData sends a prepared request through the logged exchange and passes the reply to
 * parseResponseData.
 */
#include "integration/connectors/zohoBook/zohoBookTransportService.h"

#include "runtime/buildSettings.h"
#include "services/logs.h"
#include "integration/connectors/zohoBook/tokenGenrator.h"

namespace tuvek::zoho {

namespace {

Request zohoRequest(const std::string& url, const ZohoSettings& settings, const std::string& accessToken) {
    Request request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(accessToken)}};
    // Must follow the assignment above, which would otherwise replace the list and drop the
    // cookie.
    if (!settings.cookie.isEmpty()) request.headers.push_back(QPair<QByteArray, QByteArray>("Cookie", settings.cookie));
    return request;
}

}  // namespace

QByteArray invoiceCookie(const BuildSettings& settings, const std::string& organizationId) {
    const std::string& session = settings.zohoBooksSession;
    const std::string& csrf = settings.zohoBooksCsrf;
    const std::string& cookie = settings.zohoBooksCookie;
    // Without this test the BuildCookie part would be sent even with no value set. A single set
    // value is enough for the whole cookie.
    if (session.empty() && csrf.empty() && cookie.empty()) return {};
    return "BuildCookie_" + QByteArray::fromStdString(organizationId) + "=1; " +
           cookieText({{"JSESSIONID", session}, {"_zcsr_tmp", csrf}, {"ba05f91d88", cookie}, {"zbcscook", csrf}});
}

Request invoiceListRequest(const ZohoSettings& settings, const std::string& accessToken, const std::string& day,
                           std::int64_t page) {
    Request request = zohoRequest(settings.baseUrl + "/books/v3/invoices", settings, accessToken);
    request.query = {{"organization_id", settings.organizationId}, {"date", day}, {"page", std::to_string(page)}};
    return request;
}

Request invoiceDetailRequest(const ZohoSettings& settings, const std::string& accessToken,
                             const std::string& invoiceId) {
    // The encoding keeps an id within its path segment: "a/b" becomes "a%2Fb".
    Request request = zohoRequest(
        settings.baseUrl + "/books/v3/invoices/" + QUrl::toPercentEncoding(QString::fromStdString(invoiceId)).toStdString(),
        settings, accessToken);
    request.query = {{"organization_id", settings.organizationId}};
    return request;
}

std::vector<Json> parseResponseData(const RunContext& ctx, const Reply& reply) {
    // A reply without JSON gives an empty list with no log entry from here.
    if (!reply.json) return {};
    if (!reply.json->is_object()) {
        ctx.log(QStringLiteral("Zoho pareseResponseData::"), QStringLiteral("The invoice reply is not a JSON object."));
        return {};
    }
    const auto it = reply.json->find("invoice");
    if (it == reply.json->end() || it->is_null()) return {};
    return {*it};
}

// Both parameters are taken by value, so they live in the coroutine and ctx is still valid after
// the wait.
QCoro::Task<std::vector<Json>> fetchData(RunContext ctx, Request request) {
    QCoro::Task<Reply> fetching = ctx.loggedExchange(std::move(request));
    const Reply reply = co_await fetching;
    co_return parseResponseData(ctx, reply);
}

}  // namespace tuvek::zoho
