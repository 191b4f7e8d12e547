#pragma once

// A Sage Accounting sales order with its lines, one field per key, and the two
// number readers of these records.

#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::sage {

// null or missing: 0.0; a JSON integer or real: its value; a text: a decimal
// number ("" and any other text fail); anything else fails.
double parseDouble(const Json& value);
// The value's text (a number's shortest form, a text as it is) cut at its
// first ".", read as a whole decimal number: 3 -> 3, 2.5 -> 2, "4.0" -> 4,
// -1.5 -> -1. null, missing, "" and anything not numeric fail.
std::int64_t parseInt(const Json& value);

struct Lines {
    std::optional<std::int64_t> selectionId;
    std::optional<std::int64_t> taxTypeId;
    std::optional<std::int64_t> id;
    std::optional<std::string> description;
    std::optional<std::int64_t> lineType;
    std::int64_t quantity = 0;
    double unitPriceExclusive = 0.0;
    std::optional<std::string> unit;
    double unitPriceInclusive = 0.0;
    std::optional<double> taxPercentage;
    std::optional<double> discountPercentage;
    double exclusive = 0.0;
    double discount = 0.0;
    std::optional<double> tax;
    std::optional<double> total;
    std::optional<std::string> comments;
    double unitCost = 0.0;
};

struct SageAccountingInvoice {
    store::DateTime deliveryDate;
    std::optional<bool> allowOnlineAccept;
    std::optional<std::string> status;
    std::optional<bool> useForeignCurrency;
    std::optional<std::string> fromDocument;
    std::optional<std::int64_t> customerId;
    std::optional<std::string> customerName;
    std::optional<std::int64_t> statusId;
    store::DateTime modified;
    store::DateTime created;
    std::optional<std::int64_t> id;
    store::DateTime date;
    std::optional<bool> inclusive;
    double discountPercentage = 0.0;
    std::optional<std::string> taxReference;
    std::optional<std::string> documentNumber;
    std::optional<std::string> reference;
    std::optional<std::string> message;
    double discount = 0.0;
    double exclusive = 0.0;
    std::optional<double> tax;
    std::optional<double> rounding;
    std::optional<double> total;
    std::optional<double> amountDue;
    std::optional<std::string> postalAddress01;
    std::optional<std::string> postalAddress02;
    std::optional<std::string> postalAddress03;
    std::optional<std::string> postalAddress04;
    std::optional<std::string> postalAddress05;
    std::optional<std::string> deliveryAddress01;
    std::optional<std::string> deliveryAddress02;
    std::optional<std::string> deliveryAddress03;
    std::optional<std::string> deliveryAddress04;
    std::optional<std::string> deliveryAddress05;
    std::optional<bool> printed;
    std::optional<bool> editable;
    std::optional<bool> hasAttachments;
    std::optional<bool> hasNotes;
    std::vector<Lines> lines;
};

}  // namespace tuvek::sage

namespace tuvek {

template <>
const JsonFields<sage::Lines>& jsonFieldsOf<sage::Lines>();
template <>
const JsonFields<sage::SageAccountingInvoice>& jsonFieldsOf<sage::SageAccountingInvoice>();

}  // namespace tuvek
