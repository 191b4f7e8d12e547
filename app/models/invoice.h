#pragma once

// The invoice model: every sale, whatever its source, becomes one Invoice, is
// queued in the box "invoice" under its number and posted in its post JSON form.
// Plain data; an Invoice owns its Customer, Items (each with its Taxes) and
// Total by value.

#include "models/jsonReader.h"
#include "models/recordCodec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvek {

namespace store {
class Box;
}

// One tax on a line or on the whole invoice.
struct Taxes : store::Record {
    double amount = 0;
    std::string taxCode;                     // "VAT", "CONSUMPTIONTAX", …
    std::optional<double> taxRate;           // percent: 7.5 means 7.5 %
    std::optional<std::string> taxRateType;  // as the source names it

    Taxes() = default;
    Taxes(double amount, std::string taxCode, std::optional<double> taxRate = std::nullopt,
          std::optional<std::string> taxRateType = std::nullopt);

    // Intake form; "tax_rate" is required, "tax_rate_type" may be missing or null.
    static Taxes fromJson(const JsonObjectReader& json);
    // {"tax_code", "amount", "tax_rate_type", "tax_rate"}, nulls written as null.
    Json toJson() const;
};

// The amount of the first tax coded `code`; 0 when there is none.
double firstTaxAmount(const std::vector<Taxes>& taxes, std::string_view code);

// The buyer; every field may be null.
struct Customer : store::Record {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> address;

    static Customer fromJson(const JsonObjectReader& json);
};

// One invoice line.
struct Items : store::Record {
    std::string id;
    std::string name;
    std::string description;  // "" where the source has none
    std::int64_t quantity = 0;
    std::string taxCode;  // "" where the source has none; never posted
    double price = 0;
    double taxAmount = 0;
    double discount = 0;
    double finalPrice = 0;
    double unitPrice = 0;
    std::vector<Taxes> taxes;
    std::optional<std::string> revenueCode;

    static Items fromJson(const JsonObjectReader& json);
    // {"id", "name", "description", "quantity", "price", "unit_price", "tax_amount",
    //  "taxes", "discount", "final_price", "revenue_code"}; no "tax_code".
    Json toJson() const;
};

// The invoice totals.
struct Total : store::Record {
    double amountTaxExcluded = 0;
    double amountTaxIncluded = 0;
    std::vector<Taxes> taxes;
    double discount = 0;
    double roundOff = 0;
    double taxAmount = 0;

    static Total fromJson(const JsonObjectReader& json);
    // {"amount_tax_excluded", "amount_tax_included", "tax_amount", "taxes", "discount", "round_off"}.
    Json toJson() const;
};

// What the post form takes from outside the invoice.
struct PostJsonOptions {
    std::optional<std::string> billedById;  // UserAuth.id of the signed-in user; null when none
    std::optional<std::string> objectID;    // written as "source_id"; null when not given
};

struct Invoice : store::Record {
    std::optional<std::string> invoiceNumber;  // the queue key; an invoice without one cannot be queued
    std::string spareText;                     // always ""; stored, never read, never sent
    Customer billedTo;
    std::vector<Items> items;
    Total total;
    store::DateTime createdAt;
    bool synced = false;                    // the authority accepted it
    std::optional<store::DateTime> syncedAt;  // local time of that acceptance
    bool syncing = false;                   // not stored: a post of it is in flight
    // Local time its last post left, durable before it left; cleared once the
    // authority answered. Set while pending: the answer was lost (a kill, a
    // power cut, a time-out), so the authority's list is asked before a post.
    std::optional<store::DateTime> sentAt;
    // "Delete invoices" emptied the queue while its post was out: the entry
    // stays only until the authority's answer or list tells whether it
    // arrived (then kept as accepted, or dropped), and is never posted again.
    bool emptied = false;

    Invoice() = default;
    Invoice(std::optional<std::string> invoiceNumber, std::string spareText, Customer billedTo, std::vector<Items> items,
            Total total, store::DateTime createdAt, bool synced = false);

    // The intake form (REST body). Throws JsonFormatError naming the first
    // missing, null or mistyped required key, or a "created_at" that does not
    // parse (see parseIsoDateTime); `spareText` is "", `synced` false.
    static Invoice fromJson(const Json& json);

    // The form posted to the authority, keys in this order: "invoice_number",
    // "created_at" (isoText), "billed_to" {"email", "phone", "name", "address"}
    // with "" for nulls, "billed_by" {"_id", "corp_id": "", "name": "",
    // "address": ""}, "items", "total", "source_id". Write it with jsonText().
    Json toPostJson(const PostJsonOptions& options = {}) const;
};

class InvoiceAdapter final : public TableCodec<Invoice> {
public:
    static constexpr int kTypeId = 1;
    // Index flags: an invoice with neither is pending (store::Box::forEachKey).
    static constexpr std::uint8_t kSyncedFlag = 1;
    static constexpr std::uint8_t kSyncedAtFlag = 2;
    static constexpr std::uint8_t kSentFlag = 4;  // sentAt is set
    InvoiceAdapter();
};

// How many entries of `invoices` (the box "invoice") hold an invoice marked
// synced; read from the box's index, without reading an invoice.
std::size_t syncedInvoiceCount(const store::Box& invoices);

class CustomerAdapter final : public TableCodec<Customer> {
public:
    static constexpr int kTypeId = 2;
    CustomerAdapter();
};

class TotalAdapter final : public TableCodec<Total> {
public:
    static constexpr int kTypeId = 3;
    TotalAdapter();
};

class ItemsAdapter final : public TableCodec<Items> {
public:
    static constexpr int kTypeId = 4;
    ItemsAdapter();
};

class TaxesAdapter final : public TableCodec<Taxes> {
public:
    static constexpr int kTypeId = 5;
    TaxesAdapter();
};

}  // namespace tuvek
