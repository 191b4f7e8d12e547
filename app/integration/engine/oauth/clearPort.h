#pragma once

// Frees the port a redirect listener failed to bind, when a stale copy of this
// application holds it (same executable, same user). Any other holder is left
// alone and named, so the user can close it.

#include "platform/processPorts.h"

#include <cstdint>
#include <string>

namespace tuvek {

struct ProcessIdentity {
    long pid = 0;
    unsigned uid = 0;
    std::string exe;
    static ProcessIdentity current();  // this process
};

struct ClearPortOutcome {
    enum Kind { nothingFound, ownProcess, endedStaleCopy, heldByOther };
    Kind kind = nothingFound;
    std::string text;  // what was found or done, for the logs
};

// Looks up the listeners of `port`. Ends each stale copy of `self` among them;
// reports the first other holder. Lines for the developer go to the debug log.
ClearPortOutcome clearPort(std::uint16_t port, const platform::ProcessTable& processes = platform::ProcessTable(),
                           const ProcessIdentity& self = ProcessIdentity::current());

}  // namespace tuvek
