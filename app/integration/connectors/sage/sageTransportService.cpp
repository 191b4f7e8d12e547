/*
 * Builds the two Sage requests and reads the sales-order reply. Both requests carry the API key in
 * the query and the Basic credential in a header; fetchData sends the one it is given, takes the
 * "Results" list apart and reads each entry into a record.
 */
#include "integration/connectors/sage/sageTransportService.h"

#include <stdexcept>

namespace tuvek::sage {

namespace {

// The braces belong to the value being encoded. This text opens the query, so further parameters
// must start with "&".
std::string apiKeyQuery(const std::string& apiKey) { return "?apikey=" + encodeQueryValue("{" + apiKey + "}").toStdString(); }

HeaderList basic(const SageRequestSettings& settings) {
    return {{"Authorization", "Basic " + QByteArray::fromStdString(settings.credential)}};
}

}  // namespace

Request companyRequest(const SageRequestSettings& settings) {
    Request request;
    request.url = settings.baseUrl + "/Company/Get" + apiKeyQuery(settings.apiKey);
    request.headers = basic(settings);
    return request;
}

Request salesOrderRequest(const SageRequestSettings& settings, const std::string& companyId,
                          const std::string& windowStart, std::int64_t skip) {
    Request request;
    request.url = settings.baseUrl + "/SalesOrder/Get" + apiKeyQuery(settings.apiKey) +
                  "&CompanyId=" + encodeQueryValue(companyId).toStdString() +
                  "&includeDetail=true&ncludeCustomerDetails%3D=true&$filter=Created ge DateTime'" + windowStart + "'";
    // The first page is asked for without the parameter; the third adds "&$skip=200".
    if (skip > 0) request.url += "&$skip=" + std::to_string(skip);
    request.headers = {{"Authorization", basic(settings).front().second},
                       {"Content-Type", "application/text"},
                       {"Accept", "application/json"}};
    return request;
}

std::vector<Json> parseResponseData(const Reply& reply) {
    if (!reply.json || !reply.json->is_object()) throw std::runtime_error("The Sage reply is not a JSON object.");
    const auto it = reply.json->find("Results");
    // An empty list passes and gives a page without items, which ends the paging.
    if (it == reply.json->end() || !it->is_array()) throw std::runtime_error("The Sage reply holds no Results list.");
    return std::vector<Json>(it->begin(), it->end());
}

SageAccountingInvoice toResponseData(const Json& json) { return jsonFieldsOf<SageAccountingInvoice>().read(json); }

QCoro::Task<PageOf<SageAccountingInvoice>> fetchData(RunContext ctx, Request request) {
    QCoro::Task<Reply> fetching = ctx.loggedExchange(std::move(request));
    const Reply reply = co_await fetching;
    const std::vector<Json> listed = parseResponseData(reply);
    PageOf<SageAccountingInvoice> page;
    // Counted on the listed entries, before unreadable ones are left out: with 100 listed and 3
    // unreadable there are 97 items, yet the next page must still be asked for.
    page.more = static_cast<std::int64_t>(listed.size()) >= kResultsPerPage;
    page.items = ctx.readRecords<SageAccountingInvoice>(listed, "Results");
    co_return page;
}

}  // namespace tuvek::sage
