// The bills page without widgets: its dates, the bills and tax requests, the
// strict bill reader, the payment addresses and the bill's texts.

#include "documents/billText.h"
#include "models/myInvoice/myInvoices.h"
#include "models/userAuth.h"
#include "page_states/bankPayment.h"
#include "page_states/myInvoiceState.h"
#include "platform/urlLauncher.h"
#include "services/myInvoiceList.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"
#include "text/isoTime.h"

#include <QTest>
#include <QUrlQuery>

namespace tuvek::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr const char* kBills = "/subscription-payments/agent-invoice/list";
constexpr const char* kTax = "/dashboard/bulk-analytic-report/filter";

// Builds a complete bill that the strict reader accepts, so a test can spoil one field and know
// that this field caused the failure. The number given goes into billNumber; invoiceNumber stays
// null.
Json bill(const std::string& number, const char* status = "OPEN") {
    Json b = Json::parse(R"({"user":"Mama Put Ltd","category":"c","_id":"i","tenant":"t","chargeCode":"CC",
      "invoiceNumber":null,"chargeAmount":100,"totalTaxes":20,"totalAmount":5000,"totalDue":7500,
      "previousOutstanding":2500,"adjusted":0,"__v":0,"status":"OPEN",
      "dueDate":"2026-04-15T00:00:00.000Z","startDate":"2026-03-01T00:00:00.000Z",
      "endDate":"2026-03-31T00:00:00.000Z","createdAt":"2026-04-02T09:00:00.000Z",
      "updatedAt":"2026-04-02T09:00:00.000Z"})");
    b["billNumber"] = number;
    // A null status removes the key altogether, which is not the same as a JSON null.
    if (status) b["status"] = status;
    else b.erase("status");
    return b;
}

// An empty list gives a valid reply with an empty "data" array, the case of a user without bills.
QByteArray billsReply(std::initializer_list<Json> bills) {
    Json reply = {{"data", Json::array()}};
    for (const Json& b : bills) reply["data"].push_back(b);
    return QByteArray::fromStdString(reply.dump());
}

class MyInvoiceTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn("tok-123");
        // The signed-in record is read, given a tax number and put back under the same key, so the
        // page finds it in the store. The space and the slash in the number show how it is encoded
        // in a request.
        auto user = signedInUser(app->store());
        user->gstNo = "TIN 42/7";
        app->store().box("user_auth").put(kAuthorizedUserKey, store::Value(user));
        setNow(2026, 8, 30);
    }
    // Sets the clock to noon of the given day. The day must exist in the calendar, as the
    // conversion's result is dereferenced unchecked.
    void setNow(int y, int m, int d) { clock->t = *fromCivil({y, m, d, 12, 0, 0, 0}, false); }
    // Tests call this after scripting their replies. Each state starts afresh, but all those of
    // one test share the application's services and homeState.
    std::unique_ptr<MyInvoiceState> makeState() {
        return std::make_unique<MyInvoiceState>(
            MyInvoiceServices{app->http(), app->env(), app->store(), *clock, app->invoices(), homeState, settings});
    }
    static ::testing::AssertionResult waitFor(const std::function<bool()>& done) { return eventually(done); }
    static QString query(const RecordedRequest& r, const char* key) {
        return QUrlQuery(QString::fromLatin1(r.target.mid(r.target.indexOf('?') + 1)))
            .queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }

    HomeStateProvider homeState;
};

