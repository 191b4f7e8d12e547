#pragma once

// Keeps credentials out of everything the app logs: request-log rows, error-log
// entries and the response log file. Names stay; values become empty.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace tuvek {

// A header whose value is a credential: Authorization, Cookie, or a name ending
// in "key", "token", "secret" or "password" (any case).
bool isCredentialHeader(QStringView name);
// A form field, query parameter or JSON member whose value is a credential: a
// name ending in "key", "token", "secret" or "password" (any case), which takes
// in password, client_secret, refresh_token, access_token, apikey.
bool isCredentialField(QStringView name);

// "{Name: value, Other: value}" in the given order, credential values empty
// (HttpClient's HeaderList).
QString headerText(const QList<QPair<QByteArray, QByteArray>>& headers);
// The same form for the fields of an HTML form body.
QString formText(const QList<QPair<QString, QString>>& fields);
// The address with the values of credential query parameters emptied.
QString redactedUrl(const QUrl& url);
// A request or response body for the request log: JSON with credential members
// emptied (left byte for byte when it holds none), a form likewise, other text
// through redactedText.
QString redactedBody(const QByteArray& body, const QByteArray& contentType);
// Free text (error details, titles, logged bodies): "name=value",
// "\"name\": \"value\"" and "{name: value}" pairs with credential names, and
// "Bearer" tokens, emptied.
QString redactedText(const QString& text);

}  // namespace tuvek
