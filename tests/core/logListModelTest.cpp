// The log page's lists: both logs newest first, read row by row, a record
// added while the list is open adding exactly one row, and a log emptied or
// flooded read afresh once.

#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/recordCodecs.h"
#include "models/requestLogModal.h"
#include "page_states/logListModel.h"
#include "page_states/logRows.h"
#include "page_states/requestLogsState.h"
#include "page_states/enableDev.h"
#include "platform/protector.h"
#include "runtime/storeRuntime.h"
#include "services/logs.h"
#include "states/homeStateProvider.h"
#include "store/box.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"
#include "support/store/memoryFileSystem.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tuvek::testing {
namespace {

class LogListModelTest : public AppFixture {
protected:
    store::Box& requests() { return app->store().box("RequestLog"); }
    store::Box& errors() { return app->store().box("errors"); }
    void addRequest(const std::string& title) {
        auto row = std::make_shared<RequestLogModal>();
        row->title = title;
        row->method = "POST";
        row->statusCode = "422";
        requests().add(store::Value(row));
    }
    // Box listeners run on a later turn of the event loop.
    static ::testing::AssertionResult settled(const std::function<bool()>& done) { return eventually(done); }
};

TEST_F(LogListModelTest, RowsAreNewestFirstAndAnArrivalAddsOneRowOnTop) {
    for (int i = 0; i < 3; ++i) addRequest("exchange " + std::to_string(i));
    LogListModel model(app->store(), LogListModel::Kind::requests);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.card(0).title, QStringLiteral("exchange 2"));
    EXPECT_EQ(model.card(2).title, QStringLiteral("exchange 0"));
    EXPECT_EQ(model.card(0).status, QStringLiteral("422"));
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("exchange 2\nRequest Method : POST\nStatus : 422"));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    addRequest("exchange 3");
    ASSERT_TRUE(settled([&] { return model.rowCount() == 4; }));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);  // first row
    EXPECT_EQ(inserted[0][2].toInt(), 0);  // last row
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(model.card(0).title, QStringLiteral("exchange 3"));
    EXPECT_EQ(model.card(3).title, QStringLiteral("exchange 0"));
}

TEST_F(LogListModelTest, RemovalsReplacementsAndFloodsKeepTheRowsInStep) {
    for (int i = 0; i < 4; ++i) addRequest("exchange " + std::to_string(i));
    LogListModel model(app->store(), LogListModel::Kind::requests);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // The second oldest (key 1) is row 2 of four, newest first.
    requests().remove(1);
    ASSERT_TRUE(settled([&] { return model.rowCount() == 3; }));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(model.card(2).title, QStringLiteral("exchange 0"));

    auto replacement = std::make_shared<RequestLogModal>();
    replacement->title = "exchange 3, again";
    requests().put(3, store::Value(replacement));
    ASSERT_TRUE(settled([&] { return changed.size() == 1; }));
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(model.card(0).title, QStringLiteral("exchange 3, again"));

    // More records than are worth following one by one: read afresh, once.
    for (std::size_t i = 0; i < LogRows::kResyncGap + 10; ++i) addRequest("burst");
    ASSERT_TRUE(settled([&] { return model.rowCount() == int(LogRows::kResyncGap) + 13; }));
    // The box tells its changes in order: once a record added after the
    // burst is a row, every event of the burst has been handled.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    addRequest("after the burst");
    ASSERT_TRUE(settled([&] { return model.rowCount() == int(LogRows::kResyncGap) + 14; }));
    EXPECT_EQ(model.card(0).title, QStringLiteral("after the burst"));
    EXPECT_EQ(inserted.size(), 1) << "the burst is read afresh, not row by row";
    EXPECT_EQ(reset.size(), 1);

    // Emptied: one reset, no row left (and then only the record added after).
    requests().clear();
    ASSERT_TRUE(settled([&] { return model.rowCount() == 0; }));
    addRequest("after the emptying");
    ASSERT_TRUE(settled([&] { return model.rowCount() == 1; }));
    EXPECT_EQ(reset.size(), 2);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 2);
}

TEST_F(LogListModelTest, TheErrorListAndItsSavedEntriesAreNewestFirst) {
    errors().add(store::Value("\nerror 1"));
    errors().add(store::Value("\nerror 2"));
    EnableDev dev;
    HomeStateProvider home;
    RequestLogsState state(app->store(), app->logs(), dev, home, app->invoiceQueue());
    EXPECT_EQ(state.errors().rowCount(), 2);
    EXPECT_EQ(state.errors().entry(0), QStringLiteral("\nerror 2"));
    EXPECT_EQ(state.errors().data(state.errors().index(1)).toString(), QStringLiteral("\nerror 1"));
    EXPECT_EQ(state.errorEntries(), (QStringList{QStringLiteral("\nerror 2"), QStringLiteral("\nerror 1")}));
    // Rows of the other kind read as empty.
    EXPECT_EQ(state.errors().card(0).title, QString());
    EXPECT_EQ(state.requests().entry(0), QString());
    errors().add(store::Value("\nerror 3"));
    ASSERT_TRUE(settled([&] { return state.errors().rowCount() == 3; }));
    EXPECT_EQ(state.errorEntries().front(), QStringLiteral("\nerror 3"));
}

