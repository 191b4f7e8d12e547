#include "platform/netProbe.h"

#include "runtime/namedAwaiter.h"
#include "runtime/resumeLater.h"

#include <QHostInfo>

#include <memory>

namespace tuvek {

namespace {

// Awaits one look-up; QHostInfo has no awaitable of its own.
struct LookUp : NamedAwaiter<LookUp> {
    explicit LookUp(QString h) : host(std::move(h)) {}
    QString host;
    std::shared_ptr<QHostInfo> result = std::make_shared<QHostInfo>();
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [result = result, handle](const QHostInfo& info) {
            *result = info;
            resumeLater(handle);
        });
    }
    QHostInfo await_resume() const { return *result; }
};

}  // namespace

QCoro::Task<bool> DnsProbe::reachable() {
    LookUp lookUp(host_);
    const QHostInfo info = co_await lookUp;
    if (info.error() != QHostInfo::NoError) throw ProbeError(info.errorString().toStdString());
    const auto addresses = info.addresses();
    co_return !addresses.isEmpty() && !addresses.first().isNull();
}

}  // namespace tuvek
