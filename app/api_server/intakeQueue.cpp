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

IntakeQueue::IntakeQueue(store::Store& store) : store_(store), entry_(store) {}

std::shared_ptr<User> IntakeQueue::authorize(std::string_view key, std::string_view secret) const {
    if (closed_ || !store_.isOpen(boxes::kUser)) return nullptr;
    return authorizedUser(store_.box(boxes::kUser), key, secret);
}

QCoro::Task<std::shared_ptr<Invoice>> IntakeQueue::queueDurably(std::shared_ptr<Invoice> invoice) {
    if (closed_) throw InvoiceQueueError("The intake server is shutting down.");
    auto queued = entry_.handle(std::move(invoice));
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