// The end date is tomorrow, and the start lies one or six months before that end, not before
// today. For 2026/12/31 and six months, tomorrow is 2027/1/1 and the start 2026/7/1. A day the
// earlier month lacks runs on into the next: 2/31 in a year with 28 days in February becomes 3/3.
TEST_F(MyInvoiceTest, DatesRollOverLikeTheCalendar) {
    struct Case {
        int y, m, d;
        const char* period;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {2026, 8, 30, "6 Month", "2026/3/3", "2026/8/31"},     // tomorrow is 8/31; 2/31 carries into March
        {2026, 4, 30, "Last Month", "2026/4/1", "2026/5/1"},   // tomorrow 5/1
        {2026, 1, 15, "Last Month", "2025/12/16", "2026/1/16"},
        {2026, 3, 30, "Last Month", "2026/3/3", "2026/3/31"},  // tomorrow 3/31: 2/31 is 3/3
        {2026, 12, 31, "6 Month", "2026/7/1", "2027/1/1"},
        {2026, 6, 5, "6 Month", "2025/12/6", "2026/6/6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "/" + std::to_string(c.m) + "/" + std::to_string(c.d) + " " + c.period);
        setNow(c.y, c.m, c.d);
        const auto [from, to] = billsDates(QString::fromLatin1(c.period), clock->t);
        EXPECT_EQ(from, QString::fromLatin1(c.from));
        EXPECT_EQ(to, QString::fromLatin1(c.to));
    }
    setNow(2026, 1, 15);
    // Tax dates count the month back from today instead of tomorrow: 1/15 gives 12/15, where the
    // bills start at 12/16. The end is tomorrow in both.
    EXPECT_EQ(taxCollectionDates(clock->t), std::make_pair(u"2025/12/15"_s, u"2026/1/16"_s));
    setNow(2026, 3, 31);
    EXPECT_EQ(taxCollectionDates(clock->t), std::make_pair(u"2026/3/3"_s, u"2026/4/1"_s));
}

TEST_F(MyInvoiceTest, FirstShowingAsksForBillsAndTaxWithTheTokenAlone) {
    authority.enqueue("GET", kBills, ScriptedReply::json(200, billsReply({bill("B1024"), bill("B7", "PAID")})));
    authority.enqueue("POST", kTax, ScriptedReply::json(200, R"({"data":{"agent-total-tax":{"totaltax":"1234.5"}}})"));
    auto state = makeState();
    // Loading is true from construction, before anything has been asked for.
    EXPECT_TRUE(state->loading());
    state->firstShown();
    ASSERT_TRUE(waitFor([&] { return authority.requests.size() == 2 && state->bills().size() == 2; }));
    // Bills and tax arrive separately, so the first wait can end while the tax total is still 0.
    ASSERT_TRUE(waitFor([&] { return state->taxTotal() != 0; }));
    EXPECT_FALSE(state->loading());
    EXPECT_DOUBLE_EQ(state->taxTotal(), 1234.5);
    EXPECT_TRUE(state->message().isEmpty());
    EXPECT_TRUE(state->bills()[0]->open());
    EXPECT_FALSE(state->bills()[1]->open());

    const RecordedRequest get = authority.requestsTo(kBills).at(0);
    // The start is 7/31, a month before tomorrow, while the tax request below starts at 7/30, a
    // month before today. In the tax number the space is encoded and the slash is left as it is.
    EXPECT_EQ(get.target, QByteArray("/subscription-payments/agent-invoice/list?pid=TIN%2042/7&fromDate=2026/7/31&toDate=2026/8/31"));
    // The token is sent bare, without a "Bearer" prefix.
    EXPECT_EQ(get.header("Authorization"), QByteArray("tok-123"));
    const RecordedRequest post = authority.requestsTo(kTax).at(0);
    EXPECT_EQ(post.header("Authorization"), QByteArray("tok-123"));
    EXPECT_EQ(post.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(post.body, QByteArray(R"({"items":[{"key":"agent-total-tax","variables":{"userId":"user-1","fromDate":"2026/7/30","toDate":"2026/8/31"}}]})"));
}

// A total may come as a number or as plain numeric text. Anything else, even a reply that is not
// JSON, gives zero instead of an error, so a caller cannot tell a failed reading from a true zero.
TEST_F(MyInvoiceTest, TaxTotalReadsNumbersAndTextsElseZero) {
    const std::pair<const char*, double> cases[] = {
        {R"({"data":{"agent-total-tax":{"totaltax":1234.5}}})", 1234.5},
        {R"({"data":{"agent-total-tax":{"totaltax":"1234.5"}}})", 1234.5},
        {R"({"data":{"agent-total-tax":{"totaltax":null}}})", 0},
        {R"({"data":{"agent-total-tax":{}}})", 0},
        {R"({"data":{"agent-total-tax":{"totaltax":true}}})", 0},
        {R"({"data":{"agent-total-tax":{"totaltax":"12,5"}}})", 0},
        {R"(not json)", 0},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        authority.enqueue("POST", kTax, ScriptedReply::json(200, body));
        EXPECT_DOUBLE_EQ(run(getTaxCollection({app->http(), app->env(), app->store()}, u"a"_s, u"b"_s)), expected);
    }
    // The body holds a readable total of 5, yet the result is zero: the status counts before the
    // body.
    authority.enqueue("POST", kTax, ScriptedReply::json(500, R"({"data":{"agent-total-tax":{"totaltax":5}}})"));
    EXPECT_DOUBLE_EQ(run(getTaxCollection({app->http(), app->env(), app->store()}, u"a"_s, u"b"_s)), 0.0);
}

TEST_F(MyInvoiceTest, BillReaderIsStrict) {
    const MyInvoices b = MyInvoices::fromJson(bill("B1", nullptr));
    EXPECT_FALSE(b.open());  // no status counts as paid
    EXPECT_EQ(b.totalDue, std::optional<std::int64_t>(7500));
    // Both helpers start from a good bill and change one key, so each case below has a single
    // fault.
    auto with = [](const char* key, Json v) { Json j = bill("B"); j[key] = std::move(v); return j; };
    auto without = [](const char* key) { Json j = bill("B"); j.erase(key); return j; };
    // Amounts must be JSON integers: 5000.0 is refused although its value is whole, because it is
    // held as a real number. The kind of a value is checked even for keys whose value is not kept.
    const std::pair<const char*, Json> bad[] = {
        {"fractional amount", with("totalAmount", 5000.0)},
        {"amount as text", with("totalDue", "7500")},
        {"dropped key of the wrong kind", with("chargeCode", 7)},
        {"__v real", with("__v", 1.5)},
        {"no updatedAt", without("updatedAt")},
        {"no dueDate", without("dueDate")},
        {"bad startDate", with("startDate", "soon")},
        {"status a number", with("status", 1)},
    };
    for (const auto& [name, json] : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(MyInvoices::fromJson(json), JsonFormatError);
    }
}

// An empty list and a 404 give the same message, and the 404 does so although its body holds a
// good bill. One unreadable bill discards the whole reply, including the good bill before it.
TEST_F(MyInvoiceTest, MessagesForEmptyRefusedAndUnreadableReplies) {
    Json noCreatedAt = bill("C");
    noCreatedAt.erase("createdAt");
    const std::tuple<const char*, ScriptedReply, const char*> cases[] = {
        {"empty", ScriptedReply::json(200, billsReply({})), "No Invoices found!"},
        {"status 404", ScriptedReply::json(404, billsReply({bill("B")})), "No Invoices found!"},
        {"one bad bill", ScriptedReply::json(200, billsReply({bill("B"), noCreatedAt})), "Could not load the invoices."},
        {"not JSON", ScriptedReply::json(200, "<html>"), "Could not load the invoices."},
    };
    for (const auto& [name, reply, message] : cases) {
        SCOPED_TRACE(name);
        authority.enqueue("GET", kBills, reply);
        // A new state for each case keeps the bills and the message of the last one from carrying
        // over.
        auto state = makeState();
        run(state->getMyInvoices());
        EXPECT_FALSE(state->loading());
        EXPECT_TRUE(state->bills().empty());
        EXPECT_EQ(state->message(), QString::fromLatin1(message));
    }
}

TEST_F(MyInvoiceTest, AReplyForAPeriodNoLongerChosenIsDropped) {
    // The handler tells the periods apart by start date: with the clock at 2026/8/30, six months
    // back from tomorrow is 2026/3/3. The other request, for the last month, is held until the
    // test releases it.
    authority.handle("GET", kBills, [](const RecordedRequest& r) {
        const bool sixMonths = r.target.contains("fromDate=2026/3/3");
        // The first (Last Month) answers after the second has been read.
        ScriptedReply reply = ScriptedReply::json(200, billsReply({bill(sixMonths ? "SIX" : "ONE")}));
        reply.held = !sixMonths;
        return reply;
    });
    // The first showing also asks for the tax total, so that request needs a reply as well.
    authority.enqueue("POST", kTax, ScriptedReply::json(200, R"({"data":{"agent-total-tax":{"totaltax":"1"}}})"));
    // Counting begins before the first request, so no answer is missed.
    const auto answered = countAnswers(kBills);
    auto state = makeState();
    state->firstShown();
    state->onDropDownSelection(u"6 Month"_s);
    EXPECT_TRUE(state->loading());
    // Both requests are out and only the six-month one has been answered, which sets up the late
    // arrival.
    ASSERT_TRUE(waitFor([&] { return authority.requestsTo(kBills).size() == 2 && *answered == 1; }));
    authority.releaseHeld();
    // Waiting for the second answer is essential: without it the checks could run before the late
    // reply had any chance to replace the bills.
    ASSERT_TRUE(waitFor([&] { return *answered == 2; }));
    ASSERT_EQ(state->bills().size(), 1u);
    EXPECT_EQ(state->bills()[0]->billNumber, std::optional<std::string>("SIX"));
    EXPECT_EQ(state->selectedPeriod(), u"6 Month"_s);
}

TEST_F(MyInvoiceTest, TappingABillShowsItsDetails) {
    auto state = makeState();
    auto b = std::make_shared<MyInvoices>(MyInvoices::fromJson(bill("B9")));
    state->openMyInvoiceDetails(b);
    // The pointers are compared, so the selected bill must be the same object and not an equal
    // copy.
    EXPECT_EQ(app->invoices().selectedMyInvoice(), b);
    EXPECT_EQ(homeState.activePage(), HomePages::myInvoiceDetails);
    state->onProfileSelected();
    EXPECT_EQ(homeState.activePage(), HomePages::profile);
    state->onMysInvoiceSelected();
    EXPECT_EQ(homeState.activePage(), HomePages::myInvoices);
}

// Stands in for the system's launcher: the test sets both answers, and each address passed to open
// is recorded, even when open reports failure. The length of the list therefore shows whether a
// page was really asked for.
class RecordingLauncher final : public UrlLauncher {
public:
    bool can = true, opens = true;
    QList<QUrl> opened;
    bool canOpen(const QUrl&) const override { return can; }
    bool open(const QUrl& url) override {
        opened << url;
        return opens;
    }
};

TEST_F(MyInvoiceTest, PaymentAddressesOfBothBanks) {
    BuildSettings pages = BuildSettings::builtIn();
    // One base address ends without a slash and the other with one; both must give exactly one
    // slash before the path.
    pages.polarisPayUrl = "https://pay.polaris.test";
    pages.credoPayUrl = "https://credo.test/";
    // The bill number is encoded as a single query value. In "A B+C&D" a raw "&" would begin
    // another parameter and a raw "+" could be read as a space, so they become %26 and %2B.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"B1024", "https://pay.polaris.test/PELVOCollection/?billReference=B1024&billType=webguid",
         "https://credo.test/pay-invoice?ref=B1024&type=Harmonized"},
        {"A B+C&D", "https://pay.polaris.test/PELVOCollection/?billReference=A%20B%2BC%26D&billType=webguid",
         "https://credo.test/pay-invoice?ref=A%20B%2BC%26D&type=Harmonized"},
        {"x#y/z", "https://pay.polaris.test/PELVOCollection/?billReference=x%23y%2Fz&billType=webguid",
         "https://credo.test/pay-invoice?ref=x%23y%2Fz&type=Harmonized"},
    };
    for (const auto& [number, polaris, credo] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(paymentAddress(pages, PaymentChannel::polaris, std::string(number)).toEncoded(), QByteArray(polaris));
        EXPECT_EQ(paymentAddress(pages, PaymentChannel::credo, std::string(number)).toEncoded(), QByteArray(credo));
    }
    RecordingLauncher launcher;
    EXPECT_TRUE(openPaymentPage(launcher, paymentAddress(pages, PaymentChannel::credo, std::string("B1"))));
    launcher.can = false;
    EXPECT_FALSE(openPaymentPage(launcher, paymentAddress(pages, PaymentChannel::credo, std::string("B1"))));
    // Still one address: when the launcher says it cannot open the page, open is not called at
    // all.
    EXPECT_EQ(launcher.opened.size(), 1);

    // Only web pages are opened.
    pages.polarisPayUrl = "file:///tmp";
    // A base address with a scheme other than a web one gives an empty address instead of a link.
    pages.credoPayUrl = "javascript:alert(1)";
    EXPECT_TRUE(paymentAddress(pages, PaymentChannel::polaris, std::string("B1")).isEmpty());
    EXPECT_TRUE(paymentAddress(pages, PaymentChannel::credo, std::string("B1")).isEmpty());
    launcher.can = true;
    // The opening step checks the scheme itself, so a file address made elsewhere is refused even
    // though the launcher would accept it.
    EXPECT_FALSE(openPaymentPage(launcher, QUrl(u"file:///etc/passwd"_s)));
    EXPECT_EQ(launcher.opened.size(), 1);
}

