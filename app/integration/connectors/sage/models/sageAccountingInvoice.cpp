/*
 * Reads sales orders and their lines from JSON, and writes them back, through two tables that pair
 * each JSON key with a struct member. Fields that may arrive as a number or a text go through
 * numberField, which wraps parseDouble or parseInt and reports a failure under the field's key;
 * the rest use the engine's jsonField. Each table is built once, on first use, and shared by later
 * calls.
 */
#include "integration/connectors/sage/models/sageAccountingInvoice.h"

#include "text/numberText.h"
#include "integration/engine/functions.h"

#include <charconv>
#include <stdexcept>

namespace tuvek::sage {

// Narrows what reaches functions::parseDouble to null, numbers and non-empty texts, so true, a
// list or an object fails here with the offending value in the message.
double parseDouble(const Json& value) {
    if (value.is_string() && value.get_ref<const std::string&>().empty())
        throw JsonFormatError("An empty text is no number.");
    if (!value.is_null() && !value.is_number() && !value.is_string())
        throw JsonFormatError("Expected a number or a numeric text: " + value.dump());
    return functions::parseDouble(value);
}

// Works on text so that one cut serves integers, reals and texts alike. The cut drops the fraction
// instead of rounding: 2.9 gives 2, and "-0.5" becomes "-0", which reads as 0.
std::int64_t parseInt(const Json& value) {
    std::string text;
    // An integer is written out directly, not by way of a double, which could lose digits above
    // 2^53.
    if (value.is_number_integer() || value.is_number_unsigned())
        text = value.dump();
    else if (value.is_number_float())
        text = doubleText(value.get<double>());
    else if (value.is_string())
        text = value.get<std::string>();
    else
        throw JsonFormatError("Expected a quantity: " + value.dump());
    // Without a dot, find returns npos and the whole text stays; ".5" leaves an empty text, which
    // is refused below.
    text = text.substr(0, text.find('.'));
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const bool digitsFollow = !text.empty() && (text[0] == '-' ? text.size() > 1 : true);
    std::int64_t out = 0;
    const auto [end, error] = std::from_chars(first, last, out);
    // from_chars skips no blanks and stops at the first character that does not fit, so " 4" sets
    // the error, while "4 " and "1e3" end before last. A value beyond 64 bits, such as
    // 9223372036854775808, sets the error too.
    if (!digitsFollow || error != std::errc() || end != last || text[0] == '+')
        throw JsonFormatError("Not a whole quantity: \"" + value.dump() + "\"");
    return out;
}

}  // namespace tuvek::sage

