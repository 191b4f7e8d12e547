#include "api_server/intakeQueue.h"

#include "api_server/clientAuth.h"
#include "models/boxNames.h"
#include "models/userAuth.h"
#include "runtime/storeRuntime.h"
#include "store/box.h"
#include "store/store.h"

#include <cmath>
#include <vector>

namespace tuvek {

namespace {

void requireFinite(double value, const std::string& path) {
    if (!std::isfinite(value))
        throw InvoiceQueueError("Amount \"" + path + "\" is not a finite number; the invoice cannot be posted.");
}

void requireFinite(const std::vector<Taxes>& taxes, const std::string& path) {
    for (std::size_t i = 0; i < taxes.size(); ++i) {
        const std::string at = path + "[" + std::to_string(i) + "]";
        requireFinite(taxes[i].amount, at + ".amount");
        if (taxes[i].taxRate) requireFinite(*taxes[i].taxRate, at + ".taxRate");
    }
}

}  // namespace

void requireFiniteAmounts(const Invoice& invoice) {
    for (std::size_t i = 0; i < invoice.items.size(); ++i) {
        const Items& item = invoice.items[i];
        const std::string at = "items[" + std::to_string(i) + "]";
        requireFinite(item.price, at + ".price");
        requireFinite(item.taxAmount, at + ".taxAmount");
        requireFinite(item.discount, at + ".discount");
        requireFinite(item.finalPrice, at + ".finalPrice");
        requireFinite(item.unitPrice, at + ".unitPrice");
        requireFinite(item.taxes, at + ".taxes");
    }
    const Total& total = invoice.total;
    requireFinite(total.amountTaxExcluded, "total.amountTaxExcluded");
    requireFinite(total.amountTaxIncluded, "total.amountTaxIncluded");
    requireFinite(total.taxAmount, "total.taxAmount");
    requireFinite(total.discount, "total.discount");
    requireFinite(total.roundOff, "total.roundOff");
    requireFinite(total.taxes, "total.taxes");
}

IntakeQueue::IntakeQueue(store::Store& store) : store_(store), entry_(store) {}

std::shared_ptr<User> IntakeQueue::authorize(std::string_view key, std::string_view secret) const {
    if (closed_ || !store_.isOpen(boxes::kUser)) return nullptr;
    return authorizedUser(store_.box(boxes::kUser), key, secret);
}

QCoro::Task<std::shared_ptr<Invoice>> IntakeQueue::queueDurably(std::shared_ptr<Invoice> invoice) {
    if (closed_) throw InvoiceQueueError("The intake server is shutting down.");
    if (invoice) requireFiniteAmounts(*invoice);
    auto queued = entry_.handle(std::move(invoice));
    auto durable = flushed(store_.box(CreateInvoice::kInvoiceBox), store_.box(CreateInvoice::kCounterBox));
    co_await durable;
    co_return queued;
}

std::optional<std::string> IntakeQueue::signedInUserId() const {
    if (closed_ || !store_.isOpen(boxes::kUserAuth)) return std::nullopt;
    const auto user = signedInUser(store_.box(boxes::kUserAuth));
    return user ? user->id : std::nullopt;
}

}  // namespace tuvek
