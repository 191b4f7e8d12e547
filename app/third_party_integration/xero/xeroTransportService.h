#pragma once

// The Xero invoice list of one day: one logged GET of one page.

#include "third_party_integration/transport.h"
#include "third_party_integration/xero/model/xeroInvoiceModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tuvek::xero {

class XeroTransportService final : public Transport {
public:
    XeroTransportService(std::shared_ptr<IntegrationServices> services, std::string baseUrl, std::string tenantId,
                         std::string accessToken, std::int64_t page, std::string day);

    // baseUrl + "/api.xro/2.0/Invoices?page=" + page + "&where=Date=DateTime(" +
    // day + ")"; empty when the base URL is empty.
    QUrl getEndpoint() const override;
    HeaderList getHeaders() const override;
    // "Invoices" (null, missing or empty: none).
    std::vector<Json> parseResponseData(const QByteArray& bytes) const override;

    // The invoices of the page, in order; a failed request gives none; the
    // first unreadable invoice fails all (invoicePrasingError).
    QCoro::Task<std::vector<XeroInvoice>> fetchData();
    static XeroInvoice toResponseData(const Json& json);

private:
    std::string baseUrl_;
    std::string tenantId_;
    std::string accessToken_;
    std::int64_t page_;
    std::string day_;
};

}  // namespace tuvek::xero
