#pragma once

// Replies of the Foodics, GetFoodCourt and Loyverse fake sources, as JSON a
// test can change before it is served.

#include "models/invoice.h"
#include "models/thirdPartyConfig.h"
#include "models/jsonReader.h"
#include "store/store.h"
#include "support/connectors/manualTime.h"
#include "support/qt/fakeHttpServer.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::testing {

// An order with one line: "unit_price" 112.5, "quantity" 2, "total_price" 225.0.
Json foodicsOrder(std::optional<std::int64_t> checkNumber);
Json foodicsPage(std::vector<Json> orders, std::int64_t currentPage = 1, std::int64_t lastPage = 1);

// An order with one meal: "amount" 107.5, "quantity" 2.
Json mealOrder(std::optional<std::string> invoiceNumber);
Json getFoodPage(std::vector<Json> orders, std::int64_t total, std::int64_t size = 10);

// A receipt of "total_money" 230.0 with one line: "price" 115.0, "quantity" 2,
// "total_money" 230.0, one tax "VAT" of 20.0 with id "T1".
Json loyverseReceipt(const std::string& number);
Json loyverseReply(std::vector<Json> receipts);

// An ePOS v4 transaction: "TotalAmount" 230.0, one tax "VAT" of 20.0 at 10.0,
// "DiscountValue" 0.0, "DateTime" 2024-05-20T09:30:00 (local) and one line:
// "ProductId" 301, "UnitPrice" 115.0, "UnitPriceExcTax" 105.0, "TaxAmount"
// 20.0, "Quantity" 2, one line tax with "TransactionItemId" 77; every other
// part filled once. "Id" left out when `id` is nullopt.
Json eposTransaction(std::optional<std::int64_t> id);

// An Oracle Hospitality receivable invoice of "originalAmount" 900 NGN, for
// "Acme Ltd", "folioDate" 2024-05-19; "folioNo" left out when nullopt.
Json oracleInvoice(std::optional<std::int64_t> folioNo, std::int64_t amount = 900);
Json oracleReply(std::vector<Json> invoices);
// A token reply with every member of the model.
Json oracleToken(const std::string& accessToken = "access-123");

// --- Xero, QuickBooks Online and Zoho Books
store::DateTime notExpired();  // 2024-05-21T00:00:00 local
// Credentials an earlier sign-in stored, refreshed at the token path of
// `tokenService`: Xero's ("XA0", "XR0", tenant "tenant-1") and QuickBooks
// Online's ("A0", "R0").
void storeXeroCredentials(const FakeHttpServer& tokenService, store::Store& store,
                          store::DateTime expiration = notExpired());
void storeQuickBookCredentials(const FakeHttpServer& tokenService, store::Store& store,
                               store::DateTime expiration = notExpired());
// A Xero invoice of "Total" 112.5 with one line; "InvoiceNumber" null when nullopt.
Json xeroInvoice(const std::optional<std::string>& number);
// A Zoho Books detail reply of "total" 112.5 with one line; no
// "invoice_number" when nullopt.
QByteArray zohoDetail(const std::optional<std::string>& number);

// A refusal: 429 Too Many Requests with `retryAfter` (no header when empty),
// answered after `delayMs`.
ScriptedReply tooManyRequests(const QByteArray& retryAfter, int delayMs = 0);

QByteArray text(const Json& json);

// A source whose prices include both rates, converted with revenue code
// "R100": one line of 2 units at 100 net each, `vat` and `consumption`
// percent composite taxes on it, no discount.
void expectTaxIncludedLineOfTwo(const Invoice& invoice, double vat, double consumption);

// A service that takes `perMinute` calls under `prefix` within any 60 s of the
// test clock and answers the others 429 with Retry-After, as Xero and Zoho
// Books do; it keeps what it was asked.
class LimitedService {
    static constexpr std::int64_t kSecond = 1'000'000;

public:
    LimitedService(FakeHttpServer& server, const ManualClock& clock, QByteArray prefix, int perMinute)
        : server_(server), clock_(clock), prefix_(std::move(prefix)), perMinute_(perMinute) {
        server_.before = [this](const RecordedRequest& request) { return admit(request); };
    }
    ~LimitedService() { server_.before = nullptr; }
    LimitedService(const LimitedService&) = delete;
    LimitedService& operator=(const LimitedService&) = delete;
    void setPerMinute(int perMinute) { perMinute_ = perMinute; }

    int accepted = 0;
    int refused = 0;
    std::vector<std::int64_t> refusedAt;  // µs of the clock

private:
    std::optional<ScriptedReply> admit(const RecordedRequest& request) {
        if (!request.path().startsWith(prefix_)) return std::nullopt;
        const std::int64_t now = clock_.now().micros;
        while (!calls_.empty() && calls_.front() <= now - 60 * kSecond) calls_.pop_front();
        if (static_cast<int>(calls_.size()) < perMinute_) {
            calls_.push_back(now);
            ++accepted;
            return std::nullopt;
        }
        ++refused;
        refusedAt.push_back(now);
        const std::int64_t wait = (calls_.front() + 60 * kSecond - now + kSecond - 1) / kSecond;
        return tooManyRequests(QByteArray::number(qlonglong(wait)));
    }

    FakeHttpServer& server_;
    const ManualClock& clock_;
    QByteArray prefix_;
    int perMinute_;
    std::deque<std::int64_t> calls_;
};

// Form settings more than one table of sources fills in.
void withTokenAndRevenueCode(ThirdPartyConfig& f);
// A database source's connection fields (Odoo, Supaware).
void withDatabase(ThirdPartyConfig& f);
// Oracle Hospitality's client, interface, hotel and token account.
void withOracleAccount(ThirdPartyConfig& f);

}  // namespace tuvek::testing
