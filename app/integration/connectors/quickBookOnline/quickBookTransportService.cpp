/*
 * Gets one page of invoices over HTTP. fetchInvoices builds the request, sends it through the
 * context's logged exchange, checks the status and only then lets invoicesOf look for the list,
 * whose elements become QuickBookInvoice records. Empty settings, another status or an unexpected
 * reply shape throw, while a reply without invoices is an empty page that ends the paging.
 */
#include "integration/connectors/quickBookOnline/quickBookTransportService.h"

#include <stdexcept>

namespace tuvek::quickbook {

// A company id of "12/3" gives the path /v3/company/12%2F3/query. baseUrl is joined as it stands,
// so a slash at its end would be doubled.
Request invoiceQueryRequest(const QuickBookQuery& query) {
    Request request;
    request.method = "POST";
    // The company id is one path segment, whatever it holds.
    request.url = query.baseUrl + "/v3/company/" +
                  QUrl::toPercentEncoding(QString::fromStdString(query.companyId)).toStdString() + "/query";
    request.query = {{"minorversion", query.minorVersion}};
    request.headers = {{"Content-Type", "application/text"},
                       {"Accept", "application/json"},
                       {"UserAgent", "QBOV3-OAuth2-Postman-Collection"},
                       {"Authorization", "Bearer " + QByteArray::fromStdString(query.accessToken)}};
    request.body = Body::text(QString::fromStdString(query.query));
    return request;
}

std::vector<Json> invoicesOf(const Reply& reply) {
    if (!reply.json || !reply.json->is_object() || !reply.json->contains("QueryResponse") ||
        !(*reply.json)["QueryResponse"].is_object())
        throw std::runtime_error("The QuickBooks reply holds no QueryResponse.");
    const Json& response = (*reply.json)["QueryResponse"];
    const auto it = response.find("Invoice");
    // A query that matches nothing is answered without the Invoice member, so its absence is an
    // empty result and not an error.
    if (it == response.end() || it->is_null()) return {};
    if (!it->is_array()) throw std::runtime_error("The QuickBooks QueryResponse.Invoice is not a list.");
    return std::vector<Json>(it->begin(), it->end());
}

// Both arguments are taken by value, because the coroutine goes on after the caller's own
// variables are gone.
QCoro::Task<PageOf<QuickBookInvoice>> fetchInvoices(RunContext ctx, QuickBookQuery query) {
    if (query.baseUrl.empty() || query.companyId.empty())
        throw std::invalid_argument("The QuickBooks base URL or company id is empty.");
    QCoro::Task<Reply> posting = ctx.loggedExchange(invoiceQueryRequest(query));
    const Reply reply = co_await posting;
    // An expired sign-in and a broken reply need different remedies: say which.
    if (reply.status != 200)
        throw std::runtime_error("The QuickBooks query was answered with status " + std::to_string(reply.status) + ".");
    const std::vector<Json> listed = invoicesOf(reply);
    PageOf<QuickBookInvoice> page;
    // Counts the rows as listed: 100 ask for another page, 99 end the read. With exactly 200
    // invoices a third request is made and comes back empty.
    page.more = static_cast<std::int64_t>(listed.size()) >= kRowsPerPage;
    // The index goes into the reader's path, so an error points at one element, such as
    // QueryResponse.Invoice[3]; it starts at 0 again on each page.
    page.items = ctx.readEach<QuickBookInvoice>(listed, [](const Json& item, std::size_t i) {
        return QuickBookInvoice::fromJson(JsonObjectReader(item, "QueryResponse.Invoice[" + std::to_string(i) + "]"));
    });
    co_return page;
}

QuickBookInvoice toResponseData(const Json& json) { return QuickBookInvoice::fromJson(JsonObjectReader(json)); }

}  // namespace tuvek::quickbook
