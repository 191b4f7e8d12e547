#pragma once

// An invoice as the authority's back end lists it (the invoices page's history),
// and its conversion into an Invoice for the detail pane. Read only from
// replies; never stored.

#include "models/invoice.h"
#include "models/jsonReader.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek {

struct TaxSynced {
    std::optional<std::string> taxCode;  // "tax_code"
    double amount = 0;                   // "amount", required

    static TaxSynced fromJson(const JsonObjectReader& json);
};

struct BilledToSynced {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> address;

    static BilledToSynced fromJson(const JsonObjectReader& json);
};

struct TotalSynced {
    double amountTaxExcluded = 0;  // each amount: absent or null reads as 0
    double amountTaxIncluded = 0;
    double taxAmount = 0;
    double discount = 0;
    double roundOff = 0;
    std::vector<TaxSynced> taxes;  // absent or null reads as empty

    static TotalSynced fromJson(const JsonObjectReader& json);
};

struct ItemSynced {
    std::optional<std::string> id;  // "_id"
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::int64_t> quantity;
    double price = 0;
    double unitPrice = 0;
    double discount = 0;
    double finalPrice = 0;
    std::optional<double> taxAmount;  // a number, or a text holding one
    std::optional<std::string> revenueCode;  // "RevenueCode"
    std::vector<TaxSynced> taxes;

    static ItemSynced fromJson(const JsonObjectReader& json);
};

struct InvoiceSynced {
    BilledToSynced billedTo;
    TotalSynced total;
    std::vector<ItemSynced> items;
    std::optional<std::string> invoiceNumber;   // "invoice_number"
    std::optional<std::string> invoiceNo;       // "invoiceNo"
    std::optional<std::string> invoiceCounter;  // "invoice_counter"; a JSON integer as its decimal text
    store::DateTime createdAt;                  // "createdAt" (the record's, not "created_at")

    // One element of the invoice list reply. Keys the app does not use are
    // still checked for their kind. Throws JsonFormatError.
    static InvoiceSynced fromJson(const Json& json);
};

// The invoice shown for a back-end entry: number from "invoiceNo", or the
// counter when that is "" or null; `synced` true; line tax codes ""; a null
// line description "" and tax amount 0.0; taxes without rate. Throws
// std::invalid_argument when a line lacks its id, name or quantity, or a tax
// its tax code.
Invoice toInvoice(const InvoiceSynced& synced);
Items toItems(const ItemSynced& item);
Total toTotal(const TotalSynced& total);
Taxes toTaxes(const TaxSynced& tax);

}  // namespace tuvek
