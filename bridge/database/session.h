// One open connection of an engine. A session is used by one thread at a time;
// the pool hands it out and takes it back.
#pragma once

#include "database/queryTypes.h"

#include <span>
#include <string>

namespace bridge::database {

class Session {
public:
    virtual ~Session() = default;

    // Cheap check before an idle session is reused: false when the server has
    // closed it meanwhile. Never blocks.
    virtual bool alive() = 0;

    // Runs one statement with its arguments and feeds the result to the sink.
    // Throws DatabaseError; anything the sink throws passes through unchanged.
    // The session stays usable afterwards unless broken() says otherwise.
    virtual void run(const std::string& query, std::span<const SqlValue> args, ResultSink& sink) = 0;

    // True once the connection is known to be unusable; the pool then drops it.
    virtual bool broken() const = 0;
};

}  // namespace bridge::database
