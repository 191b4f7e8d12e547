/*
 * Builds the bridge's JSON replies and sets its two endpoints on a fake server, passing the query
 * and args of an execute request to the test's callback, whose reply goes back as it is.
 */
#include "bridgeFixtures.h"

namespace tuvek::testing {

ScriptedReply bridgeRows(const std::vector<Json>& rows) {
    // An ordered_json dumps its keys in the order given here; nlohmann's default object would sort
    // them.
    nlohmann::ordered_json answer{{"success", true}, {"message", ""}, {"data", nullptr}};
    if (!rows.empty()) {
        answer["data"] = nlohmann::ordered_json::array();
        for (const auto& row : rows) answer["data"].push_back(row);
    }
    return ScriptedReply::json(200, QByteArray::fromStdString(answer.dump()));
}

ScriptedReply bridgeRefusal(const std::string& message) {
    const nlohmann::ordered_json answer{{"success", false}, {"message", message}, {"data", nullptr}};
    return ScriptedReply::json(400, QByteArray::fromStdString(answer.dump()));
}

void serveBridge(FakeHttpServer& server, ExecuteAnswer execute, int connectStatus) {
    // Any status but 200 carries the refused body, so 401 and 500 differ only in their code.
    server.enqueue("POST", "/api/v1/connect",
                   ScriptedReply::json(connectStatus, connectStatus == 200
                                                          ? R"({"connected":true,"message":"success"})"
                                                          : R"({"connected":false,"message":"refused"})"));
    // Captured by copy: a reference to the parameter would dangle once this function returns.
    server.handle("POST", "/api/v1/execute", [execute](const RecordedRequest& request) {
        const Json body = bodyOf(request);
        // A missing key falls back to an empty string or array.
        return execute(body.value("query", std::string()), body.value("args", Json::array()));
    });
}

// Throws when the body is not JSON, an empty one included.
Json bodyOf(const RecordedRequest& request) { return Json::parse(request.body.toStdString()); }

}  // namespace tuvek::testing
