#include "modelsFixture.h"

#include "models/createInvoice.h"
#include "models/invoice.h"
#include "store/storeError.h"
#include "text/jsonText.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace tuvek::testing {
namespace {

class CreateInvoiceTest : public ModelStoreTest {
protected:
    void SetUp() override {
        for (const auto& box : startupBoxes()) store->openBox(box.name);
    }

    static std::shared_ptr<Invoice> invoice(std::optional<std::string> number, std::string customer = "Ada") {
        auto inv = std::make_shared<Invoice>();
        inv->invoiceNumber = std::move(number);
        inv->billedTo.name = std::move(customer);
        inv->createdAt = store::DateTime{1'709'283'600'000'000, true};
        return inv;
    }

    store::Box& invoices() { return store->box("invoice"); }
    // The count as written once the turn's tasks have run.
    std::optional<std::int64_t> count() {
        loop.runAll();
        const store::Value* v = store->box("invoiceNo").get("count");
        if (!v) return std::nullopt;
        return *v->getIf<std::int64_t>();
    }
};

TEST_F(CreateInvoiceTest, FirstArrivalWinsAndEachNewNumberRaisesTheCount) {
    CreateInvoice entry(*store);
    const struct Step {
        const char* name;
        std::shared_ptr<Invoice> inv;
        bool queued;
        bool refused;
        std::optional<std::int64_t> countAfter;
    } steps[] = {
        {"first number", invoice("N-1", "first"), true, false, 2},
        {"same number again", invoice("N-1", "second"), false, false, 2},
        {"second number", invoice("N-2"), true, false, 3},
        {"empty number", invoice(""), false, true, 3},
        {"NUL number", invoice(std::string(1, '\0')), false, true, 3},
        {"number with a control character", invoice("N-3\r"), false, true, 3},
        {"no number", invoice(std::nullopt), false, true, 3},
        {"256-byte number", invoice(std::string(256, 'x')), false, true, 3},
        {"number with invalid UTF-8", invoice(std::string("N-\xC3")), false, true, 3},
        {"255-byte number", invoice(std::string(255, 'y')), true, false, 4},
        {"number with a blank and an accent", invoice("N 4 \xC3\xA9"), true, false, 5},
    };
    // Once as connectors queue, once with each frame encoded ahead as the
    // intake does: the same answers and the same bytes in the box.
    std::vector<Bytes> written;
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "encoded ahead" : "encoded on put");
        invoices().clear();
        store->box("invoiceNo").clear();
        for (const auto& s : steps) {
            SCOPED_TRACE(s.name);
            const auto fileBefore = file("invoice");
            const auto held = s.inv->invoiceNumber && invoices().containsKey(*s.inv->invoiceNumber)
                                  ? invoices().getRecord<Invoice>(*s.inv->invoiceNumber)
                                  : nullptr;
            const auto queue = [&] {
                return ahead ? entry.handle(CreateInvoice::prepare(store->registry(), s.inv)) : entry.handle(s.inv);
            };
            if (s.refused) {
                EXPECT_THROW(queue(), InvoiceQueueError);
            } else {
                EXPECT_EQ(queue(), s.inv) << "returns the invoice it was given";
            }
            EXPECT_EQ(count(), s.countAfter);
            if (s.queued) {
                EXPECT_EQ(invoices().getRecord<Invoice>(*s.inv->invoiceNumber), s.inv);
            } else {
                EXPECT_EQ(file("invoice"), fileBefore) << "nothing written";
                if (held) {
                    EXPECT_EQ(invoices().getRecord<Invoice>(*s.inv->invoiceNumber), held);
                }
            }
        }
        EXPECT_EQ(invoices().length(), 4u);
        written.push_back(file("invoice"));
    }
    EXPECT_EQ(written[0], written[1]);
}

TEST_F(CreateInvoiceTest, CounterFrameAfterTheFirstInvoice) {
    CreateInvoice(*store).handle(invoice("N-1"));
    loop.runAll();  // the count is written when the turn's tasks run
    const Bytes golden = {0x18, 0x00, 0x00, 0x00, 0x01, 0x05, 'c',  'o',  'u',  'n',  't',  0x01,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x72, 0x57, 0x56, 0x16};
    EXPECT_EQ(file("invoiceno"), golden);
}

