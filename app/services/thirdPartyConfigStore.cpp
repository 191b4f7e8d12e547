#include "services/thirdPartyConfigStore.h"

#include "services/logs.h"
#include "store/store.h"
#include "text/redaction.h"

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

std::shared_ptr<ThirdPartyConfig> ThirdPartyConfigStore::configure(const ThirdPartyConfig& settings) {
    auto record = std::make_shared<ThirdPartyConfig>(settings);
    const ThirdPartyConfig fresh;
    record->lastSuccessfulFetch = fresh.lastSuccessfulFetch;
    record->failedFetches = fresh.failedFetches;
    record->page = fresh.page;
    record->resumeDay = fresh.resumeDay;
    record->retryDays = fresh.retryDays;
    if (record->taxBreakUpType != std::string(taxBreakUpTypeName(TaxBreakUpTypes::composite)))
        record->taxBreakUpPercentages = std::vector<double>{};
    store_.openBox(kBox).put(0, store::Value(record));
    return record;
}

void ThirdPartyConfigStore::storeIfCurrent(const std::shared_ptr<ThirdPartyConfig>& record) {
    try {
        auto& box = store_.openBox(kBox);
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
    logs_.createLog(QString(), safe);
    if (!record) return;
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
    record->page = page;
    storeIfCurrent(record);
}

namespace {

bool isDayLike(const std::string& text) {
    static const std::regex day(R"(\d{4}-\d{2}-\d{2})");
    return std::regex_match(text, day);
}

}  // namespace

void ThirdPartyConfigStore::saveDayProgress(const std::shared_ptr<ThirdPartyConfig>& record,
                                            const DayProgress& progress) {
    if (!record) return;
    const auto fields = std::tie(record->resumeDay, record->page, record->retryDays);
    const auto was = std::make_tuple(record->resumeDay, record->page, record->retryDays);
    // Runs overlap: the one that got further wins, whichever ends last.
    // A day later than the run's today was kept under a clock that ran ahead.
    const bool stored = record->resumeDay && isDayLike(*record->resumeDay) &&
                        (progress.lastAsked.empty() || *record->resumeDay <= progress.lastAsked);
    const std::int64_t storedPage = record->page.value_or(1);
    if (!stored || *record->resumeDay < progress.day ||
        (*record->resumeDay == progress.day && (storedPage < progress.page || progress.again))) {
        record->resumeDay = progress.day;
        record->page = progress.page;
    }
    if (!progress.retry.empty() && !record->retryDays) record->retryDays.emplace();
    if (record->retryDays) {
        auto& retry = *record->retryDays;
        for (const std::string& day : progress.done)
            retry.erase(std::remove(retry.begin(), retry.end(), day), retry.end());
        for (const std::string& day : progress.retry)
            if (std::find(retry.begin(), retry.end(), day) == retry.end()) retry.push_back(day);
        std::sort(retry.begin(), retry.end());
    }
    // Most runs of a day end where the last one did: the record is written
    // only when they did not.
    if (fields != was) storeIfCurrent(record);
}

void ThirdPartyConfigStore::addHistory(store::DateTime savedAt, const ThirdPartyConfig& config) {
    auto history = std::make_shared<ConfigHistory>();
    history->savedAt = savedAt;
    history->config = config;
    store_.openBox(kHistoryBox).add(store::Value(history));
}

}  // namespace tuvek
