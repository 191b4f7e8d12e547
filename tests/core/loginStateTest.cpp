// The login page's state without a window: what a sign-in publishes (loading,
// messages, the error or the success) and what it leaves stored.

#include "models/userAuth.h"
#include "page_states/loginState.h"
#include "states/envState.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"

#include <QSignalSpy>
#include <QTest>

namespace tuvek::testing {
namespace {

class LoginStateTest : public AppFixture {
protected:
    // The base SetUp has to come first, because the state is built from the environment, the
    // authority and the store of the running application.
    void SetUp() override {
        AppFixture::SetUp();
        state = std::make_unique<LoginState>(SignInServices{app->env(), app->authority(), app->store()});
    }
    void TearDown() override {
        // The state goes before the base tears down, so it never outlives the services it was
        // built on.
        state.reset();
        AppFixture::TearDown();
    }
    bool userStored() { return signedInUser(app->store()) != nullptr; }

    std::unique_ptr<LoginState> state;
};

TEST_F(LoginStateTest, SubmitRunsOneSignInAndPublishesItsEnd) {
    scriptSignIn("PRIVATE-KEY-XYZ");
    QSignalSpy signedIn(state.get(), &LoginState::signedIn);
    QSignalSpy failed(state.get(), &LoginState::failed);
    // The call only starts the sign-in: loading is already true when it returns, and the reply is
    // handled on a later turn of the event loop.
    state->submit(QStringLiteral("agent@example.test"), QStringLiteral("pw"));
    EXPECT_TRUE(state->loading());
    state->submit(QStringLiteral("agent@example.test"), QStringLiteral("pw"));  // ignored while one runs

    // The end of loading marks the end of the sign-in, so the signal counts and the stored user
    // are read only after it.
    ASSERT_TRUE(eventually([&] { return !state->loading(); }));
    EXPECT_EQ(signedIn.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(state->error().isEmpty());
    const auto user = signedInUser(app->store());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->privateKey.value_or(""), "PRIVATE-KEY-XYZ");
    // A single login request shows that the second submit sent nothing, rather than that its
    // result was merely hidden.
    EXPECT_EQ(authority.requestsTo("/cap/users/partner/login").size(), 1);
    EXPECT_EQ(app->env().getURL().environmentName, QStringLiteral("Production"));
}

TEST_F(LoginStateTest, AFailedSignInPublishesItsMessagesAndErrorAndStoresNoUser) {
    // Each case fails at one step. A refused login passes on the server's own message, while a
    // dropped connection has none to show and gives the same error. In the last case the login
    // succeeds and the key request is refused with 403: its "no" is not shown, and the error names
    // the key instead.
    struct Case {
        const char* name;
        QString environment;
        ScriptedReply login;
        // Empty where the login itself fails, since then no key reply is scripted.
        std::optional<ScriptedReply> key;
        QStringList messages;
        QString error;
        QString storedEnvironment;  // stays stored after the failure
    } cases[] = {
        {"refused on SandBox", LoginState::kSandbox, ScriptedReply::json(401, R"({"message":"Invalid credentials"})"),
         std::nullopt, {QStringLiteral("Contact QOVA Administrator"), QStringLiteral("Invalid credentials")},
         QStringLiteral("Exception: Unauthorized user"), QStringLiteral("SandBox")},
        {"back end unreachable", LoginState::kProduction, [] {
             ScriptedReply r;
             r.drop = true;
             return r;
         }(),
         std::nullopt, {}, QStringLiteral("Exception: Unauthorized user"), QStringLiteral("Production")},
        {"key refused", LoginState::kProduction, ScriptedReply::json(200, loginReply()),
         ScriptedReply::json(403, R"({"message":"no"})"), {}, QStringLiteral("Exception: Can't fetch private key!"),
         QStringLiteral("Production")},
    };
    // One state runs all the cases in turn. Clearing the recorded requests and making new spies in
    // each round keeps an earlier failure out of the counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        authority.requests.clear();
        authority.enqueue("POST", "/cap/users/partner/login", c.login);
        if (c.key) authority.enqueue("GET", "/cap/users/partner/get-key-paire", *c.key);
        QSignalSpy messages(state.get(), &LoginState::message);
        QSignalSpy failed(state.get(), &LoginState::failed);
        QSignalSpy signedIn(state.get(), &LoginState::signedIn);
        state->setEnvironment(c.environment);
        state->submit(QStringLiteral("agent"), QStringLiteral("wrong"));
        ASSERT_TRUE(eventually([&] { return !state->loading(); }));

        QStringList shown;
        // The whole list is compared, so an extra message or another order fails too.
        for (const auto& m : messages) shown << m.at(0).toString();
        EXPECT_EQ(shown, c.messages);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), c.error);
        EXPECT_EQ(state->error(), c.error);
        EXPECT_EQ(signedIn.count(), 0);
        // This matters most for the refused key, where the login reply was good: no half-finished
        // user may stay behind.
        EXPECT_FALSE(userStored());
        EXPECT_EQ(app->env().getURL().environmentName, c.storedEnvironment);
    }
}

}  // namespace
}  // namespace tuvek::testing
