#pragma once

// Text of bytes by the charset a Content-Type names.

#include <QByteArray>
#include <QString>

namespace tuvek {

// The charset a Content-Type names, lower-case and unquoted; empty when it
// names none. An empty "charset=" does not count: later parameters are read.
QByteArray charsetOf(const QByteArray& contentType);
// ISO-8859-1 under one of its names (as charsetOf gives them).
bool isLatin1Charset(const QByteArray& name);
bool isUsAsciiCharset(const QByteArray& name);

// Decodes bytes by a charset name (utf-8, latin1 and its aliases, us-ascii);
// an unknown or empty name gives UTF-8 when the bytes are valid UTF-8 and
// latin1WithoutCharset is false, else Latin-1.
QString decodeText(const QByteArray& bytes, const QByteArray& contentType, bool latin1WithoutCharset = false);

}  // namespace tuvek
