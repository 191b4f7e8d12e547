/*
 * Runs the Tally connector against a scripted HTTP server, with a test clock and ticks fired by
 * hand, for both Tally server types. A test scripts a reply, stores a form, starts the connector
 * from the store and ticks; the tick posts the export request, and the vouchers read from the
 * reply become queued invoices. The outcome is then read from the queue, the request rows and the
 * stored configuration, whose last success and failed-fetch entries tell how the tick ended. A
 * reply has to be scripted before the tick that is to receive it.
 */
#include "text/isoTime.h"
#include "support/connectors/connectorTestBed.h"
#include "integration/connectors/tally/exportRequest.h"

namespace tuvek::testing {
namespace {

// The ledger amount is the line's with a minus in front, so amount has to come without a sign.
// extra goes in before the entry lists and may repeat one of their names, which turns that field
// into an array once converted.
std::string voucher(const std::string& number, const std::string& amount, const std::string& extra = "") {
    return "<VOUCHER REMOTEID='r" + number + "' VCHTYPE='Sales'><DATE>20240520</DATE><STATENAME>Lagos</STATENAME>"
           "<PARTYLEDGERNAME>Ada &amp; Co</PARTYLEDGERNAME><VOUCHERNUMBER>" + number + "</VOUCHERNUMBER>" + extra +
           "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Chair</STOCKITEMNAME><AMOUNT>" + amount +
           "</AMOUNT></ALLINVENTORYENTRIES.LIST><LEDGERENTRIES.LIST><AMOUNT>-" + amount +
           "</AMOUNT></LEDGERENTRIES.LIST></VOUCHER>";
}

// An empty vector gives a DATA element that holds just a line break and a blank.
QByteArray reply(const std::vector<std::string>& vouchers) {
    std::string out = "<ENVELOPE>\r\n <HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER>\r\n <BODY><DATA>\r\n";
    for (const std::string& v : vouchers) out += "  <TALLYMESSAGE xmlns:UDF='TallyUDF'>" + v + "</TALLYMESSAGE>\r\n";
    return QByteArray::fromStdString(out + " </DATA></BODY>\r\n</ENVELOPE>\r\n");
}

ScriptedReply xml(int status, const QByteArray& body) {
    ScriptedReply r;
    r.status = status;
    // The reason fits 200 and 401, the two statuses used here; another status would need its own.
    r.reason = status == 200 ? "OK" : "Unauthorized";
    r.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    r.body = body;
    return r;
}

class TallyConnectorTest : public ConnectorTestBed, public ::testing::WithParamInterface<ThirdPartyIntegrationType> {
protected:
    // The path has to match the one the tests script on the server, and the revenue code is looked
    // for again on the queued lines.
    ThirdPartyConfig tallyForm() const {
        ThirdPartyConfig f = form(GetParam());
        f.integrationBaseUrl = server.baseUrl().toStdString() + "/tally";
        f.defaultIntegrationRevenueCode = "R1";
        return f;
    }
    void start(const ThirdPartyConfig& f) {
        configure(f);
        // A failed ASSERT_TRUE ends this helper and not the calling test, which runs on with the
        // failure recorded.
        ASSERT_TRUE(startFromStore());
    }
    // Reads the store anew at every call, so a count taken before a tick can be compared with one
    // taken after it. A configuration has to be stored already.
    std::vector<std::string> failures() const { return storedConfig()->failedFetches; }
};

TEST_P(TallyConnectorTest, SalesVouchersOfTheWindowLandInTheQueue) {
    server.enqueue("POST", "/tally", xml(200, reply({voucher("S-1", "1180.00"), voucher("S-2", "500")})));
    start(tallyForm());
    EXPECT_TRUE(server.requests.isEmpty());  // nothing at start

    clock.set("2024-05-20T10:12:42");
    tick();
    ASSERT_EQ(server.requests.size(), 1);
    const RecordedRequest& request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/tally");
    EXPECT_EQ(request.header("Content-Type"), "text/plain; charset=utf-8");
    // The end is the clock cut to the minute, 10:12:00. With no success stored yet, the start lies
    // 5 minutes and the look-back before it: 10:12 less 0:05 less 2:00 is 08:07.
    EXPECT_EQ(request.body.toStdString(),
              tally::exportRequestText("2024-05-20T08:07:00.000", "2024-05-20T10:12:00.000"));
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"S-1", "S-2"}));
    const auto first = queued()[0];
    EXPECT_EQ(first->billedTo.name, "Ada & Co");
    // The ledger entry of S-1 reads -1180.00; the invoice total takes it without the sign.
    EXPECT_EQ(first->total.amountTaxIncluded, 1180.0);
    EXPECT_EQ(first->items.at(0).revenueCode, "R1");
    ASSERT_EQ(requestRows().size(), 1u);
    EXPECT_EQ(requestRows()[0]->title, "Transport Post Data");
    EXPECT_EQ(requestRows()[0]->statusCode, "200");
    EXPECT_EQ(requestRows()[0]->headers, "{}");
    EXPECT_EQ(requestRows()[0]->requestBody, request.body.toStdString());
    // The stored success keeps its seconds, unlike the window's end. They return in the next
    // window's start: 10:12:42 less 2 h is 08:12:42.
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, localTime("2024-05-20T10:12:42"));
    EXPECT_TRUE(failures().empty());

    // Each window starts a look-back (2 h) earlier: the next one at the last
    // success less that; a repeat is dropped by the queue and still counts as
    // a success.
    clock.set("2024-05-20T10:17:42");
    tick();
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].body.toStdString(),
              tally::exportRequestText("2024-05-20T08:12:42.000", "2024-05-20T10:17:00.000"));
    EXPECT_EQ(queued().size(), 2u);
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, localTime("2024-05-20T10:17:42"));
}

