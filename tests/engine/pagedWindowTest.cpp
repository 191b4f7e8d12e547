// Sources that read a window in pages, against fakes that share their call
// allowance with another app: 30 calls a minute on the test clock, 429 with
// Retry-After past it. A window of more pages than a run gets is read whole
// within a few runs, the next window after it too, and each page about once;
// also across a restart, with overlapping runs, a settings save and a fault
// at each date and page. Closures, outages, clocks put right and pages a run
// reads, over every source: the closure table (closureTest.cpp).

#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "text/isoTime.h"

#include <gmock/gmock.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <deque>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>

namespace tuvek::testing {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

QString queryItem(const RecordedRequest& request, const char* name) {
    return QUrlQuery(QUrl(QString::fromLatin1(request.target))).queryItemValue(QString::fromLatin1(name),
                                                                               QUrl::FullyDecoded);
}

// The instant of a time the source reads in a request; a text without a
// zone is taken in UTC when `utc`, else in local time.
std::int64_t instant(const QString& text, bool utc = false) {
    std::string t = text.toStdString();
    if (utc && !t.ends_with('Z')) t += 'Z';
    const auto parsed = parseIsoDateTime(t);
    EXPECT_TRUE(parsed) << t;
    return parsed ? parsed->micros : 0;
}

// A Sage sales order numbered `number`, of "Total" 112.5 with one line.
Json sageOrder(const std::string& number) {
    Json order = Json::parse(R"({"DeliveryDate": "2024-05-21T00:00:00", "AllowOnlineAccept": false,
        "Status": "Active", "CustomerId": 5, "CustomerName": "Amy", "StatusId": 1, "Modified": "2024-05-20T09:31:00",
        "Created": "2024-05-20T09:30:00", "ID": 99, "Date": "2024-05-20T00:00:00", "Inclusive": true,
        "DiscountPercentage": 0, "Discount": 1.5, "Exclusive": "100.00", "Tax": 12.5, "Rounding": 0.0,
        "Total": 112.5, "AmountDue": 112.5, "PostalAddress01": "1 Road", "Printed": false,
        "Lines": [{"SelectionId": 3, "TaxTypeId": 7, "ID": 11, "Description": "Rice", "LineType": 0, "Quantity": 2,
                   "UnitPriceExclusive": 45.0, "Unit": null, "UnitPriceInclusive": "50", "TaxPercentage": 10.0,
                   "DiscountPercentage": 0.0, "Exclusive": 90, "Discount": 0.0, "Tax": 10.0, "Total": 100.0,
                   "Comments": "", "UnitCost": 50.0}]})");
    order["DocumentNumber"] = number;
    return order;
}

struct Sale {
    std::string number;
    std::int64_t at = 0;  // µs since the epoch
};

