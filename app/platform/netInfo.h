#pragma once

// What the app asks of the machine's network interfaces (in place of the
// Windows programs getmac and ipconfig).

#include <QString>
#include <QStringList>

namespace tuvek {

class NetInfo {
public:
    virtual ~NetInfo() = default;
    // The MAC address of the first up, non-loopback interface with a non-zero
    // hardware address (physical interfaces first), upper case with "-" as
    // "00-1A-2B-3C-4D-5E"; empty when there is none.
    virtual QString macText() const = 0;
    // IPv4 addresses of up, non-loopback interfaces, in interface order.
    virtual QStringList ipv4Addresses() const = 0;
};

// The machine's own interfaces, through Qt's interface listing.
class SystemNetInfo final : public NetInfo {
public:
    QString macText() const override;
    QStringList ipv4Addresses() const override;
};

// The first MAC address in a text, as the pattern (?:[A-Fa-f0-9]{2}[:-]){5}[A-Fa-f0-9]{2} finds it; "" if none.
QString firstMacAddress(const QString& text);

}  // namespace tuvek
