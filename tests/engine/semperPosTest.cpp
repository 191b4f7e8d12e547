/*
 * Runs the semperPOS connector against a fake server, one tick at a time, and checks its reader
 * and its transform on their own. The connector works in two steps: a fetched reply is stored
 * under one key of a box, and a later run sends its verification code and queues its invoices once
 * the server answers true. Tests either let a tick fetch or put a reply into the box with seed(),
 * then tick and look at the queue, the stored reply and the stored config. The handlers a tick
 * needs have to be set before it.
 */
#include "store/storeError.h"
#include "support/connectors/connectorTestBed.h"
#include "support/connectors/taxesAre.h"
#include "text/isoTime.h"
#include "text/jsonText.h"
#include "integration/connectors/semperPOS/main.h"
#include "integration/connectors/semperPOS/models/semperPosJson.h"
#include "integration/connectors/semperPOS/transformService.h"

namespace tuvek::testing {
namespace {

using semper::SemperPosModal;

// One invoice of a reply; `extra` goes in as written ("" for nothing).
std::string invoiceJson(const std::string& number, const std::string& gross = "112.5", const std::string& extra = "") {
    // `number` goes in without quotes, so "null" makes an invoice without a number. `extra` has to
    // bring its own leading comma.
    return R"({"InvoiceNumber":)" + number + R"(,"CreatedAt":"2024-05-20T09:30:00","AmountTaxIncluded":)" + gross +
           R"(,"Items":[{"ID":"SKU1","Name":"Rice","Quantity":1,"Price":112.5,"UnitPrice":112.5}])" + extra + "}";
}
QByteArray replyJson(const std::string& code, const std::vector<std::string>& invoices) {
    // `code` is put between quotes as it is, so it must hold nothing that JSON would escape.
    std::string out = R"({"VerificationCode":")" + code + R"(","Invoices":[)";
    for (std::size_t i = 0; i < invoices.size(); ++i) out += (i ? "," : "") + invoices[i];
    return QByteArray::fromStdString(out + "]}");
}

class SemperPosTest : public ConnectorTestBed {
protected:
    void startSemper() {
        configure(semperForm());
        // A failed ASSERT_TRUE leaves this helper alone: the failed start is reported, but the
        // calling test goes on.
        ASSERT_TRUE(startFromStore());
    }
    store::Box& replies() { return store->box(semper::kBox); }
    std::shared_ptr<SemperPosModal> storedReply() {
        // Null when no reply is stored. Otherwise it is the stored object itself, so tests compare
        // pointers to tell a kept reply from another with the same content.
        return replies().getRecord<SemperPosModal>(semper::kKey);
    }
    std::shared_ptr<SemperPosModal> seed(const QByteArray& json) {
        // The text goes through the connector's own reader, so a malformed one throws here.
        // Putting the result under the one key replaces a reply already there.
        auto reply = std::make_shared<SemperPosModal>(semper::semperPosModalFromJson(Json::parse(json.toStdString())));
        replies().put(semper::kKey, store::Value(reply));
        return reply;
    }
    QList<RecordedRequest> fetches() const { return server.requestsTo("/QOVA/GetInvoices"); }
    QList<RecordedRequest> verifications() const { return server.requestsTo("/QOVA/InvoicesReceivedVerified"); }
};

TEST_F(SemperPosTest, FetchOnOneTickQueueOnTheNextOnceVerified) {
    // The first fetch brings C1 and later ones nothing, so the second tick has no new reply to
    // store after it has queued the first.
    int served = 0;
    server.handle("GET", "/QOVA/GetInvoices", [&](const RecordedRequest&) {
        return ScriptedReply::json(200, served++ == 0 ? replyJson("C1", {invoiceJson("1001"), invoiceJson("1002")})
                                                      : QByteArray("null"));
    });
    server.enqueue("GET", "/QOVA/InvoicesReceivedVerified", ScriptedReply::json(200, "true"));
    startSemper();
    EXPECT_EQ(periodic->period, std::chrono::minutes(5));

    // 10:12:42: the first tick only fetches, from the start of the window.
    clock.set("2024-05-20T10:12:42");
    tick();
    ASSERT_EQ(fetches().size(), 1);
    // The clock began at 10:07:42. Two hours earlier, with the seconds cut off, is 08:07:00, the
    // start asked for.
    EXPECT_EQ(fetches()[0].target, "/QOVA/GetInvoices?pVenueID=V1&pDateTime=2024-05-20T08:07:00.000");
    EXPECT_EQ(fetches()[0].header("x-api-key"), "api-key");
    EXPECT_EQ(fetches()[0].header("x-token"), "api-token");
    EXPECT_TRUE(verifications().empty());
    ASSERT_TRUE(storedReply());
    EXPECT_EQ(storedReply()->verificationCode, "C1");
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(requestRows().empty());  // the fetch is not logged

    // 10:17:42: the second verifies the stored reply and queues its sales.
    clock.set("2024-05-20T10:17:42");
    tick();
    ASSERT_EQ(verifications().size(), 1);
    EXPECT_EQ(verifications()[0].target, "/QOVA/InvoicesReceivedVerified?pVenueID=V1&pVerificationCode=C1");
    // The first fetch went through at 10:12:42, so this one starts five minutes later than that
    // one did, at 08:12:00.
    EXPECT_EQ(fetches()[1].target, "/QOVA/GetInvoices?pVenueID=V1&pDateTime=2024-05-20T08:12:00.000");
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1001", "1002"}));
    // Removed once its sales are in the queue; left there, it would be verified and queued again
    // at the next tick.
    EXPECT_FALSE(storedReply());
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, localTime("2024-05-20T10:17:42"));
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    const auto rows = requestRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title, "Transport Get Data\n2024-05-20 10:17:42.000000");
    EXPECT_EQ(rows[0]->responseBody, "true");
    // The row lists the header names with blank values, so the keys sent above do not reach the
    // stored log.
    EXPECT_EQ(rows[0]->headers, "{x-api-key: , x-token: }");

