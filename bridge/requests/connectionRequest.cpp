/*
 * Binds the connect route's body to its record and writes its answer. Keys are matched in exact
 * letter case and bound in turn, so the first unsuitable value decides the error, and a missing
 * port stays 0.
 */
#include "requests/connectionRequest.h"

#include "requests/bodyBinding.h"

namespace bridge::requests {

ConnectionRequest bindConnectionRequest(std::string_view body) {
    auto object = parseObject(body);
    ConnectionRequest r;
    bindText(object, "host", r.Host);
    bindInteger(object, "port", r.Port);
    bindText(object, "db", r.Db);
    bindText(object, "userName", r.UserName);
    bindText(object, "password", r.Password);
    bindText(object, "databaseType", r.DatabaseType);
    bindText(object, "params", r.Params);
    return r;
}

std::string ConnectionResponse::toJson() const {
    nlohmann::ordered_json body;
    body["connected"] = Connected;
    body["message"] = Message;
    return dumpJson(body);
}

}  // namespace bridge::requests
