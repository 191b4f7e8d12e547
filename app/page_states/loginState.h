#pragma once

// What the login page does, apart from its widgets: the environment choice
// and the sign-in. submit() runs the sign-in and publishes it as loading,
// error() and the signals below; the page only shows them.

#include "page_states/pageState.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

namespace tuvek {

class AuthorityClient;
class EnvState;
namespace store {
class Store;
}

// What a sign-in uses; all of it outlives the login page.
struct SignInServices {
    EnvState& env;
    AuthorityClient& authority;
    store::Store& store;
};

class LoginState : public PageState {
    Q_OBJECT
public:
    static inline const QString kProduction = QStringLiteral("Production");
    static inline const QString kSandbox = QStringLiteral("Sandbox");  // the SandBox button's value

    explicit LoginState(SignInServices services, QObject* parent = nullptr)
        : PageState(parent), services_(services) {}

    const QString& environment() const { return environment_; }
    void setEnvironment(const QString& value);

    // LOGIN: unless a sign-in runs, stores the environment (a choice other
    // than "Production" stores "SandBox" after the message "Contact QOVA
    // Administrator"), signs in with the machine's MAC address, fetches the
    // private key and stores the user under "authorized_user" of "user_auth"
    // (durably). Returns at once; loading() meanwhile. Ends with signedIn(),
    // or with failed(error()) and nothing of the user stored.
    void submit(const QString& userId, const QString& password);

Q_SIGNALS:
    // Texts for the snack bar, in order, while the sign-in runs.
    void message(const QString& text);
    void signedIn();
    void failed(const QString& error);

private:
    QCoro::Task<void> run(QString userId, QString password);

    SignInServices services_;
    QString environment_ = kProduction;
};

// The text a failed sign-in shows: "Exception: " and the message of a refusal,
// else the error's own text.
QString loginFailureText(const std::exception& error);

}  // namespace tuvek
