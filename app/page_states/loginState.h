#pragma once

// What the login page does, apart from its widgets: the environment choice,
// the loading flag and the sign-in sequence.

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tuvek {

class AppContext;

class LoginState : public QObject {
    Q_OBJECT
public:
    static inline const QString kProduction = QStringLiteral("Production");
    static inline const QString kSandbox = QStringLiteral("Sandbox");  // the SandBox button's value

    explicit LoginState(QObject* parent = nullptr) : QObject(parent) {}

    const QString& environment() const { return environment_; }
    void setEnvironment(const QString& value);
    bool loading() const { return loading_; }
    void setLoading(bool on);

Q_SIGNALS:
    void changed();

private:
    QString environment_ = kProduction;
    bool loading_ = false;
};

// The sign-in: stores the environment (a choice other than "Production" stores
// "SandBox" after the message "Contact QOVA Administrator"), signs in with the
// machine's MAC address, fetches the private key and stores the user under
// "authorized_user" of "user_auth" (durably). Messages go to showMessage in
// order. Throws the failure of any step; nothing of the user is stored then.
QCoro::Task<void> signIn(AppContext& ctx, QString environment, QString userId, QString password,
                         std::function<void(const QString&)> showMessage);

// The text a failed sign-in shows: "Exception: " and the message of a refusal,
// else the error's own text.
QString loginFailureText(const std::exception& error);

}  // namespace tuvek
