/*
 * Runs the sign-in as a coroutine that may outlive the login page. submit() starts run(), which
 * awaits the steps of signIn() and turns any exception into a text for the page. The user is put
 * into the store after both server replies are in, and signedIn() follows once that write is
 * flushed.
 */
#include "page_states/loginState.h"

#include "models/boxNames.h"
#include "models/userAuth.h"
#include "runtime/storeRuntime.h"
#include "services/authorityClient.h"
#include "states/envState.h"
#include "store/store.h"

#include <QDebug>
#include <QPointer>

#include <functional>

namespace tuvek {

namespace {

// Throws the failure of any step; nothing of the user is stored then.
QCoro::Task<void> signIn(SignInServices services, QString environment, QString userId, QString password,
                         std::function<void(const QString&)> showMessage) {
    // The environment is set before the first request and stays set when the sign-in fails. Any
    // value other than kProduction, kSandbox included, takes the second branch.
    if (environment == LoginState::kProduction) {
        services.env.addENV(QStringLiteral("Production"));
    } else {
        services.env.addENV(QStringLiteral("SandBox"));
        showMessage(QStringLiteral("Contact QOVA Administrator"));
    }
    const QString deviceId = services.authority.getMacAddress();
    std::shared_ptr<UserAuth> user =
        co_await services.authority.authenticateUser(deviceId, userId, password, showMessage);
    // The key is fetched before the box is touched, so a failure here leaves no user without a key
    // in the store.
    const QString privateKey = co_await services.authority.getPrivateKey(user);
    user->privateKey = privateKey.toStdString();
    store::Box& box = services.store.openBox(boxes::kUserAuth);
    box.put(kAuthorizedUserKey, store::Value(user));
    auto durable = flushed(box);
    co_await durable;
}

}  // namespace

void LoginState::setEnvironment(const QString& value) {
    environment_ = value;
    Q_EMIT changed();
}

void LoginState::submit(const QString& userId, const QString& password) {
    if (loading()) return;
    // The task object ends with submit(), but a QCoro task starts at once and its coroutine runs
    // on without it.
    auto task = run(userId, password);
}

// The arguments are taken by value because the coroutine goes on after submit() returns, when the
// caller's strings may be gone.
QCoro::Task<void> LoginState::run(QString userId, QString password) {
    QPointer<LoginState> self(this);
    // Holds the guarded pointer instead of this, so a message that arrives after the page has
    // closed is dropped.
    auto show = [self](const QString& text) {
        if (self) Q_EMIT self->message(text);
    };
    begin();
    bool ok = false;
    QString failure;
    try {
        QCoro::Task<void> signingIn = signIn(services_, environment_, userId, password, show);
        co_await signingIn;
        ok = true;
    } catch (const std::exception& e) {
        qDebug().noquote() << "login func:" << e.what();
        failure = loginFailureText(e);
    } catch (...) {
        qDebug().noquote() << "login func: unknown error";
        failure = QStringLiteral("Exception: unknown error");
    }
    // The page, and this state with it, may have gone while the sign-in waited.
    if (!self) co_return;
    // Ends the loading state before the signals go out, so their receivers see the finished state.
    // failure is empty after a success.
    finish(failure);
    if (ok)
        Q_EMIT signedIn();
    else
        Q_EMIT failed(failure);
}

QString loginFailureText(const std::exception& error) {
    if (dynamic_cast<const AuthError*>(&error)) return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    return QString::fromUtf8(error.what());
}

}  // namespace tuvek
