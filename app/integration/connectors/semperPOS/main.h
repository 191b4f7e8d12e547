#pragma once

// The Semper POS connector. Every run asks the server for the sales since the
// window start and keeps the reply in the box "SemperPOSInvoice"; a later run
// has the server confirm that reply by its verification code, and only then
// are its invoices queued and the reply removed.

#include "models/boxNames.h"
#include "models/semperPos.h"
#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <memory>
#include <string>

namespace tuvek::semper {

constexpr const char* kBox = boxes::kSemperPosInvoice;
constexpr const char* kKey = "SemperPos";

// The run of a tick (the row of semperPOS in connectors.cpp): starts the
// fetch, then, when a reply is stored, verifies it and queues its invoices.
// Ends when both are done; returns how many invoices were queued; throws when
// the verification or the queueing fails (the fetch never fails the run).
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::semper

namespace tuvek {

// The reply a run holds until a later run has it verified.
template <>
struct RecordSlot<semper::SemperPosModal> {
    static constexpr const char* kBox = semper::kBox;
    static constexpr const char* kKey = semper::kKey;
};

}  // namespace tuvek
