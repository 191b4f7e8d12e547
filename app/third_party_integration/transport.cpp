/*
 * Sends a connector's GET or POST, records the exchange in the request log and hands the reply
 * bytes to the subclass's parseResponseData. The subclass also supplies the URL, the headers and
 * the body of a POST. The two directions fail differently: a GET logs a failure and returns it
 * beside empty data, while a POST lets exceptions through and leaves the status unjudged. The
 * helpers at the top render JSON for the log and encode forms.
 */
#include "third_party_integration/transport.h"

#include "services/logs.h"
#include "services/requestLog.h"
#include "text/jsonText.h"
#include "text/numberText.h"
#include "text/redaction.h"
#include "third_party_integration/thirdPartyIntegration.h"

#include <QDebug>

namespace tuvek {

namespace {

// Appends an unquoted rendering and calls itself for nested values: {"a":"x","b":[1,null]} becomes
// {a: x, b: [1, null]}. Since text loses its quotes, the result is for reading and cannot be
// parsed back.
void appendLogText(QString& out, const Json& v) {
    switch (v.type()) {
    case Json::value_t::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            out += QString::fromStdString(it.key()) + QStringLiteral(": ");
            appendLogText(out, it.value());
        }
        out += QLatin1Char('}');
        break;
    }
    case Json::value_t::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            appendLogText(out, e);
        }
        out += QLatin1Char(']');
        break;
    }
    case Json::value_t::string:
        out += QString::fromStdString(v.get_ref<const std::string&>());
        break;
    case Json::value_t::number_float:
        out += QString::fromStdString(doubleText(v.get<double>()));
        break;
    case Json::value_t::null:
        out += QStringLiteral("null");
        break;
    default:  // booleans and integers
        out += QString::fromStdString(v.dump());
        break;
    }
}

// Ignores case, as HTTP does for header names, so a connector's own "content-type" is found and
// not added twice.
bool hasHeader(const HeaderList& headers, const QByteArray& name) {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The fields of a body object, for a form; non-text values as their JSON text.
QList<QPair<QString, QString>> formFields(const Json& body) {
    QList<QPair<QString, QString>> fields;
    if (!body.is_object()) return fields;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const Json& v = it.value();
        QString value;
        // Text goes in bare, since jsonText would put quotes around it. Null keeps its key with an
        // empty value: {"a":null,"n":5} ends up as a=&n=5.
        if (v.is_string())
            value = QString::fromStdString(v.get_ref<const std::string&>());
        else if (!v.is_null())
            value = QString::fromStdString(jsonText(v));
        fields.append({QString::fromStdString(it.key()), value});
    }
    return fields;
}

std::optional<Json> parseJson(const QString& text) {
    // With exceptions switched off, bad text yields a discarded value, which becomes nullopt. The
    // text null is valid JSON and comes back as a Json holding null.
    Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// Rows are added without waiting and never fail the exchange.
void addRow(RequestLog& log, const RequestLogRow& row) {
    try {
        log.add(row);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Request log:" << e.what();
    }
}

}  // namespace

QString jsonLogText(const Json& value) {
    QString out;
    appendLogText(out, value);
    return out;
}

QByteArray formEncode(const QList<QPair<QString, QString>>& fields) {
    auto encode = [](const QString& s) {
        QByteArray out;
        for (const char c : s.toUtf8()) {
            // Where char is signed, a byte such as 0xC3 would be negative and give wrong hex
            // digits. With the cast, "a é" becomes a+%C3%A9, and a line feed is padded from A to
            // %0A.
            const auto u = static_cast<unsigned char>(c);
            if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '*' || u == '-' ||
                u == '.' || u == '_')
                out += c;
            else if (u == ' ')
                out += '+';
            else
                out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
        return out;
    };
    QByteArray out;
    for (const auto& [name, value] : fields) {
        // Even an empty name and value add "=", so the buffer is never empty after the first field
        // and no separator is missed.
        if (!out.isEmpty()) out += '&';
        out += encode(name) + '=' + encode(value);
    }
    return out;
}

Transport::Transport(std::shared_ptr<IntegrationServices> services) : services_(std::move(services)) {}

Json Transport::getBody() const { return Json::object(); }

// Empty means there is no text body, and postData then turns to getBody.
QString Transport::textBody() const { return {}; }

// Creating the exception already writes the log entry, so call this only when the result will be
// thrown.
ThridPartyIntegrationException Transport::parsingError(const std::string& detail) const {
    return ThridPartyIntegrationException(services_->logs, ThridPartyIntegrationExceptions::invoicePrasingError, detail);
}

