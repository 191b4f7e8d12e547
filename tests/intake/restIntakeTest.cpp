/*
 * Checks the REST intake from the client's side: raw HTTP/1.1 bytes go to a server in the same
 * process, and the answer, the boxes and the console lines are compared with exact expectations.
 * The server lives on the test thread's event loop, so blocking client calls go through offLoop,
 * which runs them on another thread while the loop keeps serving. Two tests call
 * createInvoiceReply directly to control how requests overlap, and one drives RequestSizeGuard
 * over a bare socket pair. Expected texts are compared byte for byte, so a change in field order,
 * number format or wording of an answer shows up here.
 */
#include "intakeFixture.h"

#include "api_server/intakeQueue.h"
#include "api_server/restApiService.h"
#include "api_server/requestSizeGuard.h"
#include "api_server/restHandlers.h"
#include "store/box.h"
#include "support/qt/eventually.h"
#include "support/qt/testHome.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace tuvek::testing {
namespace {

// Eight characters of key and sixteen of secret. The refused pings use near misses of the secret,
// one with its last character changed and one with its first letter in lower case, so the
// comparison has to be exact and case-sensitive.
const QByteArray kKey = "K3yK3yK3";
const QByteArray kSecret = "S3cretS3cretS3cr";
// Ends in a line break, so a further header line can be appended directly, as the Latin-1 case
// does with its Content-Type. It is built from the two constants above, which are initialised
// first because they stand earlier in the same file.
const QByteArray kAuth = "user-key: " + kKey + "\r\nuser-secret: " + kSecret + "\r\n";

// The smallest invoice the intake takes: no lines, zero totals.
QByteArray minimalInvoice(const QByteArray& number, const QByteArray& customerName = {}) {
    // Without a name the customer is an empty object, which the intake accepts.
    // RefusesJsonNestedDeeperThanTheLimit searches for exactly this empty form to put its nested
    // value in, so the spelling matters there.
    const QByteArray billedTo =
        customerName.isEmpty() ? QByteArray("{}") : QByteArray(R"({"name":")" + customerName + R"("})");
    // Number and name are pasted in unescaped. The cases rely on it: a number given as
    // backslash-u0000 reaches the parser as a JSON escape for NUL, and a raw byte such as C3 makes
    // the body invalid UTF-8.
    return R"({"invoice_number":")" + number + R"(","billed_to":)" + billedTo +
           R"(,"items":[],"total":{"amount_tax_excluded":0,"amount_tax_included":0,"tax_amount":0,"discount":0,)"
           R"("round_off":0,"taxes":[]},"created_at":"2024-01-31T10:00:00"})";
}

// The answer expected for minimalInvoice with the same arguments. It is not a copy of the request:
// absent customer and seller fields come back as empty strings, integer zeros as 0.0, and the time
// gains milliseconds but no Z because it was sent without a zone. The name must be given in UTF-8
// whatever charset the request used. The seller's _id is null, which holds only while nobody is
// signed in; withBilledBy covers the other case.
QByteArray echoOf(const QByteArray& number, const QByteArray& customerName = {}) {
    return R"({"invoice_number":")" + number + R"(","created_at":"2024-01-31T10:00:00.000","billed_to":{"email":"",)"
           R"("phone":"","name":")" + customerName + R"(","address":""},"billed_by":{"_id":null,"corp_id":"",)"
           R"("name":"","address":""},"items":[],"total":{"amount_tax_excluded":0.0,"amount_tax_included":0.0,)"
           R"("tax_amount":0.0,"taxes":[],"discount":0.0,"round_off":0.0},"source_id":null})";
}

// Headers must be empty or end in a line break, because the Content-Length line or the blank line
// follows them directly.
QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& headers,
                   const QByteArray& body = {}) {
    QByteArray r = method + " " + path + " HTTP/1.1\r\nHost: localhost\r\n" + headers;
    // A POST states its length even when it is 0, so the empty-body case is a complete request
    // that reaches the JSON parser instead of one whose body is still awaited. A GET or HEAD
    // without a body gets no such header.
    if (!body.isEmpty() || method == "POST") r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// Starts a REST server over the fixture's store and queue before each test. Tests that need
// another port, another time-out or no server at all replace or reset `service` themselves.
class RestIntakeTest : public IntakeTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests may take a listening
    // server and a valid port for granted.
    void SetUp() override {
        addUser("till", kKey.toStdString(), kSecret.toStdString());
        addUser("old till", "OldKeyAA", "OldSecretOldSecr", false);
        addUser("broken", "NoSecret", "");  // a secret that could not be unprotected reads as ""
        // Port 0 lets the operating system pick a free port, so runs side by side do not collide.
        // The real number is known only after startServer, hence the read of serverPort
        // afterwards.
        service = std::make_unique<RestApiService>(*store, *queue, 0, console());
        ASSERT_TRUE(service->startServer());
        port = service->serverPort();
        ASSERT_NE(port, 0);
    }
    // The service was built on the fixture's store and queue, so it ends here while both still
    // exist. A test may already have reset it; resetting an empty pointer does nothing.
    void TearDown() override { service.reset(); }

    // Sends over a new connection, so requests sent this way share no connection state. The lambda
    // runs on another thread and therefore takes copies of the port and bytes instead of reaching
    // into the fixture.
    RawResponse send(const QByteArray& bytes) {
        const quint16 p = port;
        return offLoop([p, bytes] { return rawExchange1(p, bytes); });
    }

    std::unique_ptr<RestApiService> service;
    // The port of the server started in SetUp. A test that builds its own server must use that
    // server's port, since neither this field nor send follows the change.
    quint16 port = 0;
};

