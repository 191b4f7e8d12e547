#pragma once

// The REST intake's answers, apart from the HTTP server: what each route
// replies for a request, so the server only moves bytes.

#include "models/invoice.h"
#include "services/httpClient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tuvek {

class IntakeQueue;

// Bodies above this size are refused with 413 and never decoded.
inline constexpr qsizetype kMaxRequestBody = 16 * 1024 * 1024;

struct RestReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    std::string error;  // for the request log: why a handler failed (500)
};

// What a route needs of a request, copied out of it (Qt reuses its request
// object for the next request of the connection).
struct RestRequest {
    std::optional<QByteArray> userKey;     // header "user-key", any letter case
    std::optional<QByteArray> userSecret;  // header "user-secret"
    QByteArray contentType;
    QByteArray body;
};

RestReply jsonReply(int status, const Json& body);
// {"success":false,"message":<message>}; bytes of `message` that are not
// UTF-8 are replaced, so any error text can be sent.
RestReply failureReply(int status, std::string_view message);
RestReply unauthorizedReply();  // 400 "Unauthorized Access"
RestReply notFoundReply();      // 404, plain text "Route not found"
// 500, plain text "Internal Server Error"; `error` goes to the request log.
RestReply internalErrorReply(std::string error);
RestReply tooLargeReply();      // 413
// 200, "text/plain", RedirectListener::kReplyBody: what a sign-in's redirect
// is answered, as the one-shot listener answers it.
RestReply redirectReply();
// 503 {"success":false,"message":<why>}: a box the intake needs could not be
// opened at start-up (IntakeUnavailable).
RestReply unavailableReply(std::string_view why);

// The body as UTF-8 text: decoded by the charset that `contentType` names
// (ISO-8859-1 and its aliases, US-ASCII, UTF-8), as UTF-8 when it names none
// or another; `body` itself (shared, not copied) unless it is Latin-1. Throws
// std::runtime_error for bytes that charset cannot hold.
QByteArray bodyText(const QByteArray& body, const QByteArray& contentType);

// The invoice a POST body holds, or null when it holds an empty value (an
// empty object, array or string). Throws nlohmann::json::parse_error for a
// body that is not JSON, JsonFormatError for a value that is not an invoice
// (see Invoice::fromJson), std::runtime_error for undecodable bytes.
std::shared_ptr<Invoice> invoiceFromBody(const QByteArray& body, const QByteArray& contentType);

// GET and HEAD "/ping"; unavailableReply while no client users can be read.
// Throws what else the user look-up throws (the caller answers 500 "Internal
// Server Error" in plain text).
RestReply pingReply(const IntakeQueue& queue, const RestRequest& request);

// The create requests of one REST service between arrival and answer. One
// alone is parsed on the event loop, where a hand-over to a pool thread and
// back would cost more than it saves; with others waiting, the pool keeps the
// loop free for them. Qt thread only.
struct CreateRequests {
    int inProgress = 0;
};

// POST "/create/invoice": every outcome as a reply, none thrown. Completes
// once a queued invoice is on stable storage. `queue` and `requests` (the
// service's) must stay alive until the task completes.
QCoro::Task<RestReply> createInvoiceReply(IntakeQueue& queue, CreateRequests& requests, RestRequest request);

}  // namespace tuvek