// Drops the error, so a failed request looks like an empty answer; a caller that must tell them
// apart uses getDataOutcome.
QCoro::Task<std::vector<Json>> Transport::getData() {
    GetOutcome outcome = co_await getDataOutcome();
    co_return std::move(outcome.data);
}

QCoro::Task<Transport::GetOutcome> Transport::getDataOutcome() {
    // The coroutine keeps its own share of the services across the await. The transport itself
    // must also live until the end, because parseResponseData is called on it after the reply.
    auto services = services_;
    GetOutcome outcome;
    // Building the URL and headers is inside the try, so an exception from a subclass there also
    // ends up in the outcome.
    try {
        HttpRequest request;
        request.method = "GET";
        request.url = getEndpoint();
        request.headers = getHeaders();
        const HttpResponse response = co_await services->http.send(request);

        RequestLogRow row{QStringLiteral("Transport Get Data"), QStringLiteral("GET"),
                          QString::number(response.status), request.url.toString(QUrl::FullyEncoded), QString(),
                          QString(), headerText(request.headers)};
        if (response.status == 200) {
            // This parse serves as a check and for the log; the subclass gets the raw bytes and
            // decodes them itself.
            const auto decoded = parseJson(response.text());
            if (!decoded) throw std::runtime_error("The reply is not JSON.");
            row.responseBody = jsonLogText(*decoded);
            // Added before the subclass reads the body, so a reply it rejects is still on record.
            addRow(services->requestLog, row);
            outcome.data = parseResponseData(response.body);
        } else if (response.status == 401) {
            throw ThridPartyIntegrationException(services->logs, ThridPartyIntegrationExceptions::unauthorizedAccess,
                                                 "401");
        } else {
            // The first text that is not empty wins: the reason phrase, then the body, then "[]".
            QString text = QString::fromLatin1(response.reason);
            if (text.isEmpty()) text = response.text();
            if (text.isEmpty()) text = QStringLiteral("[]");
            row.responseBody = text;
            addRow(services->requestLog, row);
            throw ThridPartyIntegrationException(services->logs, ThridPartyIntegrationExceptions::internalServerError,
                                                 std::to_string(response.status));
        }
    } catch (const std::exception& e) {
        services->logs.createLog(QStringLiteral("Transport Get Error\n") + Logs::timeText(services->clock.now()),
                                 QString::fromUtf8(e.what()));
        outcome.data.clear();
        // Keeps the original exception object, so a rethrow still carries its type and kind.
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Picks one of three body forms. A text body comes first, sent as a JSON string when encode is set
// and as plain text otherwise; without one, getBody goes out as JSON or as a form. Only the form
// changes the default content type, so a connector that wants its JSON labelled as such must set
// the header itself.
QCoro::Task<std::vector<Json>> Transport::postData(bool encode) {
    auto services = services_;
    HttpRequest request;
    request.method = "POST";
    request.headers = getHeaders();
    // Copied before a Content-Type is added, so the row shows just the connector's own headers.
    const HeaderList loggedHeaders = request.headers;

    QByteArray contentType = "text/plain; charset=utf-8";
    QString loggedBody;
    const QString text = textBody();
    if (!text.isEmpty()) {
        request.body = encode ? QByteArray::fromStdString(jsonText(Json(text.toStdString()))) : text.toUtf8();
        loggedBody = encode ? redactedBody(request.body, "application/json") : text;
    } else if (encode) {
        request.body = QByteArray::fromStdString(jsonText(getBody()));
        loggedBody = redactedBody(request.body, "application/json");
    } else {
        const auto fields = formFields(getBody());
        request.body = formEncode(fields);
        contentType = "application/x-www-form-urlencoded; charset=utf-8";
        loggedBody = formText(fields);
    }
    if (!hasHeader(request.headers, "Content-Type")) request.headers.append({"Content-Type", contentType});
    request.url = getEndpoint();

    const HttpResponse response = co_await services->http.send(request);

    const QString replyText = response.text();
    // A reply that is not JSON, such as XML, is no error here and is logged as its plain text.
    const auto decoded = parseJson(replyText);
    RequestLogRow row{QStringLiteral("Transport Post Data"), QStringLiteral("POST"), QString::number(response.status),
                      request.url.toString(QUrl::FullyEncoded), loggedBody,
                      decoded ? jsonLogText(*decoded) : replyText, headerText(loggedHeaders)};
    row.timed = false;  // this row's title carries no time, unlike the others
    addRow(services->requestLog, row);
    // Runs for every status, so the subclass must cope with the body of an error reply; what it
    // throws goes straight to the caller.
    co_return parseResponseData(response.body);
}

}  // namespace tuvek
