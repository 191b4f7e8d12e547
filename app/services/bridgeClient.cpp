/*
 * Sends a connection's settings as a JSON POST to the bridge on the loopback address and reduces
 * the answer to yes or no by its status alone; the reply's body is not read.
 */
#include "services/bridgeClient.h"

#include "services/httpClient.h"
#include "text/jsonText.h"

#include <chrono>

namespace tuvek {

Json BridgeConnection::body() const {
    Json body = {{"host", host},         {"port", port},         {"db", db},
                 {"userName", userName}, {"password", password}, {"databaseType", databaseType}};
    // Unset params leave the key out instead of sending null.
    if (params) body["params"] = *params;
    return body;
}

QString bridgeAddress(const QString& port) { return QStringLiteral("http://127.0.0.1:") + port; }

// Taken by value, so the coroutine owns the connection across the wait.
QCoro::Task<bool> BridgeClient::connect(BridgeConnection connection) const {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(address_ + QStringLiteral("/api/v1/connect"));
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(jsonText(connection.body()));
    // A pool that cannot reach its database answers within this.
    request.timeout = std::chrono::seconds(30);
    HttpClient& http = http_;
    const HttpResponse response = co_await http.send(std::move(request));
    co_return response.status == 200;
}

}  // namespace tuvek
