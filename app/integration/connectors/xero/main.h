#pragma once

// The Xero connector. It runs once when started and then on every tick; each
// run signs in (or reuses the stored tokens), finds the organisation, refreshes
// an expired access token, stores the tokens and reads the invoices dated on
// each day from the first one not yet read whole, or still open (its sales
// may still come), up to today, each day page by page from page 1 while a
// page comes back full. How far it read is kept (the
// day, and the page within it), so a run that stops (a call limit, a failed
// page) is gone on from there.

#include "integration/engine/thirdPartyIntegration.h"
#include "integration/connectors/xero/model/xeroInvoiceModel.h"
#include "integration/connectors/xero/model/xeroRefreshTokenModel.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::xero {

// The run of the start and of every tick (the row of xero in connectors.cpp).
// A failed or pending sign-in ends the run quietly: the sign-in wrote its
// error entry and stopped the schedule. A failure to read, convert or queue
// the invoices stops the schedule and fails the run.
QCoro::Task<std::size_t> run(RunContext ctx);

// What the start requires: the base URL, the client id and secret, the
// revenue code and the page cursor; the tax settings must be readable.
void checkAtStart(const ThirdPartyConfig& config);

// The Xero day of `t`: "yyyy, MM, dd" of `t` + 3600 s in local time.
std::string dayText(const store::DateTime& t);
// Xero's day rule, "yyyy-MM-dd".
const DayRule& dayRule();
// The days a run asks for, in order: the resume day a run kept (a day back
// from `now` at the latest when it was kept under a clock that ran ahead,
// plan::keptAhead), else the
// first day still open at the last successful fetch within `marginMicros`,
// else customDate's own day, else the earlier of the Xero day and the local
// date of the window's start; then each day after it up to the Xero day of
// `now`. A first day after today that customDate did not set (kept under a
// clock that ran ahead) gives way to the first day still open at `now`
// within `marginMicros` (DayRule::firstOpenDay).
std::vector<std::string> daysToAsk(const ThirdPartyConfig& config, const ScheduleWindow& window,
                                   const store::DateTime& now, std::int64_t marginMicros = 0);

struct XeroSettings {
    std::string baseUrl;
    std::string clientId;
    std::string clientSecret;
};

class XeroService {
public:
    // `days`: the days of the reading plan the run reads, "yyyy-MM-dd", in
    // order; those from `days.firstOpen` on are still open
    // (DayRule::firstOpen), read again by the next run too. `today`: the
    // Xero day of the run's start; without one, the last day of `days`.
    XeroService(RunContext ctx, XeroSettings settings, plan::Days days, std::string today = {});

    QCoro::Task<std::size_t> getData();

    // The tenant id of the first organisation the token reaches; "" (with an
    // error entry) when there is none or the request fails. Never throws.
    QCoro::Task<std::string> connectionsApi(std::string accessToken);
    // The refreshed tokens, or none (with an error entry). Never throws.
    QCoro::Task<std::optional<XeroRefreshTokenModel>> refershToken(std::string refreshToken);

private:
    // One day's invoices, page by page from `firstPage`; `failed` when a page
    // could not be fetched, `whole` when every page was read, `lastRead` the
    // last page read (0 for none).
    struct DayRead {
        std::vector<XeroInvoice> invoices;
        bool failed = false;
        bool whole = false;
        std::int64_t lastRead = 0;
    };
    QCoro::Task<DayRead> invoicesOfDay(std::string day, std::int64_t firstPage, std::string tenantId,
                                       std::string accessToken);

    RunContext ctx_;
    XeroSettings settings_;
    plan::Days days_;
    std::string today_;
};

}  // namespace tuvek::xero
