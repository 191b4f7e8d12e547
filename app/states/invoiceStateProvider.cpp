#include "states/invoiceStateProvider.h"

#include "states/unreadableBox.h"

#include "models/boxNames.h"
#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/userAuth.h"
#include "platform/netProbe.h"
#include "runtime/clock.h"
#include "runtime/resumeLater.h"
#include "runtime/storeRuntime.h"
#include "services/authorityClient.h"
#include "services/invoiceList.h"
#include "services/logs.h"
#include "services/requestLog.h"
#include "store/store.h"
#include "store/storeError.h"
#include "text/jsonText.h"
#include "text/numberText.h"
#include "text/outsideJson.h"
#include "text/redaction.h"

#include <QDebug>
#include <QPointer>

namespace tuvek {

namespace {

// The text form of the reply's "status": 1 and "1" read "1"; 1.0 reads "1.0".
std::string statusText(const Json& reply) {
    const auto it = reply.find("status");
    if (it == reply.end()) return "null";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_float()) return doubleText(it->get<double>());
    return it->dump();
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Waits for the one post slot; resumes holding it.
struct InvoiceStateProvider::PostSlot : NamedAwaiter<PostSlot> {
    explicit PostSlot(InvoiceStateProvider& o) : owner(o) {}
    InvoiceStateProvider& owner;
    bool await_ready() {
        if (owner.posting_) return false;
        owner.posting_ = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> handle) { owner.postWaiters_.push_back(handle); }
    void await_resume() const {}
};

void InvoiceStateProvider::releasePostSlot() {
    if (postWaiters_.empty()) {
        posting_ = false;
        return;
    }
    const auto next = postWaiters_.front();  // the slot passes straight to it
    postWaiters_.pop_front();
    resumeLater(next);
}

InvoiceStateProvider::InvoiceStateProvider(store::Store& store, CreateInvoice& queue, AuthorityClient& authority,
                                           NetProbe& probe, Logs& logs, RequestLog& requestLog, const Clock& clock,
                                           QObject* parent)
    : QObject(parent),
      store_(store),
      queue_(queue),
      box_(openBoxIfReadable(store, boxes::kInvoice)),
      authority_(authority),
      probe_(probe),
      logs_(logs),
      requestLog_(requestLog),
      clock_(clock) {
    try {
        store_.openBox(boxes::kErrorInvoices);
    } catch (const std::exception& e) {
        qWarning() << "ErrorInvoices:" << e.what();
    }
    if (!box_) {
        unreadable_ = QString::fromStdString(unreadableBoxText("The invoice queue", boxes::kInvoice));
        return;
    }
    // The flags in the box's index tell pending invoices apart without reading one.
    constexpr std::uint8_t kSettled = InvoiceAdapter::kSyncedFlag | InvoiceAdapter::kSyncedAtFlag;
    box_->forEachKey([this](const store::Key& key, store::Box::EntryInfo info) {
        if (info.recordType == InvoiceAdapter::kTypeId && !(info.flags & kSettled)) pending_.insert(pending_.end(), key);
    });
    listener_ = box_->listen([this](const store::BoxEvent& event) {
        const auto invoice = event.deleted ? nullptr : event.value.record<Invoice>();
        follow(event.key, invoice.get());
        Q_EMIT changed();
        // Only a change that leaves a pending invoice behind calls for a pass:
        // our own "synced" writes must not start the next pass at once. The
        // pass starts once the changes delivered with this one are followed,
        // so it sees every invoice already in the box.
        if (invoice && pending(*invoice) && !passQueued_) {
            passQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    passQueued_ = false;
                    requestPass();
                },
                Qt::QueuedConnection);
        }
    });
}

InvoiceStateProvider::~InvoiceStateProvider() {
    if (box_) box_->unlisten(listener_);
    // Posts still waiting for the slot would never be resumed: wake them
    // stopped (their QPointer still holds in this body), and each of them, and
    // its pass, ends at once without a post.
    work_.stop();
    auto waiters = std::move(postWaiters_);
    for (const auto handle : waiters) handle.resume();
}