TEST_P(TallyConnectorTest, OneVoucherAndNoVoucherReplies) {
    // Lets the handler give the first three ticks different replies. The handler holds it by
    // reference, so it has to live as long as requests may come.
    int served = 0;
    server.handle("POST", "/tally", [&](const RecordedRequest&) {
        ++served;
        if (served == 1) return xml(200, reply({}));                          // a window without vouchers
        if (served == 2) return xml(200, "<ENVELOPE><BODY><DATA/></BODY></ENVELOPE>");
        return xml(200, reply({voucher("S-9", "10")}));                      // exactly one message
    });
    start(tallyForm());
    tick();
    tick();
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(failures().empty());
    // A reply without vouchers is no failure, but it does not set the last success either.
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
    tick();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"S-9"}));
    EXPECT_TRUE(failures().empty());
}

TEST_P(TallyConnectorTest, FailedFetches) {
    const struct {
        const char* name;
        ScriptedReply answer;
        const char* failure;  // in the failed-fetch entry
        // Whether a request row is expected: a reply that arrived gets its row even when its body
        // is refused.
        bool row;
    } cases[] = {
        {"notUtf8", xml(200, reply({voucher("S-1", "1", "<NARRATION>caf\xE9</NARRATION>")})), "not valid UTF-8", true},
        {"notXml", xml(401, "Unauthorized"), "not well-formed XML", true},
        {"noData", xml(401, "<ENVELOPE><BODY><DESC/></BODY></ENVELOPE>"), "no DATA", true},
    };
    // Started once for the whole table, so rows and failures pile up from case to case and are
    // counted against what was there before.
    start(tallyForm());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t rowsBefore = requestRows().size();
        const std::size_t failuresBefore = failures().size();
        server.enqueue("POST", "/tally", c.answer);
        tick();
        EXPECT_TRUE(queued().empty());
        EXPECT_EQ(requestRows().size(), rowsBefore + (c.row ? 1 : 0));
        ASSERT_EQ(failures().size(), failuresBefore + 1);
        EXPECT_NE(failures().back().find(" Failed! "), std::string::npos);
        EXPECT_NE(failures().back().find(c.failure), std::string::npos) << failures().back();
        EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
    }
    // Row 1 belongs to notXml, the second case. Its 401 is kept in the row, while the failure
    // entry speaks of the body that did not parse.
    EXPECT_EQ(requestRows()[1]->statusCode, "401");
}

// A voucher that does not read is left out with its entry; the others of the
// reply are queued and the window moves on.
TEST_P(TallyConnectorTest, AVoucherThatDoesNotReadIsLeftOut) {
    const struct {
        const char* name;
        ScriptedReply answer;
        // Records are counted from one in the order of the reply, and the text names the field
        // that did not read. In twoLedgerEntries the repeated element makes that field an array
        // where the model takes a single entry.
        const char* leftOut;  // in the failed-fetch entry
    } cases[] = {
        {"secondWithoutDate",
         xml(200, reply({voucher("S-1", "1"), "<VOUCHER><VOUCHERNUMBER>S-2</VOUCHERNUMBER></VOUCHER>"})),
         "record 2 of 2 was left out: VOUCHER \"DATE\""},
        {"twoLedgerEntries",
         xml(200, reply({voucher("S-3", "1"), voucher("S-4", "1", "<LEDGERENTRIES.LIST><AMOUNT>1</AMOUNT></LEDGERENTRIES.LIST>")})),
         "record 2 of 2 was left out: VOUCHER \"LEDGERENTRIES.LIST\""},
    };
    start(tallyForm());
    std::vector<std::string> numbers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t failuresBefore = failures().size();
        server.enqueue("POST", "/tally", c.answer);
        tick();
        ASSERT_EQ(failures().size(), failuresBefore + 1);
        EXPECT_NE(failures().back().find(c.leftOut), std::string::npos) << failures().back();
        // The last success moves although an entry was written, so an entry alone does not mean
        // that the whole fetch failed.
        EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
    }
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"S-1", "S-3"}));
}

