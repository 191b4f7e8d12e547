/*
 * The records are plain data with public members: fromJson fills them, toJson writes them, and the
 * conversion to queue invoices reads them directly. Optional members mean that Xero may leave the
 * key out, so loading succeeds without them; it is the conversion that insists on the few it
 * needs, such as Total, Date and each line's UnitAmount. Members of type Json hold lists that are
 * passed through without a record type of their own.
 */
#pragma once

// A Xero invoice as the invoice list gives it, with its contact, lines, items
// and payments. Every record reads its keys strictly by kind (fromJson throws
// JsonFormatError naming the key) and writes the same keys back (toJson).

#include "models/jsonReader.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::xero {

struct Contact {
    std::optional<std::string> contactID;
    std::optional<std::string> name;
    // Starts as an empty array because a default-built Json is null; a record that was never read
    // then still writes a list. The same holds for the other Json members below.
    Json addresses = Json::array();
    Json phones = Json::array();
    Json contactGroups = Json::array();
    Json contactPersons = Json::array();
    std::optional<bool> hasValidationErrors;
    static Contact fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct Item {
    std::optional<std::string> itemID;
    std::optional<std::string> name;
    std::optional<std::string> code;
    static Item fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct LineItem {
    std::optional<std::string> itemCode;
    std::optional<std::string> description;
    std::optional<double> unitAmount;
    std::optional<std::string> taxType;
    std::optional<double> taxAmount;
    // Not used by the conversion, which works out a line's final price as unitAmount times
    // quantity.
    std::optional<double> lineAmount;
    std::optional<std::string> accountCode;
    // Optional when read, but the conversion refuses a line without an item or without its itemID.
    std::optional<Item> item;
    Json tracking = Json::array();
    std::optional<double> quantity;  // a number or a numeric text
    std::optional<std::string> lineItemID;
    std::optional<std::string> accountID;
    static LineItem fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct Payment {
    std::optional<std::string> paymentID;
    std::optional<std::string> date;
    std::optional<double> amount;
    std::optional<double> currencyRate;
    std::optional<bool> hasAccount;
    std::optional<bool> hasValidationErrors;
    static Payment fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct XeroInvoice {
    std::optional<std::string> type;
    std::optional<std::string> invoiceID;
    // May be absent: the conversion hands the gap on, and its error messages then say "without a
    // number".
    std::optional<std::string> invoiceNumber;
    std::optional<std::string> reference;
    std::vector<Payment> payments;
    Json creditNotes = Json::array();
    Json prepayments = Json::array();
    Json overpayments = Json::array();
    std::optional<double> amountDue;
    std::optional<double> amountPaid;
    std::optional<double> amountCredited;
    std::optional<bool> sentToContact;
    std::optional<double> currencyRate;
    std::optional<bool> isDiscounted;
    std::optional<bool> hasAttachments;
    Json invoiceAddresses = Json::array();
    std::optional<bool> hasErrors;
    Json invoicePaymentServices = Json::array();
    std::optional<Contact> contact;
    std::optional<store::DateTime> dateString;
    // The conversion parses this text, not dateString, to get the invoice's creation time.
    std::optional<std::string> date;
    std::optional<store::DateTime> dueDateString;
    std::optional<std::string> dueDate;
    std::optional<std::string> brandingThemeID;
    std::optional<std::string> status;
    std::optional<std::string> lineAmountTypes;
    std::vector<LineItem> lineItems;
    std::optional<double> subTotal;
    // Not used by the conversion, which derives the tax from total and the configured rates.
    std::optional<double> totalTax;
    std::optional<double> total;
    std::optional<std::string> updatedDateUTC;
    std::optional<std::string> currencyCode;
    std::optional<std::string> fullyPaidOnDate;

    static XeroInvoice fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

// Shared by the Xero records: "time or none" and "list, kept".
std::optional<store::DateTime> optionalTime(const JsonObjectReader& json, std::string_view key);
Json keptList(const JsonObjectReader& json, std::string_view key);
Json timeOrNull(const std::optional<store::DateTime>& t);

}  // namespace tuvek::xero
