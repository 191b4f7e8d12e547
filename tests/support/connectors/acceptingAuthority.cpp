/*
 * Runs invoice posting against a fake server that answers each invoice with success and counts the
 * posts per invoice number. A wait ends once no sync is running and the whole invoice box counts
 * as synced, so the counts can then be compared with what was sold. The long check plays 60 hours
 * of sales on a manual clock, deletes invoices through the page state on the way, and looks for
 * accepted sales that return to the box or are not posted exactly once.
 */
#include "support/connectors/acceptingAuthority.h"

#include "models/boxNames.h"
#include "models/invoice.h"
#include "models/jsonReader.h"
#include "page_states/enableDev.h"
#include "page_states/requestLogsState.h"
#include "states/homeStateProvider.h"
#include "store/box.h"
#include "store/store.h"
#include "support/qt/eventually.h"

#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tuvek::testing {

namespace {

// Both environments get the fake server's address, so requests reach it whichever one is active.
EnvSettings pointedAt(const FakeHttpServer& server) {
    EnvSettings settings;
    settings.sandboxBaseUrl = settings.productionBaseUrl = server.baseUrl().toStdString();
    settings.sandboxApiKey = settings.productionApiKey = "test-key";
    return settings;
}

}  // namespace

// env_ is built from the server's address, so server has to be constructed before it.
AcceptingAuthority::AcceptingAuthority(store::Store& store, CreateInvoice& queue, HttpClient& http, Logs& logs,
                                       RequestLog& requestLog, const Clock& clock)
    : store_(store),
      queue_(queue),
      logs_(logs),
      env_(store, pointedAt(server)),
      client_(env_, http, logs, netInfo_),
      posting(store, queue, client_, probe_, logs, requestLog, clock) {
    env_.addENV(QStringLiteral("SandBox"));
    server.handle("POST", "/invoice/invoice/create", [this](const RecordedRequest& r) {
        // Repeats are counted too, so a sale sent twice shows as 2.
        ++posts[Json::parse(r.body.toStdString()).at("invoice_number").get<std::string>()];
        return ScriptedReply::json(200, R"({"status":1})");
    });
}

::testing::AssertionResult AcceptingAuthority::waitUntilPosted() {
    // An empty box passes as soon as no sync runs, since 0 equals 0.
    const store::Box& invoices = store_.box(boxes::kInvoice);
    return eventually(
        [&] { return !posting.syncing() && syncedInvoiceCount(invoices) == invoices.length(); });
}

void AcceptingAuthority::expectNoAcceptedSaleQueuedAgain(
    ManualClock& clock, const std::function<void()>& tick,
    const std::function<void(const std::string&, store::DateTime)>& sell) {
    constexpr std::int64_t kMinute = 60'000'000;
    constexpr std::int64_t kDay = 24 * 60 * kMinute;
    // Counted from the start, the press comes at 36 h, sales stop before 48 h and the run ends at
    // 60 h, so new invoices still enter the box after the deletion.
    const std::int64_t press = clock.t.micros + kDay + 12 * 60 * kMinute;
    const std::int64_t lastSale = clock.t.micros + 2 * kDay;
    const std::int64_t end = press + kDay;
    EnableDev dev;
    HomeStateProvider frame;
    const store::Box& invoices = store_.box(boxes::kInvoice);
    // While this is empty, the press has not happened yet.
    std::set<std::string> acceptedAtPress;
    std::set<std::string> queuedAgain;
    std::vector<std::string> sold;
    for (int run = 1; clock.t.micros < end; ++run) {
        clock.t.micros += 5 * kMinute;
        // Even runs sell, one sale every 10 minutes: 216 up to the press in run 432 and 71 after
        // it, provided the callbacks leave the clock alone.
        if (run % 2 == 0 && clock.t.micros < lastSale) {
            sold.push_back(std::to_string(1000 + sold.size()));
            sell(sold.back(), {clock.t.micros - kMinute, clock.t.isUtc});
        }
        tick();
        ASSERT_TRUE(waitUntilPosted()) << "run " << run;
        if (acceptedAtPress.empty() && clock.t.micros >= press) {
            for (const auto& [number, count] : posts) acceptedAtPress.insert(number);
            RequestLogsState page(store_, logs_, dev, frame, queue_);
            const int synced = page.syncedInvoices();
            ASSERT_GT(synced, 0);
            page.deleteInvoices();
            ASSERT_TRUE(eventually([&] { return invoices.isEmpty(); }));
            // The page keeps showing the count from before the deletion, although the box is now
            // empty.
            EXPECT_EQ(page.syncedInvoices(), synced) << "the count shown";
            continue;
        }
        if (acceptedAtPress.empty()) continue;
        // Gathered over all runs after the press, so a sale found in one run is reported even if
        // it is gone by the last.
        invoices.forEachKey([&](const store::Key& key, store::Box::EntryInfo) {
            if (key.isText() && acceptedAtPress.count(key.asText())) queuedAgain.insert(key.asText());
        });
    }
    // Without enough accepted sales the next check would pass with nothing to look for.
    ASSERT_GT(acceptedAtPress.size(), 100u);
    // The message is evaluated only on failure, so begin() is not dereferenced on an empty set;
    // the same goes for front() below.
    EXPECT_TRUE(queuedAgain.empty()) << queuedAgain.size() << " accepted sales queued again after the press, the "
                                     << "first " << *queuedAgain.begin();
    std::vector<std::string> notOnce;
    // A sale never posted reads as 0 here, so lost sales are listed along with repeated ones.
    for (const std::string& number : sold)
        if (posts[number] != 1) notOnce.push_back(number + " posted " + std::to_string(posts[number]) + " times");
    EXPECT_TRUE(notOnce.empty()) << notOnce.size() << " of " << sold.size() << " sales, the first " << notOnce.front();
}

}  // namespace tuvek::testing