// The cases run in order against one store, so queuedAfter is a running total: it stays 0 until
// INV-1 makes it 1, INV-4 makes it 2, and the unrouted requests at the end leave it at 2. A case
// that queues an invoice must therefore raise the figure of those after it.
TEST_F(RestIntakeTest, AnswersEveryRequestAsTheRouteSays) {
    const QByteArray json = "application/json";
    const QByteArray text = "text/plain; charset=utf-8";
    const QByteArray unauthorized = R"({"success":false,"message":"Unauthorized Access"})";
    const QByteArray createFailed = R"({"success":false,"message":"Invoice Created Failed"})";
    const QByteArray ping = "/api/v1/ping";
    const QByteArray create = "/api/v1/create/invoice";
    // The cases also fix which check wins. Credentials come before the body, so an unreadable body
    // without them is answered 400 Unauthorized rather than with a parse error. Empty JSON values
    // get 400, while a filled array or a malformed body gets 500 with the reason. A wrong method
    // on a known path is answered 404 in plain text.
    const struct Case {
        const char* name;
        QByteArray request;
        int status;
        QByteArray contentType;
        QByteArray body;
        std::size_t queuedAfter;
    } cases[] = {
        {"ping", request("GET", ping, kAuth), 200, json, R"({"response":"Online"})", 0},
        {"ping with header names in capitals", request("GET", ping, "USER-KEY: " + kKey + "\r\nUser-Secret: " + kSecret + "\r\n"),
         200, json, R"({"response":"Online"})", 0},
        {"ping without credentials", request("GET", ping, ""), 400, json, unauthorized, 0},
        {"ping with only the key", request("GET", ping, "user-key: " + kKey + "\r\n"), 400, json, unauthorized, 0},
        {"ping with a wrong secret", request("GET", ping, "user-key: " + kKey + "\r\nuser-secret: S3cretS3cretS3cX\r\n"),
         400, json, unauthorized, 0},
        {"ping with the secret in another case", request("GET", ping, "user-key: " + kKey + "\r\nuser-secret: s3cretS3cretS3cr\r\n"),
         400, json, unauthorized, 0},
        {"ping of a disabled user", request("GET", ping, "user-key: OldKeyAA\r\nuser-secret: OldSecretOldSecr\r\n"), 400,
         json, unauthorized, 0},
        {"empty secret against a stored empty secret", request("GET", ping, "user-key: NoSecret\r\nuser-secret:\r\n"), 400,
         json, unauthorized, 0},
        {"empty key and secret", request("GET", ping, "user-key:\r\nuser-secret:\r\n"), 400, json, unauthorized, 0},
        {"create without credentials", request("POST", create, "", minimalInvoice("INV-X")), 400, json, unauthorized, 0},
        {"create with an unreadable body and no credentials", request("POST", create, "", "\xff{"), 400, json,
         unauthorized, 0},
        {"empty object", request("POST", create, kAuth, "{}"), 400, json, createFailed, 0},
        {"empty array", request("POST", create, kAuth, "[]"), 400, json, createFailed, 0},
        {"empty string", request("POST", create, kAuth, R"("")"), 400, json, createFailed, 0},
        {"array", request("POST", create, kAuth, "[1]"), 500, json,
         R"({"success":false,"message":"Wrong type for \"(root)\": expected an object."})", 0},
        {"empty body", request("POST", create, kAuth, ""), 500, json,
         R"({"success":false,"message":"[json.exception.parse_error.101] parse error at line 1, column 1: syntax error )"
         R"(while parsing value - unexpected end of input; expected '[', '{', or a literal"})",
         0},
        {"invalid UTF-8", request("POST", create, kAuth, minimalInvoice("INV-\xc3")), 500, json,
         R"({"success":false,"message":"Request body is not valid UTF-8."})", 0},
        {"no created_at", request("POST", create, kAuth, R"({"invoice_number":"INV-2","billed_to":{},"items":[],)"
                                                        R"("total":{"amount_tax_excluded":0,"amount_tax_included":0,)"
                                                        R"("tax_amount":0,"discount":0,"round_off":0,"taxes":[]}})"),
         500, json, R"({"success":false,"message":"Missing value for \"created_at\"."})", 0},
        {"no invoice number", request("POST", create, kAuth, QByteArray(minimalInvoice("x")).replace(R"("invoice_number":"x",)", "")),
         500, json, R"({"success":false,"message":"An invoice without an invoice number cannot be queued."})", 0},
        {"empty invoice number", request("POST", create, kAuth, minimalInvoice("")), 500, json,
         R"({"success":false,"message":"Invoice number is empty."})", 0},
        {"NUL invoice number", request("POST", create, kAuth, minimalInvoice("\\u0000")), 500, json,
         R"({"success":false,"message":"Invoice number holds a control character."})", 0},
        {"tab inside the invoice number", request("POST", create, kAuth, minimalInvoice("INV\\t1")), 500, json,
         R"({"success":false,"message":"Invoice number holds a control character."})", 0},
        {"amount beyond a double", request("POST", create, kAuth, QByteArray(minimalInvoice("INV-3")).replace(R"("discount":0)", R"("discount":1e400)")),
         500, json, R"({"success":false,"message":"[json.exception.out_of_range.406] number overflow parsing '1e400'"})", 0},
        {"invoice", request("POST", create, kAuth, minimalInvoice("INV-1")), 200, json, echoOf("INV-1"), 1},
        {"Latin-1 body", request("POST", create, kAuth + "Content-Type: application/json; charset=ISO-8859-1\r\n",
                                 minimalInvoice("INV-4", "Caf\xe9")),
         200, json, echoOf("INV-4", "Caf\xc3\xa9"), 2},
        {"create with GET", request("GET", create, kAuth), 404, text, "Route not found", 2},
        {"create with PUT", request("PUT", create, kAuth, minimalInvoice("INV-5")), 404, text, "Route not found", 2},
        {"ping with POST", request("POST", ping, kAuth, "{}"), 404, text, "Route not found", 2},
        {"ping outside the base path", request("GET", "/ping", kAuth), 404, text, "Route not found", 2},
        {"ping with a trailing slash", request("GET", ping + "/", kAuth), 404, text, "Route not found", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawResponse r = send(c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("Content-type"), c.contentType);
        EXPECT_EQ(r.body, c.body);
        // Checked after each case, so an invoice that was refused to the client but queued anyway
        // is caught at the request that caused it.
        EXPECT_EQ(queuedCount(), c.queuedAfter);
    }
    // The lines come from different requests in the loop: one logs method, status and path of a
    // refused create, the other the reason behind a 500.
    EXPECT_TRUE(consoleHas("POST  400  /api/v1/create/invoice"));
    EXPECT_TRUE(consoleHas("Error: Request body is not valid UTF-8."));
}

