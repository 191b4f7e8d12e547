/*
 * Queries QuickBooks Online for invoices. The URL, headers and query text given here describe one
 * POST, which the Transport base sends; parseResponseData() takes the invoice list out of the
 * reply, and fetchData() turns its items into typed invoices. The access token is fixed when the
 * object is made.
 */
#include "third_party_integration/quickBookOnline/quickBookTransportService.h"

#include <stdexcept>

namespace tuvek::quickbook {

QuickBookTransportService::QuickBookTransportService(std::shared_ptr<IntegrationServices> services,
                                                     std::string accessToken, std::string baseUrl,
                                                     std::string companyId, std::string minorVersion,
                                                     std::string query)
    : Transport(std::move(services)),
      accessToken_(std::move(accessToken)),
      baseUrl_(std::move(baseUrl)),
      companyId_(std::move(companyId)),
      minorVersion_(std::move(minorVersion)),
      query_(std::move(query)) {}

QUrl QuickBookTransportService::getEndpoint() const {
    // Without a base URL or a company id there is no usable address, so an empty QUrl is returned
    // and not a partial one.
    if (baseUrl_.empty() || companyId_.empty()) return {};
    // The company id is one path segment, whatever it holds.
    const QString company = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(companyId_)));
    return QUrl(QString::fromStdString(baseUrl_) + QStringLiteral("/v3/company/") + company +
                QStringLiteral("/query?minorversion=") + QString::fromStdString(minorVersion_));
}

HeaderList QuickBookTransportService::getHeaders() const {
    return {{"Content-Type", "application/text"},
            {"Accept", "application/json"},
            {"UserAgent", "QBOV3-OAuth2-Postman-Collection"},
            {"Authorization", "Bearer " + QByteArray::fromStdString(accessToken_)}};
}

QString QuickBookTransportService::textBody() const { return QString::fromStdString(query_); }

// Tells an empty result from a wrong reply. A missing or null "Invoice" means no invoices and
// gives an empty list; text that is not JSON, a missing "QueryResponse" or an "Invoice" of another
// type throws.
std::vector<Json> QuickBookTransportService::parseResponseData(const QByteArray& bytes) const {
    const Json reply = Json::parse(bytes.toStdString());
    // The order matters: contains() must come before the const operator[], which cannot add a
    // missing key and needs it to be there.
    if (!reply.is_object() || !reply.contains("QueryResponse") || !reply["QueryResponse"].is_object())
        throw std::runtime_error("The QuickBooks reply holds no QueryResponse.");
    const Json& response = reply["QueryResponse"];
    const auto it = response.find("Invoice");
    if (it == response.end() || it->is_null()) return {};
    if (!it->is_array()) throw std::runtime_error("The QuickBooks QueryResponse.Invoice is not a list.");
    // Copies the items, because the parsed reply is local and ends with this call.
    return std::vector<Json>(it->begin(), it->end());
}

QCoro::Task<std::vector<QuickBookInvoice>> QuickBookTransportService::fetchData() {
    QCoro::Task<std::vector<Json>> posting = postData(false);
    const std::vector<Json> list = co_await posting;
    co_return readEach<QuickBookInvoice>(list, &QuickBookTransportService::toResponseData);
}

QuickBookInvoice QuickBookTransportService::toResponseData(const Json& json) {
    return QuickBookInvoice::fromJson(JsonObjectReader(json));
}

}  // namespace tuvek::quickbook
