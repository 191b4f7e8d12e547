/*
 * Talks to the local database bridge with JSON posts: one call connects, later ones run SQL.
 * Connecting goes straight through the HTTP client and comes back as a bool, while a query goes
 * through the run context's exchange and comes back as rows or an exception. The client shares its
 * context with the coroutines it starts, and the bridge's address is read from that context's
 * services each time.
 */
#include "integration/engine/bridgeClient.h"

#include "services/httpClient.h"
#include "text/jsonText.h"
#include "integration/engine/runContext.h"

#include <chrono>
#include <stdexcept>

namespace tuvek {

namespace {

Request bridgeRequest(const std::string& address, const char* path, const Json& body) {
    Request request;
    request.method = "POST";
    request.url = address + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = Body::json(body);
    return request;
}

}  // namespace

Json BridgeConnection::body() const {
    Json body = {{"host", host},         {"port", port},         {"db", db},
                 {"userName", userName}, {"password", password}, {"databaseType", databaseType}};
    if (params) body["params"] = *params;
    return body;
}

std::string bridgeAddress(const std::string& port) { return "http://127.0.0.1:" + port; }

QCoro::Task<bool> connectBridge(HttpClient& http, std::string address, BridgeConnection connection) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(QString::fromStdString(address + "/api/v1/connect"));
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(jsonText(connection.body()));
    // A pool that cannot reach its database answers within this.
    request.timeout = std::chrono::seconds(30);
    const HttpResponse response = co_await http.send(std::move(request));
    // Another status, such as 500, gives false without its body being read, so the caller gets no
    // reason.
    co_return response.status == 200;
}

// Copies the context, so the caller's own may end before the client does.
BridgeClient::BridgeClient(const RunContext& ctx) : ctx_(std::make_shared<const RunContext>(ctx)) {}

std::string BridgeClient::unreachableText() const {
    const QUrl address(QString::fromStdString(ctx_->services_->bridgeAddress));
    // An address that names no port is reported as 80.
    return "the database bridge is not reachable on port " + std::to_string(address.port(80));
}

QCoro::Task<bool> BridgeClient::connect(BridgeConnection c) const {
    auto ctx = ctx_;  // the client may go while this waits
    co_return co_await connectBridge(ctx->services_->http, ctx->services_->bridgeAddress, std::move(c));
}

QCoro::Task<std::vector<Json>> BridgeClient::query(std::string sql, Json args, bool logged) const {
    // Held for the same reason as in connect; after the wait no member of the client is used.
    auto ctx = ctx_;
    Request request = bridgeRequest(ctx->services_->bridgeAddress, "/api/v1/execute", Json{{"query", std::move(sql)}, {"args", std::move(args)}});
    Reply reply;
    if (logged)
        reply = co_await ctx->loggedExchange(std::move(request));
    else
        reply = co_await ctx->exchange(std::move(request));
    // Tested before the status, so a 502 with an HTML page ends here and not as a refused query.
    if (!reply.json || !reply.json->is_object()) throw std::runtime_error("The bridge gave no readable answer.");
    const Json& answer = *reply.json;
    // A 200 without "success" counts as refused too.
    if (reply.status != 200 || !answer.value("success", false)) {
        // This text stays when neither "message" nor "error" is a string; "message" wins when both
        // are.
        std::string message = "The bridge refused the query.";
        if (auto it = answer.find("message"); it != answer.end() && it->is_string()) message = it->get<std::string>();
        else if (auto e = answer.find("error"); e != answer.end() && e->is_string()) message = e->get<std::string>();
        throw std::runtime_error(message);
    }
    // "data" null is a query without rows; an answer without the list is
    // unread rows, never none.
    const auto data = answer.find("data");
    if (data == answer.end() || !(data->is_null() || data->is_array()))
        throw std::runtime_error("The bridge's answer holds no data list.");
    std::vector<Json> rows;
    if (data->is_array())
        for (const Json& row : *data) rows.push_back(row);
    co_return rows;
}

}  // namespace tuvek