TEST_P(TallyConnectorTest, UnreachableServerAndMissingSettings) {
    // A closed port: no reply, no row.
    ThirdPartyConfig f = tallyForm();
    {
        // Listening without a port number lets the system pick a free one. The socket closes at
        // the end of the block, after its port was copied into the address, so nothing listens
        // there when the tick connects.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        f.integrationBaseUrl = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/tally";
    }
    start(f);
    tick();
    EXPECT_TRUE(requestRows().empty());
    ASSERT_EQ(failures().size(), 1u);

    // A missing setting ends the tick before it sends and records why; an
    // empty base URL is a setting, and the post fails.
    const struct {
        // Spoils one setting of a fresh form. The plus before each lambda turns it into the plain
        // function pointer kept here.
        void (*clear)(ThirdPartyConfig&);
        const char* failure;
    } settings[] = {
        {+[](ThirdPartyConfig& g) { g.integrationBaseUrl.reset(); }, "integration requires is not set."},
        {+[](ThirdPartyConfig& g) { g.defaultIntegrationRevenueCode.reset(); }, "integration requires is not set."},
        {+[](ThirdPartyConfig& g) { g.integrationBaseUrl = ""; }, "Not an http or https address"},
        {+[](ThirdPartyConfig& g) { g.integrationBaseUrl = "tally"; }, "Not an http or https address"},
    };
    for (const auto& c : settings) {
        ThirdPartyConfig g = tallyForm();
        c.clear(g);
        start(g);
        tick();
        // One entry, though the case before ended with two: a newly stored form begins with an
        // empty list of failures.
        ASSERT_EQ(failures().size(), 1u);
        EXPECT_NE(failures().back().find(c.failure), std::string::npos) << failures().back();
        EXPECT_NE(failures().back().find(" Failed! "), std::string::npos);
        tick();  // every tick that cannot run says so
        EXPECT_EQ(failures().size(), 2u);
    }
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(requestRows().empty());

    // Rates that cannot be read fail the start: no schedule runs.
    ThirdPartyConfig oneRate = tallyForm();
    // Composite mode needs two percentages and gets one. startFromStore() is still expected to
    // return true; the failure shows in the entry, written without a tick, and in the timer that
    // does not fire.
    oneRate.taxBreakUpType = "composite";
    oneRate.taxBreakUpPercentages = std::vector<double>{7.5};
    start(oneRate);
    EXPECT_EQ(failures().size(), 1u);
    EXPECT_FALSE(periodic->fire());
}

TEST_P(TallyConnectorTest, NonFiniteAmountSkipsTheVoucherWithAnErrorEntry) {
    // NaN reads as a number, so S-1 passes the reader and is left out later, by the transform.
    // That is why the entry names the voucher, not its place among the records.
    server.enqueue("POST", "/tally", xml(200, reply({voucher("S-1", "NaN"), voucher("S-2", "5")})));
    start(tallyForm());
    tick();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"S-2"}));
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find(std::string(integrationTypeName(GetParam())) +
                                           ": voucher \"S-1\" was left out: An amount of it is not a finite number."),
              std::string::npos)
        << saved->failedFetches[0];
    EXPECT_EQ(errorEntries().size(), 1u);
    // Leaving out S-1 does not hold the window back, since S-2 was fetched and queued.
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
}

// The type reaches the connector through tallyForm(), and its name also begins the entry expected
// for a voucher with a non-finite amount.
INSTANTIATE_TEST_SUITE_P(BothServers, TallyConnectorTest,
                         ::testing::Values(ThirdPartyIntegrationType::tallyPrime, ThirdPartyIntegrationType::tallyERP9),
                         [](const auto& info) { return std::string(integrationTypeName(info.param)); });

}  // namespace
}  // namespace tuvek::testing
