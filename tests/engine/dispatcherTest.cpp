#include "helpers/isoTime.h"
#include "support/connectors/connectorTestBed.h"

#include <regex>

namespace tuvek::testing {
namespace {

using namespace std::chrono_literals;
using Type = ThirdPartyIntegrationType;

class DispatcherTest : public ConnectorTestBed {
protected:
    IntegrationSettingsForm semperForm() const {
        IntegrationSettingsForm f = form(Type::semperPOS);
        f.integrationKey = "api-key";
        f.integrationApiToken = "api-token";
        f.integrationApiVersion = "V1";
        return f;
    }
    void clearSettings() {
        timer->stopTimer();
        store->box(ThirdPartyConfigStore::kBox).clear();
    }
    int fetches() const { return static_cast<int>(server.requestsTo("/QOVA/GetInvoices").size()); }
};

TEST_F(DispatcherTest, HomeFrameStartsOnlyAnInboundSystem) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    struct Case {
        const char* name;
        bool stored;
        Type system;
        std::optional<bool> outbound;
        bool starts;
    };
    const Case cases[] = {
        {"empty box", false, Type::semperPOS, std::nullopt, false},
        {"none", true, Type::none, std::nullopt, false},
        {"outbound", true, Type::semperPOS, true, false},
        {"inbound", true, Type::semperPOS, false, true},
        {"direction absent", true, Type::semperPOS, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        if (c.stored) {
            IntegrationSettingsForm f = semperForm();
            f.system = c.system;
            f.isIntegrationOutBound = c.outbound;
            configure(f);
        }
        EXPECT_EQ(startFromStore(), c.starts);
        EXPECT_EQ(periodic->isActive(), c.starts);
        EXPECT_EQ(shouldStartIntegration(storedConfig().get()), c.starts);
    }
}

TEST_F(DispatcherTest, SavingTwiceLeavesOneSchedule) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    configure(semperForm());
    EXPECT_TRUE(restartIntegration(services));
    IntegrationSettingsForm f = semperForm();
    f.scheduleDuration = 2;
    f.scheduleDurationUnit = "Hours";
    configure(f);
    EXPECT_TRUE(restartIntegration(services));

    EXPECT_EQ(periodic->starts, 2);
    EXPECT_EQ(periodic->stops, 1);
    EXPECT_EQ(periodic->period, 2h);
    tick();
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(store->box(ThirdPartyConfigStore::kHistoryBox).length(), 2u);

    // An outbound save stops the schedule and starts nothing.
    f.isIntegrationOutBound = true;
    configure(f);
    EXPECT_FALSE(restartIntegration(services));
    EXPECT_FALSE(periodic->isActive());
    EXPECT_EQ(store->box(ThirdPartyConfigStore::kHistoryBox).length(), 2u);
}

TEST_F(DispatcherTest, FailedStartsAreRecordedAndScheduleNothing) {
    struct Case {
        const char* name;
        std::function<void(ThirdPartyConfig&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"schedule unset", [](ThirdPartyConfig& c) { c.scheduleDuration.reset(); }, "No schedule is set."},
        {"schedule 0", [](ThirdPartyConfig& c) { c.scheduleDuration = 0; }, "The schedule must be longer than zero."},
        {"schedule -5", [](ThirdPartyConfig& c) { c.scheduleDuration = -5; },
         "The schedule must be longer than zero."},
        {"unknown system", [](ThirdPartyConfig& c) { c.integrationSystem = "square"; },
         "Unknown integration system \"square\"."},
        {"tallyERP9", [](ThirdPartyConfig& c) { c.integrationSystem = "tallyERP9"; },
         "The tallyERP9 integration is not available yet."},
        {"tallyPrime", [](ThirdPartyConfig& c) { c.integrationSystem = "tallyPrime"; },
         "The tallyPrime integration is not available yet."},
    };
    const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? Failed! .*)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A running schedule is ended by the failing start.
        auto running = configure(semperForm());
        ThirdPartyIntegration(services, running).start();
        ASSERT_TRUE(periodic->isActive());

        auto config = std::make_shared<ThirdPartyConfig>(*running);
        c.change(*config);
        const std::size_t errorsBefore = errorEntries().size();
        ThirdPartyIntegration(services, config).start();

        EXPECT_FALSE(periodic->isActive());
        EXPECT_FALSE(timer->isRunning());
        ASSERT_EQ(config->failedFetches.size(), 1u);
        EXPECT_EQ(config->failedFetches[0], "2024-05-20T10:07:42.000 Failed! " + c.error);
        EXPECT_TRUE(std::regex_match(config->failedFetches[0], shape));
        const auto errors = errorEntries();
        ASSERT_EQ(errors.size(), errorsBefore + 1);
        // The entry has an empty title.
        EXPECT_NE(errors.back().find("\n\nStackTrace : " + config->failedFetches[0] + "\n"), std::string::npos);
    }
}

TEST_F(DispatcherTest, NoneStopsTheSchedule) {
    ThirdPartyIntegration(services, configure(semperForm())).start();
    ASSERT_TRUE(periodic->isActive());
    IntegrationSettingsForm f = semperForm();
    f.system = Type::none;
    auto none = configure(f);
    ThirdPartyIntegration(services, none).start();
    EXPECT_FALSE(periodic->isActive());
    EXPECT_TRUE(none->failedFetches.empty());
}

TEST_F(DispatcherTest, TicksThatStopBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::function<void(ThirdPartyConfig&)> change;
    };
    const Case cases[] = {
        {"no venue id", [](ThirdPartyConfig& c) { c.integrationApiVersion.reset(); }},
        {"no base URL", [](ThirdPartyConfig& c) { c.integrationBaseUrl.reset(); }},
        {"unknown break-up type", [](ThirdPartyConfig& c) { c.taxBreakUpType = "mixed"; }},
        {"a single rate", [](ThirdPartyConfig& c) { c.taxBreakUpPercentages = std::vector<double>{7.5}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = configure(semperForm());
        c.change(*config);
        ThirdPartyIntegration(services, config).start();
        tick();
        EXPECT_EQ(fetches(), 0);
        EXPECT_TRUE(config->failedFetches.empty());
    }
}

}  // namespace
}  // namespace tuvek::testing
