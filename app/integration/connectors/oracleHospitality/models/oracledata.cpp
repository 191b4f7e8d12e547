/*
 * Holds the JSON tables of the receivable invoice and of the two small objects nested in it, an
 * amount with its currency and an id with its type. The invoice's members are of those types,
 * which is why they have tables of their own. Dates are the exception to the plain mapping: they
 * are read like other date members but written as a day only.
 */
#include "integration/connectors/oracleHospitality/models/oracledata.h"

namespace tuvek {

using namespace oracle;

namespace {

// A date read from ISO 8601 text and written as "yyyy-MM-dd".
JsonFields<OracleInvoice>::Field dateField(std::string key, std::optional<store::DateTime> OracleInvoice::*member) {
    // Starts from the ordinary field and replaces only its writer, so reading stays as for any
    // other date member.
    JsonFields<OracleInvoice>::Field field = jsonField(key, member);
    // Key and member are captured by copy because the writer lives on in a static table, long
    // after this call's parameters are gone.
    field.write = [key, member](Json& json, const OracleInvoice& value) {
        const auto& date = value.*member;
        // ISO text starts with the day, so ten characters of 2024-05-01T10:42:00.000 give
        // 2024-05-01 and the time of day is lost. A missing date is written as null, not left out.
        json[key] = date ? Json(isoText(*date).substr(0, 10)) : Json(nullptr);
    };
    return field;
}

}  // namespace

template <>
const JsonFields<Amount>& jsonFieldsOf<Amount>() {
    static const JsonFields<Amount> table{
        jsonField("amount", &Amount::amount),
        jsonField("currencyCode", &Amount::currencyCode),
    };
    return table;
}

template <>
const JsonFields<Id>& jsonFieldsOf<Id>() {
    static const JsonFields<Id> table{
        jsonField("id", &Id::id),
        jsonField("type", &Id::type),
    };
    return table;
}

template <>
const JsonFields<OracleInvoice>& jsonFieldsOf<OracleInvoice>() {
    using I = OracleInvoice;
    // No key is marked required, so an invoice without "originalAmount" passes the reading and is
    // refused only in toInvoiceData.
    static const JsonFields<I> table{
        jsonField("hotelId", &I::hotelId),
        jsonField("guestProfileId", &I::guestProfileId),
        jsonField("guestName", &I::guestName),
        jsonField("originalAmount", &I::originalAmount),
        jsonField("amount", &I::amount),
        jsonField("payments", &I::payments),
        jsonField("balance", &I::balance),
        jsonField("adjusted", &I::adjusted),
        jsonField("compressed", &I::compressed),
        jsonField("transferredOut", &I::transferredOut),
        jsonField("transferredIn", &I::transferredIn),
        jsonField("transactionNo", &I::transactionNo),
        dateField("transactionDate", &I::transactionDate),
        jsonField("transactionCode", &I::transactionCode),
        jsonField("folioNo", &I::folioNo),
        jsonField("invoiceNo", &I::invoiceNo),
        jsonField("internalFolioWindowID", &I::internalFolioWindowID),
        dateField("folioDate", &I::folioDate),
        jsonField("invoiceType", &I::invoiceType),
        jsonField("canBeModified", &I::canBeModified),
        jsonField("accountName", &I::accountName),
        jsonField("accountNo", &I::accountNo),
        jsonField("accountId", &I::accountId),
    };
    return table;
}

}  // namespace tuvek
