#pragma once

// The operations on the integration settings record (entry 0 of the box
// "THIRD_PARTY_CONFIG_STORE"): the configuration page's save, and the
// bookkeeping the scheduler writes back after each run.
//
// A running connector keeps the record object it was started with. Its
// bookkeeping changes that object, but stores it only while it is still the
// object at key 0: a run of an older configuration never writes its settings
// back over a newer save.

#include "models/boxNames.h"
#include "models/thirdPartyConfig.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

namespace store {
class Box;
class Store;
}  // namespace store
class Logs;

// The record at position 0 of the box `ThirdPartyConfigStore::kBox`; null when
// the box is empty.
std::shared_ptr<ThirdPartyConfig> currentThirdPartyConfig(const store::Box& box);

class ThirdPartyConfigStore {
public:
    static constexpr const char* kBox = boxes::kThirdPartyConfig;
    static constexpr const char* kHistoryBox = boxes::kConfigHistory;
    static constexpr std::size_t kMaxFailedFetches = 10;

    // Both must outlive this object; the boxes are opened on use.
    ThirdPartyConfigStore(store::Store& store, Logs& logs) : store_(store), logs_(logs) {}

    // The record at position 0 of the box; null when the box is empty.
    std::shared_ptr<ThirdPartyConfig> current() const;

    // A new record of the page's `settings`, stored under key 0 in place of
    // the old one: the last successful fetch, the failures, the page cursor
    // and the resume day start afresh, and the percentages are kept for composite only. Throws
    // StoreError, with nothing stored, when the write fails (for one, when the
    // schedule is not set).
    std::shared_ptr<ThirdPartyConfig> configure(const ThirdPartyConfig& settings);

    // Writes `message` to the error log with an empty title and appends it to
    // the record's failures (the oldest dropped past 10); stores the record
    // while it is still the one at key 0. Never throws.
    void addFailedFetch(const std::shared_ptr<ThirdPartyConfig>& record, const std::string& message);

    // Sets the record's last successful fetch; stores it while it is still the
    // one at key 0. Never throws.
    void updateLastSuccessfulFetch(const std::shared_ptr<ThirdPartyConfig>& record, store::DateTime time);

    // Sets the record's page cursor; stores it while it is still the one at
    // key 0. Never throws.
    void savePage(const std::shared_ptr<ThirdPartyConfig>& record, std::int64_t page);

    // Moves the record's resume day on to `day` ("yyyy-MM-dd"), never back;
    // stores it while it is still the one at key 0. Never throws.
    void saveResumeDay(const std::shared_ptr<ThirdPartyConfig>& record, const std::string& day);

    // Adds a ConfigHistory of a save to "CONFIG_HISTORY". Throws StoreError.
    void addHistory(store::DateTime savedAt, const ThirdPartyConfig& config);

private:
    void storeIfCurrent(const std::shared_ptr<ThirdPartyConfig>& record);

    store::Store& store_;
    Logs& logs_;
};

}  // namespace tuvek