// The store of the page's emptying tests, over `fs`, its boxes open.
std::unique_ptr<store::Store> pageStore(const std::shared_ptr<MemoryFileSystem>& fs) {
    store::StoreOptions options;
    options.fileSystem = fs;
    options.console = [](std::string_view) {};
    auto store = std::make_unique<store::Store>("/data", qtExecutor(), options);
    registerRecordCodecs(store->registry(), std::make_shared<platform::AesGcmProtector>(
                                                std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes>{}));
    for (const char* box : {"invoice", "invoiceNo", "RequestLog", "errors"}) store->openBox(box);
    return store;
}

// Emptying the queue leaves the invoice count in its own file alone: it is
// made durable first, and when it cannot be the queue is kept.
TEST(DeleteInvoicesTest, TheQueueIsEmptiedOnlyOnceTheInvoiceCountIsDurable) {
    for (const bool countSyncFails : {false, true}) {
        SCOPED_TRACE(countSyncFails);
        auto fs = std::make_shared<MemoryFileSystem>();
        const auto owned = pageStore(fs);
        store::Store& store = *owned;
        store.box("invoice").put("7", store::Value(std::make_shared<Invoice>("7", "", Customer{}, std::vector<Items>{},
                                                                           Total{}, FixedClock().t, true)));
        store.box("invoiceNo").put("count", store::Value(std::int64_t{8}));
        FixedClock clock;
        TestHome home;
        Logs logs(store, clock, home.path());
        EnableDev dev;
        HomeStateProvider pages;
        CreateInvoice queue(store);
        RequestLogsState state(store, logs, dev, pages, queue);
        ASSERT_EQ(state.syncedInvoices(), 1);
        // Queued in the same turn: its count waits for the turn to end.
        queue.handle(std::make_shared<Invoice>("8", "", Customer{}, std::vector<Items>{}, Total{}, FixedClock().t,
                                               false));

        if (countSyncFails) {
            fs->faultPath = "invoiceno";  // box files are named in lower case
            fs->failSync = true;
        } else {
            fs->holdNextSync();
        }
        state.deleteInvoices();
        // The waiting count is written before the sync that makes it durable begins.
        EXPECT_EQ(*store.box("invoiceNo").get("count")->getIf<std::int64_t>(), 9);
        bool flushed = false;  // called after the state's own wait on the same box
        store.box("invoiceNo").flush([&flushed](std::exception_ptr) { flushed = true; });
        if (!countSyncFails) {
            ASSERT_TRUE(eventually([&] { return fs->heldSync(); }));
            EXPECT_EQ(store.box("invoice").length(), 2u) << "emptied before the count was durable";
            fs->releaseHeldSync();
            // The held sync may be the accepted numbers' rather than the count's.
            ASSERT_TRUE(eventually([&] { return store.box("invoice").isEmpty(); }));
        }
        ASSERT_TRUE(eventually([&] { return flushed; }));
        EXPECT_EQ(store.box("invoice").length(), countSyncFails ? 2u : 0u);
        EXPECT_EQ(*store.box("invoiceNo").get("count")->getIf<std::int64_t>(), 9);
    }
}

// An emptying whose own sync fails is shown in the page's error list, and
// the queue is as before the press: both invoices stay, also after a power cut.
TEST(DeleteInvoicesTest, AFailedEmptyingIsShownAndKeepsTheQueue) {
    auto fs = std::make_shared<MemoryFileSystem>();
    {
        const auto owned = pageStore(fs);
        store::Store& store = *owned;
        store.box("invoice").put("7", store::Value(std::make_shared<Invoice>("7", "", Customer{}, std::vector<Items>{},
                                                                           Total{}, FixedClock().t, true)));
        store.box("invoice").put("8", store::Value(std::make_shared<Invoice>("8", "", Customer{}, std::vector<Items>{},
                                                                           Total{}, FixedClock().t, false)));
        FixedClock clock;
        TestHome home;
        Logs logs(store, clock, home.path());
        EnableDev dev;
        HomeStateProvider pages;
        CreateInvoice queue(store);
        bool durable = false;
        store.box("invoice").flush([&durable](std::exception_ptr e) { durable = !e; });
        ASSERT_TRUE(eventually([&] { return durable; }));
        RequestLogsState state(store, logs, dev, pages, queue);
        ASSERT_EQ(state.syncedInvoices(), 1);

        fs->faultPath = "/invoice.hive";  // the queue's file, not the logs'
        fs->failSyncs = 1;
        state.deleteInvoices();
        ASSERT_TRUE(eventually([&] { return !state.errorEntries().isEmpty(); }));
        const std::string shown = state.errorEntries().front().toStdString();
        EXPECT_NE(shown.find("Delete invoices ::"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Deleting the invoices failed"), std::string::npos) << shown;
        EXPECT_NE(shown.find("The invoices were not deleted: every one is kept in the queue."), std::string::npos)
            << shown;
        EXPECT_EQ(store.box("invoice").keys(), (std::vector<store::Key>{"7", "8"}));
        fs->powerCut();
    }
    EXPECT_EQ(pageStore(fs)->box("invoice").keys(), (std::vector<store::Key>{"7", "8"})) << "lost with the power cut";
}

}  // namespace
}  // namespace tuvek::testing
