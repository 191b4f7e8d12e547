// No sale lost to a failed run or a bad record, for the sources whose window
// comes from the timer alone: a run that fails as a whole is followed by one
// that reads its window again, and a record in the middle that cannot be
// queued or does not match its model is left out alone.

#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"

#include <QUrlQuery>

#include <functional>

namespace tuvek::testing {
namespace {

using Type = ThirdPartyIntegrationType;

// The middle record of the three: how it is spoilt.
enum class Bad { noNumber, malformed };

struct WindowRow {
    const char* name;
    Type system;
    const char* path;       // the source's data request
    const char* startKey;   // the query item holding the window's start
    Bad bad;
    bool runsAtStart;       // the start's own run asks once before the first tick
    // The reply holding the three records, G1, the spoilt G2 and G3.
    std::function<Json(Bad)> three;
    std::function<Json()> empty;
    const char* leftOut;    // what the entry of the spoilt record says
};

Json getFoodThree(Bad bad) {
    std::vector<Json> orders{mealOrder("G1"), mealOrder(bad == Bad::noNumber ? std::nullopt : std::optional<std::string>("G2")),
                             mealOrder("G3")};
    if (bad == Bad::malformed) orders[1]["meals"][0]["quantity"] = 2.0;
    return getFoodPage(std::move(orders), 3);
}

Json loyverseThree(Bad bad) {
    std::vector<Json> receipts{loyverseReceipt("G1"), loyverseReceipt(bad == Bad::noNumber ? "" : "G2"),
                               loyverseReceipt("G3")};
    if (bad == Bad::malformed) receipts[1]["total_money"] = 25;
    return loyverseReply(std::move(receipts));
}

const WindowRow kRows[] = {
    {"getfoodcourtWithoutANumber", Type::getfoodcourt, "/v1/orders-v2/history", "start_time", Bad::noNumber, true,
     &getFoodThree, [] { return getFoodPage({}, 0); }, "getfoodcourt: invoice 2 of 3 was left out: Invoice number is empty."},
    {"getfoodcourtMalformed", Type::getfoodcourt, "/v1/orders-v2/history", "start_time", Bad::malformed, true,
     &getFoodThree, [] { return getFoodPage({}, 0); },
     "getfoodcourt: record 2 of 3, page 1 was left out: Wrong type for \"data[1].meals[0].quantity\""},
    {"loyverseWithoutANumber", Type::loyverse, "/v1.0/receipts", "created_at_min", Bad::noNumber, false,
     &loyverseThree, [] { return loyverseReply({}); }, "loyverse: invoice 2 of 3 was left out: Invoice number is empty."},
    {"loyverseMalformed", Type::loyverse, "/v1.0/receipts", "created_at_min", Bad::malformed, false, &loyverseThree,
     [] { return loyverseReply({}); }, "loyverse: record 2 of 3 was left out: Wrong type for \"receipts[1].total_money\""},
};

class FailedWindowTest : public ConnectorTestBed, public ::testing::WithParamInterface<WindowRow> {
protected:
    QString windowStart(int request) const {
        return QUrlQuery(QUrl(QString::fromLatin1(server.requestsTo(GetParam().path).at(request).target)))
            .queryItemValue(QString::fromLatin1(GetParam().startKey));
    }
};

TEST_P(FailedWindowTest, AFailedRunThenABadRecordLosesNoSale) {
    const WindowRow& row = GetParam();
    // The start's own run finds nothing; tick 1 fails as a whole; ticks 2 and
    // 3 get the three records (a source answering its window twice).
    std::vector<ScriptedReply> replies;
    if (row.runsAtStart) replies.push_back(ScriptedReply::json(200, text(row.empty())));
    replies.push_back(ScriptedReply::json(500, "{}"));
    replies.push_back(ScriptedReply::json(200, text(row.three(row.bad))));
    replies.push_back(ScriptedReply::json(200, text(row.three(row.bad))));
    std::size_t served = 0;
    server.handle("GET", row.path, [&](const RecordedRequest&) { return replies.at(served++); });

    IntegrationSettingsForm f = form(row.system);
    f.integrationApiToken = "api-token";
    f.defaultIntegrationRevenueCode = "R100";
    configure(f);
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    for (const char* at : {"2024-05-20T10:12:42", "2024-05-20T10:17:42", "2024-05-20T10:22:42"}) {
        clock.set(at);
        tick();
    }
    ASSERT_EQ(served, replies.size());

    const int first = row.runsAtStart ? 1 : 0;  // tick 1's request
    // Tick 2 reads again from where the failed tick 1 started; tick 3 goes on
    // from where tick 2 ended.
    EXPECT_EQ(windowStart(first + 1), windowStart(first));
    EXPECT_NE(windowStart(first + 2), windowStart(first + 1));

    // G1 and G3 once each: the count rose by two.
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"G1", "G3"}));
    const store::Value* count = store->box(CreateInvoice::kCounterBox).get(CreateInvoice::kCounterKey);
    ASSERT_TRUE(count && count->getIf<std::int64_t>());
    EXPECT_EQ(*count->getIf<std::int64_t>(), 3);

    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 3u);
    EXPECT_EQ(saved->failedFetches[0], "2024-05-20T10:12:42.000 Failed! Internal Server Error");
    for (std::size_t i : {1u, 2u})
        EXPECT_NE(saved->failedFetches[i].find(row.leftOut), std::string::npos) << saved->failedFetches[i];
    EXPECT_EQ(saved->lastSuccessfulFetch, localTime("2024-05-20T10:22:42"));
}

INSTANTIATE_TEST_SUITE_P(Sources, FailedWindowTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<WindowRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tuvek::testing
