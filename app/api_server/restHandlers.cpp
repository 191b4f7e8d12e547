#include "api_server/restHandlers.h"

#include "api_server/intakeQueue.h"
#include "runtime/offLoop.h"
#include "services/httpClient.h"
#include "store/utf8.h"
#include "integration/engine/oauth/redirectListener.h"
#include "text/jsonText.h"
#include "text/outsideJson.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tuvek {

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kText = QByteArrayLiteral("text/plain; charset=utf-8");

// An empty object, array or string (nlohmann's empty() is false for every string).
bool isEmptyValue(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    return (value.is_object() || value.is_array()) && value.empty();
}

bool authorized(const IntakeQueue& queue, const RestRequest& request) {
    return request.userKey && request.userSecret &&
           queue.authorize(request.userKey->toStdString(), request.userSecret->toStdString()) != nullptr;
}

}  // namespace

RestReply jsonReply(int status, const Json& body) {
    const std::string text = jsonText(body);
    return {status, kJson, QByteArray(text.data(), static_cast<qsizetype>(text.size())), {}};
}

RestReply failureReply(int status, std::string_view message) {
    Json body = Json::object();
    body["success"] = false;
    // Error texts can quote the bytes that failed to decode.
    body["message"] = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())).toStdString();
    RestReply reply = jsonReply(status, body);
    if (status >= 500) reply.error = body["message"].get<std::string>();
    return reply;
}

RestReply unauthorizedReply() { return failureReply(400, "Unauthorized Access"); }

RestReply notFoundReply() { return {404, kText, QByteArrayLiteral("Route not found"), {}}; }

RestReply internalErrorReply(std::string error) {
    return {500, kText, QByteArrayLiteral("Internal Server Error"), std::move(error)};
}

RestReply unavailableReply(std::string_view why) { return failureReply(503, why); }

RestReply redirectReply() {
    return {200, QByteArrayLiteral("text/plain"), QByteArray(RedirectListener::kReplyBody), {}};
}

RestReply tooLargeReply() {
    return failureReply(413, "Request body is larger than " + std::to_string(kMaxRequestBody) + " bytes.");
}

QByteArray bodyText(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray charset = charsetOf(contentType);
    if (isLatin1Charset(charset)) return QString::fromLatin1(body).toUtf8();
    const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
    if (isUsAsciiCharset(charset)) {
        if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
            throw std::runtime_error("Request body is not valid US-ASCII.");
        return body;
    }
    if (!store::isValidUtf8(bytes)) throw std::runtime_error("Request body is not valid UTF-8.");
    return body;
}

std::shared_ptr<Invoice> invoiceFromBody(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray text = bodyText(body, contentType);
    const Json json = parseOutsideJson(std::string_view(text.constData(), text.size()));
    if (isEmptyValue(json)) return nullptr;
    return std::make_shared<Invoice>(Invoice::fromJson(json));
}

RestReply pingReply(const IntakeQueue& queue, const RestRequest& request) {
    try {
        if (!authorized(queue, request)) return unauthorizedReply();
    } catch (const IntakeUnavailable& e) {
        return unavailableReply(e.what());
    }
    Json body = Json::object();
    body["response"] = "Online";
    return jsonReply(200, body);
}

namespace {

// What a pool thread makes of a POST body: the invoice with its stored frame,
// and the echo it would get, so the event loop only authorises, writes and answers.
struct ParsedBody {
    PreparedInvoice prepared;  // its invoice is null for an empty value
    std::optional<std::string> failure;
    QByteArray echo;
    std::optional<std::optional<std::string>> echoBilledBy;  // set once `echo` is built: the user it names
};

// `billedBy` is null when the signed-in user could not be read: the echo then
// waits for the queueing, as does that read's failure.
ParsedBody parseBody(const IntakeQueue& queue, const QByteArray& body, const QByteArray& contentType,
                     std::optional<std::optional<std::string>> billedBy) {
    ParsedBody out;
    try {
        out.prepared = queue.prepare(invoiceFromBody(body, contentType));
    } catch (const std::exception& e) {
        out.failure = e.what();
        return out;
    }
    const Invoice* invoice = out.prepared.invoice.get();
    if (!invoice || !billedBy) return out;
    try {
        out.echo = jsonReply(200, invoice->toPostJson({.billedById = *billedBy, .objectID = std::nullopt})).body;
        out.echoBilledBy = std::move(billedBy);
    } catch (const std::exception&) {
        // Built again after queueing: the invoice is queued first, and a
        // failure to build its echo is the answer then.
    }
    return out;
}

struct InProgress {
    explicit InProgress(CreateRequests& requests) : requests_(requests) { ++requests_.inProgress; }
    ~InProgress() { --requests_.inProgress; }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    CreateRequests& requests_;
};

// The answer to a failure of the intake: 503 naming the box that could not be
// opened, 500 with the error's text for any other exception of the standard
// library's; anything else is thrown on.
RestReply failureReplyFor(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const IntakeUnavailable& e) {
        return unavailableReply(e.what());
    } catch (const std::exception& e) {
        return failureReply(500, e.what());
    }
}

}  // namespace

QCoro::Task<RestReply> createInvoiceReply(IntakeQueue& queue, CreateRequests& requests, RestRequest request) {
    if (request.body.size() > kMaxRequestBody) co_return tooLargeReply();
    const InProgress inProgress(requests);
    std::exception_ptr failure;
    try {
        if (!authorized(queue, request)) co_return unauthorizedReply();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return failureReplyFor(failure);
    std::optional<std::optional<std::string>> billedBy;
    try {
        billedBy = queue.signedInUserId();
    } catch (const std::exception&) {
    }

    // Alone, a request is parsed here: a hand-over to a pool thread and back
    // costs more time than it saves. With others waiting for the loop, the
    // pool keeps the loop free for them.
    ParsedBody parsed;
    if (requests.inProgress == 1) {
        parsed = parseBody(queue, request.body, request.contentType, billedBy);
    } else {
        // The queue outlives this request, and prepare() reads nothing of the loop's.
        OffLoop<ParsedBody> parse([&queue, body = request.body, type = request.contentType, billedBy] {
            return parseBody(queue, body, type, billedBy);
        });
        parsed = co_await parse;
    }
    if (parsed.failure) co_return failureReply(500, *parsed.failure);
    const std::shared_ptr<Invoice> invoice = parsed.prepared.invoice;
    if (!invoice) co_return failureReply(400, "Invoice Created Failed");

    try {
        // Not acknowledged before it is durable.
        auto queued = co_await queue.queueDurably(std::move(parsed.prepared));
        (void)queued;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return failureReplyFor(failure);
    // The user may have signed in or out while the invoice was on its way.
    const std::optional<std::string> billedNow = queue.signedInUserId();
    if (parsed.echoBilledBy && *parsed.echoBilledBy == billedNow) co_return RestReply{200, kJson, parsed.echo, {}};
    Json echo = invoice->toPostJson({.billedById = billedNow, .objectID = std::nullopt});
    co_return jsonReply(200, echo);
}

}  // namespace tuvek
