#include "page_states/loginState.h"

#include "models/userAuth.h"
#include "runtime/storeRuntime.h"
#include "services/authorityClient.h"
#include "states/appContext.h"
#include "states/envState.h"
#include "store/store.h"

namespace tuvek {

void LoginState::setEnvironment(const QString& value) {
    environment_ = value;
    Q_EMIT changed();
}

void LoginState::setLoading(bool on) {
    loading_ = on;
    Q_EMIT changed();
}

QCoro::Task<void> signIn(AppContext& ctx, QString environment, QString userId, QString password,
                         std::function<void(const QString&)> showMessage) {
    if (environment == LoginState::kProduction) {
        ctx.env().addENV(QStringLiteral("Production"));
    } else {
        ctx.env().addENV(QStringLiteral("SandBox"));
        if (showMessage) showMessage(QStringLiteral("Contact QOVA Administrator"));
    }
    const QString deviceId = ctx.authority().getMacAddress();
    std::shared_ptr<UserAuth> user =
        co_await ctx.authority().authenticateUser(deviceId, userId, password, showMessage);
    const QString privateKey = co_await ctx.authority().getPrivateKey(user);
    user->privateKey = privateKey.toStdString();
    store::Box& box = ctx.store().openBox("user_auth");
    box.put(kAuthorizedUserKey, store::Value(user));
    auto durable = flushed(box);
    co_await durable;
}

QString loginFailureText(const std::exception& error) {
    if (dynamic_cast<const AuthError*>(&error)) return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    return QString::fromUtf8(error.what());
}

}  // namespace tuvek
