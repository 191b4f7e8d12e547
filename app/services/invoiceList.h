#pragma once

// The authority's list of the agent's invoices over a period (the invoices
// page's history): the period's dates and the call.

#include "models/syncedInvoice/invoiceSynced.h"
#include "text/isoTime.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tuvek {

class Environment;
class HttpClient;
namespace store {
class Store;
}

// The from and to dates ("2024-3-5", no leading zeros) of a period on the
// local day `now`: "Last Week" from 7 days back, "Month" from the same day of
// the month before (rolled over: 31 March gives 2 March in 2024), "Custom"
// from `from` to `to`, anything else ("Today") from yesterday. To is today.
std::pair<QString, QString> periodDates(const QString& period, const CivilTime& now, const CivilTime& from,
                                        const CivilTime& to);

// The period the list is asked for to find an invoice created at `createdAt`
// whose post left at `sentAt`: from the day before the earliest to the day
// after the latest of their local and UTC dates (the list may go by the
// sale's day or by the day it arrived, in a zone of its own, and this clock
// may be minutes off), as periodDates writes them.
std::pair<QString, QString> lookUpDates(const DateTime& createdAt, const DateTime& sentAt);

// What a look-up needs of the list: the invoice numbers it holds, and the
// positions (from 1) of the elements without a readable one.
struct ListedNumbers {
    std::set<std::string> numbers;
    std::vector<std::size_t> unreadable;
};

// POST /invoice/invoice/agent-invoice-list with {"provider", "fromDate",
// "toDate"} and the token alone; the reply's "data" read strictly, in order.
// Never throws: any failure, another status or one unreadable element gives
// nullopt, so a failed request is told apart from a period without invoices.
QCoro::Task<std::optional<std::vector<InvoiceSynced>>> fetchInvoiceList(HttpClient& http, const Environment& env,
                                                                        store::Store& store, QString fromDate,
                                                                        QString toDate);
// The same list read for its invoice numbers alone ("invoice_number", text
// or a whole number), so that an element the history page cannot read
// leaves the others counting.
QCoro::Task<std::optional<ListedNumbers>> fetchInvoiceNumbers(HttpClient& http, const Environment& env,
                                                              store::Store& store, QString fromDate, QString toDate);
// The same, with a failure as an empty list.
QCoro::Task<std::vector<InvoiceSynced>> getInvoiceList(HttpClient& http, const Environment& env, store::Store& store,
                                                       QString fromDate, QString toDate);

}  // namespace tuvek