TEST_F(RestIntakeTest, HeadAnswersWithoutBodyBytes) {
    const QByteArray head = request("HEAD", "/api/v1/ping", kAuth);
    const QByteArray get = request("GET", "/api/v1/ping", kAuth);
    // The local copy keeps the client thread off the fixture. Capturing the locals by reference is
    // fine here, because offLoop does not return before the client has finished.
    const quint16 p = port;
    // The GET on the same connection is read right after the HEAD's headers:
    // a body sent with the HEAD would spoil it.
    const auto answers = offLoop([&] { return rawExchange(p, head, {get}, {true}); });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 200);
    // A HEAD answer states the length the GET would have: {"response":"Online"} is 21 bytes,
    // though none of them are sent.
    EXPECT_EQ(answers[0].header("Content-Length"), "21");
    // The raw bytes must end with the blank line after the headers, so nothing of a body slipped
    // in between the two answers.
    EXPECT_TRUE(answers[0].raw.endsWith("\r\n\r\n"));
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].body, R"({"response":"Online"})");
}

// Sends an invoice with most fields filled, compares the echo, then reads the invoice back from
// the files. Echo and stored form differ on purpose: the echo shows a null phone as an empty
// string, while the stored invoice keeps it as no value.
TEST_F(RestIntakeTest, EchoesAFullInvoiceAndKeepsItDurably) {
    // The signed-in user appears as the seller's _id in the echo; without this line it would be
    // null.
    signIn("user-77");
    const QByteArray body =
        R"({"invoice_number":"INV-100","created_at":"2024-03-01T10:00:00+01:00",)"
        R"("billed_to":{"name":"Ada","email":"ada@example.com","phone":null},)"
        R"("items":[{"id":"p1","name":"Tea","description":"","quantity":2,"tax_code":"VAT","price":5,)"
        R"("tax_amount":0.75,"discount":0,"final_price":10.75,"unit_price":5.0,"revenue_code":"R-9",)"
        R"("taxes":[{"tax_code":"VAT","amount":0.75,"tax_rate":7.5,"tax_rate_type":"percent"}]}],)"
        R"("total":{"amount_tax_excluded":10,"amount_tax_included":10.75,"tax_amount":0.75,"discount":0,)"
        R"("round_off":0.1,"taxes":[{"tax_code":"VAT","amount":0.75,"tax_rate":7.5}]}})";
    const RawResponse r = send(request("POST", "/api/v1/create/invoice", kAuth, body));
    EXPECT_EQ(r.status, 200);
    // The keys follow the intake's own order, not the client's. The time 10:00+01:00 comes back as
    // 09:00 with a Z, prices sent as integers gain a decimal, and a tax without a rate type gets
    // null.
    EXPECT_EQ(r.body,
              R"({"invoice_number":"INV-100","created_at":"2024-03-01T09:00:00.000Z",)"
              R"("billed_to":{"email":"ada@example.com","phone":"","name":"Ada","address":""},)"
              R"("billed_by":{"_id":"user-77","corp_id":"","name":"","address":""},)"
              R"("items":[{"id":"p1","name":"Tea","description":"","quantity":2,"price":5.0,"unit_price":5.0,)"
              R"("tax_amount":0.75,"taxes":[{"tax_code":"VAT","amount":0.75,"tax_rate_type":"percent","tax_rate":7.5}],)"
              R"("discount":0.0,"final_price":10.75,"revenue_code":"R-9"}],)"
              R"("total":{"amount_tax_excluded":10.0,"amount_tax_included":10.75,"tax_amount":0.75,)"
              R"("taxes":[{"tax_code":"VAT","amount":0.75,"tax_rate_type":null,"tax_rate":7.5}],"discount":0.0,)"
              R"("round_off":0.1},"source_id":null})");
    // The count runs one ahead of the invoices taken: none counted is 1, so the first invoice
    // makes it 2.
    EXPECT_EQ(counter(), 2);

    // The server goes first, because reopenStore replaces the store and queue it was built on.
    // What is read afterwards comes from the files, not from objects left in memory.
    service.reset();
    reopenStore();
    const auto stored = queued("INV-100");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->billedTo.name, "Ada");
    EXPECT_EQ(stored->billedTo.phone, std::nullopt);
    ASSERT_EQ(stored->items.size(), 1u);
    EXPECT_EQ(stored->items[0].taxCode, "VAT");
    EXPECT_EQ(stored->items[0].revenueCode, "R-9");
    EXPECT_EQ(stored->total.roundOff, 0.1);
    // Microseconds since 1970: 1,709,283,600 seconds is 2024-03-01 09:00:00 UTC, the same moment
    // as the 10:00+01:00 sent. The flag marks it as UTC; a time sent without a zone has it false.
    EXPECT_EQ(stored->createdAt, (store::DateTime{1'709'283'600'000'000, true}));
    EXPECT_FALSE(stored->synced);
}

// The second answer echoes the second body, so a client that repeats a push sees an ordinary
// success. The queue still holds the first invoice, and neither the queue size nor the count
// moves.
TEST_F(RestIntakeTest, ADuplicateIsAnsweredButTheFirstInvoiceStays) {
    const QByteArray path = "/api/v1/create/invoice";
    const RawResponse first = send(request("POST", path, kAuth, minimalInvoice("INV-9", "first")));
    const RawResponse second = send(request("POST", path, kAuth, minimalInvoice("INV-9", "second")));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, echoOf("INV-9", "second"));
    ASSERT_TRUE(queued("INV-9"));
    EXPECT_EQ(queued("INV-9")->billedTo.name, "first");
    EXPECT_EQ(queuedCount(), 1u);
    EXPECT_EQ(counter(), 2);
}

// Once the authority has accepted a number and the queue has let it go
// ("Delete invoices"), the same number pushed again is answered as a queued
// one is, and not queued again.
TEST_F(RestIntakeTest, ANumberAcceptedAndNoLongerQueuedIsAnsweredAsAQueuedOne) {
    const QByteArray path = "/api/v1/create/invoice";
    ASSERT_EQ(send(request("POST", path, kAuth, minimalInvoice("INV-9", "first"))).status, 200);
    // What the posting queue does once the authority accepts it.
    run(queue->keepAccepted("INV-9"));
    // Marking the invoice synced and putting it back stands for the rest of the acceptance. The
    // emptying that follows then takes out exactly this one, which leaves the accepted number
    // known but no longer queued.
    auto accepted = queued("INV-9");
    accepted->synced = true;
    store->box("invoice").put("INV-9", store::Value(accepted));
    EXPECT_EQ(run(queue->emptyQueue()), 1u);
    ASSERT_EQ(queuedCount(), 0u);

    const RawResponse again = send(request("POST", path, kAuth, minimalInvoice("INV-9", "second")));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, echoOf("INV-9", "second"));
    EXPECT_EQ(queuedCount(), 0u);
    // The repeat does not raise the count either: it stays at the 2 reached by the first push.
    EXPECT_EQ(counter(), 2);
    // A number not seen before is still queued, so the emptied queue does not turn new invoices
    // away.
    EXPECT_EQ(send(request("POST", path, kAuth, minimalInvoice("INV-10", "new"))).status, 200);
    EXPECT_TRUE(queued("INV-10"));
}

