#pragma once

// Where connectors hand their invoices: the queue entry of the intake
// (CreateInvoice), which lives above the core. main passes an adapter.

#include "models/invoice.h"

#include <functional>
#include <memory>
#include <utility>

namespace tuvek {

class InvoiceSink {
public:
    virtual ~InvoiceSink() = default;
    // Queues `invoice` under its number, or drops it when that number is queued
    // already. Synchronous, on the event-loop thread. Throws when the invoice
    // cannot be queued or the store fails; nothing of it is queued then.
    virtual void handle(std::shared_ptr<Invoice> invoice) = 0;
};

// An InvoiceSink over a function, e.g.
//   FunctionInvoiceSink sink([&store](auto invoice) { CreateInvoice(store).handle(std::move(invoice)); });
class FunctionInvoiceSink final : public InvoiceSink {
public:
    using Handler = std::function<void(std::shared_ptr<Invoice>)>;
    explicit FunctionInvoiceSink(Handler handler) : handler_(std::move(handler)) {}
    void handle(std::shared_ptr<Invoice> invoice) override { handler_(std::move(invoice)); }

private:
    Handler handler_;
};

}  // namespace tuvek
