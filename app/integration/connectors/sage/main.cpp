/*
 * Turns one run into queued Sage invoices. run works out the window's start and hands the settings
 * to a SageService, whose getData looks up the company id and then lets
 * RunContext::readPagedWindow drive two callbacks, one fetching a page and one converting and
 * queueing it. Base URL, API key and Basic credential travel together in request_, which the
 * constructor completes.
 */
#include "integration/connectors/sage/main.h"

#include "text/isoTime.h"
#include "integration/connectors/sage/sageTransformService.h"

#include <stdexcept>

namespace tuvek::sage {

namespace {

constexpr std::int64_t kShiftMicros = 7260LL * 1'000'000;

}  // namespace

std::string windowStart(const RunContext& ctx) {
    // The first 17 characters end at the colon before the seconds, so the cut drops seconds,
    // fraction and zone letter: a last fetch at 10:15:42 shifts to 12:16:42 and is sent as
    // 12:16:00.000.
    if (const auto last = ctx.lastFetchStart())
        return isoText({last->micros + kShiftMicros, true}).substr(0, 17) + "00.000";
    return isoText({ctx.scheduleStart().micros + kShiftMicros, true});
}

QCoro::Task<std::size_t> run(RunContext ctx) {
    using C = ThirdPartyConfig;
    SageRequestSettings request{ctx.setting(&C::integrationBaseUrl), ctx.setting(&C::integrationApiVersion), {}};
    std::string start = windowStart(ctx);
    const std::string user = ctx.setting(&C::integrationKey);
    const std::string password = ctx.setting(&C::integrationSecret);
    // ctx is moved away here, so the start, user and password have to be read from it before this
    // call.
    SageService service(std::move(ctx), user, password, std::move(request), std::move(start));
    QCoro::Task<std::size_t> running = service.getData();
    const std::size_t queued = co_await running;
    co_return queued;
}

SageService::SageService(RunContext ctx, std::string user, std::string password, SageRequestSettings request,
                         std::string windowStart)
    : ctx_(std::move(ctx)), request_(std::move(request)), windowStart_(std::move(windowStart)) {
    request_.credential = getBase64Authorization(user, password);
}

std::string SageService::getBase64Authorization(const std::string& user, const std::string& password) {
    return QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

QCoro::Task<std::size_t> SageService::getData() {
    QCoro::Task<std::string> lookingUp = getCompanyId();
    const std::string companyId = co_await lookingUp;
    // The request has no end: the kept part of a window has none either.
    QCoro::Task<std::size_t> reading = ctx_.readPagedWindow<SageAccountingInvoice>(
        {windowStart_, {}},
        [ctx = ctx_, request = request_, companyId](const ListWindow& part, const PagePlace& place) {
            // Pages count from 1, so page 1 skips 0 orders and page 3 skips 200.
            return fetchData(ctx, salesOrderRequest(request, companyId, part.start, (place.page - 1) * kResultsPerPage));
        },
        [ctx = ctx_](std::vector<SageAccountingInvoice> orders) {
            const SageTransformService transform(ctx.transform);
            return ctx.queueInvoices(ctx.convertEach(orders, [&](const auto& one) { return transform.toInvoiceData(one); }));
        },
        "the sales orders of the window");
    co_return co_await reading;
}

QCoro::Task<std::string> SageService::getCompanyId() {
    QCoro::Task<Reply> asking = ctx_.exchange(companyRequest(request_));
    const Reply reply = co_await asking;
    const std::string failed = "The Sage company look-up ";
    if (reply.status != 200)
        throw std::runtime_error(failed + "was answered with status " + std::to_string(reply.status) + ".");
    if (!reply.json || !reply.json->is_object()) throw std::runtime_error(failed + "gave no JSON object.");
    const Json& results = reply.json->value("Results", Json());
    // A missing "Results" arrives here as null and fails like an empty list. Emptiness is tested
    // before front, which needs an element.
    if (!results.is_array() || results.empty() || !results.front().is_object())
        throw std::runtime_error(failed + "lists no company.");
    const Json& id = results.front().value("ID", Json());
    // Only a JSON integer passes: 123 gives "123", while the text "123" or the real 12.0 fails the
    // run.
    if (!id.is_number_integer()) throw std::runtime_error(failed + "gave no whole company ID.");
    co_return id.dump();
}

}  // namespace tuvek::sage
