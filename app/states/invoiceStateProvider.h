#pragma once

// The posting queue: watches the box "invoice" and posts each pending invoice
// to the authority, at most 10 per pass, one after the other, until accepted.
// It follows the box one change at a time: the pending invoices are kept as a
// set of keys (found from the box's index when it is made, without reading an
// invoice), and the queue's list is the box itself, read row by row. Each
// number the authority accepts is kept by the invoice queue (CreateInvoice)
// before the invoice is marked synced, so emptying the box forgets none.

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include "runtime/service.h"
#include "runtime/workTracker.h"
#include "store/value.h"

#include <coroutine>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tuvek {

namespace store {
class Store;
class Box;
}  // namespace store
class AuthorityClient;
class Clock;
class CreateInvoice;
class Logs;
class NetProbe;
class RequestLog;
struct Invoice;
struct MyInvoices;  // a taxpayer's bill, as the bill pages read it

// As a service: stop() lets the post in flight end and starts no other (no
// pass, no page's post); whenIdle() awaits the passes and posts in flight.
class InvoiceStateProvider : public QObject, public Service {
    Q_OBJECT
public:
    static constexpr int kBatch = 10;

    // `queue` is the app's invoice queue over `store`; both must outlive this.
    InvoiceStateProvider(store::Store& store, CreateInvoice& queue, AuthorityClient& authority, NetProbe& probe,
                         Logs& logs, RequestLog& requestLog, const Clock& clock, QObject* parent = nullptr);
    ~InvoiceStateProvider() override;

    // The queued invoices, in the box's key order, read on demand: how many
    // there are, the one at a position (null for an entry that holds no
    // invoice or cannot be read), and the position of a number (npos when
    // it is not queued).
    std::size_t count() const;
    std::shared_ptr<Invoice> invoiceAt(std::size_t position) const;
    std::size_t positionOf(const std::string& number) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // How many are pending (not synced and without a sync time), and how many
    // are marked synced; neither reads an invoice.
    std::size_t pendingCount() const { return pending_.size(); }
    std::size_t syncedCount() const;
    // Empty while the box "invoice" is open; else what the queue pages say
    // instead of listing it (the box could not be opened at start-up).
    const QString& unreadable() const { return unreadable_; }
    // A posting pass is running.
    bool syncing() const { return syncing_; }

    std::shared_ptr<Invoice> selectedInvoice() const { return selectedInvoice_; }
    void setSelectedInvoice(std::shared_ptr<Invoice> invoice);
    std::shared_ptr<MyInvoices> selectedMyInvoice() const { return selectedMyInvoice_; }
    void setSelectedMyInvoice(std::shared_ptr<MyInvoices> bill);

    // One posting pass (does nothing while one runs). Never throws.
    QCoro::Task<void> callSync();
    // Posts one invoice when `connected`; otherwise records that nothing was
    // posted. Does nothing for an invoice that is in flight or synced; one
    // whose number was accepted already (its mark lost with a power cut) is
    // marked synced without a post. Before the post leaves, the invoice is
    // stored durably as sent (sentAt); one already so stored (its answer was
    // lost: a kill, a power cut, a time-out) is first looked up in the
    // authority's invoice list: found, it is marked synced without a post;
    // not found, posted; when the list cannot be read, it waits for a later
    // pass (one error entry names it). An invoice no longer in the queue is
    // not posted. Never throws.
    // `next`, the invoice a pass posts after it, is marked as sent in the same
    // sync as this one's acceptance, so that a post costs no sync of its own.
    QCoro::Task<void> syncInvoice(std::shared_ptr<Invoice> invoice, bool connected,
                                  std::shared_ptr<Invoice> next = nullptr);
    // Posts one posting-form body; true when the authority accepted it (false,
    // posting nothing, once stopped). Never throws.
    QCoro::Task<bool> syncInvoiceData(QByteArray body);

    // What became of a post.
    enum class PostOutcome {
        accepted,
        refused,     // the authority answered, and not with an acceptance
        unanswered,  // no answer, or none that tells (no post left, or its answer was lost)
    };

    // Starts a pass unless one runs (box changes and probes call this).
    void requestPass();

    void stop() override;
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) override;

Q_SIGNALS:
    void changed();
    // A round of passes has ended: nothing more is posted until the next box
    // change, probe or requestPass().
    void passFinished();

private:
    struct PostSlot;
    QCoro::Task<PostOutcome> post(QByteArray body);
    // Whether the authority's list holds `invoice`; nullopt when the list
    // cannot be read. One request per period and pass.
    QCoro::Task<std::optional<bool>> listedByAuthority(const Invoice& invoice);
    // Stores `next` as sent, unsynced, when it is still queued and pending
    // and no post of it has left.
    bool markAhead(const std::shared_ptr<Invoice>& next);
    void follow(const store::Key& key, const Invoice* invoice);
    void releasePostSlot();
    static bool pending(const Invoice& invoice);

    store::Store& store_;
    CreateInvoice& queue_;
    store::Box* box_;  // null when it could not be opened
    AuthorityClient& authority_;
    NetProbe& probe_;
    Logs& logs_;
    RequestLog& requestLog_;
    const Clock& clock_;
    std::uint64_t listener_ = 0;
    std::set<store::Key> pending_;  // entries stored as pending, in key order
    std::shared_ptr<Invoice> selectedInvoice_;
    std::shared_ptr<MyInvoices> selectedMyInvoice_;
    QString unreadable_;
    bool syncing_ = false;              // the guard: a pass is posting
    bool passActive_ = false;           // a pass runs (from its probe to its end)
    bool triggeredDuringPass_ = false;  // a pending invoice arrived, or a probe came, meanwhile
    bool passQueued_ = false;           // a box change asked for a pass on the next turn
    bool offline_ = false;              // a pass found no network; logged once until it is back
    std::set<std::string> triedThisRound_;  // posted in this round; retried only in the next
    bool posting_ = false;                  // one post to the authority at a time, passes and pages alike
    std::deque<std::coroutine_handle<>> postWaiters_;
    std::uint64_t attempt_ = 1;
    // The invoice marked as sent ahead of its post; no post of it has left
    // since, so its post needs no look-up, and once the mark is durable no
    // sync of its own.
    struct MarkedAhead {
        std::string key;
        bool durable = false;
    };
    std::optional<MarkedAhead> markedAhead_;
    // The authority's lists read in this pass, by period: the numbers they
    // hold, or nullopt for one that could not be read.
    std::map<std::pair<QString, QString>, std::optional<std::set<std::string>>> lists_;
    WorkTracker work_;  // passes and posts in flight
};

}  // namespace tuvek
