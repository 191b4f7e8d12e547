#include "text/redaction.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tuvek {

namespace {

bool endsWithCredentialWord(QStringView name) {
    for (const char* word : {"key", "token", "secret", "password"})
        if (name.endsWith(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

// Empties the string values of credential members, recursively; true when any changed.
bool redactJson(nlohmann::ordered_json& j) {
    bool changed = false;
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (isCredentialField(QString::fromStdString(it.key())) && !it.value().is_structured()) {
                if (!(it.value().is_string() && it.value().get_ref<const std::string&>().empty()) &&
                    !it.value().is_null()) {
                    it.value() = "";
                    changed = true;
                }
            } else {
                changed |= redactJson(it.value());
            }
        }
    } else if (j.is_array()) {
        for (auto& e : j) changed |= redactJson(e);
    }
    return changed;
}

}  // namespace

bool isCredentialHeader(QStringView name) {
    return name.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("cookie"), Qt::CaseInsensitive) == 0 || endsWithCredentialWord(name);
}

bool isCredentialField(QStringView name) { return endsWithCredentialWord(name); }

QString headerText(const HeaderList& headers) {
    QStringList parts;
    for (const auto& [name, value] : headers) {
        const QString n = QString::fromLatin1(name);
        parts << n + QStringLiteral(": ") + (isCredentialHeader(n) ? QString() : QString::fromLatin1(value));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString formText(const QList<QPair<QString, QString>>& fields) {
    QStringList parts;
    for (const auto& [name, value] : fields)
        parts << name + QStringLiteral(": ") + (isCredentialField(name) ? QString() : value);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString redactedUrl(const QUrl& url) {
    const QString full = url.toString(QUrl::FullyEncoded);
    if (!url.hasQuery()) return full;
    QStringList parts = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    bool changed = false;
    for (QString& part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0 || eq + 1 == part.size()) continue;
        if (isCredentialField(QUrl::fromPercentEncoding(part.left(eq).toLatin1()))) {
            part.truncate(eq + 1);
            changed = true;
        }
    }
    if (!changed) return full;
    QUrl copy(url);
    copy.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return copy.toString(QUrl::FullyEncoded);
}

QString redactedBody(const QByteArray& body, const QByteArray& contentType) {
    const QString text = decodeText(body, contentType);
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        auto j = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        if (!j.is_discarded()) {
            if (!redactJson(j)) return text;
            return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        }
    }
    return redactedText(text);
}

QString redactedText(const QString& text) {
    static const QRegularExpression pair(
        QStringLiteral(R"re(([A-Za-z0-9_.\-]*(?:key|token|secret|password))=([^&\s"',}]*))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression member(
        QStringLiteral(R"re(("[^"]*(?:key|token|secret|password)"\s*:\s*)"(?:[^"\\]|\\.)*")re"),
        QRegularExpression::CaseInsensitiveOption);
    // The log text form of decoded JSON: {access_token: abc, n: 1}.
    static const QRegularExpression logForm(
        QStringLiteral(R"re(((?:^|[{,\s])[A-Za-z0-9_\-]*(?:key|token|secret|password): )([^,}\]\n]*))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"re(\b(Bearer)\s+[A-Za-z0-9._~+/=\-]+)re"));
    QString out = text;
    out.replace(pair, QStringLiteral("\\1="));
    out.replace(member, QStringLiteral("\\1\"\""));
    out.replace(logForm, QStringLiteral("\\1"));
    out.replace(bearer, QStringLiteral("\\1 "));
    return out;
}

}  // namespace tuvek