// What the route would hand over for a valid client, without HTTP in between. Calling
// createInvoiceReply with it lets a test decide exactly when the event loop runs.
RestRequest createRequest(const QByteArray& body) {
    return {kKey, kSecret, "application/json", body};
}

// Turns the signed-out echo into the one for a signed-in user. If the searched text were missing,
// replace would change nothing and the comparison would fail on the null _id, so this must be kept
// in step with echoOf.
QByteArray withBilledBy(QByteArray echo, const QByteArray& userId) {
    const QByteArray named = R"("billed_by":{"_id":")" + userId + "\"";
    return echo.replace(R"("billed_by":{"_id":null)", named);
}

// A request alone is parsed on the event loop; one that arrives while another
// waits for its flush is parsed on a pool thread. Both answer alike.
TEST_F(RestIntakeTest, RequestsArrivingTogetherAreEachAnsweredAsIfAlone) {
    // The intake and the request tracker are declared before the tasks and so outlive them. The
    // same tracker goes into each call, which is how a request can tell that another is still
    // waiting.
    IntakeQueue intake(*store, *queue);
    CreateRequests requests;
    std::vector<QCoro::Task<RestReply>> tasks;
    // A QCoro task starts running when it is called, so this one is already under way when the
    // next is made. The event loop does not run between the calls, so the later requests meet it
    // still unanswered.
    tasks.push_back(createInvoiceReply(intake, requests, createRequest(minimalInvoice("INV-A", "alone"))));
    for (int i = 0; i < 6; ++i)
        tasks.push_back(
            createInvoiceReply(intake, requests, createRequest(minimalInvoice("INV-" + QByteArray::number(i)))));
    // Repeats INV-A while the first one is still unanswered, so a duplicate has to be noticed
    // before the original has been flushed.
    tasks.push_back(createInvoiceReply(intake, requests, createRequest(minimalInvoice("INV-A", "again"))));
    tasks.push_back(createInvoiceReply(intake, requests, createRequest(R"({"invoice_number":"INV-X",)")));
    tasks.push_back(createInvoiceReply(intake, requests, createRequest("{}")));
    tasks.push_back(createInvoiceReply(intake, requests, createRequest("\xff")));

    std::vector<RestReply> replies;
    // Replies are collected in the order the tasks were made: 0 is INV-A, 1 to 6 are INV-0 to
    // INV-5, 7 is the repeat, 8 the cut-off JSON, 9 the empty object and 10 the invalid UTF-8.
    for (auto& task : tasks) replies.push_back(run(std::move(task)));
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[0].body, echoOf("INV-A", "alone"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(replies[1 + i].status, 200);
        EXPECT_EQ(replies[1 + i].body, echoOf("INV-" + QByteArray::number(i)));
    }
    EXPECT_EQ(replies[7].body, echoOf("INV-A", "again"));
    EXPECT_EQ(replies[8].status, 500);
    EXPECT_TRUE(replies[8].body.startsWith(R"({"success":false,"message":"[json.exception.parse_error.101])"))
        << replies[8].body.toStdString();
    EXPECT_EQ(replies[9].status, 400);
    EXPECT_EQ(replies[9].body, R"({"success":false,"message":"Invoice Created Failed"})");
    EXPECT_EQ(replies[10].status, 500);
    EXPECT_EQ(replies[10].body, R"({"success":false,"message":"Request body is not valid UTF-8."})");

    // INV-A and the six numbered ones make 7. The repeat and the three refused bodies add nothing,
    // so the count is 8, one ahead of the queue.
    EXPECT_EQ(queuedCount(), 7u);
    EXPECT_EQ(queued("INV-A")->billedTo.name, "alone");
    EXPECT_EQ(counter(), 8);
}

// The echo is built before the invoice is durable; a sign-in or sign-out
// meanwhile must still show in it.
TEST_F(RestIntakeTest, TheEchoNamesWhoIsSignedInWhenItIsAnswered) {
    signIn("user-1");
    IntakeQueue intake(*store, *queue);
    CreateRequests requests;
    auto alone = createInvoiceReply(intake, requests, createRequest(minimalInvoice("INV-1")));
    auto beside = createInvoiceReply(intake, requests, createRequest(minimalInvoice("INV-2")));
    // Both replies have been started but not yet run to their end, so the sign-in falls between
    // building the echo and answering. Both must name user-2 although user-1 was signed in when
    // they began.
    signIn("user-2");
    EXPECT_EQ(run(std::move(alone)).body, withBilledBy(echoOf("INV-1"), "user-2"));
    EXPECT_EQ(run(std::move(beside)).body, withBilledBy(echoOf("INV-2"), "user-2"));

    // Here the sign-in does not change while the reply waits, so the echo prepared at the start
    // must already be right.
    auto unchanged = createInvoiceReply(intake, requests, createRequest(minimalInvoice("INV-3")));
    EXPECT_EQ(run(std::move(unchanged)).body, withBilledBy(echoOf("INV-3"), "user-2"));
    auto signedOut = createInvoiceReply(intake, requests, createRequest(minimalInvoice("INV-4")));
    // Emptying this box is the sign-out. The reply was started with user-2 signed in, yet must
    // show a null _id.
    store->box("user_auth").clear();
    EXPECT_EQ(run(std::move(signedOut)).body, echoOf("INV-4"));
}

// A client may send its next requests before the first answer; each answer
// must come in its request's place, whichever is ready first.
TEST_F(RestIntakeTest, PipelinedRequestsAreAnsweredInTheirOrder) {
    const QByteArray path = "/api/v1/create/invoice";
    // Slow and quick answers alternate: a create waits for its flush, while a refused login, a
    // ping or an unknown path does not. An intake that wrote each answer as soon as it was ready
    // would send the second before the first.
    const std::vector<QByteArray> requests{
        request("POST", path, kAuth, minimalInvoice("INV-P1")),
        request("POST", path, "user-key: nobody\r\nuser-secret: nothing\r\n", minimalInvoice("INV-P2")),
        request("GET", "/api/v1/ping", kAuth),
        request("POST", path, kAuth, minimalInvoice("INV-P3")),
        request("GET", "/nowhere", ""),
        request("POST", path, kAuth, minimalInvoice("INV-P4")),
        request("POST", path, kAuth, "{\"invoice_number\""),
    };
    const auto answers = offLoop([p = port, requests] { return pipelinedExchange(p, requests); });
    ASSERT_EQ(answers.size(), requests.size());
    EXPECT_EQ(answers[0].body, echoOf("INV-P1"));
    EXPECT_EQ(answers[1].body, R"({"success":false,"message":"Unauthorized Access"})");
    EXPECT_EQ(answers[2].body, R"({"response":"Online"})");
    EXPECT_EQ(answers[3].body, echoOf("INV-P3"));
    EXPECT_EQ(answers[4].status, 404);
    EXPECT_EQ(answers[5].body, echoOf("INV-P4"));
    EXPECT_EQ(answers[6].status, 500);
    // INV-P1, INV-P3 and INV-P4. INV-P2 had unknown credentials and the last body was cut off.
    EXPECT_EQ(queuedCount(), 3u);
}

// The limit is 16 MiB, 16 * 1024 * 1024 = 16777216 bytes. The test goes one byte above it, far
// above it and exactly to it.
TEST_F(RestIntakeTest, RefusesBodiesAboveTheLimitWithoutStoringThem) {
    const QByteArray path = "/api/v1/create/invoice";
    const QByteArray refusal = R"({"success":false,"message":"Request body is larger than 16777216 bytes."})";
    // Just above the limit: the whole request reaches the route, which refuses it.
    QByteArray padded = minimalInvoice("INV-BIG");
    // Trailing spaces are valid JSON white space, so the padded body would parse as an ordinary
    // invoice. Its size of limit + 1 is then the one reason to refuse it.
    padded.append(QByteArray(kMaxRequestBody + 1 - padded.size(), ' '));
    const RawResponse justAbove = send(request("POST", path, kAuth, padded));
    EXPECT_EQ(justAbove.status, 413);
    EXPECT_EQ(justAbove.body, refusal);

    // Far above: answered while the body is still on its way (20 of 48 MiB
    // sent), so the server never holds it whole.
    const QByteArray partial = "POST " + path + " HTTP/1.1\r\nHost: localhost\r\n" + kAuth +
                               "Content-Length: 50331648\r\n\r\n" + minimalInvoice("INV-HUGE") +
                               QByteArray(20 * 1024 * 1024, ' ');
    const RawResponse farAbove = send(partial);
    EXPECT_EQ(farAbove.status, 413);
    // The rest of the declared 48 MiB will not be read, so the connection cannot carry another
    // request and the answer says so.
    EXPECT_EQ(farAbove.header("Connection"), "close");
    EXPECT_EQ(farAbove.body, refusal);
    EXPECT_EQ(queuedCount(), 0u);

    // The limit itself is accepted.
    QByteArray atLimit = minimalInvoice("INV-LIMIT");
    // Exactly the limit, so the comparison must be "larger than", not "at least". That the invoice
    // is found afterwards shows the padding did no harm.
    atLimit.append(QByteArray(kMaxRequestBody - atLimit.size(), ' '));
    EXPECT_EQ(send(request("POST", path, kAuth, atLimit)).status, 200);
    EXPECT_TRUE(queued("INV-LIMIT"));
}

TEST_F(RestIntakeTest, AnswersBeforeADeclaredBodyOverTheLimitArrives) {
    const QByteArray refusal = R"({"success":false,"message":"Request body is larger than 16777216 bytes."})";
    // One byte over, far over, and a 23-digit number that no 64-bit integer can hold. The last
    // must count as too large too, not as an unreadable or wrapped length.
    for (const QByteArray& length : {QByteArray("16777217"), QByteArray("1000000000"), QByteArray("99999999999999999999999")}) {
        SCOPED_TRACE(length.toStdString());
        const QByteArray partial = "POST /api/v1/create/invoice HTTP/1.1\r\nHost: localhost\r\n" + kAuth +
                                   "Content-Length: " + length + "\r\n\r\n{\"inv";
        const quint16 p = port;
        // Just five bytes of the body are sent and no more follow, so an answer can come from the
        // declared length alone. Reading to the end also shows that the server closes the
        // connection.
        const ReadToEnd r = offLoop([p, partial] { return sendAndReadToEnd(p, partial); });
        EXPECT_TRUE(r.bytes.startsWith("HTTP/1.1 413 ")) << r.bytes.left(200).toStdString();
        EXPECT_TRUE(r.bytes.endsWith(refusal)) << r.bytes.toStdString();
        EXPECT_TRUE(r.closed);
    }
    EXPECT_EQ(queuedCount(), 0u);
}

// A request refused while an earlier one on its connection awaits its answer:
// the refusal must come second, or the client pairs it with the first.
TEST(RequestSizeGuardOrder, ARefusalFollowsTheAnswersStillOwed) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(eventually([&] { return server.hasPendingConnections(); }));
    QTcpSocket* connection = server.nextPendingConnection();
    // The guard is given a limit of 10, and the request below declares a body of 11, one more than
    // it allows.
    auto* guard = new RequestSizeGuard(connection, 1 << 20, 10, "REFUSED", 60000);
    // Tells the guard that an answer is owed on this connection; answered() below is its
    // counterpart. Between the two the guard must hold its refusal back.
    guard->requestDispatched();  // the earlier request, its answer still being made

    // Connected after the guard, so it runs once the guard has read what came.
    bool headArrived = false;
    QObject::connect(connection, &QTcpSocket::readyRead, [&] { headArrived = true; });
    client.write("POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\n");
    ASSERT_TRUE(client.waitForBytesWritten(kHangWatchdogMs));
    ASSERT_TRUE(eventually([&] { return headArrived; }));  // the head arrived and was refused
    // Nothing left to read shows that the guard has taken the head in, so the silence checked next
    // is a refusal held back and not a request still unread.
    EXPECT_EQ(connection->bytesAvailable(), 0) << "the guard read the head";
    EXPECT_EQ(client.readAll(), QByteArray());

    connection->write("ANSWER;");
    // Called after the earlier answer has been written, because this releases the refusal. In the
    // other order the refusal could go out first.
    guard->answered();
    QByteArray received;
    EXPECT_TRUE(eventually([&] {
        received += client.readAll();
        // ANSWER; and REFUSED are 7 bytes each, 14 together. TCP may deliver them in pieces, so
        // they are gathered until both are there and then compared as one.
        return received.size() >= 14;
    }));
    EXPECT_EQ(received, "ANSWER;REFUSED");
}

