#include "platform/netProbe.h"

#include "runtime/namedAwaiter.h"
#include "runtime/resumeLater.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <string>

namespace tuvek {

namespace {

// Awaits one look-up or its limit, whichever comes first. What comes after
// the frame has resumed (it may be gone) is not taken.
struct LookUp : NamedAwaiter<LookUp> {
    struct Answer {
        bool done = false;
        bool timedOut = false;
        QHostInfo info;
    };
    LookUp(QString h, std::chrono::milliseconds l, const DnsProbe::Start& s) : host(std::move(h)), limit(l), start(s) {}
    QString host;
    std::chrono::milliseconds limit;
    const DnsProbe::Start& start;
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* once = new QObject;  // the limit goes with it
        const auto end = [answer = answer, handle, once](const QHostInfo* info) {
            if (answer->done) return;
            answer->done = true;
            if (info) answer->info = *info;
            else answer->timedOut = true;
            once->deleteLater();
            resumeLater(handle);
        };
        start(host, [end](const QHostInfo& info) { end(&info); });
        QTimer::singleShot(limit, once, [end] { end(nullptr); });
    }
    std::shared_ptr<Answer> await_resume() const { return answer; }
};

}  // namespace

DnsProbe::DnsProbe(QString host, std::chrono::milliseconds limit, Start start)
    : host_(std::move(host)), limit_(limit), start_(std::move(start)) {
    // Not QHostInfo::lookupHost: Qt drops an answer of it that is on its way
    // as the application quits, and the orderly stop runs the loop on after
    // that. An answer posted here is delivered by that loop.
    if (!start_)
        start_ = [](const QString& host, std::function<void(const QHostInfo&)> answer) {
            QThreadPool::globalInstance()->start([host, answer = std::move(answer)] {
                const QHostInfo info = QHostInfo::fromName(host);
                QMetaObject::invokeMethod(QCoreApplication::instance(), [answer, info] { answer(info); },
                                          Qt::QueuedConnection);
            });
        };
}

QCoro::Task<bool> DnsProbe::reachable() {
    LookUp lookUp(host_, limit_, start_);
    const std::shared_ptr<LookUp::Answer> answer = co_await lookUp;
    if (answer->timedOut)
        throw ProbeError("The look-up of " + host_.toStdString() + " had no answer within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()) + " s.");
    if (answer->info.error() != QHostInfo::NoError) throw ProbeError(answer->info.errorString().toStdString());
    const auto addresses = answer->info.addresses();
    co_return !addresses.isEmpty() && !addresses.first().isNull();
}

}  // namespace tuvek
