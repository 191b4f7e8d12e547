#pragma once

// One logged HTTP exchange, a row of the box "RequestLog" (automatic keys).
// Writers fill the fields; header and form values that hold credentials are
// blanked before they get here.

#include "models/recordCodec.h"

#include <optional>
#include <string>

namespace tuvek {

struct RequestLogModal : store::Record {
    std::optional<std::string> method;        // "GET" or "POST"
    std::optional<std::string> title;         // first line, "\n", local time
    std::optional<std::string> statusCode;    // HTTP status in decimal
    std::optional<std::string> url;
    std::optional<std::string> requestBody;
    std::optional<std::string> responseBody;
    std::optional<std::string> headers;       // "{Name: value, …}"
};

// Rows are never saved in place, so they are not bound to their entries.
class RequestLogModalAdapter final : public TableCodec<RequestLogModal> {
public:
    static constexpr int kTypeId = 36;
    RequestLogModalAdapter();
};

}  // namespace tuvek
