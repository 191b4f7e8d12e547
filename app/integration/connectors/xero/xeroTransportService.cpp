#include "integration/connectors/xero/xeroTransportService.h"

#include "services/logs.h"

#include <optional>
#include <stdexcept>

namespace tuvek::xero {

Request invoicePageRequest(const InvoicePage& page) {
    Request request;
    // Written out, not through a query encoder, which would encode the "="
    // inside the where clause: the peer reads it in this form. Both values are
    // ours (a number and a date), never outside input.
    // Ordered by id, which no change to an invoice moves: a page a run kept
    // within a day is still where the next run goes on.
    request.url = page.baseUrl + "/api.xro/2.0/Invoices?page=" + std::to_string(page.page) +
                  "&where=Date=DateTime(" + page.day + ")&order=InvoiceID";
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"xero-tenant-id", QByteArray::fromStdString(page.tenantId)},
                       {"Authorization", "Bearer " + QByteArray::fromStdString(page.accessToken)}};
    return request;
}

std::vector<Json> invoicesOf(const Reply& reply) {
    if (!reply.json || !reply.json->is_object()) throw std::runtime_error("The Xero reply is not an object.");
    const auto it = reply.json->find("Invoices");
    if (it == reply.json->end() || it->is_null()) return {};
    if (!it->is_array()) throw std::runtime_error("The Xero Invoices member is not a list.");
    return std::vector<Json>(it->begin(), it->end());
}

QCoro::Task<std::optional<InvoicesOfPage>> fetchInvoices(RunContext ctx, InvoicePage page) {
    std::vector<Json> list;
    std::optional<Reply> reply;
    try {
        QCoro::Task<Reply> getting = ctx.loggedExchange(invoicePageRequest(page));
        reply = co_await getting;
    } catch (const std::exception&) {
        // The exchange wrote its "Transport Get Error" entry.
        co_return std::nullopt;
    }
    try {
        list = invoicesOf(*reply);
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("Transport Get Error\n") + Logs::timeText(ctx.now()), QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    std::vector<XeroInvoice> read = ctx.readEach<XeroInvoice>(list, [](const Json& item, std::size_t i) {
        return XeroInvoice::fromJson(JsonObjectReader(item, "Invoices[" + std::to_string(i) + "]"));
    });
    co_return InvoicesOfPage{std::move(read), list.size()};
}

XeroInvoice toResponseData(const Json& json) { return XeroInvoice::fromJson(JsonObjectReader(json)); }

}  // namespace tuvek::xero
