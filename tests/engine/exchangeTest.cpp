/*
 * Drives the exchange layer against a scripted HTTP server and compares three views of each call:
 * what reached the server, what the caller got back, and which request rows and error entries were
 * written. A typical test queues a ScriptedReply for a method and path, builds a Request, waits
 * for the coroutine with run(), then reads server.requests.back() and requestRows().back(). Rows
 * and errors pile up within a test, so the checks rely on counts taken beforehand or on the newest
 * entry. Further tests take a RunContext through its page cursor, credentials, bridge client, time
 * windows and paging. The last ones check number parsing and form encoding with no server
 * involved.
 */
#include "support/connectors/connectorTestBed.h"
#include "support/watchdog.h"
#include "integration/engine/bridgeClient.h"
#include "integration/connectors/credentials.h"
#include "integration/engine/functions.h"
#include "integration/engine/jsonFields.h"
#include "integration/engine/runContext.h"

#include <QTcpServer>
#include <QUrlQuery>

#include <optional>

namespace tuvek::testing {
namespace {

class ExchangeTest : public ConnectorTestBed {
protected:
    // The path is appended to the base URL as it stands, so callers pass it with its leading
    // slash. Query, headers, body and time-out keep their defaults until the test sets them.
    Request request(const char* path, QByteArray method = "GET") const {
        Request r;
        r.method = std::move(method);
        r.url = server.baseUrl().toStdString() + path;
        return r;
    }
    // A port nobody listens on: a request there gets no answer.
    static int closedPort() {
        // Listening on port 0 lets the system pick a free port. The number has to be read while
        // the probe still listens.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
        return probe.serverPort();  // closed when `probe` goes
    }
    static bool contains(const std::string& haystack, const std::string& needle) {
        return haystack.find(needle) != std::string::npos;
    }
    // The moment the test bed's clock must report, printed as the log titles show it, with six
    // fractional digits. Title checks compare against this text, so a running clock would break
    // them.
    const std::string time = "2024-05-20 10:07:42.000000";
};

TEST_F(ExchangeTest, LoggedGetRowsErrorsAndResults) {
    // An empty type leaves the Content-Type header out altogether, which the "500 empty" case
    // uses.
    auto reply = [](int status, QByteArray reason, QByteArray body, QByteArray type = "application/json") {
        ScriptedReply r;
        r.status = status;
        r.reason = std::move(reason);
        r.body = std::move(body);
        if (!type.isEmpty()) r.headers = {{"Content-Type", type}};
        return r;
    };
    struct Case {
        // More than a label: the loop derives the path from it and recognises the unreachable case
        // by the exact text "no answer".
        const char* name;
        ScriptedReply reply;
        std::optional<std::string> rowStatus;  // nullopt: no row
        // Compared only when rowStatus is set.
        std::string rowBody;
        std::vector<std::string> errors;  // title line + detail, in order; none: the exchange succeeds
    };
    // For a failing status that gets a row, the logged body is the reason phrase if there is one,
    // else the reply body, else "[]". So "500 reason" logs its reason and not "ignored", while
    // "503 body" logs "down for maintenance". A 401, a reply that is not JSON and a missing answer
    // leave no row, only error entries. JSON is logged without quotes, and 25.0 stays distinct
    // from 25.
    const Case cases[] = {
        {"200 JSON", reply(200, "OK", R"({"data":[],"meta":{"current_page":1},"x":25.0,"y":25,"s":"t","n":null,"b":true})"),
         "200", "{data: [], meta: {current_page: 1}, x: 25.0, y: 25, s: t, n: null, b: true}", {}},
        {"200 not JSON", reply(200, "OK", "not json", "text/plain"), std::nullopt, "",
         {"Transport Get Error\n" + time + "\nStackTrace : The reply is not JSON."}},
        {"401", reply(401, "Unauthorized", R"({"message":"no"})"), std::nullopt, "",
         {"3rd Party Exception::\nStackTrace : 401\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Unauthorized Access"}},
        {"500 empty", reply(500, "", "", ""), "500", "[]",
         {"3rd Party Exception::\nStackTrace : 500\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Internal Server Error"}},
        {"500 reason", reply(500, "Internal Server Error", "ignored"), "500", "Internal Server Error",
         {"3rd Party Exception::\nStackTrace : 500\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Internal Server Error"}},
        {"503 body", reply(503, "", "down for maintenance", "text/plain"), "503", "down for maintenance",
         {"3rd Party Exception::\nStackTrace : 503\n\n",
          "Transport Get Error\n" + time + "\nStackTrace : Internal Server Error"}},
        {"no answer", {}, std::nullopt, "", {"Transport Get Error\n" + time + "\nStackTrace : "}},
    };
    // One context serves all the cases, so rows and errors keep accumulating through the loop.
    const RunContext ctx = context();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own per case.
        const QByteArray path = "/" + QByteArray(c.name).replace(' ', '_');
        server.enqueue("GET", path, c.reply);
        Request r = request(path.constData());
        r.query = {{"page", "1"}};
        // This case goes to a closed port instead of the scripted server, so the reply queued for
        // it above is not used.
        const bool noAnswer = std::string(c.name) == "no answer";
        if (noAnswer) r.url = "http://127.0.0.1:" + std::to_string(closedPort()) + path.toStdString();
        // Two headers carry secrets and one does not. The server must receive the secrets in full,
        // while the row keeps their names and blanks their values.
        r.headers = {{"Authorization", "Bearer abc"}, {"x-api-key", "k"}, {"Content-type", "application/json"}};
        const auto rowsBefore = requestRows().size();
        const auto errorsBefore = errorEntries().size();

        if (c.errors.empty()) {
            const Reply got = run(ctx.loggedExchange(r));
            EXPECT_EQ(got.status, 200);
            ASSERT_TRUE(got.json);
            EXPECT_EQ((*got.json)["x"], 25.0);
        } else {
            // The exception type is left open here; the error entries compared below tell the
            // failures apart.
            EXPECT_ANY_THROW(run(ctx.loggedExchange(r)));
        }

        // Without an answer nothing new reached the server, so back() would show the previous
        // case's request.
        if (!noAnswer) {
            const auto& sent = server.requests.back();
            EXPECT_EQ(sent.target, path + "?page=1");
            EXPECT_EQ(sent.header("Authorization"), "Bearer abc");
            EXPECT_EQ(sent.header("x-api-key"), "k");
        }

        const auto rows = requestRows();
        if (c.rowStatus) {
            // Fatal on purpose: the next line dereferences rows.back(), which needs at least one
            // row.
            ASSERT_EQ(rows.size(), rowsBefore + 1);
            const auto& row = *rows.back();
            EXPECT_EQ(row.title, "Transport Get Data\n" + time);
            EXPECT_EQ(row.method, "GET");
            EXPECT_EQ(row.statusCode, *c.rowStatus);
            EXPECT_EQ(row.url, r.target().toString(QUrl::FullyEncoded).toStdString());
            EXPECT_EQ(row.requestBody, "");
            EXPECT_EQ(row.responseBody, c.rowBody);
            EXPECT_EQ(row.headers, "{Authorization: , x-api-key: , Content-type: application/json}");
        } else {
            EXPECT_EQ(rows.size(), rowsBefore);
        }
        const auto errors = errorEntries();
        // Also proves that a successful exchange adds no error. It is fatal because the loop
        // indexes as many new entries as the case lists: a 401 must add exactly two, first the
        // status and then the "Unauthorized Access" entry.
        ASSERT_EQ(errors.size(), errorsBefore + c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_TRUE(contains(errors[errorsBefore + i], c.errors[i])) << errors[errorsBefore + i];
    }
    // The unlogged exchange answers with any status and leaves no trace.
    server.enqueue("GET", "/gone", reply(404, "Not Found", "{\"e\":1}"));
    // Counted afresh, since the loop above has added rows and errors.
    const auto rowsBefore = requestRows().size();
    const auto errorsBefore = errorEntries().size();
    const Reply gone = run(ctx.exchange(request("/gone")));
    EXPECT_EQ(gone.status, 404);
    // The body is parsed as JSON even though the status is 404.
    EXPECT_EQ(gone.json, Json({{"e", 1}}));
    EXPECT_EQ(requestRows().size(), rowsBefore);
    EXPECT_EQ(errorEntries().size(), errorsBefore);
}

// Sends each body to an endpoint that answers 500 with XML and to one that answers 200 with JSON.
// Unlike the logged GET, a logged POST does not throw on a 500: the caller gets the reply and the
// row records it. The wire must carry the real values while the log blanks the secret ones.
TEST_F(ExchangeTest, LoggedPostOnTheWireAndInTheLog) {
    struct Case {
        const char* name;
        Body body;
        HeaderList headers;
        QByteArray wireBody;
        QByteArray wireType;
        std::string loggedBody;
        std::string loggedHeaders;
    };
    // The values are chosen to show the encodings: as a form, "1 2" travels as 1+2 and "p&q" as
    // p%26q, and the number 3 becomes plain text. The password reaches the server but is blank in
    // the row.
    const Json map = {{"a", "1 2"}, {"password", "p&q"}, {"n", 3}};
    // With no header of its own, a JSON body goes out as text/plain and a form as
    // application/x-www-form-urlencoded. A Content-Type given by the caller replaces that default.
    const Case cases[] = {
        {"map as JSON", Body::json(map), {}, R"({"a":"1 2","password":"p&q","n":3})", "text/plain; charset=utf-8",
         R"({"a":"1 2","password":"","n":3})", "{}"},
        {"map as form", Body::form(formFields(map)), {}, "a=1+2&password=p%26q&n=3",
         "application/x-www-form-urlencoded; charset=utf-8", "{a: 1 2, password: , n: 3}", "{}"},
        {"text", Body::text(QStringLiteral("café <x/>")), {}, "caf\xC3\xA9 <x/>", "text/plain; charset=utf-8",
         "café <x/>", "{}"},
        {"text as JSON", Body::json(Json("x")), {}, "\"x\"", "text/plain; charset=utf-8", "\"x\"", "{}"},
        {"own content type", Body::json(Json{{"a", 25.0}}),
         {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}}, R"({"a":25.0})",
         "application/json", R"({"a":25.0})", "{Content-Type: application/json, Authorization: }"},
    };
    ScriptedReply xml;
    xml.status = 500;
    xml.reason = "Server Error";
    xml.headers = {{"Content-Type", "text/xml"}};
    xml.body = "<ENVELOPE><A>1</A></ENVELOPE>";
    // Each reply is queued once but requested once per case, so the test relies on the server
    // answering repeatedly with the same reply.
    server.enqueue("POST", "/xml", xml);
    server.enqueue("POST", "/json", ScriptedReply::json(200, R"({"n":25.0,"token":"secret"})"));
    const RunContext ctx = context();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"/xml", "/json"}) {
            Request r = request(path, "POST");
            r.body = c.body;
            r.headers = c.headers;
            const Reply reply = run(ctx.loggedExchange(r));

            const auto& sent = server.requests.back();
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.body, c.wireBody);
            // Counts the headers by hand because looking one up by name would not reveal a
            // duplicate, such as the default sent beside the caller's own. Header names ignore
            // case, hence the insensitive compare.
            int types = 0;
            for (const auto& [k, v] : sent.headers) types += k.compare("Content-Type", Qt::CaseInsensitive) == 0;
            EXPECT_EQ(types, 1);
            EXPECT_EQ(sent.header("Content-Type"), c.wireType);

            // The reply reaches the connector unchanged, whatever the status.
            const auto row = requestRows().back();
            // The POST title carries no time, unlike the GET title.
            EXPECT_EQ(row->title, "Transport Post Data");
            EXPECT_EQ(row->method, "POST");
            EXPECT_EQ(row->requestBody, c.loggedBody);
            EXPECT_EQ(row->headers, c.loggedHeaders);
            if (std::string(path) == "/xml") {
                EXPECT_EQ(reply.status, 500);
                EXPECT_EQ(reply.body, xml.body);
                EXPECT_FALSE(reply.json);
                EXPECT_EQ(row->statusCode, "500");
                EXPECT_EQ(row->responseBody, "<ENVELOPE><A>1</A></ENVELOPE>");
            } else {
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(row->statusCode, "200");
                // Secrets are blanked in replies too: the token's value is gone from the row while
                // its name stays.
                EXPECT_EQ(row->responseBody, "{n: 25.0, token: }");
            }
        }
    }
    // A missing answer reaches the caller.
    Request r = request("/x", "POST");
    r.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    EXPECT_THROW(run(ctx.loggedExchange(r)), NetworkError);
}

