#include "models/createInvoice.h"

#include "runtime/storeRuntime.h"
#include "store/box.h"
#include "store/store.h"
#include "store/storeError.h"
#include "store/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tuvek {

namespace {
constexpr std::size_t kMaxKeyBytes = 255;

// C0 controls and DEL: no till prints them, and NUL or an empty number would
// make every later invoice of that form a silent duplicate.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}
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

std::int64_t storedCount(const store::Box& counter) {
    std::int64_t count = 1;
    if (const store::Value* stored = counter.get(CreateInvoice::kCounterKey)) {
        if (auto* i = stored->getIf<std::int64_t>()) count = *i;
        else if (auto* d = stored->getIf<double>(); d && std::fabs(*d) < 9e18) count = static_cast<std::int64_t>(*d);
    }
    return count;
}

bool sentNotSynced(store::Box::EntryInfo info) {
    return info.recordType == InvoiceAdapter::kTypeId && (info.flags & InvoiceAdapter::kSentFlag) &&
           !(info.flags & InvoiceAdapter::kSyncedFlag);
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

// The count raised by the invoices of this turn, not yet written.
struct CreateInvoice::PendingCount {
    std::int64_t next = 0;          // 0: none waits
    std::weak_ptr<const void> box;  // the "invoiceNo" box it waits for; expired: that box closed first
    bool writeFailed = false;       // told once, until a write holds again
};

CreateInvoice::CreateInvoice(store::Store& store)
    : store_(store), accepted_(store), pending_(std::make_shared<PendingCount>()) {
    if (store_.isOpen(kInvoiceBox) && store_.isOpen(kCounterBox)) restoreCount();
    if (store_.isOpen(kInvoiceBox)) accepted_.takeOverLater(store_.box(kInvoiceBox));
}

QCoro::Task<void> CreateInvoice::keepAccepted(std::string number) { return accepted_.keep(std::move(number)); }

QCoro::Task<std::size_t> CreateInvoice::emptyQueue() {
    store::Box& invoices = store_.box(kInvoiceBox);
    store::Box& kept = accepted_.box();
    // The count is restored at open from the queue, so it is written without
    // waiting for its sync; once the queue is empty only its own file holds
    // it. Without its box there is no count to keep.
    store::Box* counter = store_.isOpen(kCounterBox) ? &store_.box(kCounterBox) : nullptr;
    constexpr auto kNone = ~std::uint64_t{0};
    std::uint64_t passedAt = kNone, keptAt = kNone, countAt = kNone;
    // Invoices accepted while a sync runs are kept by the posting queue
    // before it marks them: another round makes them durable too. The queue
    // is emptied right after a round that found nothing new, with no wait
    // between.
    for (;;) {
        if (invoices.writePosition() != passedAt) {
            accepted_.keepSynced(invoices);
            passedAt = invoices.writePosition();
        }
        writePendingCount();
        const std::uint64_t countNow = counter ? counter->writePosition() : 0;
        if (kept.writePosition() == keptAt && countNow == countAt) break;
        keptAt = kept.writePosition();
        countAt = countNow;
        if (counter) {
            auto durable = flushed(kept, *counter);
            co_await durable;
        } else {
            auto durable = flushed(kept);
            co_await durable;
        }
    }
    // What the queue holds, so that an emptying whose sync fails puts it back
    // as it was: its frames as stored (no invoice is built for it; an entry
    // that no longer reads back cannot be put back). A post that left and
    // whose answer is unknown: the authority may hold it, and a source
    // reading the sale again must not post it once more. It stays, marked
    // emptied, until the answer or the authority's list tells; its record is
    // kept as the posting queue holds it.
    struct Held {
        std::shared_ptr<Invoice> invoice;
        bool wasEmptied = false;
    };
    std::vector<Held> held;
    std::set<std::string> heldNumbers;
    invoices.forEachKey([&](const store::Key& key, store::Box::EntryInfo info) {
        if (key.isText() && sentNotSynced(info)) {
            if (auto invoice = invoices.getRecord<Invoice>(key)) {
                heldNumbers.insert(key.asText());
                const bool wasEmptied = invoice->emptied;
                held.push_back({std::move(invoice), wasEmptied});
            }
        }
    });
    std::vector<store::EncodedFrame> before = invoices.frames();
    const std::size_t unreadable = invoices.length() - before.size();
    const std::size_t emptied = invoices.clear();
    std::optional<std::string> failure;  // what the emptying met
    try {
        for (Held& h : held) {
            h.invoice->emptied = true;
            invoices.put(*h.invoice->invoiceNumber, store::Value(h.invoice));
        }
        // Done only once the emptying itself is on stable storage: a power cut
        // after the page says so must not bring the invoices back.
        auto durable = flushed(invoices);
        co_await durable;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure) co_return emptied;

    // Not emptied after all: every invoice goes back as it was, the ones held
    // unmarked, each as its record is now (an answer that came meanwhile
    // stays). A number queued again meanwhile keeps that newer entry.
    for (Held& h : held) h.invoice->emptied = h.wasEmptied;
    std::size_t notBack = unreadable;
    std::string notBackWhy = unreadable ? "its frame no longer read back" : "";
    const auto putBack = [&](auto&& put) {
        try {
            put();
        } catch (const std::exception& e) {
            if (!notBack++) notBackWhy = e.what();
        }
    };
    for (Held& h : held) {
        const std::string& number = *h.invoice->invoiceNumber;
        putBack([&] {
            const auto now = invoices.containsKey(number) ? invoices.getRecord<Invoice>(number) : nullptr;
            if (!now || now == h.invoice) invoices.put(number, store::Value(h.invoice));
        });
    }
    for (store::EncodedFrame& frame : before) {
        if (frame.key.isText() && heldNumbers.count(frame.key.asText())) continue;
        putBack([&] {
            if (!invoices.containsKey(frame.key)) invoices.putFrame(std::move(frame));
        });
    }
    before.clear();
    held.clear();
    // On stable storage again before the failure is told. When that fails
    // too, the box holds them and writes them once a later sync holds.
    std::string notDurable;
    try {
        auto durable = flushed(invoices);
        co_await durable;
    } catch (const std::exception& e) {
        notDurable = e.what();
    }
    std::string message = std::move(*failure);
    if (!message.empty() && message.back() != '.') message += '.';
    message += " The invoices were not deleted: ";
    if (notBack)
        message += std::to_string(notBack) + " of " + std::to_string(emptied) + " could not be put back in the queue (" +
                   notBackWhy + "); the others are kept";
    else
        message += "every one is kept in the queue";
    if (!notDurable.empty()) message += ", and written to the disk again once it takes them (" + notDurable + ")";
    throw store::StoreError(message + ".");
}

QCoro::Task<void> CreateInvoice::durable() {
    auto flushing = flushed(store_.box(kInvoiceBox));
    co_await flushing;
}

std::int64_t CreateInvoice::currentCount(const store::Box& counter) const {
    // A count left by a box that closed before it was written is not this box's.
    if (pending_->next && pending_->box.expired()) pending_->next = 0;
    return std::max(storedCount(counter), pending_->next);
}

void CreateInvoice::restoreCount() {
    // The count's writes are not synced: after a power cut its box may hold
    // less than the queue, which is durable for every invoice answered.
    store::Box& invoices = store_.box(kInvoiceBox);
    store::Box& counter = store_.box(kCounterBox);
    const auto floor = static_cast<std::int64_t>(invoices.length()) + 1;
    if (invoices.isEmpty() || currentCount(counter) >= floor) return;
    try {
        counter.put(kCounterKey, store::Value(floor));
    } catch (const store::StoreError& e) {
        // The next invoice's count makes up for it.
        std::fprintf(stderr, "Invoice count not restored: %s\n", e.what());
    }
}

void CreateInvoice::raiseCount(store::Box& counter, std::int64_t next) {
    if (pending_->next) {
        pending_->next = std::max(pending_->next, next);
        return;
    }
    pending_->next = next;
    pending_->box = counter.lifetime();
    // Runs only while that box is open, so `counter` is still it.
    counter.later([pending = pending_, &counter] { writePending(*pending, counter); });
}

void CreateInvoice::writePendingCount() {
    if (store_.isOpen(kCounterBox)) writePending(*pending_, store_.box(kCounterBox));
}

void CreateInvoice::writePending(PendingCount& pending, store::Box& counter) {
    const std::int64_t next = pending.box.expired() ? 0 : pending.next;
    pending.next = 0;
    if (!next || storedCount(counter) >= next) return;
    try {
        counter.put(kCounterKey, store::Value(next));
        pending.writeFailed = false;
    } catch (const std::exception& e) {
        // The invoices are queued; the next count written restores this one.
        // (This runs as a task of the event loop: nothing may escape it.)
        if (!pending.writeFailed) std::fprintf(stderr, "Invoice count not written: %s\n", e.what());
        pending.writeFailed = true;
    }
}

PreparedInvoice CreateInvoice::prepare(const store::TypeRegistry& registry, std::shared_ptr<Invoice> invoice) {
    PreparedInvoice prepared{std::move(invoice), std::nullopt};
    if (!prepared.invoice || !prepared.invoice->invoiceNumber) return prepared;
    try {
        prepared.frame = store::encodeFrame(registry, *prepared.invoice->invoiceNumber, store::Value(prepared.invoice));
    } catch (const std::exception&) {
        // Left without a frame: handle() checks and encodes it itself, and
        // refuses it or fails there.
    }
    return prepared;
}

bool CreateInvoice::isQueued(const std::string& number) const {
    return !number.empty() &&
           ((store_.isOpen(kInvoiceBox) && store_.box(kInvoiceBox).containsKey(number)) || accepted_.contains(number));
}

std::shared_ptr<Invoice> CreateInvoice::handle(std::shared_ptr<Invoice> invoice) {
    return handle(PreparedInvoice{std::move(invoice), std::nullopt});
}

std::shared_ptr<Invoice> CreateInvoice::handle(PreparedInvoice prepared) {
    // A box that is not open fails every invoice alike, before any is judged.
    store::Box& invoices = store_.box(kInvoiceBox);
    store::Box& counter = store_.box(kCounterBox);
    const store::Box& accepted = accepted_.box();
    std::shared_ptr<Invoice>& invoice = prepared.invoice;
    if (!invoice) throw std::invalid_argument("No invoice to queue.");
    // Before the number: an invoice that could never be posted is refused
    // even when its number is queued already.
    requireFiniteAmounts(*invoice);
    if (!invoice->invoiceNumber) throw InvoiceQueueError("An invoice without an invoice number cannot be queued.");
    const std::string& number = *invoice->invoiceNumber;
    if (number.size() > kMaxKeyBytes)
        throw InvoiceQueueError("Invoice number is " + std::to_string(number.size()) +
                                " bytes long; at most 255 can be queued.");
    if (number.empty()) throw InvoiceQueueError("Invoice number is empty.");
    if (!store::isValidUtf8(number)) throw InvoiceQueueError("Invoice number is not valid UTF-8.");
    if (hasControlCharacter(number)) throw InvoiceQueueError("Invoice number holds a control character.");

    std::int64_t count = currentCount(counter);
    // The check and the store follow each other with nothing in between, so two
    // intakes of one number queue it once. A number the authority accepted
    // stays dropped after the queue has let it go.
    if (invoices.containsKey(number) || accepted.containsKey(number)) return invoice;
    // The count follows the queue: never below one more than the invoices in
    // it, so a count lost with its box (or never made durable) comes back.
    count = std::max<std::int64_t>(count, static_cast<std::int64_t>(invoices.length()) + 1);
    if (prepared.frame && prepared.frame->key.isText() && prepared.frame->key.asText() == number)
        invoices.put(std::move(*prepared.frame), store::Value(invoice));
    else
        invoices.put(number, store::Value(invoice));
    raiseCount(counter, count + 1);
    return invoice;
}

}  // namespace tuvek