class PagedWindowTest : public ConnectorTestBed {
protected:
    // `count` sales from `from` on, one every `stepSeconds`.
    void sell(int count, const char* from, int stepSeconds) {
        const std::int64_t first = localTime(from).micros;
        for (int i = 0; i < count; ++i)
            sales.push_back({"S" + std::to_string(sales.size() + 1), first + i * stepSeconds * kSecond});
    }
    // The sales whose time, moved by `shiftSeconds` as the service keeps it,
    // lies in [from, to] (to absent: no end), newest first when asked.
    std::vector<Sale> within(std::int64_t from, std::optional<std::int64_t> to, std::int64_t shiftSeconds,
                             bool newestFirst) const {
        std::vector<Sale> out;
        for (const Sale& s : sales) {
            const std::int64_t t = s.at + shiftSeconds * kSecond;
            // A sale is listed once it has been made.
            if (t >= from && (!to || t <= *to) && s.at <= clock.now().micros) out.push_back(s);
        }
        if (newestFirst) std::reverse(out.begin(), out.end());
        return out;
    }
    static std::vector<Sale> slice(const std::vector<Sale>& all, std::size_t offset, std::size_t count) {
        if (offset >= all.size()) return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(offset),
                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), offset + count))};
    }
    void runEveryFiveMinutes(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock.t = {clock.t.micros + 300 * kSecond, false};
            tick();
        }
    }
    ThirdPartyConfig foodicsForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::foodics);
        f.integrationApiToken = "api-token";
        f.defaultIntegrationRevenueCode = "R100";
        return f;
    }
    // A Foodics service: the sales made by now, by their local date as the
    // business date, oldest first, foodicsPerPage a page; counts each list.
    void serveFoodics(int& lists) {
        server.handle("GET", "/v5/orders", [this, &lists](const RecordedRequest& r) {
            ++lists;
            static const QRegularExpression dayAsked(QStringLiteral("business_date%5D=([0-9-]{10})&"));
            const std::string day = dayAsked.match(QString::fromLatin1(r.target)).captured(1).toStdString();
            std::vector<Sale> ofDay;
            for (const Sale& s : sales)
                if (s.at <= realNow() && isoText({s.at, false}).substr(0, 10) == day) ofDay.push_back(s);
            const std::int64_t page = queryItem(r, "page").toLongLong();
            std::vector<Json> orders;
            for (const Sale& s : slice(ofDay, static_cast<std::size_t>(page - 1) * foodicsPerPage, foodicsPerPage))
                orders.push_back(foodicsOrder(std::stoll(s.number.substr(1))));
            const auto last = std::max<std::int64_t>(
                1, static_cast<std::int64_t>((ofDay.size() + foodicsPerPage - 1) / foodicsPerPage));
            return ScriptedReply::json(200, text(foodicsPage(orders, page, last)));
        });
    }
    // Foodics with 2024-04-30 kept as the first date not read whole: twenty
    // dates up to the one its rule asks at 10:07 on 2024-05-20, nine sales
    // each on five pages of two. Not started.
    std::shared_ptr<ThirdPartyConfig> twentyDatesBehind(int& lists) {
        foodicsPerPage = 2;
        for (const std::string& date : RunContext::daysFrom("2024-04-30", "2024-05-19"))
            sell(9, (date + "T09:00:00").c_str(), 600);
        serveFoodics(lists);
        auto config = configure(foodicsForm());
        config->resumeDay = "2024-04-30";
        return config;
    }
    // The time the services live in: this computer's clock less how far it is off.
    std::int64_t realNow() const { return clock.now().micros - clockAheadMicros; }
    std::size_t foodicsPerPage = 50;
    std::int64_t clockAheadMicros = 0;
    std::vector<Sale> sales;
};

// Foodics at 30 calls a minute, one business day of 40 pages: every run used
// to read pages 1 to 30 again and meet the 429 at page 31, for ever. The run
// after the refusal goes on from page 30, read again. (The same day and the
// day after it, with restarts, are rows of the closure table, closureTest.cpp.)
TEST_F(PagedWindowTest, AFoodicsDayOf40PagesGoesOnFromTheRefusedPage) {
    sell(40 * foodicsPerPage, "2024-05-19T08:00:00", 10);
    sell(1, "2024-05-20T21:00:00", 0);
    int lists = 0;
    serveFoodics(lists);
    LimitedService foodics{server, clock, "/", 30};
    clock.set("2024-05-21T01:40:42");  // business date 2024-05-19 until 02:00, the look-back past its end
    startWith(foodicsForm());
    ASSERT_EQ(foodics.refused, 1) << "the day is read at 30 calls a minute; " << lists << " asked";
    ASSERT_EQ(queued().size(), 30u * foodicsPerPage);
    int runs = 1;
    for (; runs < 8 && queued().size() < sales.size(); ++runs) runEveryFiveMinutes(1);
    EXPECT_EQ(queued().size(), sales.size()) << "after " << runs << " runs";
    ASSERT_GT(server.requests.size(), 31);
    EXPECT_TRUE(server.requests[30].target.contains("&page=31&")) << server.requests[30].target.toStdString();
    EXPECT_TRUE(server.requests[31].target.contains("filter%5Bbusiness_date%5D=2024-05-19&"));
    EXPECT_TRUE(server.requests[31].target.contains("&page=30&")) << server.requests[31].target.toStdString();
    EXPECT_FALSE(storedConfig()->pagedWindows && !storedConfig()->pagedWindows->empty())
        << "the day read whole is still kept";
}

