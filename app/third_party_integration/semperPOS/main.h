#pragma once

// The Semper POS connector. Every run asks the server for the sales since the
// window start and keeps the reply in the box "SemperPOSInvoice"; a later run
// has the server confirm that reply by its verification code, and only then
// are its invoices queued and the reply removed.

#include "models/semperPos.h"
#include "third_party_integration/semperPOS/transportService.h"
#include "third_party_integration/thirdPartyIntegration.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <string>

namespace tuvek::semper {

// The run of a tick (the row of semperPOS in connectors.cpp). Stops without a
// request when the API key, the token, the base URL or the venue id is absent.
QCoro::Task<std::size_t> run(RunContext ctx);

class SemperPosService {
public:
    static constexpr const char* kBox = "SemperPOSInvoice";
    static constexpr const char* kKey = "SemperPos";

    SemperPosService(RunContext ctx, std::string windowStart, SemperSettings settings);

    // One run: starts the fetch, then, when a reply is stored, verifies it and
    // queues its invoices. Ends when both are done; returns how many invoices
    // were queued; throws when the verification or the queueing fails (the
    // fetch never fails the run).
    QCoro::Task<std::size_t> getData();

    // The fetch: stores a readable reply under "SemperPos" in place of any
    // earlier one; everything else only goes to the developer log. Owns what
    // it uses, so it may run on alone.
    static QCoro::Task<void> _getInvoices(ServicesPtr services, SemperSettings settings, std::string windowStart);

private:
    QCoro::Task<std::size_t> verifyAndQueue(std::shared_ptr<SemperPosModal> reply);

    RunContext ctx_;
    std::string windowStart_;
    SemperSettings settings_;
};

}  // namespace tuvek::semper
