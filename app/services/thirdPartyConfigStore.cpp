/*
 * Keeps the integration settings record under key 0 of its box, together with how far its source
 * has been read. A save through configure puts a new record object in place and carries the
 * reading state over when the source is the same. Runs then report progress and failures with the
 * record object they hold: it is changed in memory first and goes through storeIfCurrent, which
 * writes it only while it is still the object at key 0. Day progress and paged windows of
 * overlapping runs are merged, so that a run that lags behind does not undo one that got further.
 */
#include "services/thirdPartyConfigStore.h"

#include "services/logs.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "text/redaction.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <algorithm>
#include <exception>
#include <regex>
#include <tuple>

namespace tuvek {

std::shared_ptr<ThirdPartyConfig> currentThirdPartyConfig(const store::Box& box) {
    return box.firstRecord<ThirdPartyConfig>();
}

std::shared_ptr<ThirdPartyConfig> ThirdPartyConfigStore::current() const {
    return currentThirdPartyConfig(store_.openBox(kBox));
}

// Decides in configure whether the reading state is carried over. The API version counts as well,
// so changing it alone makes the source read afresh.
bool ThirdPartyConfigStore::sameSource(const ThirdPartyConfig& a, const ThirdPartyConfig& b) {
    return a.integrationSystem == b.integrationSystem && a.integrationBaseUrl == b.integrationBaseUrl &&
           a.integrationCompanyId == b.integrationCompanyId && a.integrationKey == b.integrationKey &&
           a.integrationApiVersion == b.integrationApiVersion && a.integrationHotelId == b.integrationHotelId;
}

namespace {

// Where `record` stood in its source, as a text for an entry: the earliest of
// its kept point, day and days to read again, and where a clock that ran ahead
// began to ask too early (aheadFrom); none when it kept nothing.
std::optional<std::string> readingStood(const ThirdPartyConfig& record) {
    std::optional<std::string> from;
    // Compared as texts, which follows time order since they begin with year, month and day. A
    // bare day is the prefix of a time on that day and so counts as earlier.
    const auto earlier = [&from](const std::string& text) {
        if (!from || text < *from) from = text;
    };
    if (record.readFrom) earlier(isoText(*record.readFrom));
    if (record.aheadFrom) earlier(isoText(*record.aheadFrom));
    if (record.resumeDay) earlier(*record.resumeDay);
    // saveDayProgress leaves the list sorted, so its front is the earliest day.
    if (record.retryDays && !record.retryDays->empty()) earlier(record.retryDays->front());
    return from;
}

}  // namespace

std::shared_ptr<ThirdPartyConfig> ThirdPartyConfigStore::configure(const ThirdPartyConfig& settings,
                                                                   const store::DateTime& savedAt,
                                                                   std::int64_t lookBackMicros) {
    auto record = std::make_shared<ThirdPartyConfig>(settings);
    const ThirdPartyConfig fresh;
    // Whatever bookkeeping the caller's `settings` carried is overwritten with the defaults of a
    // new record.
    record->lastSuccessfulFetch = fresh.lastSuccessfulFetch;
    record->failedFetches = fresh.failedFetches;
    record->page = fresh.page;
    // Read before the put below replaces it; the shared pointer keeps the old record usable for
    // the message at the end.
    const std::shared_ptr<ThirdPartyConfig> before = current();
    std::optional<std::string> leftFrom;
    if (before && sameSource(*before, settings)) {
        // The same source: it reads on from where it stood, so a save before
        // the first run after a closure loses nothing.
        record->resumeDay = before->resumeDay;
        record->retryDays = before->retryDays;
        record->pagedWindows = before->pagedWindows;
        record->readFrom = before->readFrom;
        record->readAt = before->readAt;
        record->aheadFrom = before->aheadFrom;
    } else {
        record->resumeDay = fresh.resumeDay;
        record->retryDays = fresh.retryDays;
        record->pagedWindows = fresh.pagedWindows;
        record->readFrom = fresh.readFrom;
        record->readAt = fresh.readAt;
        record->aheadFrom = fresh.aheadFrom;
        // An old record whose system is "none" gives no span to report.
        if (before && before->integrationSystem != "none") leftFrom = readingStood(*before);
    }
    if (record->taxBreakUpType != std::string(taxBreakUpTypeName(TaxBreakUpTypes::composite)))
        record->taxBreakUpPercentages = std::vector<double>{};
    // Stored before the entry below is added, because addFailedFetch writes through
    // storeIfCurrent, which needs this very object at key 0. A put that throws leaves here, with
    // no entry made.
    store_.openBox(kBox).put(0, store::Value(record));
    // A source read afresh reads back the look-back: what lies before it.
    const std::string readsFrom = isoText({savedAt.micros - lookBackMicros, savedAt.isUtc});
    // With a look-back of two days, a save on 10 March at noon reads from 8 March at noon. An old
    // source that stood at 5 March leaves a span to report; one that stood at 9 March lies inside
    // the look-back and leaves none.
    if (leftFrom && *leftFrom < readsFrom)
        addFailedFetch(record, isoText(savedAt) + " Failed! " + before->integrationSystem + ": what was sold from " +
                                   *leftFrom + " to " + readsFrom +
                                   " was not read: the settings saved name another source (its system, address, "
                                   "company or key), which is read afresh. The custom date of developer mode reads "
                                   "a day of it where the source takes one.");
    return record;
}

void ThirdPartyConfigStore::storeIfCurrent(const std::shared_ptr<ThirdPartyConfig>& record) {
    try {
        auto& box = store_.openBox(kBox);
        // Tests for the same object, not for equal values: a newer save with identical settings
        // still counts as a replacement, and the run's change then stays in memory only.
        if (box.getRecord<ThirdPartyConfig>(0) != record) return;  // replaced by a newer save
        box.put(0, store::Value(record));
    } catch (const std::exception& e) {
        // Not reported: the settings stay changed in memory for this run.
        qWarning().noquote() << "Integration settings not stored:" << e.what();
    }
}

void ThirdPartyConfigStore::addFailedFetch(const std::shared_ptr<ThirdPartyConfig>& record,
                                           const std::string& message) {
    // The list is shown on the configuration page: no credential in it.
    const QString safe = redactedText(QString::fromStdString(message));
    // Comes before the null check, so a failure without a record still reaches the error log.
    logs_.createLog(QString(), safe);
    if (!record) return;
    // Room is made before the push: with ten entries, the oldest at the front goes and the new one
    // makes ten again.
    auto& list = record->failedFetches;
    while (list.size() >= kMaxFailedFetches) list.erase(list.begin());
    list.push_back(safe.toStdString());
    storeIfCurrent(record);
}

void ThirdPartyConfigStore::updateLastSuccessfulFetch(const std::shared_ptr<ThirdPartyConfig>& record,
                                                      store::DateTime time) {
    if (!record) return;
    record->lastSuccessfulFetch = time;
    storeIfCurrent(record);
}

void ThirdPartyConfigStore::savePage(const std::shared_ptr<ThirdPartyConfig>& record, std::int64_t page) {
    if (!record) return;
    // Taken as given, forward or back; only saveDayProgress compares the page with the stored one.
    record->page = page;
    storeIfCurrent(record);
}

namespace {

bool isDayLike(const std::string& text) {
    // Tests the form alone, so 2024-13-45 passes. The fixed width is what lets days be compared as
    // texts.
    static const std::regex day(R"(\d{4}-\d{2}-\d{2})");
    return std::regex_match(text, day);
}

}  // namespace

void ThirdPartyConfigStore::saveDayProgress(const std::shared_ptr<ThirdPartyConfig>& record,
                                            const DayProgress& progress) {
    if (!record) return;
    // `fields` refers to the live members and `was` copies them, so comparing the two at the end
    // tells whether anything moved. A further member that should cause a write has to be in both.
    const auto fields = std::tie(record->resumeDay, record->page, record->retryDays);
    const auto was = std::make_tuple(record->resumeDay, record->page, record->retryDays);
    // Runs overlap: the one that got further wins, whichever ends last.
    // A day later than the run's today was kept under a clock that ran ahead.
    const bool stored = record->resumeDay && isDayLike(*record->resumeDay) &&
                        (progress.lastAsked.empty() || *record->resumeDay <= progress.lastAsked);
    const std::int64_t storedPage = record->page.value_or(1);
    // Take a stored 2024-03-05 at page 3. The same day at page 5 replaces it, at page 2 it does
    // not, and at page 1 only with `again`. 2024-03-06 replaces it at any page, 2024-03-04 only
    // when the run went back. `!stored` has to come first: it keeps an unset resume day from being
    // dereferenced.
    if (!stored || (progress.wentBack && !progress.day.empty()) || *record->resumeDay < progress.day ||
        (*record->resumeDay == progress.day && (storedPage < progress.page || progress.again))) {
        record->resumeDay = progress.day;
        record->page = progress.page;
    }
    // The list is made only when there is a day to put in it; an empty list in place of an unset
    // one would count as a change below.
    if (!progress.retry.empty() && !record->retryDays) record->retryDays.emplace();
    if (record->retryDays) {
        auto& retry = *record->retryDays;
        // Done days go out before retry days come in, so a day named in both stays on the list.
        for (const std::string& day : progress.done)
            retry.erase(std::remove(retry.begin(), retry.end(), day), retry.end());
        for (const std::string& day : progress.retry)
            if (std::find(retry.begin(), retry.end(), day) == retry.end()) retry.push_back(day);
        std::sort(retry.begin(), retry.end());
    }
    // Written once a run has moved something, with the clock it moved it by
    // (which a clock put right after it ran ahead is told by); a run that
    // went back has now kept where it got by a clock that is right.
    if (fields == was && !progress.wentBack) return;
    // readAt is not among the compared fields, so a later clock time alone writes nothing. Without
    // a `keptAt` the earlier one stays.
    if (progress.keptAt) record->readAt = progress.keptAt;
    storeIfCurrent(record);
}

namespace {

using PagedWindow = ThirdPartyConfigStore::PagedWindow;

// The keys come in a fixed order, so equal windows give equal texts; keepPagedWindow relies on
// that when it compares the old list with the new.
std::string pagedWindowText(const PagedWindow& w) {
    return nlohmann::ordered_json{{"start", w.start}, {"from", w.from}, {"to", w.to}, {"page", w.page}, {"cursor", w.cursor}}
        .dump();
}

// A text that is no such entry (written by hand, or cut) reads as none.
std::optional<PagedWindow> pagedWindowOf(const std::string& text) {
    // With exceptions turned off, a text that does not parse gives a discarded value, which is no
    // object and is turned away by the next line.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto textAt = [&json](const char* key) -> std::optional<std::string> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto start = textAt("start"), from = textAt("from"), to = textAt("to"), cursor = textAt("cursor");
    const auto page = json.find("page");
    if (!start || !from || !to || !cursor || page == json.end() || !page->is_number_integer()) return std::nullopt;
    const std::int64_t number = page->get<std::int64_t>();
    if (number < 1) return std::nullopt;
    return PagedWindow{*start, *from, *to, number, *cursor};
}

// Whether `a` has got further into one window than `b`.
bool furtherOn(const PagedWindow& a, const PagedWindow& b) {
    // A later part outranks any page: page 1 of a part from 12:00 is further on than page 9 of one
    // from 06:00. Pages count only within the same part, and the cursor does not count at all.
    if (a.from != b.from) return a.from > b.from;
    return a.page > b.page;
}

}  // namespace

std::optional<PagedWindow> ThirdPartyConfigStore::pagedWindow(const ThirdPartyConfig& record,
                                                               const std::string& start) {
    if (!record.pagedWindows) return std::nullopt;
    for (const std::string& text : *record.pagedWindows)
        if (const auto kept = pagedWindowOf(text); kept && kept->start == start) return kept;
    return std::nullopt;
}

void ThirdPartyConfigStore::keepPagedWindow(const std::shared_ptr<ThirdPartyConfig>& record,
                                            const PagedWindow& window) {
    if (!record) return;
    const std::optional<std::vector<std::string>> was = record->pagedWindows;
    std::vector<std::string> kept;
    bool further = true;
    if (was)
        for (const std::string& text : *was) {
            const auto entry = pagedWindowOf(text);
            // Unreadable entries are left out of the new list, so they disappear with the next
            // store.
            if (!entry) continue;
            if (entry->start != window.start) {
                kept.push_back(text);
                continue;
            }
            // If page 4 is kept and `window` is at page 3 of the same part, the kept entry stays
            // and `window` is dropped. At equal pages `window` wins, so its cursor replaces the
            // old one and the entry moves to the end of the list.
            further = !furtherOn(*entry, window);
            if (!further) kept.push_back(text);
        }
    // New entries go to the end, so the front is the one kept longest ago: a ninth start pushes it
    // out.
    if (further) kept.push_back(pagedWindowText(window));
    while (kept.size() > kMaxPagedWindows) kept.erase(kept.begin());
    // A list that came out the same is not written again.
    if (was != kept) {
        record->pagedWindows = std::move(kept);
        storeIfCurrent(record);
    }
}

void ThirdPartyConfigStore::forgetPagedWindow(const std::shared_ptr<ThirdPartyConfig>& record,
                                              const std::string& start) {
    if (!record || !record->pagedWindows) return;
    auto& kept = *record->pagedWindows;
    // Unreadable entries go together with the one for `start`, so the record can be stored even
    // when none was kept for it.
    const auto gone = std::remove_if(kept.begin(), kept.end(), [&start](const std::string& text) {
        const auto entry = pagedWindowOf(text);
        return !entry || entry->start == start;
    });
    if (gone == kept.end()) return;
    kept.erase(gone, kept.end());
    storeIfCurrent(record);
}

void ThirdPartyConfigStore::saveReadFrom(const std::shared_ptr<ThirdPartyConfig>& record,
                                         const std::optional<store::DateTime>& readFrom) {
    // An equal value causes no write. An empty `readFrom` is a value like any other here and
    // clears the stored point.
    if (!record || record->readFrom == readFrom) return;
    record->readFrom = readFrom;
    storeIfCurrent(record);
}

void ThirdPartyConfigStore::saveAheadFrom(const std::shared_ptr<ThirdPartyConfig>& record,
                                          const std::optional<store::DateTime>& aheadFrom) {
    if (!record || record->aheadFrom == aheadFrom) return;
    record->aheadFrom = aheadFrom;
    storeIfCurrent(record);
}

void ThirdPartyConfigStore::readAgainFrom(const std::shared_ptr<ThirdPartyConfig>& record,
                                          const std::optional<store::DateTime>& readFrom,
                                          const std::optional<std::string>& resumeDay,
                                          const std::optional<std::int64_t>& page) {
    if (!record) return;
    // Set without comparing, since this is meant to move backwards. The four changes go into a
    // single write, so the stored record does not pair the new day with the old page.
    record->readFrom = readFrom;
    record->resumeDay = resumeDay;
    record->page = page;
    record->aheadFrom.reset();
    storeIfCurrent(record);
}

void ThirdPartyConfigStore::addHistory(store::DateTime savedAt, const ThirdPartyConfig& config) {
    auto history = std::make_shared<ConfigHistory>();
    history->savedAt = savedAt;
    // A copy, so later bookkeeping on the live record does not reach the history entry.
    history->config = config;
    store_.openBox(kHistoryBox).add(store::Value(history));
}

}  // namespace tuvek
