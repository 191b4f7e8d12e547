#include "api_server/intakeQueue.h"

#include "api_server/clientAuth.h"
#include "models/boxNames.h"
#include "models/userAuth.h"
#include "runtime/storeRuntime.h"
#include "states/unreadableBox.h"
#include "store/box.h"
#include "store/store.h"


namespace tuvek {

IntakeQueue::IntakeQueue(store::Store& store) : store_(store), registry_(store.sharedRegistry()) {
    if (store.isOpen(CreateInvoice::kInvoiceBox) && store.isOpen(CreateInvoice::kCounterBox)) entry_.emplace(store);
}

std::shared_ptr<User> IntakeQueue::authorize(std::string_view key, std::string_view secret) const {
    if (closed_) return nullptr;
    if (!store_.isOpen(boxes::kUser))
        throw IntakeUnavailable(unreadableBoxText("The API client users", boxes::kUser) + " No request can be authorised.");
    return authorizedUser(store_.box(boxes::kUser), key, secret);
}

PreparedInvoice IntakeQueue::prepare(std::shared_ptr<Invoice> invoice) const {
    return CreateInvoice::prepare(*registry_, std::move(invoice));
}

QCoro::Task<std::shared_ptr<Invoice>> IntakeQueue::queueDurably(PreparedInvoice prepared) {
    if (closed_) throw InvoiceQueueError("The intake server is shutting down.");
    if (!entry_) {
        const char* box = store_.isOpen(CreateInvoice::kInvoiceBox) ? CreateInvoice::kCounterBox : CreateInvoice::kInvoiceBox;
        throw IntakeUnavailable(unreadableBoxText("The invoice queue", box) + " The invoice was not queued.");
    }
    auto queued = entry_->handle(std::move(prepared));
    QCoro::Task<void> durable = queueDurable(store_);
    co_await durable;
    co_return queued;
}

std::optional<std::string> IntakeQueue::signedInUserId() const {
    if (closed_ || !store_.isOpen(boxes::kUserAuth)) return std::nullopt;
    const auto user = signedInUser(store_.box(boxes::kUserAuth));
    return user ? user->id : std::nullopt;
}

}  // namespace tuvek
