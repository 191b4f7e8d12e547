// What the engine does around every connector's run: the invoices a run
// queued reach the disk before its success moves the last successful fetch,
// a run that fails as a whole has its window read again, and a record the
// queue refuses is left out alone.

#include "support/connectors/connectorTestBed.h"
#include "integration/connectors/semperPOS/main.h"
#include "integration/connectors/semperPOS/models/semperPosJson.h"
#include "integration/engine/dayReach.h"

#include <QDir>

#include <algorithm>
#include <mutex>

namespace tuvek::testing {
namespace {

// The POSIX file layer, telling in which order box files are written and synced.
class RecordingFileSystem final : public store::FileSystem {
public:
    struct Event {
        std::string op;    // "write" or "sync"
        std::string file;  // the file's name in its folder
    };

    std::shared_ptr<store::File> open(const std::string& path, Mode mode) override {
        return std::make_shared<RecordingFile>(*this, inner_->open(path, mode), nameOf(path));
    }
    bool exists(const std::string& path) override { return inner_->exists(path); }
    void remove(const std::string& path) override { inner_->remove(path); }
    void rename(const std::string& from, const std::string& to) override { inner_->rename(from, to); }
    void createDirectories(const std::string& path) override { inner_->createDirectories(path); }
    void syncDirectory(const std::string& path) override { inner_->syncDirectory(path); }
    std::unique_ptr<store::FileLock> lockExclusive(const std::string& path) override {
        return inner_->lockExclusive(path);
    }
    std::unique_ptr<store::FileLock> lockDataFile(const std::string& path) override {
        return inner_->lockDataFile(path);
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    class RecordingFile final : public store::File {
    public:
        RecordingFile(RecordingFileSystem& fs, std::shared_ptr<store::File> inner, std::string name)
            : fs_(fs), inner_(std::move(inner)), name_(std::move(name)) {}
        std::uint64_t size() override { return inner_->size(); }
        std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
            return inner_->readAt(offset, out);
        }
        void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
            inner_->writeAt(offset, bytes);
            fs_.record("write", name_);
        }
        void truncate(std::uint64_t length) override { inner_->truncate(length); }
        void sync() override {
            inner_->sync();
            fs_.record("sync", name_);  // sync() runs on the store's sync thread
        }

    private:
        RecordingFileSystem& fs_;
        std::shared_ptr<store::File> inner_;
        std::string name_;
    };

    static std::string nameOf(const std::string& path) { return QDir(QString::fromStdString(path)).dirName().toStdString(); }
    void record(const char* op, const std::string& file) {
        std::lock_guard lock(mutex_);
        events_.push_back({op, file});
    }

    std::shared_ptr<store::FileSystem> inner_ = store::posixFileSystem();
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

Invoice invoiceNumbered(std::optional<std::string> number) {
    Invoice invoice;
    invoice.invoiceNumber = std::move(number);
    invoice.createdAt = localTime("2024-05-20T09:30:00");
    return invoice;
}

// The run of a source that offers three invoices, the middle one of which the
// queue refuses for the reason the test sets.
std::vector<Invoice> offered;
QCoro::Task<std::size_t> offerInvoices(RunContext ctx) { co_return ctx.queueInvoices(offered); }
// A source that does not answer.
QCoro::Task<std::size_t> failWholly(RunContext) {
    throw std::runtime_error("no answer");
    co_return std::size_t{0};
}

// A source that fails after a bound cut its run short, having kept nothing.
QCoro::Task<std::size_t> cutThenFail(RunContext ctx) {
    ctx.cutShort();
    throw std::runtime_error("no answer after the cut");
    co_return std::size_t{0};
}
// A day source that read a day whole and kept that, then was cut and failed.
QCoro::Task<std::size_t> moveADayOnThenFail(RunContext ctx) {
    DayReach reach({"2024-05-18", "2024-05-19", "2024-05-20"}, 2);
    reach.dayEnded(0, true);
    QCoro::Task<std::optional<std::string>> keeping = ctx.keepDayProgress(reach);
    if (const std::optional<std::string> failed = co_await keeping) throw std::runtime_error(*failed);
    ctx.cutShort();
    throw std::runtime_error("no answer after the cut");
}

// A source that finds nothing to read.
QCoro::Task<std::size_t> readNothing(RunContext) { co_return std::size_t{0}; }

// Made before the test bed, which opens its store over it.
struct RecordingLayer {
    std::shared_ptr<RecordingFileSystem> files_ = std::make_shared<RecordingFileSystem>();
};

class RunBookkeepingTest : protected RecordingLayer, public ConnectorTestBed {
protected:
    RunBookkeepingTest() : ConnectorTestBed(files_) {}

    void launch(ConnectorRun run) {
        connector_.system = ThirdPartyIntegrationType::semperPOS;
        connector_.run = run;
        ThirdPartyIntegration::launchRun(services, storedConfig(), connector_, *timer->window());
        waitForRuns();
    }