namespace tuvek {

namespace {

// A field read by one of the records' own number readers, naming its path on failure.
template <class T, class V>
typename JsonFields<T>::Field numberField(std::string key, V T::*member, V (*read)(const Json&),
                                          const char* expected) {
    // The lambdas outlive this call inside the table, so they copy what they use. expected is
    // copied only as a pointer, so its text must live as long as the table, as the string literals
    // passed below do.
    auto reader = [key, member, read, expected](const JsonObjectReader& json, T& out) {
        const Json& object = json.json();
        const auto it = object.find(key);
        // A missing key reads like an explicit null: a double field becomes 0.0, whereas a
        // quantity is refused by parseInt.
        const Json value = it == object.end() ? Json(nullptr) : *it;
        try {
            // The member is assigned only after read returns, so a refused value leaves it
            // unchanged.
            out.*member = read(value);
        } catch (const std::exception&) {
            json.wrongType(key, expected);
        }
    };
    // The parsed number is written, not the form it came in: a quantity read from "4.0" goes out
    // as 4, and a missing discount as 0.0.
    auto writer = [key, member](Json& out, const T& value) { out[key] = value.*member; };
    return {key, std::move(reader), std::move(writer)};
}

}  // namespace

// Among the numberField entries only Quantity must be present, since parseInt refuses null while
// the five double fields fall back to 0.0. Description, Tax and TaxTypeId may be absent at this
// point; SageTransformService throws for a line without them.
template <>
const JsonFields<sage::Lines>& jsonFieldsOf<sage::Lines>() {
    static const JsonFields<sage::Lines> table{
        jsonField("SelectionId", &sage::Lines::selectionId),
        jsonField("TaxTypeId", &sage::Lines::taxTypeId),
        jsonField("ID", &sage::Lines::id),
        jsonField("Description", &sage::Lines::description),
        jsonField("LineType", &sage::Lines::lineType),
        numberField<sage::Lines, std::int64_t>("Quantity", &sage::Lines::quantity, &sage::parseInt, "a whole quantity"),
        numberField<sage::Lines, double>("UnitPriceExclusive", &sage::Lines::unitPriceExclusive, &sage::parseDouble, "a number or a numeric text"),
        jsonField("Unit", &sage::Lines::unit),
        numberField<sage::Lines, double>("UnitPriceInclusive", &sage::Lines::unitPriceInclusive, &sage::parseDouble, "a number or a numeric text"),
        jsonField("TaxPercentage", &sage::Lines::taxPercentage),
        jsonField("DiscountPercentage", &sage::Lines::discountPercentage),
        numberField<sage::Lines, double>("Exclusive", &sage::Lines::exclusive, &sage::parseDouble, "a number or a numeric text"),
        numberField<sage::Lines, double>("Discount", &sage::Lines::discount, &sage::parseDouble, "a number or a numeric text"),
        jsonField("Tax", &sage::Lines::tax),
        jsonField("Total", &sage::Lines::total),
        jsonField("Comments", &sage::Lines::comments),
        numberField<sage::Lines, double>("UnitCost", &sage::Lines::unitCost, &sage::parseDouble, "a number or a numeric text"),
    };
    return table;
}

// Lines is the only key marked required. Total and Tax may be absent here and are checked when the
// order is converted, while DiscountPercentage, Discount and Exclusive become 0.0 when null or
// missing.
template <>
const JsonFields<sage::SageAccountingInvoice>& jsonFieldsOf<sage::SageAccountingInvoice>() {
    static const JsonFields<sage::SageAccountingInvoice> table{
        jsonField("DeliveryDate", &sage::SageAccountingInvoice::deliveryDate),
        jsonField("AllowOnlineAccept", &sage::SageAccountingInvoice::allowOnlineAccept),
        jsonField("Status", &sage::SageAccountingInvoice::status),
        jsonField("UseForeignCurrency", &sage::SageAccountingInvoice::useForeignCurrency),
        jsonField("FromDocument", &sage::SageAccountingInvoice::fromDocument),
        jsonField("CustomerId", &sage::SageAccountingInvoice::customerId),
        jsonField("CustomerName", &sage::SageAccountingInvoice::customerName),
        jsonField("StatusId", &sage::SageAccountingInvoice::statusId),
        jsonField("Modified", &sage::SageAccountingInvoice::modified),
        jsonField("Created", &sage::SageAccountingInvoice::created),
        jsonField("ID", &sage::SageAccountingInvoice::id),
        jsonField("Date", &sage::SageAccountingInvoice::date),
        jsonField("Inclusive", &sage::SageAccountingInvoice::inclusive),
        numberField<sage::SageAccountingInvoice, double>("DiscountPercentage", &sage::SageAccountingInvoice::discountPercentage, &sage::parseDouble, "a number or a numeric text"),
        jsonField("TaxReference", &sage::SageAccountingInvoice::taxReference),
        jsonField("DocumentNumber", &sage::SageAccountingInvoice::documentNumber),
        jsonField("Reference", &sage::SageAccountingInvoice::reference),
        jsonField("Message", &sage::SageAccountingInvoice::message),
        numberField<sage::SageAccountingInvoice, double>("Discount", &sage::SageAccountingInvoice::discount, &sage::parseDouble, "a number or a numeric text"),
        numberField<sage::SageAccountingInvoice, double>("Exclusive", &sage::SageAccountingInvoice::exclusive, &sage::parseDouble, "a number or a numeric text"),
        jsonField("Tax", &sage::SageAccountingInvoice::tax),
        jsonField("Rounding", &sage::SageAccountingInvoice::rounding),
        jsonField("Total", &sage::SageAccountingInvoice::total),
        jsonField("AmountDue", &sage::SageAccountingInvoice::amountDue),
        jsonField("PostalAddress01", &sage::SageAccountingInvoice::postalAddress01),
        jsonField("PostalAddress02", &sage::SageAccountingInvoice::postalAddress02),
        jsonField("PostalAddress03", &sage::SageAccountingInvoice::postalAddress03),
        jsonField("PostalAddress04", &sage::SageAccountingInvoice::postalAddress04),
        jsonField("PostalAddress05", &sage::SageAccountingInvoice::postalAddress05),
        jsonField("DeliveryAddress01", &sage::SageAccountingInvoice::deliveryAddress01),
        jsonField("DeliveryAddress02", &sage::SageAccountingInvoice::deliveryAddress02),
        jsonField("DeliveryAddress03", &sage::SageAccountingInvoice::deliveryAddress03),
        jsonField("DeliveryAddress04", &sage::SageAccountingInvoice::deliveryAddress04),
        jsonField("DeliveryAddress05", &sage::SageAccountingInvoice::deliveryAddress05),
        jsonField("Printed", &sage::SageAccountingInvoice::printed),
        jsonField("Editable", &sage::SageAccountingInvoice::editable),
        jsonField("HasAttachments", &sage::SageAccountingInvoice::hasAttachments),
        jsonField("HasNotes", &sage::SageAccountingInvoice::hasNotes),
        jsonField("Lines", &sage::SageAccountingInvoice::lines, JsonRule::required),
    };
    return table;
}

}  // namespace tuvek
