/*
 * Empties credential values in headers, form fields, addresses and bodies while keeping their
 * names. Structured input is judged name by name through isCredentialName; free text goes through
 * patterns that credentialNamePattern builds from the same two word lists, so a word added there
 * reaches both ways. redactedBody tries JSON first and falls back to redactedText when the body
 * does not look like JSON or does not parse.
 */
#include "text/redaction.h"

#include "text/charset.h"
#include "text/outsideJson.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tuvek {

namespace {

// A name ending in one of these words names a credential.
constexpr const char* kCredentialWords[] = {"key", "token", "secret", "password"};
// Token members of OAuth and token replies, named whole: some do not end in a
// word above (the identity service's token context).
constexpr const char* kTokenMembers[] = {"access_token", "refresh_token", "id_token", "oracle_tk_context"};

bool isCredentialName(QStringView name) {
    for (const char* word : kCredentialWords)
        if (name.endsWith(QLatin1String(word), Qt::CaseInsensitive)) return true;
    for (const char* member : kTokenMembers)
        if (name.compare(QLatin1String(member), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A regular-expression group matching a credential name inside free text,
// `prefix` being what may stand before a credential word.
QString credentialNamePattern(const QString& prefix) {
    QStringList words;
    for (const char* word : kCredentialWords) words << QString::fromLatin1(word);
    QStringList members;
    for (const char* member : kTokenMembers) members << QString::fromLatin1(member);
    // The groups are non-capturing, so the \1 in the replacements of redactedText keeps meaning
    // the group written there, whatever the lists hold.
    return QStringLiteral("(?:%1(?:%2)|%3)").arg(prefix, words.join(QLatin1Char('|')), members.join(QLatin1Char('|')));
}

// Empties the string values of credential members, recursively; true when any changed.
bool redactJson(nlohmann::ordered_json& j) {
    bool changed = false;
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            // An object or array is not replaced, even under a credential name; the else branch
            // walks into it.
            if (isCredentialField(QString::fromStdString(it.key())) && !it.value().is_structured()) {
                // Empty strings and nulls have nothing to hide and do not count as a change, so
                // redactedBody can still return the body as it came. Numbers and booleans do
                // become "".
                if (!(it.value().is_string() && it.value().get_ref<const std::string&>().empty()) &&
                    !it.value().is_null()) {
                    it.value() = "";
                    changed = true;
                }
            } else {
                // The |= still makes the call when changed is already true; a short-circuiting ||
                // would skip the remaining members.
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
           name.compare(QLatin1String("cookie"), Qt::CaseInsensitive) == 0 || isCredentialName(name);
}

bool isCredentialField(QStringView name) { return isCredentialName(name); }

QString headerText(const QList<QPair<QByteArray, QByteArray>>& headers) {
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
        // The name is decoded before the test, so "to%6Ben" counts as "token". For "token=abc" eq
        // is 5, and cutting to 6 characters leaves "token=".
        if (isCredentialField(QUrl::fromPercentEncoding(part.left(eq).toLatin1()))) {
            part.truncate(eq + 1);
            changed = true;
        }
    }
    if (!changed) return full;
    QUrl copy(url);
    // The parts are still percent-encoded, and StrictMode takes them as they are.
    copy.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return copy.toString(QUrl::FullyEncoded);
}

QString redactedBody(const QByteArray& body, const QByteArray& contentType) {
    const QString text = decodeText(body, contentType);
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        auto j = tryParseOutsideJson(std::string_view(body.constData(), body.size()));
        if (j) {
            // Without a change the decoded text is returned rather than a new dump, which would
            // lose the original spacing.
            if (!redactJson(*j)) return text;
            return QString::fromStdString(j->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        }
    }
    return redactedText(text);
}

QString redactedText(const QString& text) {
    constexpr auto caseless = QRegularExpression::CaseInsensitiveOption;
    // The value ends at "&", a blank, a quote, a comma or "}": "refresh_token=abc&n=1" becomes
    // "refresh_token=&n=1".
    static const QRegularExpression pair(
        QStringLiteral(R"re((%1)=([^&\s"',}]*))re").arg(credentialNamePattern(QStringLiteral(R"re([A-Za-z0-9_.\-]*)re"))),
        caseless);
    // An escaped character is consumed as a pair, so a value such as "a\"b" is taken to its real
    // closing quote.
    static const QRegularExpression member(
        QStringLiteral(R"re(("%1"\s*:\s*)"(?:[^"\\]|\\.)*")re").arg(credentialNamePattern(QStringLiteral("[^\"]*"))),
        caseless);
    // The log text form of decoded JSON: {access_token: abc, n: 1}.
    static const QRegularExpression logForm(
        QStringLiteral(R"re(((?:^|[{,\s])%1: )([^,}\]\n]*))re").arg(credentialNamePattern(QStringLiteral("[A-Za-z0-9_\\-]*"))),
        caseless);
    // This pattern stays case-sensitive, unlike the others. It covers "Authorization: Bearer abc",
    // whose name is not in the word lists.
    static const QRegularExpression bearer(QStringLiteral(R"re(\b(Bearer)\s+[A-Za-z0-9._~+/=\-]+)re"));
    QString out = text;
    out.replace(pair, QStringLiteral("\\1="));
    out.replace(member, QStringLiteral("\\1\"\""));
    // Group 1 holds the delimiter, the name and ": ", so "{access_token: abc, n: 1}" becomes
    // "{access_token: , n: 1}".
    out.replace(logForm, QStringLiteral("\\1"));
    out.replace(bearer, QStringLiteral("\\1 "));
    return out;
}

}  // namespace tuvek