bool InvoiceStateProvider::pending(const Invoice& invoice) {
    return !invoice.synced && !invoice.syncedAt && !invoice.syncing;
}

// One change of the box: whether its entry is now stored as pending.
void InvoiceStateProvider::follow(const store::Key& key, const Invoice* invoice) {
    if (invoice && !invoice->synced && !invoice->syncedAt) {
        pending_.insert(key);
    } else {
        pending_.erase(key);
    }
}

std::size_t InvoiceStateProvider::count() const { return box_ ? box_->length() : 0; }

std::shared_ptr<Invoice> InvoiceStateProvider::invoiceAt(std::size_t position) const {
    if (!box_ || position >= box_->length()) return nullptr;
    try {
        return box_->recordAt<Invoice>(position);
    } catch (const std::exception& e) {
        qWarning().noquote() << "invoice at" << position << ":" << e.what();
        return nullptr;
    }
}

std::size_t InvoiceStateProvider::positionOf(const std::string& number) const {
    if (!box_) return npos;
    const std::size_t at = box_->positionOf(number);
    return at == store::Box::npos ? npos : at;
}

std::size_t InvoiceStateProvider::syncedCount() const { return box_ ? syncedInvoiceCount(*box_) : 0; }

void InvoiceStateProvider::setSelectedInvoice(std::shared_ptr<Invoice> invoice) {
    selectedInvoice_ = std::move(invoice);
    Q_EMIT changed();
}

void InvoiceStateProvider::setSelectedMyInvoice(std::shared_ptr<MyInvoices> bill) {
    selectedMyInvoice_ = std::move(bill);
    Q_EMIT changed();
}

void InvoiceStateProvider::stop() { work_.stop(); }

QCoro::Task<bool> InvoiceStateProvider::whenIdle(std::chrono::milliseconds limit) { return work_.whenIdle(limit); }

void InvoiceStateProvider::requestPass() {
    if (work_.stopped()) return;
    if (passActive_) {
        triggeredDuringPass_ = true;
        return;
    }
    triedThisRound_.clear();  // a trigger from outside starts a new round
    callSync();
}

QCoro::Task<void> InvoiceStateProvider::callSync() {
    if (passActive_ || work_.stopped()) co_return;
    const auto busy = work_.begin();
    lists_.clear();  // each pass reads the authority's lists afresh
    QPointer<InvoiceStateProvider> self(this);
    passActive_ = true;
    triggeredDuringPass_ = false;
    bool postedAny = false;
    bool tookGuard = false;
    try {
        bool reachable = false;
        try {
            reachable = co_await probe_.reachable();
        } catch (const ProbeError& e) {
            if (!self) co_return;
            // One entry per outage, not one per pass: while the network is
            // down every arriving invoice starts a pass.
            if (!offline_) logs_.createLog(QStringLiteral("CallSync()::"), QString::fromUtf8(e.what()));
            offline_ = true;
        }
        if (!self) co_return;
        if (reachable && offline_) {
            offline_ = false;
            logs_.createLog(QStringLiteral("CallSync()::"),
                            QStringLiteral("The network is back; queued invoices are posted again."));
        }
        std::vector<std::shared_ptr<Invoice>> batch;
        if (reachable && !syncing_) {
            // Only the pending entries are read, not the synced ones around them.
            for (auto it = pending_.begin(); it != pending_.end() && batch.size() < kBatch; ++it) {
                if (it->isText() && triedThisRound_.count(it->asText())) continue;
                std::shared_ptr<Invoice> invoice;
                try {
                    invoice = box_->getRecord<Invoice>(*it);
                } catch (const store::StoreError& e) {
                    logs_.createLog(QStringLiteral("CallSync()::"), QString::fromUtf8(e.what()));
                    continue;
                }
                if (invoice && invoice->invoiceNumber && pending(*invoice) &&
                    !triedThisRound_.count(*invoice->invoiceNumber))
                    batch.push_back(std::move(invoice));
            }
        }
        if (!batch.empty()) {
            syncing_ = true;
            tookGuard = true;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const auto& invoice = batch[i];
                // Another post (the page's) may have taken or finished it meanwhile.
                if (!pending(*invoice)) continue;
                triedThisRound_.insert(*invoice->invoiceNumber);
                postedAny = true;
                co_await syncInvoice(invoice, true, i + 1 < batch.size() ? batch[i + 1] : nullptr);
                if (!self) co_return;
            }
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        logs_.createLog(QStringLiteral("CallSync()::"), QString::fromUtf8(e.what()));
    }
    if (tookGuard) syncing_ = false;  // only the pass that took the guard gives it back
    passActive_ = false;
    lists_.clear();  // a page's post after the pass reads afresh
    // A round of passes tries each pending invoice once: another pass follows
    // at once while this one posted something or new invoices came in, and it
    // skips what this round already tried, so rejected invoices neither block
    // those behind them nor get posted again and again. They are tried again
    // in the next round, at the next probe or box change.
    if (postedAny || triggeredDuringPass_) {
        callSync();
    } else {
        triedThisRound_.clear();
        Q_EMIT passFinished();
    }
}