    // Later windows start at the last success, cut to the minute.
    clock.set("2024-05-20T10:22:42");
    tick();
    EXPECT_EQ(fetches()[2].target, "/QOVA/GetInvoices?pVenueID=V1&pDateTime=2024-05-20T08:17:00.000");
    EXPECT_EQ(verifications().size(), 1);
}

TEST_F(SemperPosTest, NoValueCanRewriteTheQuery) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    server.enqueue("GET", "/QOVA/InvoicesReceivedVerified", ScriptedReply::json(200, "false"));
    ThirdPartyConfig f = semperForm();
    // Space, "&", "=" and "#" have a meaning of their own in a URL: left as they are, "&pX=1"
    // would become a separate item and "#" would cut off the rest, pDateTime with it.
    f.integrationApiVersion = "V 7&pX=1#f";
    configure(f);
    ASSERT_TRUE(startFromStore());
    // The verification code comes from the server's reply and has to be escaped as well: as it
    // stands it would name a second pVenueID.
    seed(replyJson("C&pVenueID=2", {invoiceJson("1")}));
    tick();
    ASSERT_EQ(fetches().size(), 1);
    EXPECT_EQ(fetches()[0].target, "/QOVA/GetInvoices?pVenueID=V%207%26pX%3D1%23f&pDateTime=2024-05-20T08:07:00.000");
    ASSERT_EQ(verifications().size(), 1);
    EXPECT_EQ(verifications()[0].target,
              "/QOVA/InvoicesReceivedVerified?pVenueID=V%207%26pX%3D1%23f&pVerificationCode=C%26pVenueID%3D2");
}

