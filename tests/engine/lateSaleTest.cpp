// A sale that reaches its source after a run has read past the time it
// carries: sale A is queued by a run, then sale B appears, carrying a time a
// few minutes before that run began, and the schedule runs on. Each fake
// source lists a sale for every request whose filter covers the sale's time
// by the field the connector filters on (each connector's shift of time taken
// as a correct zone conversion), so B is read only by a window that looks back.

#include "saleSources.h"
#include "support/connectors/acceptingAuthority.h"
#include "text/isoTime.h"

#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tuvek::testing {
namespace {
class LateSaleTable : public SaleSourceBed, public ::testing::WithParamInterface<std::tuple<SaleSource, int>> {};

TEST_P(LateSaleTable, IsQueuedWithinTheDay) {
    const auto& [row, lateMinutes] = GetParam();
    serve(row);
    sales.push_back({"101", localTime(row.aTime)});
    start(row);
    const std::optional<store::DateTime> queuedA = tickUntilQueued("101", 2);
    ASSERT_TRUE(queuedA) << "sale A is never queued";
    // B carries a time before the run that queued A began, and appears now.
    sales.push_back({"102", shifted(*queuedA, -lateMinutes * kMinute)});
    const std::optional<store::DateTime> queuedB = tickUntilQueued("102", 24);
    ASSERT_TRUE(queuedB) << "sale B, " << lateMinutes << " minutes late, is lost";
    EXPECT_TRUE(periodic->isActive());
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"101", "102"}));
}

// The database sources ask one line query per receipt: the look-back reads the
// queued ones again, and their lines are not asked for twice.
class LateSaleLines : public SaleSourceBed, public ::testing::WithParamInterface<SaleSource> {};

TEST_P(LateSaleLines, QueuedReceiptsReadAgainAskNoLines) {
    const SaleSource& row = GetParam();
    serve(row);
    sales.push_back({"101", localTime(row.aTime)});
    start(row);
    ASSERT_TRUE(tickUntilQueued("101", 1));
    const auto lineQueries = [this] {
        int n = 0;
        for (const RecordedRequest& r : server.requestsTo("/api/v1/execute"))
            n += bodyOf(r).value("args", Json::array()).size() == 1;
        return n;
    };
    EXPECT_EQ(lineQueries(), 1);
    const store::DateTime firstSuccess = *storedConfig()->lastSuccessfulFetch;
    sales.push_back({"102", shifted(clock.now(), -3 * kMinute)});
    clock.t = shifted(clock.t, 5 * kMinute);
    tick();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(lineQueries(), 2) << "only the new receipt's lines";
    // A run that reads only queued receipts still has read its window.
    clock.t = shifted(clock.t, 5 * kMinute);
    tick();
    EXPECT_EQ(lineQueries(), 2);
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
    EXPECT_NE(firstSuccess, clock.now());
}

std::vector<SaleSource> databaseRows() {
    std::vector<SaleSource> rows;
    for (const SaleSource& row : saleSources())
        if (row.system == Type::odoov13 || row.system == Type::supaware) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Bridge, LateSaleLines, ::testing::ValuesIn(databaseRows()),
                         [](const ::testing::TestParamInfo<SaleSource>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Sources, LateSaleTable,
                         ::testing::Combine(::testing::ValuesIn(saleSources()), ::testing::Values(3, 30)),
                         [](const ::testing::TestParamInfo<std::tuple<SaleSource, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "MinutesLate";
                         });

// Sales every ten minutes over two days, read by a run every five minutes and
// each accepted by the authority; "Delete invoices" empties the queue from the
// log page at noon of the second day, and the runs go on until noon of the
// third. Each source reads its sales again its own way: a look-back (ePOS,
// Loyverse and the other windowed sources), the previous business date
// (Foodics), the range of the day (Tally); none of the accepted ones is queued
// again, every later one is.
// Xero and Zoho Books, which read a day until it has closed: dayEdgesTest.
class AcceptedSaleTable : public SaleSourceBed, public ::testing::WithParamInterface<SaleSource> {};

TEST_P(AcceptedSaleTable, IsNotQueuedAgainOnceTheQueueIsEmptied) {
    const SaleSource& row = GetParam();
    AcceptingAuthority authority(*store, *queue, http, *logs, *requestLog, clock);
    serve(row);
    clock.set("2024-05-20T00:00:42");
    start(row);
    authority.expectNoAcceptedSaleQueuedAgain(
        clock, [this] { tick(); },
        [this](const std::string& number, store::DateTime at) { sales.push_back({number, at}); });
}

// Oracle Hospitality reads one fixed range, not the days sales are made on.
std::vector<SaleSource> rereadingRows() {
    std::vector<SaleSource> rows;
    for (const SaleSource& row : saleSources())
        if (row.system != Type::oraclePMS) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sources, AcceptedSaleTable, ::testing::ValuesIn(rereadingRows()),
                         [](const ::testing::TestParamInfo<SaleSource>& info) { return std::string(info.param.name); });

// A voucher dated yesterday that reaches Tally after today's first successful
// run: the range is read by date, and today's first run has moved it to today.
class LateTallyVoucher : public SaleSourceBed, public ::testing::WithParamInterface<Type> {};

TEST_P(LateTallyVoucher, DatedYesterdayAndArrivingAfterMidnightIsQueued) {
    const SaleSource row = tallySource("tally", GetParam());
    serve(row);
    sales.push_back({"T1", localTime("2024-05-21T00:01:00")});
    clock.set("2024-05-20T23:47:42");
    start(row);
    const std::optional<store::DateTime> queuedA = tickUntilQueued("T1", 1);
    ASSERT_TRUE(queuedA);
    EXPECT_EQ(localDay(*queuedA), "2024-05-21") << "today's first run queued it";
    sales.push_back({"Y1", localTime("2024-05-20T23:58:00")});
    EXPECT_TRUE(tickUntilQueued("Y1", 24)) << "the voucher dated yesterday is lost";
}

INSTANTIATE_TEST_SUITE_P(Tally, LateTallyVoucher, ::testing::Values(Type::tallyPrime, Type::tallyERP9),
                         [](const ::testing::TestParamInfo<Type>& info) {
                             return std::string(integrationTypeName(info.param));
                         });

}  // namespace
}  // namespace tuvek::testing