// What a Foodics business date of 40 pages costs while its rule asks it (the
// day from 02:00 after it, each run reading it whole again, as its orders may
// still change), at 30 calls a minute and a run every five minutes: printed
// for two hours of it, and each run reads every order.
TEST_F(PagedWindowTest, AFoodicsOpenDateOf40PagesAtThirtyCallsAMinute) {
    foodicsPerPage = 10;
    sell(40 * foodicsPerPage, "2024-05-19T08:00:00", 60);
    int lists = 0;
    serveFoodics(lists);
    LimitedService foodics{server, clock, "/", 30};
    clock.set("2024-05-20T02:00:42");
    startWith(foodicsForm());
    followUps();
    const int listsBefore = lists, refusedBefore = foodics.refused;
    const std::int64_t from = clock.t.micros;
    const int runs = 24;
    int followed = 0;
    for (int i = 1; i <= runs; ++i) {
        clock.t = {from + i * 300 * kSecond, false};
        tick();
        followed += followUps();
    }
    EXPECT_EQ(queued().size(), sales.size());
    std::cout << "Foodics, an open business date of 40 pages at 30 calls a minute: " << lists - listsBefore
              << " pages and " << foodics.refused - refusedBefore << " refusals in " << runs << " runs and " << followed
              << " follow-ups over two hours; a day: " << (lists - listsBefore) * 12 << " pages, "
              << (foodics.refused - refusedBefore) * 12 << " refusals\n";
}

// Foodics catching up on twenty dates of five pages at 30 calls a minute, its
// runs slower than the schedule: two runs in flight at each tick. Each sale
// is queued once, and the kept date only moves on.
TEST_F(PagedWindowTest, AFoodicsCatchUpOfOverlappingRunsQueuesEachSaleOnce) {
    int lists = 0;
    const auto config = twentyDatesBehind(lists);
    LimitedService foodics{server, clock, "/", 30};
    ThirdPartyIntegration(services, config).start();  // at 10:07: the rule asks 2024-05-19
    waitForRuns();
    std::string kept = *storedConfig()->resumeDay;
    int ticks = 0;
    for (; ticks < 40 && queued().size() < sales.size(); ++ticks) {
        clock.t = {clock.t.micros + 300 * kSecond, false};
        ASSERT_TRUE(periodic->fire());
        ASSERT_TRUE(periodic->fire());
        waitForRuns();
        ASSERT_GE(*storedConfig()->resumeDay, kept);
        kept = *storedConfig()->resumeDay;
    }
    std::vector<std::string> numbers;
    for (const Sale& sale : sales) numbers.push_back(sale.number.substr(1));
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAreArray(numbers)) << "after " << ticks << " ticks";
    const store::Value* count = store->box(CreateInvoice::kCounterBox).get(CreateInvoice::kCounterKey);
    ASSERT_TRUE(count && count->getIf<std::int64_t>());
    EXPECT_EQ(*count->getIf<std::int64_t>(), static_cast<std::int64_t>(sales.size()) + 1) << "an invoice queued twice";
    runEveryFiveMinutes(1);
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    std::cout << "Foodics, 20 dates caught up by overlapping runs: " << queued().size() << " of " << sales.size()
              << " queued in " << ticks << " ticks, " << lists << " pages served, " << foodics.refused
              << " refused\n";
}