TEST_F(SemperPosTest, VerificationAnswers) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    struct Case {
        const char* name;
        ScriptedReply answer;
        bool queues;
        std::string failure;  // "" when the run does not fail
    };
    ScriptedReply unauthorized = ScriptedReply::json(401, "{}");
    // The first two answers are plain refusals: nothing is queued and no failure is noted. The
    // next four are noted as failures. "true" stands last because it alone fills the queue, and
    // the cases before it expect an empty one.
    const Case cases[] = {
        {"false", ScriptedReply::json(200, "false"), false, ""},
        {"null", ScriptedReply::json(200, "null"), false, ""},
        {"object", ScriptedReply::json(200, R"({"isVerified": true})"), false, "Invoice Parsing Error"},
        {"not JSON", ScriptedReply::json(200, "yes"), false, "The reply is not JSON."},
        {"401", unauthorized, false, "Unauthorized Access"},
        {"500", ScriptedReply::json(500, ""), false, "Internal Server Error"},
        {"true", ScriptedReply::json(200, "true"), true, ""},
    };
    startSemper();
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the handler of the case before. It refers to `c`, an element of `cases`, which
        // outlives the tick.
        server.handle("GET", "/QOVA/InvoicesReceivedVerified", [&](const RecordedRequest&) { return c.answer; });
        const std::string invoice = std::to_string(++number);
        auto reply = seed(replyJson("C" + invoice, {invoiceJson(invoice)}));
        const auto failuresBefore = storedConfig()->failedFetches.size();
        tick();
        EXPECT_EQ(queuedNumbers().size(), c.queues ? 1u : 0u);
        // Compares pointers: where nothing was queued, the seeded object itself must still be the
        // stored one.
        EXPECT_EQ(storedReply() == reply, !c.queues);  // kept unless its sales were queued
        const auto& failures = storedConfig()->failedFetches;
        if (c.failure.empty()) {
            EXPECT_EQ(failures.size(), failuresBefore);
        } else {
            ASSERT_EQ(failures.size(), failuresBefore + 1);
            EXPECT_EQ(failures.back(), "2024-05-20T10:07:42.000 Failed! " + c.failure);
        }
    }
    EXPECT_TRUE(storedConfig()->lastSuccessfulFetch);
}

TEST_F(SemperPosTest, AReplyFetchedDuringTheVerificationStays) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    std::shared_ptr<SemperPosModal> newer;
    // The server confirms the old reply only after a newer one has landed.
    server.handle("GET", "/QOVA/InvoicesReceivedVerified", [&](const RecordedRequest&) {
        // Stands for a fetch that ends while the verification is under way. It overwrites C1 under
        // the same key, so once the connector is done with C1 it may remove the stored reply only
        // if that is still C1; removing by key alone would lose invoice 2 before it was verified.
        newer = seed(replyJson("C2", {invoiceJson("2")}));
        return ScriptedReply::json(200, "true");
    });
    startSemper();
    seed(replyJson("C1", {invoiceJson("1")}));
    tick();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"1"});
    ASSERT_TRUE(newer);
    EXPECT_EQ(storedReply(), newer);
}

TEST_F(SemperPosTest, AFailurePartWayLosesNothing) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    server.enqueue("GET", "/QOVA/InvoicesReceivedVerified", ScriptedReply::json(200, "true"));
    startSemper();
    auto reply = seed(replyJson("C1", {invoiceJson("1"), invoiceJson("2"), invoiceJson("3")}));
    beforeQueue = [](const Invoice& invoice) {
        if (invoice.invoiceNumber == "2") throw store::StoreError("disk full");
    };
    tick();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"1"});
    // The whole reply stays, invoice 1 included: the part already queued is not cut off from it.
    EXPECT_EQ(storedReply(), reply);
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    EXPECT_EQ(storedConfig()->failedFetches[0], "2024-05-20T10:07:42.000 Failed! disk full");
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);

    beforeQueue = nullptr;
    // The second tick starts over from invoice 1, which is in the queue already. It is there once
    // afterwards, so queueing a number again adds no second entry.
    tick();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_FALSE(storedReply());
    EXPECT_TRUE(storedConfig()->lastSuccessfulFetch);
}

TEST_F(SemperPosTest, InvoicesWithoutNumbersAndEmptyReplies) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    server.enqueue("GET", "/QOVA/InvoicesReceivedVerified", ScriptedReply::json(200, "true"));
    startSemper();

    // A verified reply without invoices is removed and is no success.
    seed(replyJson("C0", {}));
    tick();
    EXPECT_FALSE(storedReply());
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
    EXPECT_TRUE(storedConfig()->failedFetches.empty());

    // An invoice without a number is not queued under any key, and says so.
    seed(replyJson("C1", {invoiceJson("null"), invoiceJson("7")}));
    const auto errorsBefore = errorEntries().size();
    tick();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"7"});
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), errorsBefore + 1);
    EXPECT_NE(errors.back().find("semperPOS: invoice 1 of 2 was left out: An invoice without an invoice number "
                                 "cannot be queued."),
              std::string::npos)
        << errors.back();
    // An invoice left out does not hold the run back: trying again would not give it a number, so
    // the run counts as a success.
    EXPECT_TRUE(storedConfig()->lastSuccessfulFetch);
}

