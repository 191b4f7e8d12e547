#pragma once

// The request log: one RequestLogModal row per HTTP exchange with the authority
// or a source system, in the box "RequestLog" under automatic keys.

#include "runtime/clock.h"

#include <QString>

namespace tuvek {

namespace store {
class Store;
}

struct RequestLogRow {
    QString titleFirstLine;  // what made the exchange; the time is added below it
    QString method;          // "GET" or "POST"
    QString statusCode;      // decimal
    QString url;             // as requested; credential query values are emptied here
    QString requestBody;
    QString responseBody;
    QString headers;         // headerText() of the request headers
    bool timed = true;       // the title's second line is the local time (one writer's rows have none)
};

class RequestLog {
public:
    static constexpr qint64 kClearAbove = 31457280;  // bytes of box file; see clearIfLarge

    RequestLog(store::Store& store, const Clock& clock) : store_(store), clock_(clock) {}

    // Adds the row. Every text passes through redaction once more here, so no
    // writer can leave a credential in the log. Throws StoreError on a failed write.
    void add(const RequestLogRow& row);

    // Clears the box when its file is strictly larger than 30 MiB.
    void clearIfLarge();

private:
    store::Store& store_;
    const Clock& clock_;
};

}  // namespace tuvek