// The settings saved as they are while a Foodics catch-up is in flight and
// has met the call limit: the new record reads on from where the source
// stood (the run in flight keeps its date and page place in its own record),
// nothing is named as left unread, and every sale is queued once.
TEST_F(PagedWindowTest, ASettingsSaveMidCatchUpReadsOnFromWhereTheSourceStood) {
    int lists = 0;
    const auto config = twentyDatesBehind(lists);
    LimitedService foodics{server, clock, "/", 30};
    ThirdPartyIntegration(services, config).start();  // in flight on its first page
    const std::shared_ptr<ThirdPartyConfig> saved = configure(foodicsForm());
    waitForRuns();
    EXPECT_EQ(foodics.refused, 1);
    ASSERT_EQ(storedConfig(), saved);
    EXPECT_EQ(saved->resumeDay, "2024-04-30");
    for (const std::string& entry : saved->failedFetches)
        EXPECT_EQ(entry.find("was not read"), std::string::npos) << entry;
    ASSERT_EQ(queued().size(), 6u * 9);  // 30 pages: the six oldest dates
    ThirdPartyIntegration(services, saved).start();
    waitForRuns();
    followUps();
    std::vector<std::string> numbers;
    for (const Sale& sale : sales) numbers.push_back(sale.number.substr(1));
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAreArray(numbers));
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    const store::Value* count = store->box(CreateInvoice::kCounterBox).get(CreateInvoice::kCounterKey);
    ASSERT_TRUE(count && count->getIf<std::int64_t>());
    EXPECT_EQ(*count->getIf<std::int64_t>(), static_cast<std::int64_t>(sales.size()) + 1) << "an invoice queued twice";
}

// Foodics catching up on four dates of three pages each, 2024-05-16 to the
// rule's 2024-05-19: one page fails once. The dates before it are not asked
// again, and every sale is queued once within two runs more.
enum class Fault { serverError, badJson, dropped };

// The fault, the date it meets (0 to 3: 2024-05-16 on) and its page (1 to 3).
using FoodicsFault = std::tuple<Fault, int, int>;

class FoodicsFaultTest : public PagedWindowTest, public ::testing::WithParamInterface<FoodicsFault> {};

TEST_P(FoodicsFaultTest, EveryDateIsReadOnceBeforeIt) {
    const struct {
        Fault fault;
        int date;
        int page;
    } row{std::get<0>(GetParam()), std::get<1>(GetParam()), std::get<2>(GetParam())};
    const std::vector<std::string> dates = RunContext::daysFrom("2024-05-16", "2024-05-19");
    foodicsPerPage = 2;
    for (const std::string& date : dates) sell(6, (date + "T09:00:00").c_str(), 3600);
    int lists = 0;
    serveFoodics(lists);
    bool failed = false;
    const std::int64_t firstRun = clock.now().micros;
    server.before = [&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
        if (queryItem(r, "filter%5Bbusiness_date%5D").toStdString() != dates[row.date] ||
            queryItem(r, "page").toInt() != row.page)
            return std::nullopt;
        // A dropped connection is asked again at once: it stays down for the first run.
        if (row.fault == Fault::dropped ? clock.now().micros != firstRun : failed) return std::nullopt;
        failed = true;
        switch (row.fault) {
        case Fault::serverError: return ScriptedReply::json(500, "{}");
        case Fault::badJson: return ScriptedReply::json(200, "{\"data\": [");
        case Fault::dropped: break;
        }
        ScriptedReply drop;
        drop.drop = true;
        return drop;
    };
    auto config = configure(foodicsForm());
    config->resumeDay = dates.front();
    ThirdPartyIntegration(services, config).start();  // at 10:07: the rule asks 2024-05-19
    waitForRuns();
    ASSERT_TRUE(failed);
    EXPECT_EQ(storedConfig()->resumeDay, dates[row.date]) << "the dates read whole before it stay read";
    EXPECT_EQ(storedConfig()->failedFetches.size(), 1u);
    runEveryFiveMinutes(2);
    std::vector<std::string> numbers;
    for (const Sale& sale : sales) numbers.push_back(sale.number.substr(1));
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAreArray(numbers));
    EXPECT_EQ(storedConfig()->resumeDay, plan::daysBefore(dates.back(), -1)) << "the last, closed, is read for good";
    for (int d = 0; d < row.date; ++d)
        for (int page = 1; page <= 3; ++page) {
            const auto asked =
                std::count_if(server.requests.begin(), server.requests.end(), [&](const RecordedRequest& r) {
                    return queryItem(r, "filter%5Bbusiness_date%5D").toStdString() == dates[d] &&
                           queryItem(r, "page").toInt() == page;
                });
            EXPECT_EQ(asked, 1) << dates[d] << " page " << page;
        }
}

