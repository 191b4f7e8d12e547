#pragma once

// A pause of an outside service that refused calls, kept so that a restart
// within it sends the service nothing: one record per host ("host:port") in
// the box "CALL_PAUSES", opened by the integration engine, not at start-up.
// A new settings record leaves it as it is: the service's allowance does not
// change with the app's settings.

#include "models/recordCodec.h"

#include <cstdint>

namespace tuvek {

struct CallPause : store::Record {
    store::DateTime since;        // local; when the last refusal came
    store::DateTime until;        // local; no request to the host before it
    std::int64_t refusals = 0;    // in a row so far
    bool reported = false;        // the row's failed-fetch entry was written
};

class CallPauseAdapter final : public TableCodec<CallPause> {
public:
    static constexpr int kTypeId = 48;
    CallPauseAdapter();
};

}  // namespace tuvek
