#pragma once

// The connectivity probe: a name look-up of a public host (TUVEK_PROBE_HOST).

#include <QHostInfo>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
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
    // Starts a look-up of the host, whose answer comes once, on the event loop.
    // Where not given, the system resolver on a pool thread.
    using Start = std::function<void(const QString& host, std::function<void(const QHostInfo&)> answer)>;

    // A look-up not answered within `limit` fails as the network would: the
    // passes that wait on a probe, and the stop behind them, never wait for ever.
    explicit DnsProbe(QString host, std::chrono::milliseconds limit = kLimit, Start start = {});
    QCoro::Task<bool> reachable() override;

    static constexpr std::chrono::milliseconds kLimit{30'000};

private:
    QString host_;
    std::chrono::milliseconds limit_;
    Start start_;
};

}  // namespace tuvek