std::string faultName(const ::testing::TestParamInfo<FoodicsFault>& info) {
    const auto [fault, date, page] = info.param;
    const char* kinds[] = {"Status500", "BadJson", "Dropped"};
    return std::string(kinds[static_cast<int>(fault)]) + "AtDate" + std::to_string(date) + "Page" +
           std::to_string(page);
}

INSTANTIATE_TEST_SUITE_P(EachDateAndPage, FoodicsFaultTest,
                         ::testing::Combine(::testing::Values(Fault::serverError, Fault::badJson, Fault::dropped),
                                            ::testing::Range(0, 4), ::testing::Range(1, 4)),
                         faultName);

// The same for the sources that read a time window: 40 pages in the first
// window and one sale in a later one.
struct WindowedSource;

class PagedSourceBed : public PagedWindowTest {
public:
    // Serves `source`, counting its list requests in `lists`, and returns its
    // settings form.
    ThirdPartyConfig servedForm(const WindowedSource& source, int& lists);
    FakeHttpServer& fake() { return server; }
    store::Store& records() { return *store; }
    using PagedWindowTest::slice;
    using PagedWindowTest::within;
};
struct WindowedSource {
    const char* name;
    ThirdPartyIntegrationType system;
    int perPage;
    std::function<void(PagedSourceBed&, ThirdPartyConfig&)> prepare;
    // Serves the sales of the asked window and counts each list request.
    std::function<void(PagedSourceBed&, int& lists)> serve;
};

// A row shows by its name in the test's output.
void PrintTo(const WindowedSource& source, std::ostream* out) { *out << source.name; }

ThirdPartyConfig PagedSourceBed::servedForm(const WindowedSource& source, int& lists) {
    source.serve(*this, lists);
    ThirdPartyConfig f = form(source.system);
    source.prepare(*this, f);
    return f;
}

class PagedWindowSourceTest : public PagedSourceBed, public ::testing::WithParamInterface<WindowedSource> {};