// Covers both sides of the read time-out: a request that stalls is answered 408 and its connection
// closed, while a complete request and an idle connection after it are left alone.
TEST_F(RestIntakeTest, AClientThatStopsMidRequestIsTimedOut) {
    service.reset();
    service = std::make_unique<RestApiService>(*store, *queue, 0, console());
    // The time-out of 300 ms is set before the server starts, which is why SetUp's server is
    // replaced. The new one has its own port, so the test uses p from here on and not send.
    service->setReadTimeout(300);
    ASSERT_TRUE(service->startServer());
    const quint16 p = service->serverPort();
    const struct Case {
        const char* name;
        QByteArray request;
        QByteArray firstAnswer;
    } cases[] = {
        {"mid-body", "POST /api/v1/create/invoice HTTP/1.1\r\nHost: localhost\r\n" + kAuth +
                         "Content-Length: 100\r\n\r\n{\"inv",
         "HTTP/1.1 408 "},
        {"mid-headers", "GET /api/v1/ping HTTP/1.1\r\nHost: loc", "HTTP/1.1 408 "},
        // The stalled request came in the same write as a whole one before it.
        {"after a whole request", request("GET", "/api/v1/ping", kAuth) + "GET /api/v1/ping HTTP/1.1\r\nHost: loc",
         "HTTP/1.1 200 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray request = c.request;
        // The server ends each of these connections: its close ends the read.
        const ReadToEnd r = offLoop([p, request] { return sendAndReadToEnd(p, request, kHangWatchdogMs); });
        EXPECT_TRUE(r.bytes.startsWith(c.firstAnswer)) << r.bytes.toStdString();
        // The time-out message must be the last thing sent, directly after its headers. In the
        // third case the whole ping is answered 200 first, and the 408 for the stalled request
        // follows it.
        EXPECT_TRUE(r.bytes.endsWith("\r\n\r\n" R"({"success":false,"message":"Request timed out."})"))
            << r.bytes.toStdString();
        // Exactly one, so a stalled request is not reported twice, for instance once for the
        // time-out and again for the closing.
        EXPECT_EQ(r.bytes.count("HTTP/1.1 408 "), 1) << r.bytes.toStdString();
        EXPECT_TRUE(r.closed);
    }
    // A whole request on a kept-alive connection is not cut by the time-out,
    // nor is the connection while it idles after the answer.
    const QByteArray ping = request("GET", "/api/v1/ping", kAuth);
    for (const QByteArray& whole : {ping, request("POST", "/api/v1/create/invoice", kAuth, minimalInvoice("INV-IDLE")),
                                    request("GET", "/nothing", kAuth)}) {
        // Waiting 1000 ms after the answer is more than three times the 300 ms time-out, so a
        // timer left running after a complete request would have fired by then. The read ends
        // because nothing arrives, hence closed is false.
        const ReadToEnd idle = offLoop([p, whole] { return sendAndReadToEnd(p, whole, 1000); });
        EXPECT_TRUE(idle.bytes.startsWith("HTTP/1.1 ")) << idle.bytes.toStdString();
        EXPECT_FALSE(idle.bytes.contains(" 408 ")) << idle.bytes.toStdString();
        EXPECT_FALSE(idle.closed);
    }
    // The second ping goes out on the same connection after the first answer, so the connection is
    // not merely open but still served.
    const auto answers = offLoop([p, ping] { return rawExchange(p, ping, {ping}); });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(queuedCount(), 1u);  // the whole invoice; nothing of the cut ones
}

// HTTP/1.1 keeps a connection open unless told otherwise, and HTTP/1.0 closes it unless asked to
// keep it. The cases also check that the close token is found in a list, whatever its case, and
// that a HEAD and an unrouted path obey it too.
TEST_F(RestIntakeTest, ClosesTheConnectionWhenTheClientAsksOrSpeaksHttp10) {
    const QByteArray online = R"({"response":"Online"})";
    const struct Case {
        const char* name;
        QByteArray request;
        bool head;
    } cases[] = {
        {"Connection: close", "GET /api/v1/ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + kAuth + "\r\n",
         false},
        {"close among other tokens", "GET /api/v1/ping HTTP/1.1\r\nHost: localhost\r\nconnection: TE, Close\r\n" + kAuth +
                                         "\r\n",
         false},
        {"HTTP/1.0", "GET /api/v1/ping HTTP/1.0\r\n" + kAuth + "\r\n", false},
        {"HEAD with Connection: close", "HEAD /api/v1/ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + kAuth + "\r\n",
         true},
        {"404 with Connection: close", "GET /nothing HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", false},
    };
    const quint16 p = port;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray request = c.request;
        // Reads until the server closes, as such a client does.
        const ReadToEnd r = offLoop([p, request] { return sendAndReadToEnd(p, request); });
        EXPECT_TRUE(r.closed);
        EXPECT_TRUE(r.bytes.contains("\r\nConnection: close\r\n")) << r.bytes.toStdString();
        // The close must not bring back a body: the answer to HEAD still ends with the blank line
        // after its headers.
        if (c.head) EXPECT_TRUE(r.bytes.endsWith("\r\n\r\n"));
    }
    // HTTP/1.0 asking for keep-alive, and plain HTTP/1.1, stay open for the next request.
    const QByteArray keepAlive10 = "GET /api/v1/ping HTTP/1.0\r\nConnection: keep-alive\r\n" + kAuth + "\r\n";
    const QByteArray ping = request("GET", "/api/v1/ping", kAuth);
    for (const QByteArray& first : {keepAlive10, ping}) {
        const auto answers = offLoop([p, first, ping] { return rawExchange(p, first, {ping}); });
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].body, online);
        // No close is announced on a connection that stays open. The second answer proves it did,
        // since rawExchange sends both requests over one connection.
        EXPECT_EQ(answers[0].header("Connection"), "");
        EXPECT_EQ(answers[1].body, online);
    }
}

