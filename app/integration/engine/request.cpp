/*
 * Turns request values into what goes on the wire and into the request log. Each Body factory
 * makes the bytes, the content type and the log text together, so a body always comes with its own
 * log form. Request::target joins the address and its query and refuses what is not http or https.
 * For a form made from JSON, formFields first gives the name and text pairs, and formEncode then
 * writes them as bytes.
 */
#include "integration/engine/request.h"

#include "text/jsonText.h"
#include "text/numberText.h"
#include "text/redaction.h"

#include <stdexcept>

namespace tuvek {

namespace {

// Calls itself for nested values and appends to the one text, so {"a": [1, null, "x"]} gives {a:
// [1, null, x]}.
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

constexpr const char* kTextType = "text/plain; charset=utf-8";

}  // namespace

Body Body::json(const Json& value) {
    Body b;
    b.bytes = QByteArray::fromStdString(jsonText(value));
    b.contentType = kTextType;
    b.logText = redactedBody(b.bytes, "application/json");
    return b;
}

Body Body::form(const FormFields& fields) {
    return {formEncode(fields), "application/x-www-form-urlencoded; charset=utf-8", formText(fields)};
}

Body Body::text(const QString& text) { return {text.toUtf8(), kTextType, text}; }

QByteArray encodeQueryValue(const std::string& value) {
    // The characters listed stay as they are besides those Qt leaves alone. "a b&c" becomes
    // "a%20b%26c", so a "&" or "=" in a value cannot begin another parameter.
    return QByteArray::fromStdString(value).toPercentEncoding(":/@");
}

QUrl Request::target() const {
    QByteArray text = QByteArray::fromStdString(url);
    char separator = text.contains('?') ? '&' : '?';
    for (const auto& [name, value] : query) {
        text += separator + encodeQueryValue(name) + '=' + encodeQueryValue(value);
        separator = '&';
    }
    // Tolerant parsing keeps the percent-encoded query as it is.
    QUrl out(QString::fromUtf8(text), QUrl::TolerantMode);
    // An address with no scheme at all has an empty one here and is refused too.
    const QString scheme = out.scheme().toLower();
    if (!out.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw std::invalid_argument("Not an http or https address: " + url);
    return out;
}

QString Reply::text(bool latin1WithoutCharset) const { return decodeText(body, contentType, latin1WithoutCharset); }

QString jsonLogText(const Json& value) {
    QString out;
    appendLogText(out, value);
    return out;
}

QByteArray formEncode(const FormFields& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty()) out += '&';
        // toPercentEncoding keeps "~" too; a form keeps only * - . _ besides letters and digits.
        auto encode = [](const QString& s) {
            // The blank is encoded first and replaced after: a "+" in the text is "%2B" by then
            // and a "%20" in it is "%2520", so only real blanks become "+".
            return s.toUtf8().toPercentEncoding("*", "~ ").replace("%20", "+");
        };
        out += encode(name) + '=' + encode(value);
    }
    return out;
}

FormFields formFields(const Json& body) {
    FormFields fields;
    if (!body.is_object()) return fields;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const Json& v = it.value();
        // Stays empty for null, so {"a": 1, "b": null} is sent as "a=1&b=".
        QString value;
        if (v.is_string())
            value = QString::fromStdString(v.get_ref<const std::string&>());
        else if (!v.is_null())
            value = QString::fromStdString(jsonText(v));
        fields.append({QString::fromStdString(it.key()), value});
    }
    return fields;
}

}  // namespace tuvek
