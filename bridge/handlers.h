// The three routes, free of HTTP plumbing: each takes what it needs of the
// request and gives a status with a JSON body. Called on many threads at once.
#pragma once

#include "databaseConnection.h"

#include <string>
#include <string_view>

namespace bridge {

struct Reply {
    int status = 200;
    std::string body;
};

// A POST body counts only with a JSON content type, so that a web page, which
// cannot send one without asking first, never gets a statement run.
bool isJsonContentType(std::string_view contentType);

Reply healthHandler();
Reply connectHandler(Database& db, std::string_view contentType, std::string_view body);
Reply executeHandler(Database& db, std::string_view contentType, std::string_view body);

}  // namespace bridge
