#pragma once

// The connectivity probe: a name look-up of a public host (TUVEK_PROBE_HOST).

#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace tuvek {

// The look-up failed for want of a network; what() is the resolver's text.
class ProbeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NetProbe {
public:
    virtual ~NetProbe() = default;
    // True when the name resolves to at least one address. Throws ProbeError
    // when the look-up fails outright (no network).
    virtual QCoro::Task<bool> reachable() = 0;
};

// Looks the host up with the system resolver.
class DnsProbe final : public NetProbe {
public:
    explicit DnsProbe(QString host) : host_(std::move(host)) {}
    QCoro::Task<bool> reachable() override;

private:
    QString host_;
};

}  // namespace tuvek
