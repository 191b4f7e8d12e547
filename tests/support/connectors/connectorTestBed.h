#pragma once

// A fixture for engine and connector tests: a temporary home with a real store
// holding every box, the app's one invoice queue, the error and request logs, a
// manual clock and a schedule fired by hand, and a fake source server.
//
//   class FoodicsTest : public ConnectorTestBed {};
//   TEST_F(FoodicsTest, ...) {
//       server.enqueue("GET", "/v5/orders", ScriptedReply::json(200, R"({...})"));
//       configure(form(ThirdPartyIntegrationType::foodics));
//       ASSERT_TRUE(startFromStore());
//       tick();  // one expiry; returns when every run has ended
//       EXPECT_EQ(queued().size(), 2u);
//   }

#include "models/createInvoice.h"
#include "models/requestLogModal.h"
#include "services/httpClient.h"
#include "services/logs.h"
#include "services/requestLog.h"
#include "services/thirdPartyConfigStore.h"
#include "store/store.h"
#include "support/connectors/manualTime.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/testHome.h"
#include "integration/engine/integrationEngine.h"
#include "integration/engine/thirdPartyIntegration.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tuvek::testing {

class ConnectorTestBed : public ::testing::Test {
protected:
    ConnectorTestBed();
    // Over a file layer of the test's own (the store's files still live in
    // the temporary home).
    explicit ConnectorTestBed(std::shared_ptr<store::FileSystem> files);
    ~ConnectorTestBed() override;  // stops the schedule and waits for the runs

    // A form for `system` on a 5-minute schedule with the fake server as base URL.
    ThirdPartyConfig form(ThirdPartyIntegrationType system) const;
    // form(semperPOS) with the API key, token and venue id a Semper POS run needs.
    ThirdPartyConfig semperForm() const;
    // Saves it as the configuration page does (key 0).
    std::shared_ptr<ThirdPartyConfig> configure(const ThirdPartyConfig& settings);
    // The home frame's start of the stored record.
    bool startFromStore();

    // What a run of `config` (default: the stored record) is given at the
    // clock's now, with the schedule's first window.
    RunContext context(std::shared_ptr<ThirdPartyConfig> config = nullptr) const;

    // Saves `settings` and starts them as the home frame does; a run at start
    // has ended when this returns.
    void startWith(const ThirdPartyConfig& settings);
    // startWith, then one tick at `at` (local time).
    void runOnce(const ThirdPartyConfig& settings, const char* at = "2024-05-20T10:12:42");

    // Ends the app's engine, store and logs as the app ends them, and makes
    // them again over the same files and build settings, as a restart does;
    // nothing is started. A test's own changes to `services` other than its
    // build settings, page cap and pages a run are not carried over.
    void restart();

    // One expiry of the schedule, then waits until every run has ended.
    void tick();
    // The follow-ups the runs ask for (IntegrationTimer::followUp), each with
    // the clock moved on to when it is due, until none is asked or `most`
    // have run; how many ran.
    int followUps(int most = 1000);
    // Waits (on the event loop) until no run is in flight; fails after 20 s.
    void waitForRuns();

    std::shared_ptr<ThirdPartyConfig> storedConfig() const;
    std::vector<std::shared_ptr<Invoice>> queued() const;       // box "invoice", in key order
    std::vector<std::string> queuedNumbers() const;             // their numbers; "(none)" without one
    // A 200 reply of `json` as the exchange hands it to a connector.
    static Reply jsonReply(const Json& json);
    // Checks what reading a reply with `read` (given a fresh context()) did
    // under the one rule for bad records: with no `member`, everything was
    // read and nothing left out; with a `member` under `recordList` ("data["),
    // the record was left out with one failed-fetch entry naming the member and
    // reading went on; with any other `member`, the whole reply failed naming it.
    void expectReadAs(const std::function<void(const RunContext&)>& read, const char* member,
                      const std::string& recordList) const;
    std::vector<std::string> errorEntries() const;              // box "errors"
    std::vector<std::shared_ptr<RequestLogModal>> requestRows() const;  // box "RequestLog"

    TestHome home;
    ManualClock clock;
    std::unique_ptr<store::Store> store;
    std::unique_ptr<CreateInvoice> queue;  // the sink's and the intake's, as in the app
    QNetworkAccessManager network;
    HttpClient http{network};
    std::unique_ptr<Logs> logs;
    std::unique_ptr<RequestLog> requestLog;
    // Called before each invoice is queued; throw to make the queue fail.
    std::function<void(const Invoice&)> beforeQueue;
    FunctionInvoiceSink sink;
    ManualPeriodicTimer* periodic = nullptr;  // owned by `timer`
    std::unique_ptr<IntegrationTimer> timer;
    ServicesPtr services;
    std::unique_ptr<IntegrationEngine> engine;  // over `services`
    FakeHttpServer server;

private:
    void open(BuildSettings settings);
    std::shared_ptr<store::FileSystem> storeFiles_;
};

}  // namespace tuvek::testing
