/*
 * Authorises clients, then prepares and queues their invoices, checking that the boxes are open
 * before using them. Once closed_ is set, authorize() finds nobody, queueDurably() throws and
 * signedInUserId() is empty.
 */
#include "api_server/intakeQueue.h"

#include "api_server/clientAuth.h"
#include "models/boxNames.h"
#include "models/userAuth.h"
#include "states/unreadableBox.h"
#include "store/box.h"
#include "store/store.h"


namespace tuvek {

IntakeQueue::IntakeQueue(store::Store& store, CreateInvoice& queue)
    : store_(store), registry_(store.sharedRegistry()), queue_(queue) {}

std::shared_ptr<User> IntakeQueue::authorize(std::string_view key, std::string_view secret) const {
    if (closed_) return nullptr;
    // Throws rather than returning null, so the caller can tell an unreadable box from a wrong key
    // or secret.
    if (!store_.isOpen(boxes::kUser))
        throw IntakeUnavailable(unreadableBoxText("The API client users", boxes::kUser) + " No request can be authorised.");
    return authorizedUser(store_.box(boxes::kUser), key, secret);
}

PreparedInvoice IntakeQueue::prepare(std::shared_ptr<Invoice> invoice) const {
    // Reads only the registry fetched by the constructor, not the store or closed_, as gRPC
    // threads call this.
    return CreateInvoice::prepare(*registry_, std::move(invoice));
}

QCoro::Task<std::shared_ptr<Invoice>> IntakeQueue::queueDurably(PreparedInvoice prepared) {
    if (closed_) throw InvoiceQueueError("The intake server is shutting down.");
    // All three boxes are checked before handle(), so a closed one leaves nothing queued.
    for (const char* box : {CreateInvoice::kInvoiceBox, CreateInvoice::kCounterBox, AcceptedInvoices::kBox})
        if (!store_.isOpen(box))
            throw IntakeUnavailable(unreadableBoxText("The invoice queue", box) + " The invoice was not queued.");
    auto queued = queue_.handle(std::move(prepared));
    QCoro::Task<void> durable = queue_.durable();
    co_await durable;
    co_return queued;
}

std::optional<std::string> IntakeQueue::signedInUserId() const {
    if (closed_ || !store_.isOpen(boxes::kUserAuth)) return std::nullopt;
    const auto user = signedInUser(store_.box(boxes::kUserAuth));
    return user ? user->id : std::nullopt;
}

}  // namespace tuvek
