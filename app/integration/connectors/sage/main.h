#pragma once

// The Sage Accounting connector. Every tick looks up the company, asks for the
// sales orders created since the window's start, page by page while a page
// comes back full, and queues them. A run that met a call limit is gone on
// from by the next run asking from the same start (RunContext::readPagedWindow). HTTP Basic credentials and an API key; no
// token exchange.

#include "integration/connectors/sage/sageTransportService.h"
#include "integration/engine/thirdPartyIntegration.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <string>

namespace tuvek::sage {

// The run of a tick (the row of sageAccounting in connectors.cpp).
QCoro::Task<std::size_t> run(RunContext ctx);

// The filter's start: the last successful fetch cut to the minute
// (RunContext::lastFetchStart) in UTC plus 7260 s, without a zone letter; else
// the schedule window's (RunContext::scheduleStart) in UTC plus 7260 s, with "Z".
std::string windowStart(const RunContext& ctx);

class SageService {
public:
    SageService(RunContext ctx, std::string user, std::string password, SageRequestSettings request,
                std::string windowStart);

    // Base64 of the UTF-8 bytes of "user:password".
    static std::string getBase64Authorization(const std::string& user, const std::string& password);

    // One run; returns how many invoices were handed to the queue.
    QCoro::Task<std::size_t> getData();
    // The company id as text. Throws, failing the run, when it cannot be had:
    // the orders of no company are worth asking for.
    QCoro::Task<std::string> getCompanyId();

private:
    RunContext ctx_;
    SageRequestSettings request_;
    std::string windowStart_;
};

}  // namespace tuvek::sage