// The first value contains "&pX=1" and "#f". Sent unescaped, it would add a parameter pX and cut
// the rest off as a fragment.
TEST_F(ExchangeTest, QueryValuesCannotRewriteTheQuery) {
    server.enqueue("GET", "/q", ScriptedReply::json(200, "{}"));
    Request r = request("/q");
    r.query = {{"pVenueID", "V 7&pX=1#f"}, {"pDateTime", "2024-05-20T10:07:00.000"}, {"v", "a+b/c%d=\xC3\xA9"}};
    run(context().exchange(r));
    const auto& sent = server.requests.back();
    // Escaped are the space, &, =, #, +, % and the two UTF-8 bytes of é; the colon and the slash
    // stay as they are.
    EXPECT_EQ(sent.target, "/q?pVenueID=V%207%26pX%3D1%23f&pDateTime=2024-05-20T10:07:00.000&v=a%2Bb/c%25d%3D%C3%A9");
    const QUrlQuery query(QUrl(QString::fromLatin1(sent.target)));
    const auto items = query.queryItems(QUrl::FullyDecoded);
    // Three items means that no value split into a further parameter. It is fatal because items[2]
    // is read below.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].second, QStringLiteral("V 7&pX=1#f"));
    EXPECT_EQ(items[2].second, QStringLiteral("a+b/c%d=\u00E9"));
}

