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
#include <cstdint>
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

    // A new record of the page's `settings`, saved at `savedAt` (local),
    // stored under key 0 in place of the old one: the last successful fetch,
    // the failures and the page cursor start afresh, and the percentages are
    // kept for composite only. Where the source reads on from (the resume
    // day, the retry days, the paged windows and readFrom) is kept when the
    // old record read the same source (sameSource), else it starts afresh
    // too, reading back `lookBackMicros` before `savedAt`, and one
    // failed-fetch entry names the span of the old source that leaves
    // unread, from where it stood. Throws StoreError, with nothing stored,
    // when the write fails (for one, when the schedule is not set).
    std::shared_ptr<ThirdPartyConfig> configure(const ThirdPartyConfig& settings, const store::DateTime& savedAt,
                                                std::int64_t lookBackMicros = 0);
    // Whether two records read the same source: the same system, address
    // (base URL), company (company id, venue or database, hotel) and key.
    static bool sameSource(const ThirdPartyConfig& a, const ThirdPartyConfig& b);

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

    // Where a source read day by day stands (see ThirdPartyConfig::resumeDay).
    struct DayProgress {
        std::string day;                  // the first day not read whole, "yyyy-MM-dd"
        std::int64_t page = 1;            // its first page to ask
        std::vector<std::string> retry;   // days before it to ask again
        std::vector<std::string> done;    // days asked again and now read whole
        // The day (still open, its sales may go on) was read whole: its next
        // run asks from `page` again, whatever page a run kept in it.
        bool again = false;
        // The last day the run asked for (today, by the source's day).
        std::string lastAsked;
        // When the run began, by the source's clock where its replies told it
        // (ThirdPartyConfig::readAt).
        std::optional<store::DateTime> keptAt;
        // The run went back for a clock put right (plan::keptAhead): its day
        // and page are kept even where they lie before the stored ones.
        bool wentBack = false;
    };
    // Moves the record's resume day and page on to `progress`, never back
    // unless `again` asks for the same day or the run went back (a stored day
    // that is no day, or one later than `lastAsked`, kept under a clock that
    // ran ahead, is replaced), adds its retry days and drops its done ones;
    // where that moved anything, or the run went back, sets its readAt to
    // `keptAt`. Stores it while it is still the one at key 0. Never throws.
    void saveDayProgress(const std::shared_ptr<ThirdPartyConfig>& record, const DayProgress& progress);

    // Where the reading of a paged source's window stands after a call limit
    // cut it short (see ThirdPartyConfig::pagedWindows). Texts are as the
    // source's request states them; times are written in one fixed-width
    // form per source, so they compare as texts.
    struct PagedWindow {
        std::string start;       // where the window begins: the key a later run finds it by
        std::string from;        // the part of it being read: its start,
        std::string to;          // and its end ("" for a request without one)
        std::int64_t page = 1;   // the part's first page to ask
        std::string cursor;      // the cursor that asks for that page, for lists that hand them out
        friend bool operator==(const PagedWindow&, const PagedWindow&) = default;
    };
    static constexpr std::size_t kMaxPagedWindows = 8;
    // The one kept for the window beginning at `start`, if any.
    static std::optional<PagedWindow> pagedWindow(const ThirdPartyConfig& record, const std::string& start);
    // Keeps `window` in the record: runs overlap, so of two for one start the
    // one further on stays, whichever ends last; past kMaxPagedWindows the
    // one kept longest ago goes. Stores the record while it is still the one
    // at key 0. Never throws.
    void keepPagedWindow(const std::shared_ptr<ThirdPartyConfig>& record, const PagedWindow& window);
    // Drops the one kept for `start`, if any, as keepPagedWindow stores.
    void forgetPagedWindow(const std::shared_ptr<ThirdPartyConfig>& record, const std::string& start);

    // Sets where a windowed source reads on from (ThirdPartyConfig::readFrom;
    // WindowReach decides it); stores the record while it is still the one
    // at key 0 and the value changed. Never throws.
    void saveReadFrom(const std::shared_ptr<ThirdPartyConfig>& record, const std::optional<store::DateTime>& readFrom);
    // Sets ThirdPartyConfig::aheadFrom, as saveReadFrom stores.
    void saveAheadFrom(const std::shared_ptr<ThirdPartyConfig>& record, const std::optional<store::DateTime>& aheadFrom);
    // The clock that ran ahead is right again: where the record reads on
    // from goes back to `readFrom`, `resumeDay` and `page`, and aheadFrom is
    // dropped; stored as saveReadFrom stores.
    void readAgainFrom(const std::shared_ptr<ThirdPartyConfig>& record, const std::optional<store::DateTime>& readFrom,
                       const std::optional<std::string>& resumeDay, const std::optional<std::int64_t>& page);

    // Adds a ConfigHistory of a save to "CONFIG_HISTORY". Throws StoreError.
    void addHistory(store::DateTime savedAt, const ThirdPartyConfig& config);

private:
    void storeIfCurrent(const std::shared_ptr<ThirdPartyConfig>& record);

    store::Store& store_;
    Logs& logs_;
};

}  // namespace tuvek
