#include "intakeFixture.h"

#include "api_server/apiServerProvider.h"

#include <QSignalSpy>
#include <QTcpServer>

namespace tuvek::testing {
namespace {

class ApiServerProviderTest : public IntakeTest {
protected:
    ApiServerProvider::Options options() {
        ApiServerProvider::Options o;
        o.restPort = 0;
        o.grpcPort = 0;
        o.console = console();
        return o;
    }
};

TEST_F(ApiServerProviderTest, StartsAndStopsBothServersAndTellsItsListeners) {
    ApiServerProvider provider(*store, options());
    QSignalSpy changed(&provider, &ApiServerProvider::changed);
    EXPECT_FALSE(provider.isRunning());

    const struct Step {
        const char* name;
        void (*act)(ApiServerProvider&);
        bool running;
        int notifications;
    } steps[] = {
        {"start without telling", [](ApiServerProvider& p) { p.startServer(true); }, true, 0},
        {"start again", [](ApiServerProvider& p) { p.startServer(); }, true, 1},
        {"stop", [](ApiServerProvider& p) { p.stopServer(); }, false, 2},
        {"stop again", [](ApiServerProvider& p) { p.stopServer(); }, false, 3},
        {"start", [](ApiServerProvider& p) { p.startServer(); }, true, 4},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(provider);
        EXPECT_EQ(provider.isRunning(), s.running);
        EXPECT_EQ(changed.count(), s.notifications);
        EXPECT_EQ(provider.restService().isListening(), s.running);
        if (s.running) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return provider.grpcService().isServing(); }, 10000));
        } else {
            EXPECT_FALSE(provider.grpcService().isServing());
        }
    }
}

TEST_F(ApiServerProviderTest, TakenPortsAreReportedWhileItReadsRunning) {
    QTcpServer restHolder;
    QTcpServer grpcHolder;
    ASSERT_TRUE(restHolder.listen(QHostAddress::AnyIPv4, 0));
    ASSERT_TRUE(grpcHolder.listen(QHostAddress::AnyIPv4, 0));
    ApiServerProvider::Options o = options();
    o.restPort = restHolder.serverPort();
    o.grpcPort = grpcHolder.serverPort();
    ApiServerProvider provider(*store, o);
    provider.startServer();
    EXPECT_TRUE(provider.isRunning());
    EXPECT_FALSE(provider.restService().isListening());
    EXPECT_FALSE(provider.grpcService().isServing());
    EXPECT_TRUE(consoleHas("Server Start  error: REST intake cannot listen on port " + std::to_string(o.restPort)));
    EXPECT_TRUE(consoleHas("Server Start  error: gRPC intake cannot listen on 0.0.0.0:" + std::to_string(o.grpcPort)));
}

TEST_F(ApiServerProviderTest, AnIntakeThatCannotStartIsToldToTheApplication) {
    store->closeBox("invoice");  // as when its file could not be opened
    std::vector<std::string> failures;
    ApiServerProvider::Options o = options();
    o.startFailed = [&failures](const std::string& text) { failures.push_back(text); };
    ApiServerProvider provider(*store, o);
    provider.startServer();
    EXPECT_FALSE(provider.restService().isListening());
    EXPECT_FALSE(provider.grpcService().isServing());
    ASSERT_EQ(failures.size(), 2u);
    for (const std::string& f : failures) EXPECT_EQ(f, "Box \"invoice\" is not open.");
    EXPECT_TRUE(consoleHas("Server Start  error: Box \"invoice\" is not open."));
}

}  // namespace
}  // namespace tuvek::testing