TEST_F(CreateInvoiceTest, SyncedInvoiceSentAgainIsNotQueuedAgain) {
    CreateInvoice entry(*store);
    auto posted = invoice("N-1");
    entry.handle(posted);
    posted->synced = true;
    posted->syncedAt = store::DateTime{1'709'290'000'000'000, false};
    posted->save();
    entry.handle(invoice("N-1", "resent"));
    auto held = invoices().getRecord<Invoice>("N-1");
    EXPECT_EQ(held, posted);
    EXPECT_TRUE(held->synced);
    EXPECT_EQ(count(), 2);
}

TEST_F(CreateInvoiceTest, FailedWriteLeavesQueueAndCountUnchanged) {
    CreateInvoice entry(*store);
    entry.handle(invoice("N-1"));
    fs->writeBudget = 3;
    EXPECT_THROW(entry.handle(invoice("N-2")), store::StoreError);
    fs->writeBudget.reset();
    EXPECT_FALSE(invoices().containsKey("N-2"));
    EXPECT_EQ(count(), 2);
    entry.handle(invoice("N-2"));  // the box is usable afterwards
    EXPECT_EQ(count(), 3);
}

// The count is kept for the record only: a count that cannot be written
// never stops an invoice from being queued, and a lost one comes back from
// the queue, never below one more than the invoices queued.
TEST_F(CreateInvoiceTest, TheCountFollowsTheQueueAndItsFailureStopsNoInvoice) {
    CreateInvoice entry(*store);
    entry.handle(invoice("N-1"));
    ASSERT_EQ(count(), 2);
    // The invoice's frame fits the budget; the count's, after it, does not.
    const auto before = file("invoice").size();
    store->openBox("scratch").put("N-9", store::Value(invoice("N-9")));
    const auto invoiceFrame = file("scratch").size();
    ASSERT_EQ(file("invoice").size(), before);
    fs->writeBudget = invoiceFrame + 3;
    EXPECT_NO_THROW(entry.handle(invoice("N-2")));
    EXPECT_NO_THROW(loop.runAll());  // where the count's write fails
    fs->writeBudget.reset();
    EXPECT_TRUE(invoices().containsKey("N-2"));
    EXPECT_EQ(count(), 2);  // as it was
    entry.handle(invoice("N-3"));
    EXPECT_EQ(count(), 4);  // three queued: caught up

    store->box("invoiceNo").clear();  // the count lost with its box
    entry.handle(invoice("N-4"));
    EXPECT_EQ(count(), 5);
    store->box("invoiceNo").put("count", store::Value(std::int64_t{40}));  // above the queue: kept
    entry.handle(invoice("N-5"));
    EXPECT_EQ(count(), 41);
}

// A burst of invoices writes one count frame, not one for each; it is
// written at once when asked (before its sync).
TEST_F(CreateInvoiceTest, TheInvoicesOfOneTurnWriteTheCountOnce) {
    CreateInvoice queue(*store);
    for (int i = 0; i < 10; ++i) queue.handle(invoice("T-" + std::to_string(i)));
    queue.handle(invoice("T-0"));  // queued already: raises nothing
    EXPECT_EQ(count(), 11);
    EXPECT_EQ(file("invoiceno").size(), 24u);

    queue.handle(invoice("T-10"));
    queue.writePendingCount();
    EXPECT_EQ(*store->box("invoiceNo").get("count")->getIf<std::int64_t>(), 12);
    EXPECT_EQ(count(), 12);
    EXPECT_EQ(file("invoiceno").size(), 48u);  // nothing more once the turn ends
}

// Drive a coroutine of the queue to its end on the test's loop (one that
// throws never ends: the wait fails).
void finish(ManualExecutor& loop, QCoro::Task<void> task) {
    bool done = false;
    auto waiting = std::move(task).then([&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }));
}
std::size_t finish(ManualExecutor& loop, QCoro::Task<std::size_t> task) {
    std::optional<std::size_t> result;
    auto waiting = std::move(task).then([&](std::size_t n) { result = n; });
    EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    return result.value_or(0);
}