TEST_F(ExchangeTest, ATimeOutSaysSo) {
    // Never answered while the test runs: only the time-out can end the wait.
    ScriptedReply slow = ScriptedReply::json(200, "{}", kHangWatchdogMs);
    server.enqueue("GET", "/slow", slow);
    Request r = request("/slow");
    // The expected message prints this value in seconds, 200 ms as "0.2 s", so the two must change
    // together.
    r.timeout = std::chrono::milliseconds(200);
    try {
        run(context().exchange(r));
        // Reached only if the exchange returns normally. An exception of another type escapes the
        // catch and fails the test as well.
        ADD_FAILURE() << "no time-out";
    } catch (const NetworkError& e) {
        EXPECT_EQ(std::string(e.what()), "no answer from 127.0.0.1 within 0.2 s");
    }
}

// savePage always moves the context's own page here, but writes to the store only while the stored
// record is the one the context was made from. Page 3 is therefore stored; after a newer record is
// saved, page 5 stays in the context and the store keeps the newer record's page 1.
TEST_F(ExchangeTest, ThePageCursorIsKeptOnlyWhileTheRecordIsCurrent) {
    const RunContext ctx = context(configure(form(ThirdPartyIntegrationType::foodics)));
    EXPECT_EQ(ctx.page(), 1);
    ctx.savePage(3);
    EXPECT_EQ(storedConfig()->page, 3);

    auto newer = configure(form(ThirdPartyIntegrationType::foodics));  // a save meanwhile
    ctx.savePage(5);
    EXPECT_EQ(ctx.page(), 5);
    EXPECT_EQ(storedConfig(), newer);
    EXPECT_EQ(storedConfig()->page, 1);
}