    Connector connector_;
};

TEST_F(RunBookkeepingTest, TheInvoicesAreOnDiskBeforeTheRunsSuccessIs) {
    configure(semperForm());
    timer->setDuration(std::chrono::minutes(5));
    offered = {invoiceNumbered("A"), invoiceNumbered("B"), invoiceNumbered("C")};
    files_->clear();
    launch(&offerInvoices);
    ASSERT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());

    const auto events = files_->events();
    const auto at = [&](const char* op, const char* file, bool last) {
        const auto is = [&](const RecordingFileSystem::Event& e) { return e.op == op && e.file == file; };
        const auto it = last ? std::find_if(events.rbegin(), events.rend(), is).base() - 1
                             : std::find_if(events.begin(), events.end(), is);
        return it - events.begin();
    };
    const auto lastInvoiceWrite = at("write", "invoice.hive", true);
    const auto settingsWrite = at("write", "third_party_config_store.hive", true);
    ASSERT_LT(lastInvoiceWrite, static_cast<std::ptrdiff_t>(events.size()));
    ASSERT_LT(settingsWrite, static_cast<std::ptrdiff_t>(events.size()));
    // Three invoices and one sync of the queue, all before the settings' write
    // (the invoice count follows the queue, so its sync is not waited for).
    std::size_t invoiceWrites = 0, invoiceSyncs = 0;
    for (std::ptrdiff_t i = 0; i < settingsWrite; ++i) {
        invoiceWrites += events[i].op == "write" && events[i].file == "invoice.hive";
        invoiceSyncs += events[i].op == "sync" && events[i].file == "invoice.hive";
    }
    EXPECT_EQ(invoiceWrites, 3u);
    EXPECT_EQ(invoiceSyncs, 1u);
    EXPECT_LT(lastInvoiceWrite, at("sync", "invoice.hive", false));
}

// Semper POS removes the reply its invoices came from: not before they are on disk.
TEST_F(RunBookkeepingTest, SemperRemovesItsReplyOnlyOnceTheInvoicesAreOnDisk) {
    server.enqueue("GET", "/QOVA/GetInvoices", ScriptedReply::json(200, "null"));
    server.enqueue("GET", "/QOVA/InvoicesReceivedVerified", ScriptedReply::json(200, "true"));
    configure(semperForm());
    ASSERT_TRUE(startFromStore());
    const Json reply = Json::parse(R"({"VerificationCode":"C1","Invoices":[
        {"InvoiceNumber":1001,"CreatedAt":"2024-05-20T09:30:00","AmountTaxIncluded":112.5,
         "Items":[{"Quantity":1,"UnitPrice":112.5}]}]})");
    store->box(semper::kBox).put(semper::kKey, store::Value(std::make_shared<semper::SemperPosModal>(
                                                   semper::semperPosModalFromJson(reply))));
    files_->clear();
    tick();
    ASSERT_EQ(queuedNumbers(), std::vector<std::string>{"1001"});
    ASSERT_TRUE(store->box(semper::kBox).isEmpty());

    const auto events = files_->events();
    std::optional<std::size_t> synced, removed;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!synced && events[i].op == "sync" && events[i].file == "invoice.hive") synced = i;
        if (events[i].op == "write" && events[i].file == "semperposinvoice.hive") removed = i;
    }
    ASSERT_TRUE(synced && removed);
    EXPECT_LT(*synced, *removed);
}

// A record the queue refuses is left out with one entry that names the
// source, the record and why; the others are queued and the run counts as
// having read its window.
TEST_F(RunBookkeepingTest, ARecordTheQueueRefusesIsLeftOutAlone) {
    struct Case {
        const char* name;
        std::function<void(Invoice&)> spoil;
        const char* entry;
    };
    const Case cases[] = {
        {"no number", [](Invoice& i) { i.invoiceNumber.reset(); },
         "semperPOS: invoice 2 of 3 was left out: An invoice without an invoice number cannot be queued."},
        {"empty number", [](Invoice& i) { i.invoiceNumber = ""; },
         "semperPOS: invoice 2 of 3 was left out: Invoice number is empty."},
        {"control character", [](Invoice& i) { i.invoiceNumber = std::string("B\x01", 2); },
         "semperPOS: invoice 2 of 3 (number \"B\\u0001\") was left out: Invoice number holds a control character."},
        {"amount not finite", [](Invoice& i) { i.total.amountTaxIncluded = std::numeric_limits<double>::infinity(); },
         "semperPOS: invoice 2 of 3 (number \"B\") was left out: Amount \"total.amountTaxIncluded\" is not a finite "
         "number; the invoice cannot be posted."},
    };
    timer->setDuration(std::chrono::minutes(5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->box(CreateInvoice::kInvoiceBox).clear();
        configure(semperForm());
        offered = {invoiceNumbered("A"), invoiceNumbered("B"), invoiceNumbered("C")};
        c.spoil(offered[1]);
        launch(&offerInvoices);
        EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"A", "C"}));
        const auto saved = storedConfig();
        ASSERT_EQ(saved->failedFetches.size(), 1u);
        EXPECT_EQ(saved->failedFetches[0], "2024-05-20T10:07:42.000 Failed! " + std::string(c.entry));
        EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
    }
    // A run whose only record is refused has read its window too: it is not read again.
    store->box(CreateInvoice::kInvoiceBox).clear();
    configure(semperForm());
    offered = {invoiceNumbered("")};
    launch(&offerInvoices);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

