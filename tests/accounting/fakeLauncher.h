#pragma once

// A browser stand-in: takes the authorization address, and (unless told to
// stay away) requests the redirect address back with the parameters the test
// chooses, as a provider's redirect would.

#include "platform/urlLauncher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <functional>

namespace tuvek::testing {

class FakeLauncher final : public UrlLauncher {
public:
    // The redirect's query from the authorization address's parameters.
    using Answer = std::function<QString(const QUrlQuery& authorization)>;

    static QString codeAndState(const QUrlQuery& q) {
        return QStringLiteral("code=C-123&state=") +
               QString::fromLatin1(QUrl::toPercentEncoding(q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)));
    }

    bool canOpen(const QUrl&) const override { return openable; }
    bool open(const QUrl& url) override {
        opened.append(url);
        if (!follow) return true;
        const QUrlQuery query(url);
        QUrl target = listenerOverride.isEmpty() ? QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
                                                 : listenerOverride;
        target.setQuery(answer(query), QUrl::TolerantMode);
        QNetworkReply* reply = network.get(QNetworkRequest(target));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            pageShown = reply->readAll();
            reply->deleteLater();
        });
        return true;
    }

    bool openable = true;
    bool follow = true;
    QUrl listenerOverride;  // where the redirect goes when it is not the redirect_uri (QuickBooks)
    Answer answer = codeAndState;
    QList<QUrl> opened;
    QByteArray pageShown;
    QNetworkAccessManager network;
};

}  // namespace tuvek::testing
