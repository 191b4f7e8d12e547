#include "integration/connectors/semperPOS/main.h"

#include "integration/connectors/semperPOS/models/semperPosJson.h"
#include "integration/connectors/semperPOS/transformService.h"
#include "integration/connectors/semperPOS/transportService.h"

#include <QDebug>

#include <exception>

namespace tuvek::semper {

namespace {

// The fetch: stores a readable reply under "SemperPos" in place of any earlier
// one, without the invoices that do not match their model (each left out with
// its entry); everything else only goes to the developer log.
QCoro::Task<void> getInvoices(RunContext ctx, SemperSettings settings, std::string windowStart) {
    try {
        const Reply reply = co_await ctx.exchange(invoicesRequest(settings, windowStart));
        if (reply.status != 200) {
            qDebug().noquote() << "Get Semper Pos Invoices Error: status" << reply.status;
            ctx.windowNotRead();  // the next run asks from the same start again
            co_return;
        }
        // The body is read by the charset the reply names; without one, as
        // UTF-8 when the bytes are valid UTF-8, else Latin-1, so accented names arrive intact.
        if (!reply.json) throw std::runtime_error("The reply is not JSON.");
        if (reply.json->is_null()) co_return;
        // What is left out here is not this run's success: the reply's
        // invoices are queued by a later run, once verified.
        RunContext reading = ctx;
        reading.records = std::make_shared<RunRecords>();
        auto [modal, invoices] = reading.readEnvelope<SemperPosModal>(*reply.json, "Invoices");
        modal.invoices = reading.readRecords<SemperPosInvoice>(invoices, "Invoices");
        auto stored = std::make_shared<SemperPosModal>(std::move(modal));
        ctx.ownBox<SemperPosModal>().put(kKey, store::Value(std::move(stored)));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Get Semper Pos Invoices Error: ") + QString::fromUtf8(e.what());
        ctx.windowNotRead();
    }
}

// The invoices of a confirmed reply, queued: how many; none when the reply
// is not confirmed yet (it waits for the next run).
QCoro::Task<std::optional<std::size_t>> verifyAndQueue(RunContext ctx, SemperSettings settings,
                                                       std::shared_ptr<SemperPosModal> reply) {
    const Reply answer = co_await ctx.loggedExchange(verificationRequest(settings, reply->verificationCode.value_or("")));
    if (!verificationAnswer(ctx, answer)) co_return std::nullopt;

    const SemperTransformService transform(ctx.transform);
    std::vector<Invoice> invoices = ctx.convertEach(reply->invoices.value_or(std::vector<SemperPosInvoice>{}),
                                                    [&](const auto& one) { return transform.toInvoiceData(one); });
    // Queue first, remove after: a failure part-way leaves the reply for the
    // next run, and the queue drops the invoices it already holds. The
    // invoices are on disk before the removal can be: after a power cut the
    // reply must not be gone while its invoices are.
    const std::size_t queued = ctx.queueInvoices(std::move(invoices));
    QCoro::Task<void> syncing = ctx.invoicesDurable();
    co_await syncing;
    auto& box = ctx.ownBox<SemperPosModal>();
    // A reply that this run's own fetch stored meanwhile stays for the next run.
    if (box.getRecord<SemperPosModal>(kKey) == reply) box.remove(kKey);
    co_return queued;
}

// Whether `reply` holds an invoice a later run will queue: one with a number
// not queued yet that converts. One that never will (no number, or one the
// conversion refuses) waits for nothing.
bool holdsNew(const RunContext& ctx, const SemperPosModal& reply) {
    if (!reply.invoices) return false;
    const SemperTransformService transform(ctx.transform);
    for (const SemperPosInvoice& invoice : *reply.invoices) {
        if (!invoice.invoiceNumber || ctx.isQueued(std::to_string(*invoice.invoiceNumber))) continue;
        try {
            transform.toInvoiceData({invoice});
            return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    const SemperSettings settings = semperSettings(ctx);
    // Eager: the fetch is on its way before the box is looked at, but cannot
    // answer before the first await below, so a run that finds the box empty
    // only fetches.
    QCoro::Task<void> fetch = getInvoices(ctx, settings, ctx.lastFetchMinuteOrWindowStart());
    std::exception_ptr failure;
    std::size_t queued = 0;
    std::shared_ptr<SemperPosModal> reply;
    bool confirmed = true;  // nothing waited, or what waited was confirmed
    try {
        reply = ctx.ownBox<SemperPosModal>().firstRecord<SemperPosModal>();
        if (reply) {
            const std::optional<std::size_t> verified = co_await verifyAndQueue(ctx, settings, reply);
            confirmed = verified.has_value();
            queued = verified.value_or(0);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await std::move(fetch);
    if (failure) std::rethrow_exception(failure);
    // A reply fetched now holds invoices only the next run queues, once
    // verified. While a backlog is caught up (after a closure) that run
    // follows at once; in step with the schedule the next tick queues them,
    // as it would follow every fetch of a busy shop. Not while the service
    // holds back its confirmation, which the schedule asks again.
    if (confirmed && ctx.catchingUp()) {
        const auto fetched = ctx.ownBox<SemperPosModal>().firstRecord<SemperPosModal>();
        if (fetched && fetched != reply && holdsNew(ctx, *fetched)) ctx.cutShort();
    }
    co_return queued;
}

}  // namespace tuvek::semper
