#pragma once

// The QuickBooks Online invoice query: one logged POST of the query text.

#include "third_party_integration/quickBookOnline/models/invoice.h"
#include "third_party_integration/transport.h"

#include <string>
#include <vector>

namespace tuvek::quickbook {

class QuickBookTransportService final : public Transport {
public:
    QuickBookTransportService(std::shared_ptr<IntegrationServices> services, std::string accessToken,
                              std::string baseUrl, std::string companyId, std::string minorVersion,
                              std::string query);

    // baseUrl + "/v3/company/" + the company id (percent-encoded as one path
    // segment) + "/query?minorversion=" + the minor version; empty when the base
    // URL or the company id is empty.
    QUrl getEndpoint() const override;
    HeaderList getHeaders() const override;
    QString textBody() const override;
    // "QueryResponse" (required, an object) and in it "Invoice" (null, missing
    // or empty: none). Throws for a reply without "QueryResponse".
    std::vector<Json> parseResponseData(const QByteArray& bytes) const override;

    // The invoices of the reply, in order; the first unreadable one fails all
    // (invoicePrasingError).
    QCoro::Task<std::vector<QuickBookInvoice>> fetchData();
    static QuickBookInvoice toResponseData(const Json& json);

private:
    std::string accessToken_;
    std::string baseUrl_;
    std::string companyId_;
    std::string minorVersion_;
    std::string query_;
};

}  // namespace tuvek::quickbook
