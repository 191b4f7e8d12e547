#include "models/createInvoice.h"

#include "store/box.h"
#include "store/store.h"
#include "store/utf8.h"

#include <cmath>

namespace tuvek {

namespace {
constexpr std::size_t kMaxKeyBytes = 255;
}

CreateInvoice::CreateInvoice(store::Store& store)
    : CreateInvoice(store.box(kInvoiceBox), store.box(kCounterBox)) {}

CreateInvoice::CreateInvoice(store::Box& invoices, store::Box& counter) : invoices_(invoices), counter_(counter) {}

std::shared_ptr<Invoice> CreateInvoice::handle(std::shared_ptr<Invoice> invoice) {
    if (!invoice) throw std::invalid_argument("No invoice to queue.");
    if (!invoice->invoiceNumber) throw InvoiceQueueError("An invoice without an invoice number cannot be queued.");
    const std::string& number = *invoice->invoiceNumber;
    if (number.size() > kMaxKeyBytes)
        throw InvoiceQueueError("Invoice number is " + std::to_string(number.size()) +
                                " bytes long; at most 255 can be queued.");
    if (!store::isValidUtf8(number)) throw InvoiceQueueError("Invoice number is not valid UTF-8.");

    std::int64_t count = 1;
    if (const store::Value* stored = counter_.get(kCounterKey)) {
        if (auto* i = stored->getIf<std::int64_t>()) count = *i;
        else if (auto* d = stored->getIf<double>(); d && std::fabs(*d) < 9e18) count = static_cast<std::int64_t>(*d);
    }
    // The check and the store follow each other with nothing in between, so two
    // intakes of one number queue it once.
    if (invoices_.containsKey(number)) return invoice;
    invoices_.put(number, store::Value(invoice));
    counter_.put(kCounterKey, store::Value(count + 1));
    return invoice;
}

}  // namespace tuvek