class AcceptedNumbersTest : public CreateInvoiceTest {
protected:
    // As the posting queue marks an accepted invoice.
    void markSynced(const std::string& number) {
        auto inv = invoices().getRecord<Invoice>(number);
        inv->synced = true;
        invoices().put(number, store::Value(inv));
    }
    // A restart after `ending` ("kill": the process dies, the files stay as
    // the kernel has them; "power cut": only what syncs covered stays; "":
    // the app ended).
    void restartAfter(const std::string& ending) {
        if (ending == "kill") fs->killProcess();
        if (ending == "power cut") fs->powerCut();
        reopen(protector);
        for (const auto& box : startupBoxes()) store->openBox(box.name);
    }
    // Hands every number to a queue as a source reading them again does;
    // the numbers it queued.
    std::vector<std::string> queuedAgain(CreateInvoice& queue, const std::vector<std::string>& numbers) {
        std::vector<std::string> queued;
        for (const auto& n : numbers) {
            const bool had = invoices().containsKey(n);
            queue.handle(invoice(n));
            if (!had && invoices().containsKey(n)) queued.push_back(n);
        }
        return queued;
    }
};

// The numbers the authority accepted outlive the queue: emptied, then the
// power goes once the emptying was answered; and a queue from before they
// were kept apart is taken over at start, then the process is killed before
// anything of it was synced.
TEST_F(AcceptedNumbersTest, OutliveTheQueueAPowerCutAndAKill) {
    {
        CreateInvoice queue(*store);
        for (const char* n : {"A-1", "A-2", "A-3"}) queue.handle(invoice(n));
        finish(loop, queue.keepAccepted("A-1"));
        markSynced("A-1");
        markSynced("A-2");  // its keep failed: emptying keeps it first
        EXPECT_EQ(finish(loop, queue.emptyQueue()), 3u);
        EXPECT_TRUE(invoices().isEmpty());
        EXPECT_EQ(count(), 4) << "the count stays";
    }
    restartAfter("power cut");
    {
        CreateInvoice queue(*store);
        EXPECT_TRUE(queue.isAccepted("A-1"));
        EXPECT_TRUE(queue.isAccepted("A-2"));
        EXPECT_FALSE(queue.isAccepted("A-3"));
        EXPECT_EQ(queuedAgain(queue, {"A-1", "A-2", "A-3", "A-4"}), (std::vector<std::string>{"A-3", "A-4"}));
        EXPECT_TRUE(queue.isQueued("A-1"));
    }

    // A queue whose synced invoices were never kept apart, as an earlier
    // version of the app leaves it.
    restartAfter("");
    store->closeBox("ACCEPTED_INVOICES");
    loop.runAll();
    fs->remove(std::string(kFolder) + "/accepted_invoices.hive");
    markSynced("A-3");
    {
        CreateInvoice queue(*store);
        EXPECT_FALSE(queue.isAccepted("A-3"));
        EXPECT_TRUE(queue.isQueued("A-3")) << "the queue still holds it";
        loop.runAll();  // taken over on the next turns
        EXPECT_TRUE(queue.isAccepted("A-3"));
    }
    restartAfter("kill");
    CreateInvoice queue(*store);
    for (const char* n : {"A-3"}) EXPECT_TRUE(queue.isAccepted(n)) << n;
    EXPECT_FALSE(queue.isAccepted("A-4"));
    invoices().clear();  // lost, as a box set aside
    EXPECT_EQ(queuedAgain(queue, {"A-3", "A-4"}), (std::vector<std::string>{"A-4"}));
}

