#pragma once

// The Tally ERP 9 and TallyPrime connectors. They differ only in their row
// (type, start line) and in the developer-log line of Tally ERP 9's replies.
// On every tick the connector asks the server for the sales vouchers of the
// window, reads the reply into vouchers, turns them into invoices and queues
// them.

#include "integration/engine/thirdPartyIntegration.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <string>

namespace tuvek::tally {

// The runs of a tick (the rows of tallyPrime and tallyERP9 in connectors.cpp,
// which require the base URL and the revenue code; an empty one is accepted).
QCoro::Task<std::size_t> runTallyPrime(RunContext ctx);
QCoro::Task<std::size_t> runTallyERP(RunContext ctx);
// At start: the break-up type and rates must be readable, or no tick could run.
void checkAtStart(const ThirdPartyConfig& config);

class TallyService {
public:
    // `from` and `to`: the window as the request text carries it.
    TallyService(RunContext ctx, std::string from, std::string to, std::string baseUrl, bool logMessages);

    // The fetch, the transform and the queueing; returns how many invoices
    // were handed to the queue; throws what failed.
    QCoro::Task<std::size_t> getData();

private:
    RunContext ctx_;
    std::string from_;
    std::string to_;
    std::string baseUrl_;
    bool logMessages_;
};

using TallyERPService = TallyService;

}  // namespace tuvek::tally
