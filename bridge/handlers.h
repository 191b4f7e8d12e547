// The three routes, free of HTTP plumbing: each takes what it needs of the
// request and gives a status with a JSON body. Called on many threads at once.
#pragma once

#include "databaseConnection.h"

#include <string>
#include <utility>
#include <string_view>

namespace bridge {

struct Reply {
    Reply() = default;
    Reply(int status_, std::string body_, std::string date_ = {})
        : status(status_), body(std::move(body_)), date(std::move(date_)) {}

    int status = 200;
    std::string body;
    std::string date;  // the Date header, an HTTP date; none when empty
};

// "yyyy-mm-ddThh:mm:ss" (UTC) as an HTTP date ("Sun, 06 Nov 1994 08:49:37
// GMT"); empty when it is no such time.
std::string httpDate(std::string_view utc);

// A POST body counts only with a JSON content type, so that a web page, which
// cannot send one without asking first, never gets a statement run.
bool isJsonContentType(std::string_view contentType);

Reply healthHandler();
Reply connectHandler(Database& db, std::string_view contentType, std::string_view body);
Reply executeHandler(Database& db, std::string_view contentType, std::string_view body);

}  // namespace bridge