// An invoice of a reply that does not match its model is left out with its
// entry when the reply is fetched; the others are stored, verified and queued.
TEST_F(SemperPosTest, AnUnreadableInvoiceIsLeftOutOfTheStoredReply) {
    int served = 0;
    server.handle("GET", "/QOVA/GetInvoices", [&](const RecordedRequest&) {
        // BilledTo has to be an object or null; the text "x" makes the first invoice unreadable
        // while the reply as a whole stays good JSON.
        return ScriptedReply::json(
            200, served++ == 0 ? replyJson("C1", {invoiceJson("1001", "112.5", R"(,"BilledTo":"x")"), invoiceJson("1002")})
                               : QByteArray("null"));
    });
    server.enqueue("GET", "/QOVA/InvoicesReceivedVerified", ScriptedReply::json(200, "true"));
    startSemper();
    clock.set("2024-05-20T10:12:42");
    tick();
    ASSERT_TRUE(storedReply());
    ASSERT_EQ(storedReply()->invoices->size(), 1u);
    auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find("semperPOS: record 1 of 2 was left out: Wrong type for \"Invoices[0].BilledTo\""),
              std::string::npos)
        << saved->failedFetches[0];
    // Only the run that queues the verified reply moves the last successful fetch.
    EXPECT_FALSE(saved->lastSuccessfulFetch);
    clock.set("2024-05-20T10:17:42");
    tick();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"1002"});
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

// A reply fetched holds invoices that only the next run queues, once verified.
// In step with the schedule that is the next tick: a run that followed every
// fetch of a busy shop would fetch and verify every few seconds. While a
// backlog is caught up (the first run after a closure) the next follows at
// once, and only for invoices that a run will queue.
TEST_F(SemperPosTest, ARunFollowsAtOnceOnlyWhileABacklogIsCaughtUp) {
    std::vector<std::string> onSale;  // what the source answers, as invoices of a reply
    int replies = 0;
    server.handle("GET", "/QOVA/GetInvoices", [&](const RecordedRequest&) {
        if (onSale.empty()) return ScriptedReply::json(200, "null");
        return ScriptedReply::json(200, replyJson("C" + std::to_string(++replies), onSale));
    });
    server.handle("GET", "/QOVA/InvoicesReceivedVerified",
                  [](const RecordedRequest&) { return ScriptedReply::json(200, "true"); });
    startSemper();

    // A sale every period: each fetch holds one not queued yet.
    const char* const ticks[] = {"2024-05-20T10:12:42", "2024-05-20T10:17:42", "2024-05-20T10:22:42"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(ticks[i]);
        // Keeps the last sale and the new one on offer, as overlapping windows do: 1001, then 1001
        // and 1002, then 1002 and 1003. An invoice thus comes a second time, and that must not
        // call for a follow-up.
        if (onSale.size() == 2) onSale.erase(onSale.begin());
        onSale.push_back(invoiceJson(std::to_string(1001 + i)));
        clock.set(ticks[i]);
        tick();
        ASSERT_TRUE(storedReply());
        EXPECT_EQ(timer->followUpAt(), std::nullopt) << "the next tick queues it";
    }
    onSale.clear();
    clock.set("2024-05-20T10:27:42");
    tick();
    ASSERT_EQ(queuedNumbers(), (std::vector<std::string>{"1001", "1002", "1003"}));
    ASSERT_EQ(storedConfig()->readFrom, localTime("2024-05-20T10:27:00"));

    // Closed three days, with two sales, an invoice without a number and one
    // without its amount, which no run will ever queue.
    restart();
    onSale = {invoiceJson("1004"), invoiceJson("1005"), invoiceJson("null"),
              R"({"InvoiceNumber":1099,"CreatedAt":"2024-05-21T09:30:00","Items":[]})"};
    // The clock moves once before the start and once before the tick: the connector comes back at
    // 09:00:42 and its first tick follows five minutes later.
    clock.set("2024-05-23T09:00:42");
    ASSERT_TRUE(startFromStore());
    clock.set("2024-05-23T09:05:42");
    tick();
    EXPECT_EQ(timer->followUpAt(), localTime("2024-05-23T09:05:52")) << "the first run after the closure";
    // Were the two bad invoices counted as still to be queued, the follow-up would call for
    // another one.
    EXPECT_EQ(followUps(5), 1) << "the follow-up queues the backlog; the two left out hold nothing back";
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1001", "1002", "1003", "1004", "1005"}));

    // Caught up, a new sale waits for the next tick again.
    onSale.push_back(invoiceJson("1006"));
    clock.set("2024-05-23T09:10:42");
    tick();
    ASSERT_TRUE(storedReply());
    EXPECT_EQ(timer->followUpAt(), std::nullopt);
}

