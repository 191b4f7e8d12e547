#pragma once

// One accounts-receivable invoice of Oracle Hospitality's receivables service.

#include "text/isoTime.h"
#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek::oracle {

// Amounts come as whole numbers; one with a fraction is a reading failure.
struct Amount {
    std::optional<std::int64_t> amount;
    std::optional<std::string> currencyCode;
};

struct Id {
    std::optional<std::string> id;
    std::optional<std::string> type;
};

// Every key may be missing; a value of another kind is a reading failure.
// The two dates are written back as "yyyy-MM-dd".
struct OracleInvoice {
    std::optional<std::string> hotelId;
    std::optional<Id> guestProfileId;
    std::optional<std::string> guestName;
    std::optional<Amount> originalAmount, amount, payments, balance;
    std::optional<bool> adjusted, compressed, transferredOut, transferredIn;
    std::optional<std::int64_t> transactionNo;
    std::optional<store::DateTime> transactionDate;
    std::optional<std::string> transactionCode;
    std::optional<std::int64_t> folioNo, invoiceNo;
    std::optional<std::string> internalFolioWindowID;
    std::optional<store::DateTime> folioDate;
    std::optional<std::string> invoiceType;
    std::optional<bool> canBeModified;
    std::optional<std::string> accountName, accountNo;
    std::optional<Id> accountId;
};

}  // namespace tuvek::oracle

namespace tuvek {

template <>
const JsonFields<oracle::Amount>& jsonFieldsOf<oracle::Amount>();
template <>
const JsonFields<oracle::Id>& jsonFieldsOf<oracle::Id>();
template <>
const JsonFields<oracle::OracleInvoice>& jsonFieldsOf<oracle::OracleInvoice>();

}  // namespace tuvek
