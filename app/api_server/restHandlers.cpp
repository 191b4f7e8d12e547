#include "api_server/restHandlers.h"

#include "api_server/intakeQueue.h"
#include "services/httpClient.h"
#include "store/utf8.h"
#include "text/jsonText.h"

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

std::optional<QByteArray> headerValue(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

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
    const Json json = Json::parse(text.constData(), text.constData() + text.size());
    if (isEmptyValue(json)) return nullptr;
    return std::make_shared<Invoice>(Invoice::fromJson(json));
}

RestReply pingReply(const IntakeQueue& queue, const RestRequest& request) {
    if (!authorized(queue, request)) return unauthorizedReply();
    Json body = Json::object();
    body["response"] = "Online";
    return jsonReply(200, body);
}

QCoro::Task<RestReply> createInvoiceReply(IntakeQueue& queue, RestRequest request) {
    if (request.body.size() > kMaxRequestBody) co_return tooLargeReply();
    std::optional<std::string> failure;
    std::shared_ptr<Invoice> invoice;
    try {
        if (!authorized(queue, request)) co_return unauthorizedReply();
        invoice = invoiceFromBody(request.body, request.contentType);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) co_return failureReply(500, *failure);
    if (!invoice) co_return failureReply(400, "Invoice Created Failed");

    try {
        // Not acknowledged before it is durable.
        auto queued = co_await queue.queueDurably(invoice);
        (void)queued;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) co_return failureReply(500, *failure);
    Json echo = invoice->toPostJson({.billedById = queue.signedInUserId(), .objectID = std::nullopt});
    co_return jsonReply(200, echo);
}

}  // namespace tuvek
