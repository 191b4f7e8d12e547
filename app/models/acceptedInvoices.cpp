/*
 * Copies the keys of queue entries flagged synced into a box of their own, without values. Both
 * ways of doing so start from the list syncedNotKept builds: keepSynced writes it in one go, while
 * takeOverLater hands it to takeOverStep, which works through it in slices. Either ends with the
 * integer marker key, which turns later calls of takeOverLater into nothing but does not hold back
 * keepSynced. Each put follows a lookup, so a number already kept gets no second frame.
 */
#include "models/acceptedInvoices.h"

#include "models/invoice.h"
#include "runtime/storeRuntime.h"
#include "store/box.h"
#include "store/store.h"
#include "store/storeError.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace tuvek {

namespace {

// Numbers written per turn of the event loop while a queue is taken over.
constexpr std::size_t kTakeOverStep = 4096;

bool markedSynced(store::Box::EntryInfo info) {
    return info.recordType == InvoiceAdapter::kTypeId && (info.flags & InvoiceAdapter::kSyncedFlag);
}

// The numbers `queue` holds marked synced that `kept` lacks, in key order.
std::vector<store::Key> syncedNotKept(const store::Box& queue, const store::Box& kept) {
    std::vector<store::Key> missing;
    queue.forEachKey([&](const store::Key& key, store::Box::EntryInfo info) {
        if (key.isText() && markedSynced(info) && !kept.containsKey(key)) missing.push_back(key);
    });
    return missing;
}

// Shared by the tasks of one takeover, each holding a copy of the pointer; `next` is the first
// number not yet handled.
struct TakeOver {
    std::vector<store::Key> numbers;
    std::size_t next = 0;
};

// Runs only while `kept` is open (Box::later).
void takeOverStep(store::Box& kept, const std::shared_ptr<TakeOver>& work) {
    try {
        // With 10000 numbers the steps end at 4096, 8192 and 10000; the last one goes on to the
        // marker.
        const std::size_t end = std::min(work->numbers.size(), work->next + kTakeOverStep);
        // Looked up again, since keep() or keepSynced() may have written the number between two
        // turns.
        for (; work->next < end; ++work->next)
            if (!kept.containsKey(work->numbers[work->next])) kept.put(work->numbers[work->next], store::Value());
        if (work->next < work->numbers.size()) {
            kept.later([&kept, work] { takeOverStep(kept, work); });
            return;
        }
        // Written last: if the box closes or a put fails before this, the marker is missing and
        // the next takeOverLater lists what is still lacking.
        if (!kept.containsKey(AcceptedInvoices::kTakenOverKey))
            kept.put(AcceptedInvoices::kTakenOverKey, store::Value(true));
    } catch (const std::exception& e) {
        // The queue still holds them; emptying it keeps them first, or fails.
        std::fprintf(stderr, "Accepted invoice numbers not taken over from the queue: %s\n", e.what());
    }
}

}  // namespace

AcceptedInvoices::AcceptedInvoices(store::Store& store) : store_(store) {
    if (store_.isOpen(kBox)) return;
    try {
        store_.openBox(kBox);
    } catch (const std::exception& e) {
        // Start-up names the box and its file; until it opens nothing is queued.
        std::fprintf(stderr, "%s: %s\n", kBox, e.what());
    }
}

bool AcceptedInvoices::isOpen() const { return store_.isOpen(kBox); }

store::Box& AcceptedInvoices::box() const { return store_.box(kBox); }

bool AcceptedInvoices::contains(const std::string& number) const {
    return !number.empty() && isOpen() && box().containsKey(number);
}

QCoro::Task<void> AcceptedInvoices::keep(std::string number) {
    store::Box& kept = box();
    if (number.empty()) throw store::StoreError("An invoice without a number cannot be kept as accepted.");
    if (!kept.containsKey(number)) kept.put(number, store::Value());
    // Synced even when the number was there already, as the put that wrote it may not be durable
    // yet.
    auto synced = flushed(kept);
    co_await synced;
}

std::size_t AcceptedInvoices::keepSynced(const store::Box& queue) {
    store::Box& kept = box();
    const std::vector<store::Key> missing = syncedNotKept(queue, kept);
    for (const store::Key& number : missing) kept.put(number, store::Value());
    if (!kept.containsKey(kTakenOverKey)) kept.put(kTakenOverKey, store::Value(true));
    return missing.size();
}

// The list is fixed here, so the steps no longer read `queue`; a number marked synced afterwards
// is not in it.
void AcceptedInvoices::takeOverLater(const store::Box& queue) {
    if (!isOpen()) return;
    store::Box& kept = box();
    if (kept.containsKey(kTakenOverKey)) return;
    auto work = std::make_shared<TakeOver>();
    work->numbers = syncedNotKept(queue, kept);
    kept.later([&kept, work] { takeOverStep(kept, work); });
}

QCoro::Task<void> AcceptedInvoices::durable() {
    auto synced = flushed(box());
    co_await synced;
}

}  // namespace tuvek
