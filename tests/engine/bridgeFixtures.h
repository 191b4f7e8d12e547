#pragma once

// The database bridge as a fake on the test bed's server: connect answers a
// given status, execute answers by the query it is sent.

#include "models/jsonReader.h"
#include "support/qt/fakeHttpServer.h"

#include <functional>
#include <string>
#include <vector>

namespace tuvek::testing {

// 200 {"success":true,"message":"","data":rows}, "data" null when there is none.
ScriptedReply bridgeRows(const std::vector<Json>& rows);
// 400 {"success":false,"message":message,"data":null}.
ScriptedReply bridgeRefusal(const std::string& message);

using ExecuteAnswer = std::function<ScriptedReply(const std::string& query, const Json& args)>;
void serveBridge(FakeHttpServer& server, ExecuteAnswer execute, int connectStatus = 200);

// The JSON body of a recorded request.
Json bodyOf(const RecordedRequest& request);

}  // namespace tuvek::testing