// A run cut short that then fails is followed at once only when it moved
// where its record reads on from: else the next would ask the same again
// every few seconds while the fault lasts, and its entries would push the
// useful ones out of the ten kept.
TEST_F(RunBookkeepingTest, ARunCutShortThatFailsIsFollowedOnlyWhenItMovedOn) {
    const struct {
        const char* name;
        ConnectorRun run;
        bool followed;
        const char* resumeDay;
    } cases[] = {
        {"cut, then failed, nothing kept", &cutThenFail, false, nullptr},
        {"a day read whole and kept, then cut and failed", &moveADayOnThenFail, true, "2024-05-19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(semperForm());
        timer->setDuration(std::chrono::minutes(5));
        timer->startTimer([](const ScheduleWindow&) {});
        launch(c.run);
        const auto saved = storedConfig();
        ASSERT_EQ(saved->failedFetches.size(), 1u);
        EXPECT_EQ(saved->failedFetches[0], "2024-05-20T10:07:42.000 Failed! no answer after the cut");
        EXPECT_EQ(saved->resumeDay, c.resumeDay ? std::optional<std::string>(c.resumeDay) : std::nullopt);
        if (c.followed)
            EXPECT_EQ(timer->followUpAt(), localTime("2024-05-20T10:07:52"));
        else
            EXPECT_EQ(timer->followUpAt(), std::nullopt);
    }
}

// On a 24-hour schedule the clock is put back 30 hours (it ran ahead): the
// window the schedule hands must not lie ahead of the clock, or every run of
// a source that reads on is cut to a step short of it and follows at once,
// again and again until the next expiry a day on.
TEST_F(RunBookkeepingTest, AClockPutBackLessThanTwoPeriodsMakesNoFollowUpsLoop) {
    configure(semperForm());
    timer->setDuration(std::chrono::hours(24));
    static const Connector source{
        .system = ThirdPartyIntegrationType::semperPOS, .run = &readNothing, .readOn = ReadOn::withSales};
    timer->startTimer([this](const ScheduleWindow& window) {
        ThirdPartyIntegration::launchRun(services, storedConfig(), source, window);
    });
    constexpr std::int64_t kHour = 3'600'000'000LL;
    clock.t = {clock.t.micros + 24 * kHour, false};
    ASSERT_TRUE(periodic->fire());
    waitForRuns();
    ASSERT_EQ(timer->followUpAt(), std::nullopt);
    // The next expiry, a day on by the timer: the clock shows 6 hours before the last.
    clock.t = {clock.t.micros + 24 * kHour - 30 * kHour, false};
    ASSERT_TRUE(periodic->fire());
    waitForRuns();
    EXPECT_EQ(followUps(20), 0);
    EXPECT_EQ(storedConfig()->readFrom, localTime("2024-05-21T04:07:00")) << "read up to the clock put right";
}

TEST_F(RunBookkeepingTest, AFailedRunsWindowIsReadAgainWhileItsSettingsStand) {
    configure(semperForm());
    timer->setDuration(std::chrono::minutes(5));  // window 10:07 to 10:12
    const ScheduleWindow failed = *timer->window();
    std::vector<ScheduleWindow> seen;
    timer->startTimer([&](const ScheduleWindow& w) { seen.push_back(w); });
    EXPECT_TRUE(periodic->fire());  // hands out 10:07 to 10:12; the next is 10:12 to 10:17
    ThirdPartyIntegration::launchRun(services, storedConfig(), Connector{.system = ThirdPartyIntegrationType::semperPOS,
                                                                         .run = &failWholly},
                                     failed);
    waitForRuns();
    EXPECT_TRUE(periodic->fire());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].previousScheduledTime, failed.previousScheduledTime);
    EXPECT_EQ(seen[1].nextScheduledTime, localTime("2024-05-20T10:17:00"));
    EXPECT_EQ(storedConfig()->failedFetches.size(), 1u);

    // A failed run of settings saved over since leaves the new schedule alone.
    const auto old = storedConfig();
    configure(semperForm());
    ThirdPartyIntegration::launchRun(services, old, Connector{.system = ThirdPartyIntegrationType::semperPOS,
                                                              .run = &failWholly},
                                     failed);
    waitForRuns();
    EXPECT_TRUE(periodic->fire());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].previousScheduledTime, localTime("2024-05-20T10:17:00"));
}

}  // namespace
}  // namespace tuvek::testing