// A kill or a power cut while the queue is emptied, or just after: every
// number marked synced is still known (in the queue or kept), numbers up to
// the key limit and beyond ASCII alike, and the count stays.
TEST_F(AcceptedNumbersTest, EmptyingCutAtEachStepForgetsNoAcceptedNumber) {
    std::string euros;
    for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";  // 255 bytes
    const std::vector<std::string> synced = {"S-1", "S-2", euros, "\xC3\x9C-7"};
    struct Case {
        const char* ending;
        bool emptied;  // the emptying completed before the cut
    };
    for (const Case& c : {Case{"kill", false}, Case{"power cut", false}, Case{"kill", true}, Case{"power cut", true}}) {
        SCOPED_TRACE(std::string(c.ending) + (c.emptied ? " after the emptying" : " during the emptying"));
        fs = std::make_shared<MemoryFileSystem>();
        reopen(protector);
        for (const auto& box : startupBoxes()) store->openBox(box.name);
        {
            CreateInvoice queue(*store);
            for (const auto& n : synced) queue.handle(invoice(n));
            queue.handle(invoice("P-1"));
            finish(loop, queue.keepAccepted("S-1"));
            for (const auto& n : synced) markSynced(n);
            finish(loop, queue.durable());
            loop.runAll();
            ASSERT_EQ(euros.size(), 255u);
            if (c.emptied) {
                EXPECT_EQ(finish(loop, queue.emptyQueue()), 5u);
                EXPECT_EQ(count(), 6);
            } else {
                // Cut while it waits for its sync; the dead files fail the rest.
                bool ended = false;
                auto emptying = queue.emptyQueue().then([&](std::size_t) { ended = true; },
                                                        [&](const std::exception&) { ended = true; });
                if (std::string(c.ending) == "kill") fs->killProcess();
                else fs->powerCut();
                EXPECT_TRUE(loop.runUntil([&] { return ended; }));
            }
        }
        restartAfter(c.emptied ? c.ending : "");
        CreateInvoice queue(*store);
        for (const auto& n : synced) EXPECT_TRUE(queue.isQueued(n)) << n;
        EXPECT_EQ(queuedAgain(queue, synced), std::vector<std::string>{});
        if (c.emptied) {
            EXPECT_EQ(count(), 6) << "the count stays";
            for (const auto& n : synced) EXPECT_TRUE(queue.isAccepted(n)) << n;
        }
        EXPECT_EQ(queuedAgain(queue, {"N-1"}), std::vector<std::string>{"N-1"}) << "a later sale is queued";
    }
}

// The kept numbers' box cannot be opened (here another copy holds it): no
// invoice is queued and the queue is not emptied, so the queue still knows
// what the authority accepted; once it opens, the queue is taken over.
TEST_F(AcceptedNumbersTest, AKeptBoxThatCannotOpenStopsQueueingAndEmptying) {
    {
        CreateInvoice queue(*store);
        queue.handle(invoice("S-1"));
        queue.handle(invoice("P-1"));
        markSynced("S-1");
    }
    store->closeBox("ACCEPTED_INVOICES");
    loop.runAll();
    auto other = makeStore(protector);
    other->openBox("ACCEPTED_INVOICES");
    {
        CreateInvoice queue(*store);
        EXPECT_FALSE(store->isOpen("ACCEPTED_INVOICES"));
        EXPECT_THROW(queue.handle(invoice("N-1")), store::StoreError);
        EXPECT_TRUE(queue.isQueued("S-1"));
        bool failed = false;
        auto emptying = queue.emptyQueue().then([](std::size_t) {}, [&](const std::exception&) { failed = true; });
        EXPECT_TRUE(loop.runUntil([&] { return failed; }));
        EXPECT_EQ(invoices().length(), 2u) << "nothing emptied";
        EXPECT_THROW(queue.handle(invoice("S-1")), store::StoreError);
    }
    other.reset();
    CreateInvoice queue(*store);
    loop.runAll();
    EXPECT_TRUE(queue.isAccepted("S-1"));
    EXPECT_FALSE(queue.isAccepted("P-1"));
    EXPECT_EQ(finish(loop, queue.emptyQueue()), 2u);
    EXPECT_EQ(queuedAgain(queue, {"S-1", "P-1"}), std::vector<std::string>{"P-1"});
}