const WindowedSource kSources[] = {
    {"GetFoodCourt", ThirdPartyIntegrationType::getfoodcourt, 10,
     [](PagedSourceBed&, ThirdPartyConfig& f) {
         f.integrationApiToken = "api-token";
         f.defaultIntegrationRevenueCode = "R100";
     },
     [](PagedSourceBed& test, int& lists) {
         test.fake().handle("GET", "/v1/orders-v2/history", [&test, &lists](const RecordedRequest& r) {
             ++lists;
             // Asked an hour back: the service's times are an hour behind. Newest first.
             const auto ofWindow = test.within(instant(queryItem(r, "start_time")),
                                               instant(queryItem(r, "end_time")), -3600, true);
             const std::int64_t page = queryItem(r, "page_no").toLongLong();
             std::vector<Json> orders;
             for (const Sale& s : PagedSourceBed::slice(ofWindow, static_cast<std::size_t>(page - 1) * 10, 10))
                 orders.push_back(mealOrder(s.number));
             return ScriptedReply::json(200, text(getFoodPage(orders, static_cast<std::int64_t>(ofWindow.size()), 10)));
         });
     }},
    {"Loyverse", ThirdPartyIntegrationType::loyverse, 10,
     [](PagedSourceBed&, ThirdPartyConfig& f) { f.integrationApiToken = "api-token"; },
     [](PagedSourceBed& test, int& lists) {
         test.fake().handle("GET", "/v1.0/receipts", [&test, &lists](const RecordedRequest& r) {
             ++lists;
             const auto ofWindow = test.within(instant(queryItem(r, "created_at_min")),
                                               instant(queryItem(r, "created_at_max")), 0, true);
             // The cursor names where the next page begins.
             const std::size_t offset = queryItem(r, "cursor").toULongLong();
             std::vector<Json> receipts;
             for (const Sale& s : PagedSourceBed::slice(ofWindow, offset, 10))
                 receipts.push_back(loyverseReceipt(s.number));
             Json reply = loyverseReply(receipts);
             if (offset + 10 < ofWindow.size()) reply["cursor"] = std::to_string(offset + 10);
             return ScriptedReply::json(200, text(reply));
         });
     }},
    {"QuickBooks Online", ThirdPartyIntegrationType::quickBookOnline, 100,
     [](PagedSourceBed& test, ThirdPartyConfig& f) {
         storeQuickBookCredentials(test.fake(), test.records());
         f.integrationKey = "qb-client";
         f.integrationSecret = "qb-secret";
         f.integrationCompanyId = "company-1";
         f.defaultIntegrationRevenueCode = "R1";
     },
     [](PagedSourceBed& test, int& lists) {
         test.fake().handle("POST", "/v3/company/company-1/query", [&test, &lists](const RecordedRequest& r) {
             ++lists;
             static const QRegularExpression query(
                 QStringLiteral("CreateTime >= '([^']*)' AND MetaData.CreateTime <= '([^']*)'"
                                "(?: STARTPOSITION (\\d+) MAXRESULTS (\\d+))?$"));
             const auto m = query.match(QString::fromUtf8(r.body));
             EXPECT_TRUE(m.hasMatch()) << r.body.toStdString();
             // Asked 12 h 30 min back. Newest first.
             const auto ofWindow = test.within(instant(m.captured(1)), instant(m.captured(2)), -45000, true);
             const std::size_t first = m.captured(3).isEmpty() ? 1 : m.captured(3).toULongLong();
             Json invoices = Json::array();
             for (const Sale& s : PagedSourceBed::slice(ofWindow, first - 1, 100))
                 invoices.push_back({{"DocNumber", s.number}, {"CustomField", Json::array()},
                                     {"LinkedTxn", Json::array()}, {"TotalAmt", 10.0},
                                     {"MetaData", {{"CreateTime", "2024-05-20T09:30:00"}}},
                                     {"TxnTaxDetail", Json::object()}, {"Line", Json::array()}});
             return ScriptedReply::json(200, text({{"QueryResponse", {{"Invoice", invoices}}}}));
         });
     }},
    {"Sage", ThirdPartyIntegrationType::sageAccounting, 100,
     [](PagedSourceBed&, ThirdPartyConfig& f) {
         f.integrationKey = "user@shop";
         f.integrationSecret = "secret";
         f.integrationApiVersion = "KEY-1";
         f.defaultIntegrationRevenueCode = "";
     },
     [](PagedSourceBed& test, int& lists) {
         test.fake().handle("GET", "/Company/Get",
                            [](const RecordedRequest&) { return ScriptedReply::json(200, R"({"Results":[{"ID":7}]})"); });
         test.fake().handle("GET", "/SalesOrder/Get", [&test, &lists](const RecordedRequest& r) {
             ++lists;
             // "Created ge DateTime'<start in UTC>'", 7260 s on; no end. Oldest first.
             const QString filter = queryItem(r, "$filter");
             const qsizetype open = filter.indexOf(u'\'');
             const auto ofWindow =
                 test.within(instant(filter.mid(open + 1, filter.lastIndexOf(u'\'') - open - 1), true), std::nullopt,
                             7260, false);
             const std::size_t skip = queryItem(r, "$skip").toULongLong();
             Json results = Json::array();
             for (const Sale& s : PagedSourceBed::slice(ofWindow, skip, 100))
                 results.push_back(sageOrder(s.number));
             return ScriptedReply::json(200, text({{"Results", results}}));
         });
     }},
};

