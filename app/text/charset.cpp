/*
 * Picks a decoder from the charset parameter of a Content-Type and, failing a known name, from the
 * bytes themselves. Latin-1 is the last resort because it gives every byte a character.
 */
#include "text/charset.h"

#include "store/utf8.h"

#include <QList>

#include <string_view>

namespace tuvek {

QByteArray charsetOf(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        // The size test comes first because first(8) needs eight bytes.
        if (p.size() > 8 && p.first(8).toLower() == "charset=") {
            QByteArray name = p.mid(8).trimmed();
            // Two characters at least, so a lone quote is not taken as both ends.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
            return name.toLower();
        }
    }
    return {};
}

bool isLatin1Charset(const QByteArray& name) {
    return name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "l1";
}

bool isUsAsciiCharset(const QByteArray& name) { return name == "us-ascii" || name == "ascii"; }

QString decodeText(const QByteArray& bytes, const QByteArray& contentType, bool latin1WithoutCharset) {
    const QByteArray charset = charsetOf(contentType);
    if (charset == "utf-8" || charset == "utf8") return QString::fromUtf8(bytes);
    if (isLatin1Charset(charset) || isUsAsciiCharset(charset)) return QString::fromLatin1(bytes);
    // A lone byte E9 is not valid UTF-8, so it falls through to Latin-1 and reads as é.
    if (!latin1WithoutCharset && store::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

}  // namespace tuvek