// A fetch that fails leaves its start to be asked for again: the next run's
// fetch starts where the failed one did, and no success moves past it.
TEST_F(SemperPosTest, AFailedFetchIsAskedForAgainFromTheSameStart) {
    int served = 0;
    server.handle("GET", "/QOVA/GetInvoices", [&](const RecordedRequest&) {
        return served++ == 0 ? ScriptedReply::json(500, "{}") : ScriptedReply::json(200, "null");
    });
    startSemper();
    clock.set("2024-05-20T10:12:42");
    tick();
    clock.set("2024-05-20T10:17:42");
    tick();
    ASSERT_EQ(fetches().size(), 2);
    EXPECT_EQ(fetches()[0].target, "/QOVA/GetInvoices?pVenueID=V1&pDateTime=2024-05-20T08:07:00.000");
    // After a good fetch this would be 08:12:00, as in the first test. The failure keeps it at
    // 08:07:00, so the sales of those minutes are not missed.
    EXPECT_EQ(fetches()[1].target, fetches()[0].target);
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
}

TEST_F(SemperPosTest, RepliesReadByTheirCharset) {
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray name_;
    };
    // The last letter of the name is the two bytes C3 A9 in UTF-8 and the one byte E9 in Latin-1.
    // In the second case nothing names the charset, and E9 followed by a quote is not valid UTF-8,
    // so the reader has to fall back to Latin-1.
    const Case cases[] = {
        {"UTF-8, no charset", "application/json", "Jos\xC3\xA9"},
        {"Latin-1, no charset", "application/json", "Jos\xE9"},
        {"Latin-1, named", "application/json; charset=ISO-8859-1", "Jos\xE9"},
        {"UTF-8, named", "application/json; charset=utf-8", "Jos\xC3\xA9"},
    };
    startSemper();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the tick would also have the reply of the case before to verify, and this
        // test sets no handler for that.
        replies().clear();
        ScriptedReply reply;
        reply.headers = {{"Content-Type", c.contentType}};
        reply.body = replyJson("C1", {invoiceJson("1", "112.5", R"(,"BilledTo":{"Name":")" + c.name_.toStdString() +
                                                                      R"("})")});
        server.handle("GET", "/QOVA/GetInvoices", [reply](const RecordedRequest&) { return reply; });
        tick();
        ASSERT_TRUE(storedReply());
        EXPECT_EQ(storedReply()->invoices->at(0).billedTo->name, "Jos\xC3\xA9");
    }
}