// "Delete invoices" pressed twice, the second before the first has ended,
// while the first start's take-over of the queue has not run yet: every
// synced number is kept, the queue ends empty, the count stays, and a sale
// handed in after both is queued.
TEST_F(AcceptedNumbersTest, TwoEmptyingsDuringTheTakeOverKeepEverySyncedNumber) {
    std::vector<std::string> synced;
    {
        CreateInvoice queue(*store);
        for (int i = 0; i < 10000; ++i) {
            synced.push_back("T-" + std::to_string(i));
            queue.handle(invoice(synced.back()));
        }
        queue.handle(invoice("P-1"));
    }
    for (const auto& n : synced) markSynced(n);
    EXPECT_EQ(count(), 10002);
    // The marks make the queue's file compact on a worker; once that has
    // ended, only the emptying itself can make it durable.
    ASSERT_TRUE(loop.runUntil([&] { return !invoices().compacting(); }, std::chrono::minutes(2)));
    store->closeBox("ACCEPTED_INVOICES");
    loop.runAll();
    fs->remove(std::string(kFolder) + "/accepted_invoices.hive");  // as before the box existed
    {
        CreateInvoice queue(*store);
        std::optional<std::size_t> first, second;
        auto a = queue.emptyQueue().then([&](std::size_t n) { first = n; });
        auto b = queue.emptyQueue().then([&](std::size_t n) { second = n; });
        EXPECT_TRUE(loop.runUntil([&] { return first && second; }));
        EXPECT_EQ(first.value_or(0) + second.value_or(0), 10001u);
        loop.runAll();  // what is left of the take-over
        EXPECT_TRUE(invoices().isEmpty());
        EXPECT_EQ(count(), 10002) << "the count stays";
    }
    restartAfter("power cut");
    CreateInvoice queue(*store);
    EXPECT_EQ(queuedAgain(queue, synced), std::vector<std::string>{});
    EXPECT_EQ(queuedAgain(queue, {"P-1", "N-1"}), (std::vector<std::string>{"P-1", "N-1"}));
    EXPECT_EQ(count(), 10004);
}

