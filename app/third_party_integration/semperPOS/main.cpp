#include "third_party_integration/semperPOS/main.h"

#include "store/store.h"
#include "text/isoTime.h"
#include "third_party_integration/semperPOS/models/semperPosJson.h"
#include "third_party_integration/semperPOS/transformService.h"

#include <QDebug>

#include <exception>
#include <stdexcept>

namespace tuvek::semper {

QCoro::Task<std::size_t> run(RunContext ctx) {
    const ThirdPartyConfig& config = *ctx.config;
    if (!config.integrationKey || !config.integrationApiToken || !config.integrationBaseUrl ||
        !config.integrationApiVersion)
        co_return std::size_t{0};
    SemperSettings settings{*config.integrationKey, *config.integrationApiToken, *config.integrationBaseUrl,
                            *config.integrationApiVersion};
    std::string windowStart = ctx.lastFetchMinute().value_or(isoText(ctx.window.previousScheduledTime));
    SemperPosService service(ctx, std::move(windowStart), std::move(settings));
    const std::size_t queued = co_await service.getData();
    co_return queued;
}

SemperPosService::SemperPosService(RunContext ctx, std::string windowStart, SemperSettings settings)
    : ctx_(std::move(ctx)), windowStart_(std::move(windowStart)), settings_(std::move(settings)) {}

QCoro::Task<std::size_t> SemperPosService::getData() {
    // Eager: the fetch is on its way before the box is looked at, but cannot
    // answer before the first await below, so a run that finds the box empty
    // only fetches.
    QCoro::Task<void> fetch = _getInvoices(ctx_.services, settings_, windowStart_);
    std::exception_ptr failure;
    std::size_t queued = 0;
    try {
        std::shared_ptr<SemperPosModal> reply = ctx_.services->store.openBox(kBox).firstRecord<SemperPosModal>();
        if (reply) {
            queued = co_await verifyAndQueue(std::move(reply));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await std::move(fetch);
    if (failure) std::rethrow_exception(failure);
    co_return queued;
}

QCoro::Task<std::size_t> SemperPosService::verifyAndQueue(std::shared_ptr<SemperPosModal> reply) {
    SemperTransportService transport(ctx_.services, settings_, reply->verificationCode.value_or(""));
    const std::vector<bool> answers = co_await transport.fetchData();
    if (answers.empty()) throw std::runtime_error("The Semper POS server gave no verification answer.");
    if (!answers.front()) co_return std::size_t{0};  // not confirmed yet: the reply waits for the next run

    const SemperTransformService transform(ctx_.transform);
    std::vector<Invoice> invoices = transform.toInvoiceData(reply->invoices.value_or(std::vector<SemperPosInvoice>{}));
    // Queue first, remove after: a failure part-way leaves the reply for the
    // next run, and the queue drops the invoices it already holds.
    const std::size_t queued = ctx_.queueInvoices(std::move(invoices));
    auto& box = ctx_.services->store.openBox(kBox);
    // A reply that this run's own fetch stored meanwhile stays for the next run.
    if (box.getRecord<SemperPosModal>(kKey) == reply) box.remove(kKey);
    co_return queued;
}

QCoro::Task<void> SemperPosService::_getInvoices(ServicesPtr services, SemperSettings settings,
                                                 std::string windowStart) {
    try {
        HttpRequest request;
        request.url = semperUrl(settings, "/QOVA/GetInvoices", "pDateTime", windowStart);
        request.headers = semperHeaders(settings);
        const HttpResponse response = co_await services->http.send(request);
        if (response.status != 200) {
            qDebug().noquote() << "Get Semper Pos Invoices Error: status" << response.status;
            co_return;
        }
        // The charset the reply names; without one, UTF-8 when the bytes are
        // valid UTF-8, else Latin-1, so accented names arrive intact.
        const Json value = Json::parse(response.text().toStdString());
        if (value.is_null()) co_return;
        auto reply = std::make_shared<SemperPosModal>(semperPosModalFromJson(value));
        services->store.openBox(kBox).put(kKey, store::Value(std::move(reply)));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Get Semper Pos Invoices Error: ") + QString::fromUtf8(e.what());
    }
}

}  // namespace tuvek::semper
