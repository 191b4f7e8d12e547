#pragma once

// What the REST route and the gRPC method do with a pushed invoice, between
// their edges: authorise the client, queue the invoice once under its number
// and make it durable before the client hears of it.

#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/user.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tuvek::store {
class Store;
}

namespace tuvek {

// Throws InvoiceQueueError naming the first amount of `invoice` (line prices,
// tax amounts and rates, totals) that is NaN or infinite: such an invoice
// could never be posted (JSON has no such numbers).
void requireFiniteAmounts(const Invoice& invoice);

// Lives on the Qt thread, over the open store (the store must outlive it).
class IntakeQueue {
public:
    // Throws StoreError when the box "invoice" or "invoiceNo" is not open.
    explicit IntakeQueue(store::Store& store);

    // The enabled user with this key and secret (see authorizedUser), or null;
    // null too when the box "user" is not open.
    std::shared_ptr<User> authorize(std::string_view key, std::string_view secret) const;

    // Queues `invoice` through CreateInvoice (an already queued number is not
    // stored again) and completes, on the event loop, once every frame written
    // to the box "invoice" so far is on stable storage; so a duplicate is
    // acknowledged only once the first invoice is durable too. The count in
    // "invoiceNo" is not waited for: it is restored from the queue.
    // Returns `invoice`. Throws InvoiceQueueError (no number, bad key, amounts
    // that are not finite) with nothing written, StoreError (a failed write or
    // sync). The caller keeps this object alive until the task completes.
    QCoro::Task<std::shared_ptr<Invoice>> queueDurably(std::shared_ptr<Invoice> invoice);

    // UserAuth.id of the signed-in user ("authorized_user" of "user_auth"), or
    // null when none is stored or that box is not open.
    std::optional<std::string> signedInUserId() const;

    // The server that owns this is gone: the store may go too, so from now on
    // nothing is authorised or read. Answers still awaited finish without it.
    void close() { closed_ = true; }

private:
    store::Store& store_;
    CreateInvoice entry_;
    bool closed_ = false;
};

}  // namespace tuvek