// Covers the texts of a full bill first, then those of a bill with null fields. Dates are shown
// day first: a start of 2026-03-01 becomes 01/03/2026.
TEST_F(MyInvoiceTest, BillTexts) {
    UserAuth user;
    user.officeName = "Head Office";
    const MyInvoices b = MyInvoices::fromJson(bill("B1024"));
    BillText t = billText(b, &user, settings);
    // The user has no tax number yet, so the label stands alone; it is set further down and then
    // follows the label.
    EXPECT_EQ(t.pid, u"PID #: "_s);
    EXPECT_EQ(t.billedParty, u"Mama Put Ltd"_s);
    ASSERT_EQ(t.details.size(), 4u);
    EXPECT_EQ(t.details[0], std::make_pair(u"Invoice No"_s, u"B1024"_s));
    EXPECT_EQ(t.details[1], std::make_pair(u"Invoice Month"_s, u"04/2026"_s));
    EXPECT_EQ(t.details[2], std::make_pair(u"Collection Period"_s, u"01/03/2026 to 31/03/2026"_s));
    EXPECT_EQ(t.details[3], std::make_pair(u"Due Date"_s, u"15/04/2026"_s));
    EXPECT_EQ(t.previousOutstanding.second, u"₦ 2500"_s);
    EXPECT_EQ(t.currentTotal, std::make_pair(u"Current Total"_s, u"₦ 5000"_s));
    EXPECT_EQ(t.totalDue, std::make_pair(u"Total Due"_s, u"₦ 7500"_s));
    EXPECT_EQ(t.authorityAddress.size(), 4);
    EXPECT_EQ(t.issuerAddress.size(), 3);

    // The reader accepts null for these two fields, but the texts treat them differently: a
    // missing number is left empty, while a missing amount is written out as "null" after the
    // currency sign.
    Json noNumber = bill("x");
    noNumber["billNumber"] = nullptr;
    noNumber["totalDue"] = nullptr;
    user.gstNo = "TIN-9";
    t = billText(MyInvoices::fromJson(noNumber), &user, settings);
    EXPECT_EQ(t.details[0].second, QString());
    EXPECT_EQ(t.totalDue.second, u"₦ null"_s);
    EXPECT_EQ(t.pid, u"PID #: TIN-9"_s);
}

}  // namespace
}  // namespace tuvek::testing
