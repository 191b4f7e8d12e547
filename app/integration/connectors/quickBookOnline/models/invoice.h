#pragma once

// A QuickBooks Online invoice as the query reply gives it. Every record reads
// its keys strictly by kind (fromJson throws JsonFormatError naming the key)
// and writes the same keys back (toJson). Amounts read with parseDouble below.

#include "models/jsonReader.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuvek::quickbook {

// null or missing: 0.0; a JSON number: its value; a text: the number it holds
// ("" or anything else fails).
double parseDouble(const JsonObjectReader& json, std::string_view key);

// A record whose fields are all text or none, in the order of its keys.
struct TextRecord {
    std::vector<std::pair<std::string, std::optional<std::string>>> fields;

    static TextRecord fromJson(const JsonObjectReader& json, std::initializer_list<const char*> keys);
    Json toJson() const;
    std::optional<std::string> get(std::string_view key) const;
};

// CurrencyRef, SalesTermRef, CustomerRef, ItemRef, ItemAccountRef: "value", "name".
// CustomerMemo, TxnTaxCodeRef, LastModifiedByRef, TaxCodeRef, TaxRateRef: "value".
// BillEmail: "Address". CustomField: "DefinitionId", "Name", "Type", "StringValue".
// LinkedTxn: "TxnId", "TxnType". BillAddr and ShipAddr: their address lines.
using CustomerRef = TextRecord;
using TaxCodeRef = TextRecord;
using LinkedTxn = TextRecord;

struct MetaData {
    std::optional<std::string> createTime;
    std::optional<TextRecord> lastModifiedByRef;
    std::optional<std::string> lastUpdatedTime;
    static MetaData fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct TaxLineDetail {
    std::optional<TextRecord> taxRateRef;
    std::optional<bool> percentBased;
    double taxPercent = 0.0;
    double netAmountTaxable = 0.0;
    static TaxLineDetail fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

// One tax line of a QuickBooks invoice.
struct TaxLine {
    double amount = 0.0;
    std::optional<std::string> detailType;
    std::optional<TaxLineDetail> taxLineDetail;

    TaxLine() = default;
    TaxLine(double amount, std::optional<std::string> detailType, std::optional<TaxLineDetail> detail)
        : amount(amount), detailType(std::move(detailType)), taxLineDetail(std::move(detail)) {}
    static TaxLine fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct TxnTaxDetail {
    std::optional<TextRecord> txnTaxCodeRef;
    double totalTax = 0.0;
    std::vector<TaxLine> taxLine;
    static TxnTaxDetail fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct SalesItemLineDetail {
    std::optional<TextRecord> itemRef;
    double unitPrice = 0.0;
    double qty = 0.0;
    std::optional<TextRecord> itemAccountRef;
    std::optional<TaxCodeRef> taxCodeRef;
    static SalesItemLineDetail fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct Line {
    std::optional<std::string> id;
    std::optional<std::int64_t> lineNum;
    std::optional<std::string> description;
    double amount = 0.0;
    std::vector<LinkedTxn> linkedTxn;
    std::optional<std::string> detailType;
    std::optional<SalesItemLineDetail> salesItemLineDetail;
    static Line fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct QuickBookInvoice {
    std::optional<bool> allowIPNPayment;
    std::optional<bool> allowOnlinePayment;
    std::optional<bool> allowOnlineCreditCardPayment;
    std::optional<bool> allowOnlineACHPayment;
    std::optional<std::string> domain;
    std::optional<bool> sparse;
    std::optional<std::string> id;
    std::optional<std::string> syncToken;
    std::optional<MetaData> metaData;
    std::vector<TextRecord> customField;  // required
    std::optional<std::string> docNumber;
    std::optional<std::string> txnDate;
    std::optional<TextRecord> currencyRef;
    std::vector<LinkedTxn> linkedTxn;  // required
    std::vector<Line> line;            // required
    std::optional<TxnTaxDetail> txnTaxDetail;
    std::optional<CustomerRef> customerRef;
    std::optional<TextRecord> customerMemo;
    std::optional<TextRecord> billAddr;
    std::optional<TextRecord> shipAddr;
    std::optional<bool> freeFormAddress;
    std::optional<TextRecord> salesTermRef;
    std::optional<std::string> dueDate;
    double totalAmt = 0.0;
    std::optional<bool> applyTaxAfterDiscount;
    std::optional<std::string> printStatus;
    std::optional<std::string> emailStatus;
    std::optional<TextRecord> billEmail;
    double balance = 0.0;

    static QuickBookInvoice fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

}  // namespace tuvek::quickbook