// "Delete invoices", then the power cut or the process killed: at each sync
// the emptying waits for (held there), while the first start's take-over of
// the queue runs too, and just after the emptying was answered. Every synced
// number stays known; once answered, the emptied invoices stay gone, the
// accepted numbers are kept and the count stays. A pending invoice whose post
// left without an answer is held, marked emptied, never forgotten.
class EmptyingCutTest : public AcceptedNumbersTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EmptyingCutTest, DeleteInvoicesHoldsOnceAnswered) {
    const std::string ending = GetParam();
    constexpr auto kWatchdog = std::chrono::minutes(2);  // only says that something hung
    bool answeredRow = false;
    for (int passing = 0; !answeredRow; ++passing) {
        SCOPED_TRACE("cut at sync " + std::to_string(passing) + " of the emptying");
        ASSERT_LT(passing, 12) << "the emptying never answered";
        fs = std::make_shared<MemoryFileSystem>();
        reopen(protector);
        for (const auto& box : startupBoxes()) store->openBox(box.name);
        std::vector<std::string> synced;
        {
            CreateInvoice queue(*store);
            for (int i = 0; i < 5000; ++i) {
                synced.push_back("T-" + std::to_string(i));
                queue.handle(invoice(synced.back()));
            }
            queue.handle(invoice("P-1"));
            auto sent = invoice("S-1");  // its post left; the answer is unknown
            sent->sentAt = store::DateTime{1'709'290'000'000'000, false};
            queue.handle(sent);
        }
        for (const auto& n : synced) markSynced(n);
        ASSERT_TRUE(loop.runUntil([&] { return !invoices().compacting(); }, kWatchdog));
        {
            // What came before is on the disk.
            int flushes = 0;
            for (const char* name : {"invoice", "invoiceNo"}) store->box(name).flush([&](std::exception_ptr) { ++flushes; });
            ASSERT_TRUE(loop.runUntil([&] { return flushes == 2; }, kWatchdog));
        }
        // A queue from before the accepted numbers were kept apart: taken over
        // on the turns after the start, while the emptying runs.
        store->closeBox("ACCEPTED_INVOICES");
        loop.runAll();
        fs->remove(std::string(kFolder) + "/accepted_invoices.hive");
        std::optional<std::size_t> emptied;
        bool failed = false;
        const auto answered = [&] { return emptied.has_value(); };
        {
            CreateInvoice queue(*store);
            fs->holdNextSync(passing);
            auto emptying = queue.emptyQueue().then([&](std::size_t n) { emptied = n; },
                                                    [&](const std::exception&) { failed = true; });
            ASSERT_TRUE(loop.runUntil([&] { return answered() || failed || fs->heldSync(); }, kWatchdog));
            ASSERT_FALSE(failed);
            answeredRow = answered();
            if (answeredRow) EXPECT_EQ(*emptied, 5002u);
            if (ending == "kill") fs->killProcess();
            else fs->powerCut();
            if (fs->heldSync()) fs->releaseHeldSync();
            else fs->cancelHold();  // answered before the held sync came
            ASSERT_TRUE(loop.runUntil([&] { return answered() || failed; }, kWatchdog));
        }
        restartAfter("");
        CreateInvoice queue(*store);
        loop.runAll();
        EXPECT_EQ(queuedAgain(queue, synced), std::vector<std::string>{});
        EXPECT_TRUE(queue.isQueued("S-1")) << "a post whose answer is unknown is never forgotten";
        if (answeredRow) {
            EXPECT_EQ(invoices().length(), 1u) << "the emptied invoices came back";
            EXPECT_TRUE(invoices().getRecord<Invoice>("S-1")->emptied);
            for (const auto& n : synced) ASSERT_TRUE(queue.isAccepted(n)) << n;
            EXPECT_EQ(count(), 5003) << "the count stays";
            EXPECT_EQ(queuedAgain(queue, {"P-1"}), std::vector<std::string>{"P-1"});
        }
        EXPECT_EQ(queuedAgain(queue, {"N-1"}), std::vector<std::string>{"N-1"}) << "a later sale is queued";
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, EmptyingCutTest, ::testing::Values("kill", "power cut"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'k' ? "Kill" : "PowerCut");
                         });

// "Delete invoices" whose own sync fails: once (the box rewrites its file at
// once and serves on), or until the disk is mended (the box waits, faulted).
// The emptying fails, telling that the invoices were kept, and the queue is as
// before the press: every invoice with its state, the one whose post is out
// unmarked, the one an earlier emptying held still marked. A power cut or a
// kill after that (once a sync holds, at once where the disk takes it) loses
// none of them, and a later emptying empties.
struct FailedSync {
    const char* disk;    // "fails once", "keeps failing"
    const char* ending;  // "power cut", "kill"
};

void PrintTo(const FailedSync& s, std::ostream* os) { *os << s.disk << ", then " << s.ending; }

class FailedEmptyingTest : public AcceptedNumbersTest, public ::testing::WithParamInterface<FailedSync> {
protected:
    // Each entry of the queue with what it knows of its invoice.
    std::vector<std::string> queueState() {
        std::vector<std::string> rows;
        invoices().forEach([&](const store::Key& key, const store::Value& value) {
            const auto inv = value.record<Invoice>();
            std::string row = key.toString();
            if (!inv) {
                rows.push_back(row + " (no invoice)");
                return;
            }
            row += " " + inv->billedTo.name.value_or("");
            if (inv->synced) row += " synced";
            if (inv->sentAt) row += " sent at " + std::to_string(inv->sentAt->micros);
            if (inv->emptied) row += " emptied";
            rows.push_back(row);
        });
        return rows;
    }
    static std::shared_ptr<Invoice> sent(const std::string& number, bool emptied = false) {
        auto inv = invoice(number);
        inv->sentAt = store::DateTime{1'709'290'000'000'000, false};
        inv->emptied = emptied;
        return inv;
    }
    // Runs an emptying to its end; its failure's text, or none when it emptied.
    std::optional<std::string> emptyingFailure(CreateInvoice& queue, std::size_t* emptied = nullptr) {
        bool ended = false;
        std::optional<std::string> failure;
        auto emptying = queue.emptyQueue().then(
            [&](std::size_t n) {
                if (emptied) *emptied = n;
                ended = true;
            },
            [&](const std::exception& e) {
                failure = e.what();
                ended = true;
            });
        EXPECT_TRUE(loop.runUntil([&] { return ended; }));
        return failure;
    }
};

TEST_P(FailedEmptyingTest, KeepsTheQueueAsItWas) {
    const std::string disk = GetParam().disk;
    const std::string ending = GetParam().ending;
    const bool keepsFailing = disk == "keeps failing";
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    retryNow = [&now] { return now; };
    reopen(protector);
    for (const auto& box : startupBoxes()) store->openBox(box.name);
    std::vector<std::string> asBefore;
    {
        CreateInvoice queue(*store);
        for (const char* n : {"S-1", "S-2", "P-1", "P-2"}) queue.handle(invoice(n));
        const auto out = sent("H-1");            // its post left; the answer is unknown
        queue.handle(sent("H-0", true));         // held by an earlier emptying
        queue.handle(out);
        finish(loop, queue.keepAccepted("S-1"));
        markSynced("S-1");
        markSynced("S-2");
        finish(loop, queue.durable());
        EXPECT_EQ(count(), 7);
        asBefore = queueState();
        ASSERT_EQ(asBefore.size(), 6u);

        fs->faultPath = "/invoice.hive";  // the queue's file (and its rewrite), no other box's
        if (keepsFailing) fs->failSync = true;
        else fs->failSyncs = 1;
        const auto failure = emptyingFailure(queue);
        ASSERT_TRUE(failure) << "emptied though its sync failed";
        EXPECT_NE(failure->find("injected sync failure"), std::string::npos) << *failure;
        EXPECT_NE(failure->find("The invoices were not deleted: every one is kept in the queue"), std::string::npos)
            << *failure;
        EXPECT_EQ(failure->find("once it takes them") != std::string::npos, keepsFailing) << *failure;
        EXPECT_EQ(queueState(), asBefore);
        EXPECT_FALSE(out->emptied) << "the invoice the posting queue holds is unmarked";
        EXPECT_EQ(invoices().getRecord<Invoice>("H-1"), out);
        EXPECT_EQ(queuedAgain(queue, {"S-1", "S-2", "P-1", "P-2", "H-0", "H-1"}), std::vector<std::string>{});
        EXPECT_EQ(count(), 7) << "the count stays";
        if (keepsFailing) {
            // The disk is mended; once the box's back-off has passed, the next
            // flush rewrites its file from what it holds.
            fs->failSync = false;
            now += std::chrono::minutes(1);
            std::optional<std::exception_ptr> answer;
            invoices().flush([&](std::exception_ptr e) { answer = e; });
            ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
            EXPECT_FALSE(*answer) << "the mended disk's sync failed";
        }
    }
    restartAfter(ending);
    EXPECT_EQ(queueState(), asBefore) << "after the " << ending;
    CreateInvoice queue(*store);
    loop.runAll();
    std::size_t emptied = 0;
    const auto failure = emptyingFailure(queue, &emptied);
    EXPECT_FALSE(failure) << *failure;
    EXPECT_EQ(emptied, 6u);
    restartAfter("power cut");
    const std::vector<std::string> heldOnly = {
        "H-0 Ada sent at 1709290000000000 emptied", "H-1 Ada sent at 1709290000000000 emptied"};
    EXPECT_EQ(queueState(), heldOnly);
    CreateInvoice after(*store);
    EXPECT_EQ(queuedAgain(after, {"S-1", "S-2", "P-1", "P-2", "H-1"}), (std::vector<std::string>{"P-1", "P-2"}));
}

INSTANTIATE_TEST_SUITE_P(Disks, FailedEmptyingTest,
                         ::testing::Values(FailedSync{"fails once", "power cut"}, FailedSync{"fails once", "kill"},
                                           FailedSync{"keeps failing", "power cut"},
                                           FailedSync{"keeps failing", "kill"}),
                         [](const ::testing::TestParamInfo<FailedSync>& info) {
                             std::string name = std::string(info.param.disk[0] == 'f' ? "FailsOnce" : "KeepsFailing") +
                                                (info.param.ending[0] == 'k' ? "Kill" : "PowerCut");
                             return name;
                         });

// While the emptying's sync runs, the posting queue learns that the held
// invoice arrived (and lets it go, as it does for one emptied), a source
// reads a pending sale again and a new sale comes; then the sync fails. The
// queue holds every invoice again: the answered one marked synced, the sale
// read again as queued anew, the new sale too; and so after a power cut.
TEST_F(FailedEmptyingTest, WhatCameMeanwhileStays) {
    CreateInvoice queue(*store);
    for (const char* n : {"S-1", "P-1", "P-2"}) queue.handle(invoice(n));
    const auto out = sent("H-1");
    queue.handle(out);
    finish(loop, queue.keepAccepted("S-1"));
    markSynced("S-1");
    loop.runAll();  // the count, and the queue taken over
    {
        // Every box on the disk: the emptying's own sync is the first.
        int flushes = 0;
        for (const char* name : {"invoice", "invoiceNo", "ACCEPTED_INVOICES"})
            store->box(name).flush([&](std::exception_ptr) { ++flushes; });
        ASSERT_TRUE(loop.runUntil([&] { return flushes == 3; }));
    }
    fs->faultPath = "/invoice.hive";
    fs->failSyncs = 1;
    fs->holdNextSync();
    bool ended = false;
    std::optional<std::string> failure;
    auto emptying = queue.emptyQueue().then([&](std::size_t) { ended = true; },
                                            [&](const std::exception& e) {
                                                failure = e.what();
                                                ended = true;
                                            });
    ASSERT_TRUE(loop.runUntil([&] { return ended || fs->heldSync(); }));
    ASSERT_FALSE(ended);
    ASSERT_TRUE(invoices().getRecord<Invoice>("H-1")->emptied);
    // The answer: accepted, kept, and, as the queue was emptied, let go.
    out->sentAt.reset();
    out->synced = true;
    finish(loop, queue.keepAccepted("H-1"));
    invoices().remove("H-1");
    const auto readAgain = invoice("P-1", "read again");
    EXPECT_EQ(queue.handle(readAgain), readAgain);
    queue.handle(invoice("N-1"));
    fs->releaseHeldSync();
    ASSERT_TRUE(loop.runUntil([&] { return ended; }));
    ASSERT_TRUE(failure) << "emptied though its sync failed";
    const std::vector<std::string> expected = {"H-1 Ada synced", "N-1 Ada", "P-1 read again", "P-2 Ada", "S-1 Ada synced"};
    EXPECT_EQ(queueState(), expected);
    EXPECT_EQ(invoices().getRecord<Invoice>("H-1"), out);
    restartAfter("power cut");
    EXPECT_EQ(queueState(), expected);
}

TEST_F(CreateInvoiceTest, IntakeToBoxToPostForm) {
    const Json body = Json::parse(R"({
      "invoice_number": "INV-42",
      "billed_to": {"name": "Ada"},
      "items": [{"id": "P-1", "name": "Rice", "description": "", "quantity": 2, "tax_code": "VAT",
                 "price": 100, "tax_amount": 7.5, "discount": 0, "final_price": 107.5, "unit_price": 50,
                 "taxes": [{"amount": 7.5, "tax_code": "VAT", "tax_rate": 7.5}]}],
      "total": {"amount_tax_excluded": 100, "amount_tax_included": 107.5, "tax_amount": 7.5, "discount": 0,
                "round_off": 0, "taxes": []},
      "created_at": "2024-03-01T10:00:00.250"
    })");
    CreateInvoice(*store).handle(std::make_shared<Invoice>(Invoice::fromJson(body)));

    reopen(protector);
    auto stored = store->openBox("invoice").getRecord<Invoice>("INV-42");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->synced);
    EXPECT_EQ(jsonText(stored->toPostJson({.billedById = "u1", .objectID = "obj"})),
              R"({"invoice_number":"INV-42","created_at":"2024-03-01T10:00:00.250",)"
              R"("billed_to":{"email":"","phone":"","name":"Ada","address":""},)"
              R"("billed_by":{"_id":"u1","corp_id":"","name":"","address":""},)"
              R"("items":[{"id":"P-1","name":"Rice","description":"","quantity":2,"price":100.0,"unit_price":50.0,)"
              R"("tax_amount":7.5,"taxes":[{"tax_code":"VAT","amount":7.5,"tax_rate_type":null,"tax_rate":7.5}],)"
              R"("discount":0.0,"final_price":107.5,"revenue_code":null}],)"
              R"("total":{"amount_tax_excluded":100.0,"amount_tax_included":107.5,"tax_amount":7.5,"taxes":[],)"
              R"("discount":0.0,"round_off":0.0},"source_id":"obj"})");
}

}  // namespace
}  // namespace tuvek::testing
