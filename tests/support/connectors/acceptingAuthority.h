#pragma once

// The app's posting queue over a test bed's store, posting to a fake authority
// that accepts every invoice and counts the posts of each number.

#include "models/createInvoice.h"
#include "services/authorityClient.h"
#include "states/envState.h"
#include "states/invoiceStateProvider.h"
#include "support/connectors/manualTime.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/fakeNetwork.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tuvek::testing {

class AcceptingAuthority {
public:
    // Over the test bed's store, queue, client, logs and clock, which must
    // outlive this; the environment choice is stored ("SandBox").
    AcceptingAuthority(store::Store& store, CreateInvoice& queue, HttpClient& http, Logs& logs,
                       RequestLog& requestLog, const Clock& clock);

    // Waits until every invoice in the box "invoice" is marked synced and no
    // pass runs; false past 20 s.
    ::testing::AssertionResult waitUntilPosted();

    // From the clock's time (a day's start) on: a sale every ten minutes for
    // two days, handed to `sell` (number, the time it carries) before the run
    // that may first read it, a run (`tick`) every five minutes, each run's
    // invoices accepted before the next; "Delete invoices" pressed on the log
    // page at noon of the second day, and the runs go on until noon of the
    // third. Expects that none of the sales accepted before the press is
    // queued again after it, and that every sale is posted exactly once.
    void expectNoAcceptedSaleQueuedAgain(ManualClock& clock, const std::function<void()>& tick,
                                         const std::function<void(const std::string&, store::DateTime)>& sell);

    FakeHttpServer server;
    std::map<std::string, int> posts;  // by invoice number

private:
    store::Store& store_;
    CreateInvoice& queue_;
    Logs& logs_;
    FakeProbe probe_;
    FakeNetInfo netInfo_;
    EnvState env_;
    AuthorityClient client_;

public:
    InvoiceStateProvider posting;
};

}  // namespace tuvek::testing
