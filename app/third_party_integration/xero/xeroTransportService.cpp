/*
 * Gets one page of one day's invoices from Xero and turns them into XeroInvoice values.
 * fetchData() awaits the base's getData(), which works with the endpoint, headers and parser
 * supplied here, then passes the raw objects through readEach().
 */
#include "third_party_integration/xero/xeroTransportService.h"

#include <stdexcept>

namespace tuvek::xero {

XeroTransportService::XeroTransportService(std::shared_ptr<IntegrationServices> services, std::string baseUrl,
                                           std::string tenantId, std::string accessToken, std::int64_t page,
                                           std::string day)
    : Transport(std::move(services)),
      baseUrl_(std::move(baseUrl)),
      tenantId_(std::move(tenantId)),
      accessToken_(std::move(accessToken)),
      page_(page),
      day_(std::move(day)) {}

QUrl XeroTransportService::getEndpoint() const {
    // Without a base address the result is an empty URL, not a bare path. Page 2 of day "2024, 01,
    // 31" ends in "Invoices?page=2&where=Date=DateTime(2024, 01, 31)".
    if (baseUrl_.empty()) return {};
    return QUrl(QString::fromStdString(baseUrl_ + "/api.xro/2.0/Invoices?page=" + std::to_string(page_) +
                                       "&where=Date=DateTime(" + day_ + ")"));
}

HeaderList XeroTransportService::getHeaders() const {
    return {{"Content-Type", "application/json"},
            {"Accept", "application/json"},
            {"xero-tenant-id", QByteArray::fromStdString(tenantId_)},
            {"Authorization", "Bearer " + QByteArray::fromStdString(accessToken_)}};
}

std::vector<Json> XeroTransportService::parseResponseData(const QByteArray& bytes) const {
    const Json reply = Json::parse(bytes.toStdString());
    if (!reply.is_object()) throw std::runtime_error("The Xero reply is not an object.");
    const auto it = reply.find("Invoices");
    // A missing or null list counts as a page with no invoices; any other non-list throws, which
    // getData() logs and also answers with an empty list.
    if (it == reply.end() || it->is_null()) return {};
    if (!it->is_array()) throw std::runtime_error("The Xero Invoices member is not a list.");
    return std::vector<Json>(it->begin(), it->end());
}

QCoro::Task<std::vector<XeroInvoice>> XeroTransportService::fetchData() {
    QCoro::Task<std::vector<Json>> getting = getData();
    const std::vector<Json> list = co_await getting;
    // One unreadable invoice makes readEach() throw, so the whole page is lost and the error
    // reaches the caller, unlike a failed GET.
    co_return readEach<XeroInvoice>(list, &XeroTransportService::toResponseData);
}

XeroInvoice XeroTransportService::toResponseData(const Json& json) { return XeroInvoice::fromJson(JsonObjectReader(json)); }

}  // namespace tuvek::xero
