/*
 * Drives the shared Transport code through a subclass whose endpoint, headers, body and parser are
 * set by each case, against a local scripted server. The GET and POST tests compare three things:
 * what went over the wire, what the caller gets back, and what was written to the request rows and
 * error entries. The two differ in failure: getData turns one into an empty list, while postData
 * throws it to the caller. The remaining tests pin the number readers and the form encoding.
 */
#include "support/connectors/connectorTestBed.h"
#include "third_party_integration/functions.h"
#include "third_party_integration/transport.h"

#include <QTcpServer>

#include <optional>

namespace tuvek::testing {
namespace {

// A transport whose five parts a case sets.
class ScriptedTransport final : public Transport {
public:
    using Transport::Transport;
    QUrl getEndpoint() const override { return endpoint; }
    HeaderList getHeaders() const override { return headers; }
    Json getBody() const override { return body; }
    QString textBody() const override { return text; }
    // Hands back one record per reply, so a result of size 1 means that the parser was reached and
    // succeeded.
    std::vector<Json> parseResponseData(const QByteArray& bytes) const override {
        received = bytes;
        if (parseFails) throw std::runtime_error("unreadable page");
        return {Json{{"bytes", bytes.toStdString()}}};
    }

    QUrl endpoint;
    HeaderList headers;
    Json body = Json::object();
    QString text;
    bool parseFails = false;
    // Mutable because parseResponseData is const; it keeps the raw bytes so that a test can
    // compare them with what the server sent.
    mutable QByteArray received;
};

class TransportTest : public ConnectorTestBed {
protected:
    std::unique_ptr<ScriptedTransport> transport(const char* path) {
        auto t = std::make_unique<ScriptedTransport>(services);
        t->endpoint = QUrl(server.baseUrl() + QString::fromLatin1(path));
        return t;
    }
    // A port nobody listens on: a request there gets no answer.
    static int closedPort() {
        // Listening on port 0 lets the system pick a free port. It is read while the probe is
        // still open, and the probe's destructor then frees it. Port 1 is the fallback if
        // listening fails.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
        return probe.serverPort();  // closed when `probe` goes
    }
    static bool contains(const std::string& haystack, const std::string& needle) {
        return haystack.find(needle) != std::string::npos;
    }
    // The test bed's clock time as the log titles write it, with a space and six decimals.
    const std::string time = "2024-05-20 10:07:42.000000";
};

TEST_F(TransportTest, GetDataRowsErrorsAndResults) {
    auto reply = [](int status, QByteArray reason, QByteArray body, QByteArray type = "application/json") {
        ScriptedReply r;
        r.status = status;
        r.reason = std::move(reason);
        r.body = std::move(body);
        // An empty type leaves the Content-Type header out altogether.
        if (!type.isEmpty()) r.headers = {{"Content-Type", type}};
        return r;
    };
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool parseFails;
        std::size_t results;
        std::optional<std::string> rowStatus;  // nullopt: no row
        std::string rowBody;
        std::vector<std::string> errors;  // title line + detail, in order
    };
    // Whether a row is written depends on how far the reply got: none for a 401, for a 200 that is
    // not JSON or without an answer, but one for a 200 whose page then fails to parse. For server
    // errors the row's body is the reason phrase if there is one, then the reply's body, then
    // "[]", so "ignored" does not show up in the reason case. An HTTP error leaves two entries,
    // the status first and the title with its detail second.
    const Case cases[] = {
        {"200 JSON", reply(200, "OK", R"({"data":[],"meta":{"current_page":1},"x":25.0,"y":25,"s":"t","n":null,"b":true})"),
         false, 1, "200", "{data: [], meta: {current_page: 1}, x: 25.0, y: 25, s: t, n: null, b: true}", {}},
        {"200 not JSON", reply(200, "OK", "not json", "text/plain"), false, 0, std::nullopt, "",
         {"Transport Get Error\n" + time + "\nStackTrace : The reply is not JSON."}},
        {"200 unreadable page", reply(200, "OK", "[1]"), true, 0, "200", "[1]",
         {"Transport Get Error\n" + time + "\nStackTrace : unreadable page"}},
        {"401", reply(401, "Unauthorized", R"({"message":"no"})"), false, 0, std::nullopt, "",
         {"3rd Party Exception::\nStackTrace : 401\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Unauthorized Access"}},
        {"500 empty", reply(500, "", "", ""), false, 0, "500", "[]",
         {"3rd Party Exception::\nStackTrace : 500\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Internal Server Error"}},
        {"500 reason", reply(500, "Internal Server Error", "ignored"), false, 0, "500", "Internal Server Error",
         {"3rd Party Exception::\nStackTrace : 500\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Internal Server Error"}},
        {"503 body", reply(503, "", "down for maintenance", "text/plain"), false, 0, "503", "down for maintenance",
         {"3rd Party Exception::\nStackTrace : 503\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Internal Server Error"}},
        {"no answer", {}, false, 0, std::nullopt, "", {"Transport Get Error\n" + time + "\nStackTrace : "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own per case.
        const QByteArray path = "/" + QByteArray(c.name).replace(' ', '_');
        server.enqueue("GET", path, c.reply);
        auto t = transport(QByteArray(path + "?page=1").constData());
        const bool noAnswer = std::string(c.name) == "no answer";
        // Moves the request away from the server, so the reply queued above is not used in this
        // case.
        if (noAnswer) t->endpoint.setPort(closedPort());
        t->headers = {{"Authorization", "Bearer abc"}, {"x-api-key", "k"}, {"Content-type", "application/json"}};
        t->parseFails = c.parseFails;
        // Rows and errors pile up over the cases, so each case checks only what it added.
        const auto rowsBefore = requestRows().size();
        const auto errorsBefore = errorEntries().size();

        const Transport::GetOutcome outcome = run(t->getDataOutcome());
        EXPECT_EQ(outcome.data.size(), c.results);
        // The outcome has either data or an error: the error must be set exactly when no record
        // came back.
        EXPECT_EQ(static_cast<bool>(outcome.error), c.results == 0);

        // Without an answer the server saw nothing, and back() would be the request of the case
        // before.
        if (!noAnswer) {
            const auto& sent = server.requests.back();
            EXPECT_EQ(sent.target, path + "?page=1");
            EXPECT_EQ(sent.header("Authorization"), "Bearer abc");
            EXPECT_EQ(sent.header("x-api-key"), "k");
        }

        const auto rows = requestRows();
        if (c.rowStatus) {
            ASSERT_EQ(rows.size(), rowsBefore + 1);
            const auto& row = *rows.back();
            EXPECT_EQ(row.title, "Transport Get Data\n" + time);
            EXPECT_EQ(row.method, "GET");
            EXPECT_EQ(row.statusCode, *c.rowStatus);
            EXPECT_EQ(row.url, t->endpoint.toString(QUrl::FullyEncoded).toStdString());
            EXPECT_EQ(row.requestBody, "");
            EXPECT_EQ(row.responseBody, c.rowBody);
            // Secret headers keep their name but lose their value; the content type stays
            // readable.
            EXPECT_EQ(row.headers, "{Authorization: , x-api-key: , Content-type: application/json}");
        } else {
            EXPECT_EQ(rows.size(), rowsBefore);
        }
        const auto errors = errorEntries();
        // Has to stop the test on a mismatch, because the loop below indexes the entries by
        // position.
        ASSERT_EQ(errors.size(), errorsBefore + c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_TRUE(contains(errors[errorsBefore + i], c.errors[i])) << errors[errorsBefore + i];
    }
    // getData itself never fails: the same failure is an empty list.
    server.enqueue("GET", "/gone", reply(404, "Not Found", ""));
    auto gone = transport("/gone");
    EXPECT_TRUE(run(gone->getData()).empty());
}

TEST_F(TransportTest, PostDataOnTheWireAndInTheLog) {
    struct Case {
        const char* name;
        QString text;
        Json body;
        bool encode;
        HeaderList headers;
        QByteArray wireBody;
        QByteArray wireType;
        std::string loggedBody;
        std::string loggedHeaders;
    };
    const Json map = {{"a", "1 2"}, {"password", "p&q"}, {"n", 3}};
    // A text that is not empty wins over the body, which is the same map in those cases. The
    // encode flag picks JSON; without it a map goes out as a form and a text as it is. JSON is
    // sent as text/plain unless the case brings its own Content-Type. The log hides the password
    // in both forms, but the wire keeps it.
    const Case cases[] = {
        {"map as JSON", {}, map, true, {}, R"({"a":"1 2","password":"p&q","n":3})", "text/plain; charset=utf-8",
         R"({"a":"1 2","password":"","n":3})", "{}"},
        {"map as form", {}, map, false, {}, "a=1+2&password=p%26q&n=3",
         "application/x-www-form-urlencoded; charset=utf-8", "{a: 1 2, password: , n: 3}", "{}"},
        {"text", QStringLiteral("café <x/>"), map, false, {}, "caf\xC3\xA9 <x/>", "text/plain; charset=utf-8",
         "café <x/>", "{}"},
        {"text as JSON", QStringLiteral("x"), map, true, {}, "\"x\"", "text/plain; charset=utf-8", "\"x\"", "{}"},
        {"own content type", {}, Json{{"a", 25.0}}, true,
         {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}}, R"({"a":25.0})",
         "application/json", R"({"a":25.0})", "{Content-Type: application/json, Authorization: }"},
    };
    ScriptedReply xml;
    xml.status = 500;
    xml.reason = "Server Error";
    xml.headers = {{"Content-Type", "text/xml"}};
    xml.body = "<ENVELOPE><A>1</A></ENVELOPE>";
    // One reply is queued per path although the loop posts to each path once per case, so the
    // server has to give the same reply again.
    server.enqueue("POST", "/xml", xml);
    server.enqueue("POST", "/json", ScriptedReply::json(200, R"({"n":25.0,"token":"secret"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"/xml", "/json"}) {
            auto t = transport(path);
            t->text = c.text;
            t->body = c.body;
            t->headers = c.headers;
            // The POST to "/xml" is answered with 500 and still has to return a record, unlike a
            // GET, where that status is an error.
            const auto result = run(t->postData(c.encode));

            const auto& sent = server.requests.back();
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.body, c.wireBody);
            // Counts the header under any spelling, since a default added beside the case's own
            // would send two.
            int types = 0;
            for (const auto& [k, v] : sent.headers) types += k.compare("Content-Type", Qt::CaseInsensitive) == 0;
            EXPECT_EQ(types, 1);
            EXPECT_EQ(sent.header("Content-Type"), c.wireType);

            // The reply reaches the parser unchanged, whatever the status.
            ASSERT_EQ(result.size(), 1u);
            const auto row = requestRows().back();
            EXPECT_EQ(row->title, "Transport Post Data");
            EXPECT_EQ(row->method, "POST");
            EXPECT_EQ(row->requestBody, c.loggedBody);
            EXPECT_EQ(row->headers, c.loggedHeaders);
            if (std::string(path) == "/xml") {
                EXPECT_EQ(t->received, xml.body);
                EXPECT_EQ(row->statusCode, "500");
                // XML is logged as it came, whereas the JSON reply below is logged in map form
                // with its token blanked.
                EXPECT_EQ(row->responseBody, "<ENVELOPE><A>1</A></ENVELOPE>");
            } else {
                EXPECT_EQ(row->statusCode, "200");
                EXPECT_EQ(row->responseBody, "{n: 25.0, token: }");
            }
        }
    }
    // Failures reach the caller.
    auto t = transport("/x");
    // Nobody listens there, so no reply exists to parse, and the caller gets the network error
    // itself.
    t->endpoint.setPort(closedPort());
    EXPECT_THROW(run(t->postData()), NetworkError);
    server.enqueue("POST", "/bad", ScriptedReply::json(200, "{}"));
    auto bad = transport("/bad");
    // Here the reply arrives, and it is the parser's own exception that must come through.
    bad->parseFails = true;
    EXPECT_THROW(run(bad->postData()), std::runtime_error);
}

TEST(NumberReaders, ParseDouble) {
    struct Case {
        const char* json;
        std::optional<double> expected;  // nullopt: fails
    };
    // Null and empty text read as 0. Other text must be a number from its first to its last
    // character, so a leading space, a thousands comma, "inf" and "nan" fail, while a sign, a bare
    // decimal point and an exponent are fine. Booleans, objects and arrays are refused.
    const Case cases[] = {
        {"null", 0.0},    {R"("")", 0.0},     {R"("12.5")", 12.5}, {"3", 3.0},        {"3.0", 3.0},
        {R"("-2")", -2.0}, {R"("1e3")", 1000.0}, {R"("+.5")", 0.5},  {"-0.25", -0.25},
        {R"("abc")", std::nullopt}, {R"(" 1")", std::nullopt}, {R"("inf")", std::nullopt},
        {R"("nan")", std::nullopt}, {R"("1,180.00")", std::nullopt}, {"true", std::nullopt},
        {"{}", std::nullopt},       {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = Json::parse(c.json);
        if (c.expected)
            EXPECT_EQ(functions::parseDouble(value), *c.expected);
        else
            EXPECT_THROW(functions::parseDouble(value), JsonFormatError);
    }
    // With a member name, a missing member reads as 0, like null.
    EXPECT_EQ(functions::parseDouble(Json::parse(R"({"a":"7.5"})"), "missing"), 0.0);
    EXPECT_EQ(functions::parseDouble(Json::parse(R"({"a":"7.5"})"), "a"), 7.5);
}

TEST(NumberReaders, ParseInt) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    // JSON numbers are rounded up, towards positive infinity: 3.01 gives 4 and -2.5 gives -2. Text
    // is stricter: it must be a whole number, so "2.5" fails, and so does the empty text that
    // parseDouble reads as 0. 1e300 does not fit in 64 bits and fails too.
    const Case cases[] = {
        {"null", 0},  {"7", 7},     {"3.0", 3},         {"3.01", 4},           {"2.1", 3},
        {"-2.5", -2}, {R"("42")", 42}, {R"("-3")", -3}, {R"("2.5")", std::nullopt}, {R"("")", std::nullopt},
        {R"("x")", std::nullopt}, {"true", std::nullopt}, {"1e300", std::nullopt}, {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Json value = Json::parse(c.json);
        if (c.expected)
            EXPECT_EQ(functions::parseInt(value), *c.expected);
        else
            EXPECT_THROW(functions::parseInt(value), JsonFormatError);
    }
    EXPECT_EQ(functions::parseInt(Json::object(), "missing"), 0);
}

TEST(FormEncoding, KeepsOnlyTheUnreservedFew) {
    // A space becomes "+", so a real plus sign must be escaped as %2B. The é is escaped as its two
    // UTF-8 bytes, and a null value still leaves "c=" in place.
    EXPECT_EQ(formEncode({{QStringLiteral("a b"), QStringLiteral("*-._~!é&=+")}, {QStringLiteral("c"), QString()}}),
              "a+b=*-._%7E%21%C3%A9%26%3D%2B&c=");
}

}  // namespace
}  // namespace tuvek::testing