TEST(SemperPosReply, KindsOfEveryKey) {
    struct Case {
        const char* name;
        std::string extraOnInvoice;  // appended to the invoice object
        std::string line;            // the one line
        bool reads;
    };
    // Left without its closing brace, so a case can add keys before it closes the line.
    const std::string line = R"({"ID":"A","Quantity":1,"UnitPrice":1.0)";
    // Prices and amounts want a number with a fraction or an exponent: 100.0 and 1e2 read, 100
    // does not. Quantity is the other way round: 1 reads and 1.0 does not. TaxAmount may come as
    // text, where an empty one passes but a word does not.
    const Case cases[] = {
        {"plain", "", line + "}", true},
        {"Price 100.0", "", line + R"(,"Price":100.0})", true},
        {"Price 100", "", line + R"(,"Price":100})", false},
        {"UnitPrice 1e2", "", R"({"Quantity":1,"UnitPrice":1e2})", true},
        {"Quantity 1.0", "", R"({"Quantity":1.0,"UnitPrice":1.0})", false},
        {"TaxAmount text", R"(,"TaxAmount":"12.5")", line + R"(,"TaxAmount":"2.5"})", true},
        {"TaxAmount empty", R"(,"TaxAmount":"")", line + "}", true},
        {"TaxAmount word", R"(,"TaxAmount":"abc")", line + "}", false},
        {"Discount bool", R"(,"Discount":true)", line + "}", false},
        {"ID number", "", R"({"ID":5,"Quantity":1,"UnitPrice":1.0})", false},
        {"AmountTaxExcluded 100", R"(,"AmountTaxExcluded":100)", line + "}", false},
        {"BilledTo null", R"(,"BilledTo":null)", line + "}", true},
        {"BilledTo text", R"(,"BilledTo":"x")", line + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = R"({"VerificationCode":null,"Invoices":[{"InvoiceNumber":1,"CreatedAt":"2024-05-20T09:30:00",)"
                                 R"("AmountTaxIncluded":112.5,"Items":[)" + c.line + "]" + c.extraOnInvoice + "}]}";
        if (c.reads)
            EXPECT_NO_THROW(semper::semperPosModalFromJson(Json::parse(json)));
        else
            EXPECT_THROW(semper::semperPosModalFromJson(Json::parse(json)), JsonFormatError);
    }
    // Nulls are not treated alike: InvoiceNumber stays absent, while Items becomes an empty list
    // and Discount becomes 0.0.
    const auto read = semper::semperPosModalFromJson(Json::parse(
        R"({"Invoices":[{"InvoiceNumber":null,"CreatedAt":"2024-05-20","Items":null,"TaxAmount":"12.5","Discount":null}]})"));
    EXPECT_FALSE(read.verificationCode);
    const auto& invoice = read.invoices->at(0);
    EXPECT_FALSE(invoice.invoiceNumber);
    EXPECT_TRUE(invoice.items->empty());
    EXPECT_EQ(invoice.taxAmount, 12.5);
    EXPECT_EQ(invoice.discount, 0.0);
    // An object without Invoices reads as an empty list, not as a missing one, so the result can
    // be dereferenced.
    EXPECT_TRUE(semper::semperPosModalFromJson(Json::parse("{}")).invoices->empty());
    EXPECT_THROW(semper::semperPosModalFromJson(Json::parse(R"({"Invoices":[{"InvoiceNumber":1}]})")),
                 JsonFormatError);  // CreatedAt is required
    EXPECT_THROW(semper::semperPosModalFromJson(Json::parse("[]")), JsonFormatError);
}

std::vector<Invoice> convert(const std::string& invoices, TransformSettings settings) {
    // `invoices` goes between the brackets as it is, so several are joined by commas. Errors of
    // the reader and of the transform both come out of this one call.
    const auto reply = semper::semperPosModalFromJson(Json::parse(R"({"Invoices":[)" + invoices + "]}"));
    return semper::SemperTransformService(std::move(settings)).toInvoiceData(*reply.invoices);
}

TEST(SemperPosTransform, GoldenStandardInvoice) {
    const std::string source =
        R"({"InvoiceNumber":1001,"CreatedAt":"2024-05-20T09:30:00",)"
        R"("BilledTo":{"Name":"Ada","Phone":"0801","Email":"ada@example.ng","Address":"Lagos"},)"
        R"("Items":[{"ID":"SKU1","Name":"Rice","Description":"Jollof","Quantity":2,"Price":225.0,"UnitPrice":112.5,"TaxAmount":"28.125"},)"
        R"({"Quantity":1,"UnitPrice":0.0}],)"
        R"("AmountTaxExcluded":200.0,"AmountTaxIncluded":225.0,"TaxAmount":28.125,"Discount":"5"})";
    const auto invoices = convert(source, {});
    ASSERT_EQ(invoices.size(), 1u);
    // The source's Price of 225.0 is not the price that comes out: that is the unit price without
    // tax, 112.5 × 100 ÷ 112.5 = 100.0. The final price is 2 × 112.5 = 225.0. With no revenue code
    // in the settings a line takes its own ID, so the second line, which has none, gets an empty
    // code.
    EXPECT_EQ(jsonText(invoices[0].toPostJson()),
              R"({"invoice_number":"1001","created_at":"2024-05-20T09:30:00.000",)"
              R"("billed_to":{"email":"ada@example.ng","phone":"0801","name":"Ada","address":"Lagos"},)"
              R"("billed_by":{"_id":null,"corp_id":"","name":"","address":""},)"
              R"("items":[{"id":"SKU1","name":"Rice","description":"Jollof","quantity":2,"price":100.0,)"
              R"("unit_price":112.5,"tax_amount":28.125,"taxes":[{"tax_code":"CONSUMPTIONTAX","amount":0.0,)"
              R"("tax_rate_type":null,"tax_rate":0.0}],"discount":0.0,"final_price":225.0,"revenue_code":"SKU1"},)"
              R"({"id":"","name":"Item 1","description":"","quantity":1,"price":0.0,"unit_price":0.0,)"
              R"("tax_amount":0.0,"taxes":[{"tax_code":"CONSUMPTIONTAX","amount":0.0,"tax_rate_type":null,)"
              R"("tax_rate":0.0}],"discount":0.0,"final_price":0.0,"revenue_code":""}],)"
              R"("total":{"amount_tax_excluded":200.0,"amount_tax_included":225.0,"tax_amount":28.125,)"
              R"("taxes":[],"discount":5.0,"round_off":0.0},"source_id":null})");
}

TEST(SemperPosTransform, CompositeRevenueCodesAndUnnamedLines) {
    const std::string lines = R"([{"ID":"A","Name":"Rice","Quantity":2,"UnitPrice":112.5},{"Quantity":1,"UnitPrice":1.0},)"
                              R"({"Quantity":1,"UnitPrice":1.0}])";
    // Two invoices share the same lines, which shows that the numbers in "Item 1" and "Item 2"
    // start again with each invoice.
    const std::string two = R"({"InvoiceNumber":1,"CreatedAt":"2024-05-20","AmountTaxIncluded":112.5,"Items":)" +
                            lines + R"(},{"InvoiceNumber":2,"CreatedAt":"2024-05-20","AmountTaxIncluded":0.0,"Items":)" +
                            lines + "}";
    const auto invoices = convert(two, TransformSettings{"RC9", TaxBreakUpTypes::composite, 7.5, 5.0});
    ASSERT_EQ(invoices.size(), 2u);
    const Total& total = invoices[0].total;
    // 112.5 × 100 ÷ 112.5 = 100.0, while the tax below is 12.5 % of the full 112.5, which is
    // 14.0625.
    EXPECT_EQ(total.amountTaxExcluded, 100.0);
    EXPECT_EQ(total.taxAmount, 14.0625);  // the peer's figures: they do not add up to 112.5
    ASSERT_THAT(total.taxes, taxesAre({{"VAT", 7.5}, {"CONSUMPTIONTAX", 5.0}}));
    for (const auto& invoice : invoices) {
        EXPECT_EQ(invoice.items[1].name, "Item 1");
        EXPECT_EQ(invoice.items[2].name, "Item 2");
        for (const auto& item : invoice.items) {
            EXPECT_EQ(item.revenueCode, "RC9");
            ASSERT_EQ(item.taxes.size(), 2u);  // the split already holds a CONSUMPTIONTAX
        }
    }
    EXPECT_EQ(invoices[0].items[0].taxes[0].amount, 7.5);  // on 112.5 × 100 ÷ 112.5

    // Required values.
    for (const char* missing : {R"({"InvoiceNumber":1,"CreatedAt":"2024-05-20","Items":[]})",
                                R"({"InvoiceNumber":1,"CreatedAt":"2024-05-20","AmountTaxIncluded":1.0,"Items":[{"UnitPrice":1.0}]})",
                                R"({"InvoiceNumber":1,"CreatedAt":"2024-05-20","AmountTaxIncluded":1.0,"Items":[{"Quantity":1}]})"}) {
        SCOPED_TRACE(missing);
        // The texts lack, in turn, the invoice's AmountTaxIncluded, the line's Quantity and the
        // line's UnitPrice. The reader lets an invoice without the amount through, as
        // KindsOfEveryKey shows, so that refusal has to come from the transform.
        EXPECT_THROW(convert(missing, {}), std::invalid_argument);
    }
}

}  // namespace
}  // namespace tuvek::testing