TEST_F(RestIntakeTest, RefusesJsonNestedDeeperThanTheLimit) {
    const QByteArray path = "/api/v1/create/invoice";
    // billed_to holds `levels` nested objects; the body's own object is one more.
    const auto nested = [](int levels) {
        // With levels = 3 this gives {"name":{"name":{}}}: two openings, the innermost empty
        // object, two closings. With levels = 1 nothing is repeated and {} remains.
        const QByteArray inner =
            QByteArray(R"({"name":)").repeated(levels - 1) + "{}" + QByteArray("}").repeated(levels - 1);
        return QByteArray(minimalInvoice("INV-DEEP")).replace(R"("billed_to":{})", QByteArray("\"billed_to\":" + inner));
    };
    const QByteArray tooDeep = R"({"success":false,"message":"JSON is nested more than 256 levels deep."})";
    // 255 nested objects plus the body's own make 256, which is allowed; 256 make 257, which is
    // not. The array case shows that brackets count towards the depth like braces.
    const struct Case {
        const char* name;
        QByteArray body;
        bool refusedAsTooDeep;
    } cases[] = {
        {"at the limit", nested(255), false},
        {"one past it", nested(256), true},
        {"100000 levels", nested(100000), true},
        {"100000 arrays", R"({"billed_to":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawResponse r = send(request("POST", path, kAuth, c.body));
        EXPECT_EQ(r.status, 500);
        if (c.refusedAsTooDeep) {
            EXPECT_EQ(r.body, tooDeep);
        } else {
            // Both outcomes are status 500, so the message is what tells the depth check from the
            // later refusal of the nested value as a customer.
            EXPECT_NE(r.body, tooDeep);  // parsed whole, then refused as no customer
        }
    }
    EXPECT_EQ(queuedCount(), 0u);
    // Run after the 100000-level bodies, so it shows that parsing them did not bring the server
    // down.
    EXPECT_EQ(send(request("GET", "/api/v1/ping", kAuth)).status, 200);  // still serving
}

TEST_F(RestIntakeTest, StopRefusesConnectionsAndStartServesAgain) {
    service.reset();
    // A fixed port is needed because with port 0 a restart could land on another one, and the
    // refused connection would then prove little about the stop.
    const quint16 fixed = freePort();
    service = std::make_unique<RestApiService>(*store, *queue, fixed, console());
    const QByteArray ping = request("GET", "/api/v1/ping", kAuth);
    // The second round starts the same service object again after a stop, on the port it has just
    // given up.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(service->startServer());
        EXPECT_EQ(offLoop([&] { return rawExchange1(fixed, ping); }).status, 200);
        service->stopServer();
        EXPECT_TRUE(offLoop([&] { return connectionRefused(fixed); }));
    }
}