bool InvoiceStateProvider::markAhead(const std::shared_ptr<Invoice>& next) {
    if (!next || !box_ || !next->invoiceNumber || !pending(*next) || next->sentAt || work_.stopped()) return false;
    const std::string& key = *next->invoiceNumber;
    if (!box_->containsKey(key) || queue_.isAccepted(key) || triedThisRound_.count(key)) return false;
    // As the queue holds it: another copy of it (the page's) may have left.
    const auto held = box_->getRecord<Invoice>(key);
    if (!held || held->sentAt || held->synced || held->emptied) return false;
    next->sentAt = clock_.now();
    box_->put(key, store::Value(next));
    markedAhead_ = MarkedAhead{key, false};
    return true;
}

QCoro::Task<void> InvoiceStateProvider::syncInvoice(std::shared_ptr<Invoice> invoice, bool connected,
                                                    std::shared_ptr<Invoice> next) {
    // Never two posts of one invoice: one in flight or already accepted is left alone.
    if (!invoice || invoice->syncing || invoice->synced || work_.stopped()) co_return;
    const auto busy = work_.begin();
    QPointer<InvoiceStateProvider> self(this);
    PostSlot slot(*this);
    co_await slot;
    if (!self) co_return;
    // Taken care of while we waited, or stopped meanwhile.
    if (invoice->syncing || invoice->synced || work_.stopped()) {
        releasePostSlot();
        co_return;
    }
    const QString number = q(invoice->invoiceNumber.value_or("null"));
    qDebug().noquote() << QStringLiteral("SYNC INVOICE: ") + QString::number(attempt_) +
                              QStringLiteral("\t SYNCING INVOICE: ") + number;
    invoice->syncing = true;
    Q_EMIT changed();
    try {
        const auto user = signedInUser(store_);
        if (!connected) throw std::runtime_error("Nothing was posted: the invoice was not sent as connected.");
        if (!box_) throw std::runtime_error(unreadable_.toStdString());
        if (!invoice->invoiceNumber) throw std::runtime_error("An invoice without a number cannot be posted.");
        const std::string& key = *invoice->invoiceNumber;
        // As the queue holds it now: "Delete invoices" may have emptied it meanwhile.
        const auto emptiedInBox = [&] {
            const auto held = box_->containsKey(key) ? box_->getRecord<Invoice>(key) : nullptr;
            return held && held->emptied;
        };
        // Another copy of it (the page's) may have left meanwhile, its
        // answer lost: the queue's record tells.
        if (!invoice->sentAt && box_->containsKey(key))
            if (const auto held = box_->getRecord<Invoice>(key); held && held->sentAt) invoice->sentAt = held->sentAt;
        // Marked ahead by the post before it, and nothing left since: it is
        // known not to be at the authority.
        const bool ours = markedAhead_ && markedAhead_->key == key;
        const bool markedHere = ours && invoice->sentAt;
        const bool markDurable = markedHere && markedAhead_->durable;
        if (ours) markedAhead_.reset();
        bool accepted = queue_.isAccepted(key);
        bool kept = accepted;
        bool answered = accepted;
        if (!accepted && invoice->sentAt) {
            // Its last post got no answer: the authority may hold it already.
            // One marked ahead is known not to: it never left.
            std::optional<bool> listed = false;
            if (!markedHere) {
                const std::optional<bool> found = co_await listedByAuthority(*invoice);
                if (!self) co_return;
                listed = found;
            }
            if (!listed) {
                logs_.createLog(QStringLiteral("Invoice Look-up ::"),
                                QStringLiteral("Invoice %1 was sent without an answer, and the authority's invoice "
                                               "list could not be read: it is looked up again on a later pass "
                                               "before it is posted.")
                                    .arg(number));
            } else {
                accepted = answered = *listed;
            }
            if (!listed || (!*listed && (emptiedInBox() || !box_->containsKey(key)))) {
                // Waits; or deleted ("Delete invoices") and never arrived: not posted.
                if (listed && !*listed && box_->containsKey(key)) {
                    box_->remove(key);
                    auto durable = flushed(*box_);
                    co_await durable;
                    if (!self) co_return;
                }
                invoice->syncing = false;
                Q_EMIT changed();
                ++attempt_;
                releasePostSlot();
                co_return;
            }
        }
        if (!accepted && box_->containsKey(key)) {
            PostJsonOptions options;
            options.billedById = user ? user->id : std::nullopt;
            options.objectID = user && user->objectID ? *user->objectID : std::string();
            const QByteArray body = QByteArray::fromStdString(jsonText(invoice->toPostJson(options)));
            // Stored as sent, durably, before it leaves: if its answer is lost,
            // the authority's list is asked before it is sent again.
            if (!markDurable) {
                invoice->sentAt = clock_.now();
                box_->put(key, store::Value(invoice));
                auto durable = flushed(*box_);
                co_await durable;
                if (!self) co_return;
            }
            const PostOutcome outcome = co_await post(body);
            if (!self) co_return;
            accepted = outcome == PostOutcome::accepted;
            answered = outcome != PostOutcome::unanswered;
        }
        if (accepted) {
            // Kept before the mark: whatever empties the queue later, the
            // number stays known. An invoice the authority has is marked
            // all the same when it cannot be kept, or it would be posted
            // again; emptying the queue keeps it or fails.
            if (!kept) {
                try {
                    auto keeping = queue_.keepAccepted(key);
                    co_await keeping;
                    kept = true;
                } catch (const std::exception& e) {
                    if (!self) co_return;
                    logs_.createLog(QStringLiteral("Accepted invoice not kept ::"),
                                    number + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                }
                if (!self) co_return;
            }
        }
        invoice->syncing = false;
        if (answered) {
            invoice->sentAt.reset();
            if (accepted) {
                invoice->synced = true;
                invoice->syncedAt = clock_.now();
            }
            if (box_->containsKey(key)) {
                const bool emptied = emptiedInBox();
                if (emptied && kept) {
                    // "Delete invoices" emptied the queue while it was out: it
                    // leaves the queue now that its answer is known.
                    box_->remove(key);
                } else if (accepted || !emptied) {
                    qDebug().noquote() << QStringLiteral("INVOICE Put: ") + number;
                    box_->put(key, store::Value(invoice));
                } else {
                    box_->remove(key);  // deleted and refused: never posted again
                }
                // A refusal need not wait: lost, it only costs a look-up.
                if (accepted) {
                    const bool ahead = markAhead(next);
                    auto durable = flushed(*box_);
                    co_await durable;
                    if (!self) co_return;
                    if (ahead && markedAhead_) markedAhead_->durable = true;
                }
            } else if (accepted && !kept) {
                // The queue emptied while it was posted and its number could
                // not be kept: written back, so it is not posted again.
                box_->put(key, store::Value(invoice));
                auto durable = flushed(*box_);
                co_await durable;
                if (!self) co_return;
            }
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        logs_.createLog(QString::fromUtf8(e.what()), QStringLiteral("InvoiceStateProvider::syncInvoice"));
        invoice->syncing = false;
    }
    Q_EMIT changed();
    ++attempt_;
    releasePostSlot();
}

QCoro::Task<std::optional<bool>> InvoiceStateProvider::listedByAuthority(const Invoice& invoice) {
    const std::string number = invoice.invoiceNumber.value_or("");
    const auto period = lookUpDates(invoice.createdAt, invoice.sentAt.value_or(invoice.createdAt));
    auto it = lists_.find(period);
    if (it == lists_.end()) {
        QPointer<InvoiceStateProvider> self(this);
        auto list = co_await authority_.invoiceNumbers(store_, period.first, period.second);
        if (!self) co_return std::nullopt;
        std::optional<std::set<std::string>> numbers;
        if (list) {
            if (!list->unreadable.empty()) {
                QStringList at;
                for (std::size_t i = 0; i < list->unreadable.size() && i < 10; ++i)
                    at << QString::number(list->unreadable[i]);
                if (list->unreadable.size() > 10) at << QStringLiteral("...");
                logs_.createLog(QStringLiteral("Invoice Look-up ::"),
                                QStringLiteral("The authority's invoice list from %1 to %2 holds %3 element(s) "
                                               "without a readable invoice number (at %4): they are left out of "
                                               "the look-up.")
                                    .arg(period.first, period.second)
                                    .arg(list->unreadable.size())
                                    .arg(at.join(QStringLiteral(", "))));
            }
            numbers = std::move(list->numbers);
        }
        it = lists_.insert_or_assign(period, std::move(numbers)).first;
    }
    if (!it->second) co_return std::nullopt;
    co_return it->second->count(number) > 0;
}

QCoro::Task<bool> InvoiceStateProvider::syncInvoiceData(QByteArray body) {
    const PostOutcome outcome = co_await post(std::move(body));
    co_return outcome == PostOutcome::accepted;
}

QCoro::Task<InvoiceStateProvider::PostOutcome> InvoiceStateProvider::post(QByteArray body) {
    if (work_.stopped()) co_return PostOutcome::refused;
    const auto busy = work_.begin();
    QPointer<InvoiceStateProvider> self(this);
    PostOutcome outcome = PostOutcome::unanswered;
    try {
        const auto user = signedInUser(store_);
        const QString token = user && user->token ? q(*user->token) : QStringLiteral("null");
        const QUrl url = authority_.createInvoiceUrl();
        const HttpResponse response = co_await authority_.createInvoice(token, body);
        if (!self) co_return PostOutcome::unanswered;
        const QString text = response.text(true);  // Latin-1 unless the reply names a charset
        const std::string utf8 = text.toStdString();
        const Json reply = parseOutsideJson(utf8);
        if (!reply.is_object()) throw std::runtime_error("The reply is not a JSON object: " + utf8);
        // The authority answers in JSON with a 2xx or a 4xx. A 5xx may be a
        // gateway's, whatever its body, and like a gateway's page or a cut
        // reply it says nothing of what became of the post: it is looked up
        // before it goes again.
        const bool authoritys = (response.status >= 200 && response.status < 300) ||
                                (response.status >= 400 && response.status < 500);
        if (authoritys) outcome = PostOutcome::refused;
        requestLog_.add({QStringLiteral("SyncInvoiceData()"), QStringLiteral("POST"), QString::number(response.status),
                         url.toString(QUrl::FullyEncoded), QString::fromUtf8(body), text,
                         headerText(AuthorityClient::bearerHeaders(token))});
        if (response.status == 200 && statusText(reply) == "1") co_return PostOutcome::accepted;
        const QString failure = url.toString(QUrl::FullyEncoded) + QStringLiteral("\tStatusCode: ") +
                                QString::number(response.status) + QStringLiteral("\nresponse:\n") + text;
        throw std::runtime_error(failure.toStdString());
    } catch (const std::exception& e) {
        if (!self) co_return PostOutcome::unanswered;
        qDebug().noquote() << QStringLiteral("SyncInvoiceData\n") + QString::fromUtf8(e.what());
        logs_.createLog(QStringLiteral("SyncInvoiceData()"), QString::fromUtf8(e.what()));
    }
    co_return outcome;
}

}  // namespace tuvek
