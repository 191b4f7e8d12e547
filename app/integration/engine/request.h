#pragma once

// One request of a connector as a value, and the reply it gets. The exchange
// (RunContext::exchange / loggedExchange) builds the wire form from it: the
// query is percent-encoded there, so no value can add or rewrite a parameter.

#include "services/httpClient.h"
#include "models/jsonReader.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuvek {

// Name/value pairs, in the order they are sent.
using QueryList = std::vector<std::pair<std::string, std::string>>;
using FormFields = QList<QPair<QString, QString>>;

// A request body with the content type it goes out as (unless a header names
// one) and its text for the request log, credentials withheld.
struct Body {
    QByteArray bytes;
    QByteArray contentType;
    QString logText;

    // JSON text, sent as "text/plain; charset=utf-8" unless a header names a
    // type: the peers take JSON under that type, and "application/json" is
    // not assumed.
    static Body json(const Json& value);
    // An HTML form (application/x-www-form-urlencoded), logged as "{name: value, …}".
    static Body form(const FormFields& fields);
    // Text as UTF-8, "text/plain; charset=utf-8".
    static Body text(const QString& text);
};

struct Request {
    QByteArray method = "GET";
    std::string url;  // scheme, host, path; any query of its own is kept as written
    QueryList query;  // appended percent-encoded, ":" and "/" kept as they are
    HeaderList headers;  // sent and logged in this order
    std::optional<Body> body;
    std::chrono::milliseconds timeout{60000};

    // The address as sent. Throws std::invalid_argument when `url` is no
    // http or https address.
    QUrl target() const;
};

struct Reply {
    int status = 0;
    QByteArray reason;
    QByteArray contentType;
    QByteArray body;
    std::optional<Json> json;  // the body decoded by its charset, when it is JSON
    HeaderList headers;        // as received

    // The body as text, by the charset the reply names (see HttpResponse::text).
    QString text(bool latin1WithoutCharset = false) const;
};

// One query value percent-encoded: everything but A-Z a-z 0-9 - . _ ~ : / @.
QByteArray encodeQueryValue(const std::string& value);

// The log text form of a decoded JSON value: {key: value, …}, [a, b], texts
// without quotes, null, true, false, integers as they are, reals with ".0".
QString jsonLogText(const Json& value);

// An HTML form body: fields in order, a blank as "+", every byte but
// A-Z a-z 0-9 * - . _ percent-encoded.
QByteArray formEncode(const FormFields& fields);

// The fields of a JSON object, for a form; non-text values as their JSON text.
FormFields formFields(const Json& body);

}  // namespace tuvek
