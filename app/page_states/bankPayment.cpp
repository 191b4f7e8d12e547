/*
 * Builds the payment page address of a bill and hands it to the launcher. The configured host and
 * the finished address pass the same web check, and opening applies it again, so an empty result
 * opens nothing.
 */
#include "page_states/bankPayment.h"

#include "platform/urlLauncher.h"
#include "runtime/buildSettings.h"

namespace tuvek {

namespace {

bool isWeb(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

}  // namespace

QUrl paymentAddress(const BuildSettings& settings, PaymentChannel channel,
                    const std::optional<std::string>& billNumber) {
    const bool polaris = channel == PaymentChannel::polaris;
    const QString host = QString::fromStdString(polaris ? settings.polarisPayUrl : settings.credoPayUrl);
    const QUrl base(host, QUrl::StrictMode);
    if (!isWeb(base)) return {};
    // A bill number such as A&B becomes A%26B, so it stays one query value.
    const QByteArray bill =
        QUrl::toPercentEncoding(billNumber ? QString::fromStdString(*billNumber) : QStringLiteral("null"));
    const QByteArray query = polaris ? QByteArray("/PELVOCollection/?billReference=" + bill + "&billType=webguid")
                                     : QByteArray("/pay-invoice?ref=" + bill + "&type=Harmonized");
    // Trailing slashes go because the appended text starts with its own; a base ending in "/"
    // would otherwise give "//pay-invoice".
    QByteArray address = base.toEncoded();
    while (address.endsWith('/')) address.chop(1);
    address += query;
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    return isWeb(url) ? url : QUrl();
}

bool openPaymentPage(UrlLauncher& launcher, const QUrl& address) {
    if (!isWeb(address) || !launcher.canOpen(address)) return false;
    return launcher.open(address);
}

}  // namespace tuvek
