/*
 * Checks how the store of the third-party integration's settings record treats saves, failures and
 * reading progress. Each test saves a form through the test bed, changes or reports on the record
 * as a run would, then mostly reads it back from the file. Two rules run through the tests: a new
 * save replaces the record and the object runs must use, and progress moves forward except in the
 * cases the tables name. The last test covers the provider that announces saves through the Qt
 * event loop.
 */
#include "states/thirdPartyConfigProvider.h"
#include "support/connectors/connectorTestBed.h"
#include "support/watchdog.h"
#include "text/isoTime.h"

#include <QSignalSpy>

#include <functional>

namespace tuvek::testing {
namespace {

using Type = ThirdPartyIntegrationType;

class ConfigStoreTest : public ConnectorTestBed {
protected:
    ThirdPartyConfigStore& configs() { return services->configs; }
    // The record as the file holds it.
    std::shared_ptr<ThirdPartyConfig> reread() {
        // Without closing and reopening the box, a check could pass on the object in memory
        // although nothing was written. The reread puts a new object in the box, so a config
        // pointer taken earlier is no longer the current record and must be fetched again before
        // more bookkeeping.
        store->closeBox(ThirdPartyConfigStore::kBox);
        store->openBox(ThirdPartyConfigStore::kBox);
        return storedConfig();
    }
};

TEST_F(ConfigStoreTest, KeepsTheTenLatestFailures) {
    auto config = configure(form(Type::semperPOS));
    // Eleven failures are one more than the list holds, so m1 is the one pushed out and m2 to m11
    // remain in order.
    for (int i = 1; i <= 11; ++i) configs().addFailedFetch(config, "m" + std::to_string(i));
    const std::vector<std::string> expected = {"m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "m11"};
    EXPECT_EQ(config->failedFetches, expected);
    EXPECT_EQ(reread()->failedFetches, expected);
    const auto errors = errorEntries();
    // The cap applies to the record's list alone: the error log still has all eleven entries, the
    // last one for m11.
    ASSERT_EQ(errors.size(), 11u);
    EXPECT_NE(errors.back().find(":: 2024-05-20 10:07:42.000000\n\nStackTrace : m11\n"), std::string::npos);

    // The list is shown on screen: no credential in it.
    config = reread();
    // Only the value after "access_token=" is cut. The parameter name and the text after it stay,
    // so the entry still tells which request failed.
    configs().addFailedFetch(config, "GET /x?access_token=abc failed");
    EXPECT_EQ(reread()->failedFetches.back(), "GET /x?access_token= failed");
}

TEST_F(ConfigStoreTest, ASaveStartsTheRecordAfresh) {
    struct Case {
        TaxBreakUpTypes type;
        std::vector<double> expected;
    };
    // Both cases send the same two percentages. A standard tax has no use for them and stores an
    // empty list, while composite stores 7.5 and 5.0 in the order given.
    const Case cases[] = {{TaxBreakUpTypes::standard, {}}, {TaxBreakUpTypes::composite, {7.5, 5.0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(taxBreakUpTypeName(c.type)));
        auto before = configure(form(Type::semperPOS));
        configs().addFailedFetch(before, "failed");
        configs().updateLastSuccessfulFetch(before, clock.now());
        // The object returned by configure() is the one the box holds, so a change made on it
        // directly is part of the state the next save finds.
        before->page = 4;
        // The system changes from semperPOS to foodics, so this save also counts as another source
        // and no reading place may carry over.
        ThirdPartyConfig f = form(Type::foodics);
        f.taxBreakUpType = std::string(taxBreakUpTypeName(c.type));
        f.taxBreakUpPercentages = std::vector<double>{7.5, 5.0};
        f.resumeDay = "2024-05-01";  // as a form filled from the stored record would carry them
        f.retryDays = std::vector<std::string>{"2024-04-30"};
        f.pagedWindows = std::vector<std::string>{R"({"start":"2024-05-01","from":"2024-05-01","to":"","page":3,"cursor":""})"};
        configure(f);

        auto saved = reread();
        EXPECT_EQ(saved->integrationSystem, "foodics");
        EXPECT_EQ(saved->taxBreakUpType, std::string(taxBreakUpTypeName(c.type)));
        EXPECT_EQ(saved->taxBreakUpPercentages, c.expected);
        EXPECT_TRUE(saved->failedFetches.empty());
        EXPECT_FALSE(saved->lastSuccessfulFetch);
        EXPECT_EQ(saved->page, 1);
        EXPECT_FALSE(saved->resumeDay);
        EXPECT_FALSE(saved->retryDays);
        EXPECT_FALSE(saved->pagedWindows);
        EXPECT_EQ(saved->scheduleDuration, 5);
    }
}

// A save of the same source (system, address, company and key) keeps where
// it has read; any other starts afresh, and one entry names the span of the
// old source left unread.
TEST_F(ConfigStoreTest, ASaveKeepsWhereTheSameSourceRead) {
    // Each row changes the form between two saves, and keeps says whether the second save still
    // counts as the same source. Schedule, revenue code and token are not part of a source's
    // identity.
    const struct {
        const char* name;
        std::function<void(ThirdPartyConfig&)> change;
        bool keeps;
    } rows[] = {
        {"as it was", [](ThirdPartyConfig&) {}, true},
        {"another schedule", [](ThirdPartyConfig& f) { f.scheduleDuration = 24; }, true},
        {"another revenue code and token", [](ThirdPartyConfig& f) {
             f.defaultIntegrationRevenueCode = "R2";
             f.integrationSecret = "another secret";
         }, true},
        {"another address", [](ThirdPartyConfig& f) { f.integrationBaseUrl = "https://other.example"; }, false},
        {"another company", [](ThirdPartyConfig& f) { f.integrationCompanyId = "company-2"; }, false},
        {"another key", [](ThirdPartyConfig& f) { f.integrationKey = "key-2"; }, false},
        {"another system", [](ThirdPartyConfig& f) { f.integrationSystem = "loyverse"; }, false},
    };
    // The window is compared as text after the reread, so it has to come back character for
    // character.
    const std::string kept = R"({"start":"2024-05-17","from":"2024-05-17","to":"","page":3,"cursor":""})";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ThirdPartyConfig f = form(Type::quickBookOnline);
        f.integrationKey = "key-1";
        f.integrationCompanyId = "company-1";
        auto before = configure(f);
        // Every kind of reading place gets a value, so that a field forgotten when the place is
        // kept or cleared shows up in one of the two branches below.
        before->readFrom = localTime("2024-05-17T18:00:00");
        before->resumeDay = "2024-05-17";
        before->retryDays = std::vector<std::string>{"2024-05-16"};
        before->pagedWindows = std::vector<std::string>{kept};
        before->aheadFrom = localTime("2024-05-17T12:00:00");
        configs().updateLastSuccessfulFetch(before, localTime("2024-05-17T18:00:42"));
        configs().addFailedFetch(before, "failed");
        // The change is applied to the same form that was saved first, so the row's own difference
        // is all that separates the two saves.
        row.change(f);
        configure(f);
        const auto saved = reread();
        // The last successful fetch and the page are reset even when the source is the same; only
        // the places checked in the branch below survive.
        EXPECT_FALSE(saved->lastSuccessfulFetch);
        EXPECT_EQ(saved->page, 1);
        if (row.keeps) {
            EXPECT_EQ(saved->readFrom, localTime("2024-05-17T18:00:00"));
            EXPECT_EQ(saved->resumeDay, "2024-05-17");
            EXPECT_EQ(saved->retryDays, std::vector<std::string>{"2024-05-16"});
            EXPECT_EQ(saved->pagedWindows, std::vector<std::string>{kept});
            EXPECT_EQ(saved->aheadFrom, localTime("2024-05-17T12:00:00"));
            EXPECT_TRUE(saved->failedFetches.empty());
        } else {
            EXPECT_FALSE(saved->readFrom);
            EXPECT_FALSE(saved->resumeDay);
            EXPECT_FALSE(saved->retryDays);
            EXPECT_FALSE(saved->pagedWindows);
            EXPECT_FALSE(saved->aheadFrom);
            // The earlier "failed" entry is gone, and the single entry left is the one the save
            // itself wrote about the unread span.
            ASSERT_EQ(saved->failedFetches.size(), 1u);
            // The span starts at the earliest place kept: the day to retry, 2024-05-16, comes
            // before the resume day and the read time, both on 2024-05-17.
            EXPECT_EQ(saved->failedFetches[0],
                      "2024-05-20T10:07:42.000 Failed! quickBookOnline: what was sold from 2024-05-16 to "
                      "2024-05-20T08:07:42.000 was not read: the settings saved name another source (its system, "
                      "address, company or key), which is read afresh. The custom date of developer mode reads a day "
                      "of it where the source takes one.");
        }
    }
}

// Runs overlap: the day and page kept only move on, whichever run ends last,
// unless a day read whole asks for its first page again; days to read again
// are added and dropped one by one, so one run's never undo another's.
TEST_F(ConfigStoreTest, DayProgressMovesOnlyForward) {
    using P = ThirdPartyConfigStore::DayProgress;
    // In the progress values the two lists are the days to add and the days to drop, followed by
    // the flag that asks for page 1 again, the run's today, its clock, and whether it went back.
    // In the row with both lists, 2024-04-01 is already stored and is not doubled, 2024-04-20 goes
    // and 2024-05-03 comes in.
    const struct {
        const char* name;
        std::optional<std::string> storedDay;
        std::int64_t storedPage;
        std::vector<std::string> storedRetry;
        P progress;
        std::optional<std::string> day;
        std::int64_t page;
        std::vector<std::string> retry;
    } rows[] = {
        {"a first day kept", std::nullopt, 1, {}, {"2024-05-02", 1, {}, {}, false, "", std::nullopt}, "2024-05-02", 1, {}},
        {"a later day", "2024-05-02", 7, {}, {"2024-05-03", 1, {}, {}, false, "", std::nullopt}, "2024-05-03", 1, {}},
        {"an earlier day stays", "2024-05-03", 1, {}, {"2024-05-02", 9, {}, {}, false, "", std::nullopt}, "2024-05-03", 1, {}},
        {"a later page of the day", "2024-05-03", 4, {}, {"2024-05-03", 6, {}, {}, false, "", std::nullopt}, "2024-05-03", 6, {}},
        {"an earlier page stays", "2024-05-03", 6, {}, {"2024-05-03", 4, {}, {}, false, "", std::nullopt}, "2024-05-03", 6, {}},
        {"today read whole asks from page 1", "2024-05-03", 6, {}, {"2024-05-03", 1, {}, {}, true, "", std::nullopt}, "2024-05-03", 1,
         {}},
        {"a stored day that is no day is replaced", "May 3", 1, {}, {"2024-05-02", 1, {}, {}, false, "", std::nullopt}, "2024-05-02", 1,
         {}},
        {"days to read again added and dropped", "2024-05-03", 1, {"2024-04-01", "2024-04-20"},
         {"2024-05-04", 1, {"2024-05-03", "2024-04-01"}, {"2024-04-20"}, false, "", std::nullopt}, "2024-05-04", 1,
         {"2024-04-01", "2024-05-03"}},
        {"a stored day after the run's today is replaced", "2024-06-20", 3, {},
         {"2024-05-20", 1, {}, {}, true, "2024-05-20", std::nullopt}, "2024-05-20", 1, {}},
        {"a stored day up to the run's today stays", "2024-05-21", 3, {},
         {"2024-05-20", 1, {}, {}, true, "2024-05-21", std::nullopt}, "2024-05-21", 3, {}},
        {"a run that went back for a clock put right keeps where it got", "2024-05-21", 1, {},
         {"2024-05-20", 3, {}, {}, false, "2024-05-21", std::nullopt, true}, "2024-05-20", 3, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto config = configure(form(Type::zohoBook));
        config->resumeDay = row.storedDay;
        config->page = row.storedPage;
        // Even an empty list is stored as a present one; the comparison at the end would fail for
        // an absent list.
        config->retryDays = row.storedRetry;
        // The prepared state has to be written here: when the progress moves nothing, the save
        // writes nothing, and the reread would otherwise find the record as configure() left it.
        store->openBox(ThirdPartyConfigStore::kBox).put(0, store::Value(config));
        configs().saveDayProgress(config, row.progress);
        const auto saved = reread();
        EXPECT_EQ(saved->resumeDay, row.day);
        EXPECT_EQ(saved->page, row.page);
        EXPECT_EQ(saved->retryDays, row.retry);
    }
}

// The clock a day was kept by is written with the day: a run that moved
// nothing writes nothing, and one that went back for a clock put right
// writes the clock it has kept its place by.
TEST_F(ConfigStoreTest, TheClockADayWasKeptByIsWrittenWithIt) {
    auto config = configure(form(Type::zohoBook));
    config->resumeDay = "2024-05-03";
    config->page = 1;
    config->readAt = localTime("2024-05-03T09:00:00");
    store::Box& box = store->openBox(ThirdPartyConfigStore::kBox);
    box.put(0, store::Value(config));
    // The write position shows a rewrite even when the content would be the same, which comparing
    // fields could not.
    const auto written = box.writePosition();
    // Same day and same page with a clock one hour later: this is no progress, so the stored 09:00
    // must stay.
    ThirdPartyConfigStore::DayProgress same{"2024-05-03", 1, {}, {}, false, "2024-05-03", localTime("2024-05-03T10:00:00")};
    configs().saveDayProgress(config, same);
    EXPECT_EQ(box.writePosition(), written) << "a run that moved nothing rewrote the record";
    EXPECT_EQ(reread()->readAt, localTime("2024-05-03T09:00:00"));

    // The reread has replaced the object in the box, so the next step has to work on the record
    // held now.
    config = storedConfig();
    store->openBox(ThirdPartyConfigStore::kBox).put(0, store::Value(config));
    // Day and page are still unchanged; the flag alone makes the save write 10:00.
    same.wentBack = true;
    configs().saveDayProgress(config, same);
    EXPECT_EQ(reread()->readAt, localTime("2024-05-03T10:00:00"));

    config = storedConfig();
    store->openBox(ThirdPartyConfigStore::kBox).put(0, store::Value(config));
    ThirdPartyConfigStore::DayProgress on{"2024-05-04", 1, {}, {}, false, "2024-05-04", localTime("2024-05-04T10:00:00")};
    configs().saveDayProgress(config, on);
    const auto saved = reread();
    EXPECT_EQ(saved->resumeDay, "2024-05-04");
    EXPECT_EQ(saved->readAt, localTime("2024-05-04T10:00:00"));
}

// Runs of one window overlap: of two places kept for it, the one further on
// stays, whichever run ends last. Other windows' places stay beside it, the
// one kept longest ago going past eight.
TEST_F(ConfigStoreTest, APagedWindowKeptOnlyMovesOn) {
    using W = ThirdPartyConfigStore::PagedWindow;
    // The values are the window's start, the part's from and to, the page and the cursor. The part
    // outranks the page: page 1 of the part from 10:05 is further on than page 4 of the part from
    // 10:00.
    const W atPage4{"10:00", "10:00", "10:05", 4, "c4"};
    const struct {
        const char* name;
        std::vector<W> stored;
        W keep;
        std::vector<W> expected;
    } rows[] = {
        {"a first place", {}, atPage4, {atPage4}},
        {"a later page", {atPage4}, {"10:00", "10:00", "10:05", 6, "c6"}, {{"10:00", "10:00", "10:05", 6, "c6"}}},
        {"an earlier page stays", {atPage4}, {"10:00", "10:00", "10:05", 2, "c2"}, {atPage4}},
        {"a later part", {atPage4}, {"10:00", "10:05", "10:10", 1, ""}, {{"10:00", "10:05", "10:10", 1, ""}}},
        {"an earlier part stays", {{"10:00", "10:05", "10:10", 1, ""}}, atPage4, {{"10:00", "10:05", "10:10", 1, ""}}},
        {"another window's place stays beside it",
         {{"09:55", "09:55", "10:00", 3, ""}},
         atPage4,
         {{"09:55", "09:55", "10:00", 3, ""}, atPage4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto config = configure(form(Type::loyverse));
        config->pagedWindows.reset();  // a save of the same source keeps them
        for (const W& w : row.stored) configs().keepPagedWindow(config, w);
        configs().keepPagedWindow(config, row.keep);
        const auto saved = reread();
        std::vector<W> kept;
        // Places are looked up by their window's start, so their stored order is not checked. The
        // size check below catches any place left over.
        for (const W& w : row.expected)
            if (const auto found = ThirdPartyConfigStore::pagedWindow(*saved, w.start)) kept.push_back(*found);
        EXPECT_EQ(kept, row.expected);
        EXPECT_EQ(saved->pagedWindows->size(), row.expected.size());
    }

    auto config = configure(form(Type::loyverse));
    config->pagedWindows.reset();
    // Nine windows, 10:00 to 10:08, are one more than the limit, so the first one kept drops out.
    for (int i = 0; i < 9; ++i) configs().keepPagedWindow(config, {"10:0" + std::to_string(i), "", "", 2, ""});
    auto saved = reread();
    EXPECT_EQ(saved->pagedWindows->size(), ThirdPartyConfigStore::kMaxPagedWindows);
    EXPECT_FALSE(ThirdPartyConfigStore::pagedWindow(*saved, "10:00")) << "the oldest stays";
    EXPECT_TRUE(ThirdPartyConfigStore::pagedWindow(*saved, "10:08"));
    // Forgetting goes through the record just reread, the current one, and must remove this window
    // alone, so its neighbour 10:07 is checked too.
    configs().forgetPagedWindow(saved, "10:08");
    EXPECT_FALSE(ThirdPartyConfigStore::pagedWindow(*reread(), "10:08"));
    EXPECT_TRUE(ThirdPartyConfigStore::pagedWindow(*reread(), "10:07"));
}

TEST_F(ConfigStoreTest, BookkeepingOfAReplacedRecordIsNotStored) {
    // A run may still hold this object after the settings are saved again; the shared pointer
    // keeps it alive though the box has moved on to the newer record.
    auto old = configure(form(Type::semperPOS));
    auto newer = configure(form(Type::foodics));
    configs().addFailedFetch(old, "late failure");
    configs().updateLastSuccessfulFetch(old, clock.now());
    // The old run's object changes, the newer save stays as it was.
    EXPECT_EQ(old->failedFetches.size(), 1u);
    // This compares pointers: the box must still hold the very object of the newer save, not an
    // equal copy.
    EXPECT_EQ(storedConfig(), newer);
    auto saved = reread();
    EXPECT_EQ(saved->integrationSystem, "foodics");
    EXPECT_TRUE(saved->failedFetches.empty());
    EXPECT_FALSE(saved->lastSuccessfulFetch);
    // The current record is stored.
    configs().updateLastSuccessfulFetch(saved, clock.now());
    EXPECT_EQ(reread()->lastSuccessfulFetch, clock.now());
}

TEST_F(ConfigStoreTest, ProviderMadeOnAnEmptyBoxAnnouncesTheFirstSave) {
    ThirdPartyConfigProvider provider(*store);
    EXPECT_EQ(provider.config(), nullptr);
    QSignalSpy spy(&provider, &ThirdPartyConfigProvider::changed);
    auto saved = configure(form(Type::semperPOS));
    // The wait counts only signals that arrive while it runs the event loop, so the announcement
    // has to come after configure() has returned. The watchdog time is just an upper limit.
    ASSERT_TRUE(spy.wait(kHangWatchdogMs));
    EXPECT_EQ(provider.config(), saved);

    // After dispose: silent, while a listening provider hears the same save.
    provider.dispose();
    // Clearing drops the first save's signal, so the final count covers only what came after
    // dispose().
    spy.clear();
    // The second provider gives the silence a meaning: once it has heard the save, the
    // announcement has gone out, and a count of zero on the disposed one is not merely a check
    // made too early.
    ThirdPartyConfigProvider listening(*store);
    QSignalSpy heard(&listening, &ThirdPartyConfigProvider::changed);
    configure(form(Type::foodics));
    ASSERT_TRUE(heard.wait(kHangWatchdogMs));
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace tuvek::testing