TEST_F(ExchangeTest, CredentialsAreStoredInTheirSlot) {
    const RunContext ctx = context();
    EXPECT_FALSE(ctx.credentials<ZohoBookCredentials>());
    auto zoho = std::make_shared<ZohoBookCredentials>();
    zoho->accessToken = "access";
    zoho->refreshToken = "refresh";
    ctx.storeCredentials(zoho);
    // Reads the store directly rather than through the context, which proves that the credentials
    // were persisted and pins the box and key names under which they are found.
    const auto read = store->box("ZohoBookCred").getRecord<ZohoBookCredentials>("ZohoBook");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->refreshToken, "refresh");
    EXPECT_EQ(ctx.credentials<ZohoBookCredentials>()->accessToken, "access");
    // Slots are kept apart by credential type: storing one kind leaves another empty.
    EXPECT_FALSE(ctx.credentials<XeroCredentials>());
}

TEST_F(ExchangeTest, BridgeConnectsThenQueriesWithArgs) {
    server.enqueue("POST", "/api/v1/connect", ScriptedReply::json(200, R"({"connected":true,"message":"success"})"));
    server.enqueue("POST", "/api/v1/execute",
                   ScriptedReply::json(200, R"({"success":true,"message":"","data":[{"id":"1"},{"id":"2"}]})"));
    const RunContext ctx = context();
    const BridgeClient bridge = ctx.bridge();
    // The fields are positional: host, port, database, user, password, database type and params.
    // The expected body below shows which JSON key each one feeds.
    EXPECT_TRUE(run(bridge.connect({"db.local", 5432, "odoo", "u", "p w", "postgres", "?sslmode=disable"})));
    const auto& connect = server.requests.back();
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(connect.body, R"({"host":"db.local","port":5432,"db":"odoo","userName":"u","password":"p w",)"
                            R"("databaseType":"postgres","params":"?sslmode=disable"})");
    EXPECT_EQ(connect.header("Content-Type"), "application/json");

    // Arguments travel in their own array beside the SQL and are not spliced into it. The quote
    // and comment characters arrive as plain data, and 7 stays a number.
    const auto rows = run(bridge.query("SELECT id FROM t WHERE a BETWEEN $1 AND $2", Json::array({"x'); --", 7})));
    EXPECT_EQ(rows, (std::vector<Json>{Json{{"id", "1"}}, Json{{"id", "2"}}}));
    EXPECT_EQ(server.requests.back().body,
              R"({"query":"SELECT id FROM t WHERE a BETWEEN $1 AND $2","args":["x'); --",7]})");
    // Neither connect nor a query without the third argument writes a row; passing true below
    // turns logging on.
    EXPECT_TRUE(requestRows().empty());

    // Logged: one row; no rows: empty; refused: the bridge's message.
    server.enqueue("POST", "/api/v1/execute", ScriptedReply::json(200, R"({"success":true,"message":"","data":null})"));
    // A null "data" with success true counts as no rows, not as a failure.
    EXPECT_TRUE(run(bridge.query("SELECT 1", Json::array(), true)).empty());
    ASSERT_EQ(requestRows().size(), 1u);
    EXPECT_EQ(requestRows()[0]->title, "Transport Post Data");
    server.enqueue("POST", "/api/v1/execute",
                   ScriptedReply::json(400, R"({"success":false,"message":"database not connected","data":null})"));
    try {
        run(bridge.query("SELECT 1", Json::array()));
        ADD_FAILURE() << "a refused query succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "database not connected");
    }
    server.enqueue("POST", "/api/v1/connect", ScriptedReply::json(400, R"({"connected":false,"message":"no"})"));
    // A refused connect returns false, whereas a refused query throws. Params given as nullopt
    // must leave the key out of the body, as the next check shows.
    EXPECT_FALSE(run(bridge.connect({"db.local", 5432, "odoo", "u", "p", "mssql", std::nullopt})));
    EXPECT_FALSE(contains(server.requests.back().body.toStdString(), "params"));
}

// Follows one window, 10:07 to 10:12 local time, through the start rules: the look-back, a custom
// day, the last successful fetch and the conversion to UTC.
TEST_F(ExchangeTest, WindowRules) {
    // The test zone is one hour east of UTC.
    ThirdPartyConfig f = form(ThirdPartyIntegrationType::loyverse);
    RunContext ctx = context(configure(f));
    // A window that moves on starts a look-back (2 h) before its start; its
    // end stays.
    EXPECT_EQ(ctx.lookBackMicros(), 7'200'000'000LL);
    EXPECT_EQ(ctx.customDayOrWindow(),
              (ScheduleWindow{localTime("2024-05-20T08:07:00"), ctx.window.nextScheduledTime}));
    EXPECT_EQ(ctx.scheduleStart(), localTime("2024-05-20T08:07:00"));
    // There is no successful fetch yet, so the next call falls back to the window start less the
    // look-back: 10:07 minus 2 h is 08:07.
    EXPECT_FALSE(ctx.lastFetchStart());
    EXPECT_EQ(ctx.lastFetchMinuteOrWindowStart(), "2024-05-20T08:07:00.000");
    // The conversion keeps the instant and changes only how it is expressed: 10:07 local becomes
    // 09:07Z.
    const ScheduleWindow utc = RunContext::inUtc(ctx.window);
    EXPECT_EQ(isoText(utc.previousScheduledTime), "2024-05-20T09:07:00.000Z");
    EXPECT_EQ(isoText(utc.nextScheduledTime), "2024-05-20T09:12:00.000Z");

    // A custom date replaces the window with that whole day, midnight to midnight, and no
    // look-back is taken off.
    f.customDate = localTime("2024-05-01T00:00:00");
    ctx = context(configure(f));
    const ScheduleWindow day = ctx.customDayOrWindow();
    EXPECT_EQ(isoText(day.previousScheduledTime), "2024-05-01T00:00:00.000");
    EXPECT_EQ(isoText(day.nextScheduledTime), "2024-05-02T00:00:00.000");
    EXPECT_EQ(RunContext::dateText(day.previousScheduledTime), "2024-05-01");

    // Less two hours, 10:42:37.5 gives 08:42:37.5. The minute variant also drops the seconds,
    // giving 08:42:00, and lastFetchMinute drops them without applying the look-back, giving
    // 10:42:00.
    ctx.config->lastSuccessfulFetch = localTime("2024-05-20T10:42:37.5");
    EXPECT_EQ(ctx.lastFetchMinuteOrWindowStart(), "2024-05-20T08:42:00.000");
    EXPECT_EQ(ctx.lastFetchStart(false), localTime("2024-05-20T08:42:37.5"));
    EXPECT_EQ(ctx.lastFetchMinute(), "2024-05-20T10:42:00.000");
    // The setting moves every start alike.
    services->settings.sourceLookBackSeconds = "600";
    EXPECT_EQ(ctx.lastFetchMinuteOrWindowStart(), "2024-05-20T10:32:00.000");
    EXPECT_EQ(ctx.scheduleStart(), localTime("2024-05-20T09:57:00"));

    const auto t = localTime("2024-05-20T00:30:00");  // 23:30 the day before in UTC
    const ScheduleWindow local = RunContext::dayIn(t, false);
    EXPECT_EQ(isoText(local.previousScheduledTime), "2024-05-20T00:00:00.000");
    EXPECT_EQ(isoText(local.nextScheduledTime), "2024-05-21T00:00:00.000");
    // The same instant belongs to another day in UTC, so the bounds are those of 19 May and carry
    // a Z.
    const ScheduleWindow inUtc = RunContext::dayIn(t, true);
    EXPECT_EQ(isoText(inUtc.previousScheduledTime), "2024-05-19T00:00:00.000Z");
    EXPECT_EQ(isoText(inUtc.nextScheduledTime), "2024-05-20T00:00:00.000Z");
}

// Pages follow the source's own "more" signal in one pass; a list that still
// has more at the cap is returned as far as it was read, with one entry, and
// the run has not read its window.
TEST_F(ExchangeTest, EveryPageFollowsTheSourcesSignalUpToTheCap) {
    services->maxPages = 3;
    const struct {
        const char* name;
        // With last equal to the cap of 3, the third page reports no more, so an exact fit does
        // not count as capped.
        std::int64_t last;  // the page that says no more follows
        std::vector<std::int64_t> asked;
        bool capped;
    } rows[] = {
        {"three pages", 3, {1, 2, 3}, false},
        {"one page", 1, {1}, false},
        {"more than the cap", 10, {1, 2, 3}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new record and context for each row, so that failed fetches and the unread flag from
        // one row cannot reach the next.
        const RunContext ctx = context(configure(form(ThirdPartyIntegrationType::foodics)));
        std::vector<std::int64_t> asked;
        // The coroutine reads its captures from the lambda object, so the lambda must outlive the
        // tasks it creates; the named variable ensures that. Page 2 yields the records 20 and 21,
        // which makes both a skipped page and a changed order visible.
        auto fetch = [&asked, last = row.last](std::int64_t page) -> QCoro::Task<Page> {
            asked.push_back(page);
            co_return Page{{Json(page * 10), Json(page * 10 + 1)}, page < last};
        };
        // The text names what is being read and reappears in the failure entry when the cap is
        // hit.
        const auto all = run(ctx.everyPage(fetch, "the orders of 2024-05-20"));
        EXPECT_EQ(asked, row.asked);
        std::vector<Json> expected;
        for (const std::int64_t page : row.asked) {
            expected.push_back(page * 10);
            expected.push_back(page * 10 + 1);
        }
        EXPECT_EQ(all, expected);
        EXPECT_EQ(ctx.records->unread, row.capped);
        if (!row.capped) {
            EXPECT_TRUE(ctx.config->failedFetches.empty());
            continue;
        }
        ASSERT_EQ(ctx.config->failedFetches.size(), 1u);
        // Searches for a part only, since the entry has other text before " Failed!".
        EXPECT_NE(ctx.config->failedFetches[0].find(
                      " Failed! foodics: the orders of 2024-05-20 go on past page 3; the rest was not read"),
                  std::string::npos)
            << ctx.config->failedFetches[0];
    }
}

// Null and an empty string read as 0. Any other string must be a finite number from its first
// character to its last, so a leading space, a thousands comma, "inf" and "nan" all fail, as do
// booleans, objects and arrays.
TEST(NumberReaders, ParseDouble) {
    struct Case {
        const char* json;
        std::optional<double> expected;  // nullopt: fails
    };
    const Case cases[] = {
        {"null", 0.0},    {R"("")", 0.0},     {R"("12.5")", 12.5}, {"3", 3.0},        {"3.0", 3.0},
        {R"("-2")", -2.0}, {R"("1e3")", 1000.0}, {R"("+.5")", 0.5},  {"-0.25", -0.25},
        {R"("abc")", std::nullopt}, {R"(" 1")", std::nullopt}, {R"("inf")", std::nullopt},
        {R"("nan")", std::nullopt}, {R"("1,180.00")", std::nullopt}, {"true", std::nullopt},
        {"{}", std::nullopt},       {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Parsing the text keeps 3 and 3.0 apart as an integer and a floating-point value, so both
        // kinds are exercised.
        const Json value = Json::parse(c.json);
        if (c.expected)
            EXPECT_EQ(functions::parseDouble(value), *c.expected);
        else
            EXPECT_THROW(functions::parseDouble(value), JsonFormatError);
    }
    // With a key, a missing member reads as 0 just as null does, so absence alone raises no error.
    EXPECT_EQ(functions::parseDouble(Json::parse(R"({"a":"7.5"})"), "missing"), 0.0);
    EXPECT_EQ(functions::parseDouble(Json::parse(R"({"a":"7.5"})"), "a"), 7.5);
}

// Fractions round up, towards positive infinity: 2.1 gives 3, 3.01 gives 4 and -2.5 gives -2.
// Strings are stricter and must hold a whole number, so "2.5" fails, and so does the empty string,
// which parseDouble reads as 0. 1e300 fails because it does not fit in 64 bits.
TEST(NumberReaders, ParseInt) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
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
    // A space becomes +, so a real plus must become %2B. The characters * - . _ stay, while ~ is
    // escaped, and é becomes its two UTF-8 bytes. A null value still writes its key, as "c=".
    EXPECT_EQ(formEncode({{QStringLiteral("a b"), QStringLiteral("*-._~!é&=+")}, {QStringLiteral("c"), QString()}}),
              "a+b=*-._%7E%21%C3%A9%26%3D%2B&c=");
}

}  // namespace
}  // namespace tuvek::testing
