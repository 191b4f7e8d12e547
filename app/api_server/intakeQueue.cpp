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

// Paths are built only for the error: this runs for every queued invoice.
template <class Path>
void requireFinite(double value, const Path& path) {
    if (!std::isfinite(value))
        throw InvoiceQueueError("Amount \"" + path() + "\" is not a finite number; the invoice cannot be posted.");
}

template <class Path>
void requireFinite(const std::vector<Taxes>& taxes, const Path& path) {
    for (std::size_t i = 0; i < taxes.size(); ++i) {
        const auto at = [&] { return path() + "[" + std::to_string(i) + "]"; };
        requireFinite(taxes[i].amount, [&] { return at() + ".amount"; });
        if (taxes[i].taxRate) requireFinite(*taxes[i].taxRate, [&] { return at() + ".taxRate"; });
    }
}

auto named(const char* path) {
    return [path] { return std::string(path); };
}

}  // namespace

void requireFiniteAmounts(const Invoice& invoice) {
    for (std::size_t i = 0; i < invoice.items.size(); ++i) {
        const Items& item = invoice.items[i];
        const auto at = [&](const char* member) { return "items[" + std::to_string(i) + "]." + member; };
        requireFinite(item.price, [&] { return at("price"); });
        requireFinite(item.taxAmount, [&] { return at("taxAmount"); });
        requireFinite(item.discount, [&] { return at("discount"); });
        requireFinite(item.finalPrice, [&] { return at("finalPrice"); });
        requireFinite(item.unitPrice, [&] { return at("unitPrice"); });
        requireFinite(item.taxes, [&] { return at("taxes"); });
    }
    const Total& total = invoice.total;
    requireFinite(total.amountTaxExcluded, named("total.amountTaxExcluded"));
    requireFinite(total.amountTaxIncluded, named("total.amountTaxIncluded"));
    requireFinite(total.taxAmount, named("total.taxAmount"));
    requireFinite(total.discount, named("total.discount"));
    requireFinite(total.roundOff, named("total.roundOff"));
    requireFinite(total.taxes, named("total.taxes"));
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
    // Only the queue is waited for: the count is restored from it.
    auto durable = flushed(store_.box(CreateInvoice::kInvoiceBox));
    co_await durable;
    co_return queued;
}

std::optional<std::string> IntakeQueue::signedInUserId() const {
    if (closed_ || !store_.isOpen(boxes::kUserAuth)) return std::nullopt;
    const auto user = signedInUser(store_.box(boxes::kUserAuth));
    return user ? user->id : std::nullopt;
}

}  // namespace tuvek