TEST_P(PagedWindowSourceTest, AWindowOf40PagesAndTheNextAreReadWhole) {
    const WindowedSource& source = GetParam();
    // 40 pages in the first period, one sale in the third.
    sell(40 * source.perPage, "2024-05-20T10:07:01", 0);
    sell(1, "2024-05-20T10:19:00", 0);
    int lists = 0;
    ThirdPartyConfig f = servedForm(source, lists);
    LimitedService service{server, clock, "/", 30};
    // Only where a refused window goes on is counted here: with a look-back,
    // every run of the next two hours would read the 40 pages again.
    services->settings.sourceLookBackSeconds = "0";
    startWith(f);  // at 10:07:42
    int runs = 0;
    for (; runs < 6 && queued().size() < sales.size(); ++runs) runEveryFiveMinutes(1);
    EXPECT_EQ(queued().size(), sales.size()) << "after " << runs << " runs";
    EXPECT_EQ(service.refused, 1) << "a run was refused again";
    EXPECT_LE(lists, 31 + 12 + 1) << "pages read again and again";
    EXPECT_FALSE(storedConfig()->pagedWindows && !storedConfig()->pagedWindows->empty())
        << "the window read whole is still kept";
    std::cout << source.name << ", 40 pages at 30 calls a minute: " << queued().size() << " of " << sales.size()
              << " queued in " << runs << " runs, " << lists << " pages served, " << service.refused << " refused\n";
}

INSTANTIATE_TEST_SUITE_P(Sources, PagedWindowSourceTest, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<WindowedSource>& info) {
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

// A window refused part-way, then the app restarted a minute or three hours
// later: the restarted schedule goes on with the kept window, also when that
// was the first run of the record and recorded no success.
class PagedRestartTest : public PagedSourceBed,
                         public ::testing::WithParamInterface<std::tuple<WindowedSource, int, bool>> {};

TEST_P(PagedRestartTest, TheRefusedWindowIsReadWholeAfterARestart) {
    const auto& [source, restartMinutes, earlierSuccess] = GetParam();
    if (earlierSuccess) sell(1, "2024-05-20T10:03:00", 0);
    sell(40 * source.perPage, "2024-05-20T10:08:01", 0);
    sell(1, "2024-05-20T10:19:00", 0);
    int lists = 0;
    ThirdPartyConfig f = servedForm(source, lists);
    LimitedService service{server, clock, "/", 30};
    // Only where the refused window goes on is counted, as above.
    services->settings.sourceLookBackSeconds = "0";
    clock.set(earlierSuccess ? "2024-05-20T10:02:42" : "2024-05-20T10:07:42");
    startWith(f);
    for (int i = 0; i < 3 && service.refused == 0; ++i) runEveryFiveMinutes(1);
    ASSERT_EQ(service.refused, 1);
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch.has_value(), earlierSuccess);
    clock.t = {clock.t.micros + restartMinutes * 60 * kSecond, false};
    restart();
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    int runs = 0;
    for (; runs < 6 && queued().size() < sales.size(); ++runs) runEveryFiveMinutes(1);
    EXPECT_EQ(queued().size(), sales.size()) << "after " << runs << " runs";
    EXPECT_EQ(service.refused, 1) << "a run was refused again";
    EXPECT_LE(lists, 2 + 31 + 12 + 2) << "pages read again and again";
}

INSTANTIATE_TEST_SUITE_P(Sources, PagedRestartTest,
                         ::testing::Combine(::testing::ValuesIn(kSources), ::testing::Values(1, 180),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<WindowedSource, int, bool>>& info) {
                             std::string name = std::get<0>(info.param).name;
                             std::erase(name, ' ');
                             return name + "_RestartAfter" + std::to_string(std::get<1>(info.param)) + "Minutes" +
                                    (std::get<2>(info.param) ? "_AfterASuccess" : "_FirstRun");
                         });

}  // namespace
}  // namespace tuvek::testing
