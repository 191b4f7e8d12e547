#pragma once

// The payment pages of a bill: which address each entry of the bank dialog
// opens, and handing it to the browser.

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace tuvek {

struct BuildSettings;
class UrlLauncher;

enum class PaymentChannel {
    polaris = 0,  // Polaris Bank's collection page
    credo = 1,    // Credo's invoice page (shown with the Unity Bank logo)
};

// The channel's payment page for the bill: the host of the build, the fixed
// path and query, the bill number percent-encoded as a query value (absent:
// "null"). Empty when the configured host is not an http or https address.
QUrl paymentAddress(const BuildSettings& settings, PaymentChannel channel,
                    const std::optional<std::string>& billNumber);

// Opens a web address in the browser; false when it is empty, not http or
// https, or the launcher cannot or did not open it.
bool openPaymentPage(UrlLauncher& launcher, const QUrl& address);

}  // namespace tuvek