TEST_F(RestIntakeTest, StopLetsTheAnswerInProgressComplete) {
    // Stop once the invoice is written but before it is durable and answered.
    store->box("invoice").listen([this](const store::BoxEvent&) { service->stopServer(); });
    const RawResponse r = send(request("POST", "/api/v1/create/invoice", kAuth, minimalInvoice("INV-7")));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, echoOf("INV-7"));
    // The client got its full answer, yet the server has stopped: new connections are refused
    // while the request already taken was finished.
    EXPECT_FALSE(service->isListening());
    EXPECT_TRUE(offLoop([p = port] { return connectionRefused(p); }));
}

TEST_F(RestIntakeTest, EndingTheServiceDropsAnAnswerInProgressSafely) {
    // Harsher than a stop: the service is destroyed while its own request is still being handled.
    // The client gets no answer bytes, so the status stays 0, and sees the connection close.
    store->box("invoice").listen([this](const store::BoxEvent&) { service.reset(); });
    const RawResponse r = send(request("POST", "/api/v1/create/invoice", kAuth, minimalInvoice("INV-8")));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.closed);
    // The write came before the service ended, so the invoice stays queued although the client was
    // not told. Pushing the number again would be answered as a duplicate.
    EXPECT_TRUE(queued("INV-8"));
    // The answer resumes after the flush and touches nothing of the gone server.
    waitForFlushes();
    // The count is raised as for an answered invoice, so losing the server does not leave queue
    // and count apart.
    EXPECT_EQ(counter(), 2);
}

TEST_F(RestIntakeTest, ATakenPortIsReported) {
    // SetUp's server still listens on this port, so the second one must fail to start. It returns
    // false and names the port on the console.
    RestApiService second(*store, *queue, port, console());
    EXPECT_FALSE(second.startServer());
    EXPECT_TRUE(consoleHas("Server Start  error: REST intake cannot listen on port " + std::to_string(port)));
}

}  // namespace
}  // namespace tuvek::testing
