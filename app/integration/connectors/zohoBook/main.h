#pragma once

// The Zoho Books connector. Every run gets an access token (the code exchange
// once, then a refresh), lists the invoices of the first day not read whole
// or still open (its sales may still come) and of the days after it up to
// today, and fetches each listed invoice that
// is not queued yet in full, a few at a time, queueing each as its reply
// arrives.

#include "integration/engine/thirdPartyIntegration.h"
#include "integration/connectors/zohoBook/model/invoice.h"
#include "integration/connectors/zohoBook/zohoBookTransportService.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::zoho {

// The run of the start and of every tick (the row of zohoBook in connectors.cpp).
QCoro::Task<std::size_t> run(RunContext ctx);

// "yyyy-MM-dd" of `t` in UTC plus one hour.
std::string dayOf(const store::DateTime& t);
// Zoho Books' day rule.
const DayRule& dayRule();
// The resume day a run kept (a day back from `now` at the latest when it
// was kept under a clock that ran ahead, plan::keptAhead), else the first day
// still open at the last successful fetch within `marginMicros`, else the day
// of customDate, else the earlier of the day and the local date of now (the
// start's run) or of the window's start (a tick); then each following day up
// to the day of `now`. A first day after today that customDate did not set
// (kept under a clock that ran ahead) gives way to the first day still open
// at `now` within `marginMicros` (DayRule::firstOpenDay).
std::vector<std::string> daysToAsk(const ThirdPartyConfig& config, const ScheduleWindow& window, bool atStart,
                                   const store::DateTime& now, std::int64_t marginMicros = 0);

struct ZohoBookSettings {
    std::string clientId;
    std::string clientSecret;
    std::string grantCode;
    ZohoSettings api;
};

class ZohoBookService {
public:
    static constexpr std::size_t kDetailsAtOnce = 6;
    // Days kept to read again at the most; past them a day not read whole
    // holds the next run there.
    static constexpr std::size_t kMostRetryDays = 31;

    // `days`: the days of the reading plan the run reads, "yyyy-MM-dd", in
    // order; those from `days.firstOpen` on are still open
    // (DayRule::firstOpen), read again by the next run too. `today`: the day
    // of the run's start; without one, the last day of `days`.
    ZohoBookService(RunContext ctx, ZohoBookSettings settings, plan::Days days, std::string today = {});

    // One run; returns how many invoices were handed to the queue. Day by
    // day: the day's list, then each listed invoice not queued yet in full.
    // A detail that does not match its model is left out with its entry and
    // the others go on; a detail reply without an invoice is left out with
    // its entry too, and its day is asked again by the next run; when a list
    // page or a detail could not be fetched, the run fails after queueing the
    // others. Each day read whole is kept, so the next run starts at the
    // first day that is not; a past day whose invoices were all asked for,
    // some in vain, is kept to read again on its own (retryDays: at once,
    // then less and less often while it stays so) and the days after it go
    // on.
    QCoro::Task<std::size_t> getData();

    void setDetailsAtOnce(std::size_t n) { detailsAtOnce_ = n; }

private:
    // One day's list, page 1 on while a page says more follow
    // (RunContext::everyPage); `failure` when a page could not be had, which
    // ends the listing; `whole` when every page was read.
    struct DayList {
        std::vector<Invoice> invoices;
        std::optional<std::string> failure;
        bool whole = false;
    };
    QCoro::Task<DayList> listDay(std::string day, std::string accessToken);

    // The details of the listed invoices that are not queued yet, a few at a
    // time, each queued as its reply arrives; `whole` when each was fetched
    // and held its invoice.
    struct DayDetails {
        std::size_t queued = 0;
        std::vector<std::string> failures;
        bool asked = false;  // each was asked for (some in vain); not so when a call limit ended the asking
        bool whole = false;
    };
    QCoro::Task<DayDetails> fetchDetails(std::vector<Invoice> listed, std::string accessToken);

    QCoro::Task<std::string> accessToken();

    RunContext ctx_;
    ZohoBookSettings settings_;
    plan::Days days_;
    std::string today_;
    std::size_t detailsAtOnce_ = kDetailsAtOnce;
};

}  // namespace tuvek::zoho
