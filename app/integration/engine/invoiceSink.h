#pragma once

// Where connectors hand their invoices: the app's one invoice queue
// (CreateInvoice, owned by the AppContext). main passes an adapter; tests
// pass their own.

#include "models/invoice.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tuvek {

class InvoiceSink {
public:
    virtual ~InvoiceSink() = default;
    // Queues `invoice` under its number, or drops it when that number is queued
    // already. Synchronous, on the event-loop thread. Throws InvoiceQueueError
    // for an invoice that cannot be queued at all (nothing of it is queued),
    // anything else when the store fails.
    virtual void handle(std::shared_ptr<Invoice> invoice) = 0;
    // Completes, on the event loop, once every invoice handled so far is on
    // stable storage; throws when that cannot be made so. Concurrent callers
    // share one sync.
    virtual QCoro::Task<void> durable() = 0;
    // Whether an invoice of `number` is queued already, so a source need not
    // be asked for it again.
    virtual bool isQueued(const std::string& number) const = 0;
};

// An InvoiceSink over functions, e.g.
//   FunctionInvoiceSink sink([&queue](auto invoice) { queue.handle(std::move(invoice)); },
//                            [&queue] { return queue.durable(); });
// Without `durable`, handled invoices count as durable at once; without
// `queued`, no number counts as queued (sources are asked again).
class FunctionInvoiceSink final : public InvoiceSink {
public:
    using Handler = std::function<void(std::shared_ptr<Invoice>)>;
    using Durable = std::function<QCoro::Task<void>()>;
    using Queued = std::function<bool(const std::string&)>;
    explicit FunctionInvoiceSink(Handler handler, Durable durable = {}, Queued queued = {})
        : handler_(std::move(handler)), durable_(std::move(durable)), queued_(std::move(queued)) {}
    void handle(std::shared_ptr<Invoice> invoice) override { handler_(std::move(invoice)); }
    QCoro::Task<void> durable() override {
        if (durable_) {
            QCoro::Task<void> syncing = durable_();
            co_await syncing;
        }
    }
    bool isQueued(const std::string& number) const override { return queued_ && queued_(number); }

private:
    Handler handler_;
    Durable durable_;
    Queued queued_;
};

}  // namespace tuvek
