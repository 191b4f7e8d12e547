/*
 * Reads bridge rows into receipts and their lines, with a different tolerance per column. A
 * receipt's unreadable date is dropped, but an unreadable quantity, discount or unit price throws.
 * The helpers look values up through member, which makes absent and null the same case.
 */
#include "integration/connectors/supaware/model/supawareModel.h"

#include "text/numberText.h"

#include <cmath>

namespace tuvek::supaware {

namespace {

// The pointer refers into the reader's JSON and must not outlive it. Null is also returned when
// the row is no object.
const Json* member(const JsonObjectReader& json, std::string_view key) {
    const Json& object = json.json();
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A missing value becomes the text "null", not an empty one. Strings lose their quotes; an integer
// 12 gives "12".
std::string textForm(const Json* value) {
    if (!value) return "null";
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_float()) return doubleText(value->get<double>());
    return value->dump();
}

// Unlike parseInt, accepts a JSON number as well as a text, and has no default: a missing or null
// price fails.
double unitPrice(const JsonObjectReader& json, std::string_view key) {
    const Json* value = member(json, key);
    if (value && value->is_number()) return value->get<double>();
    if (value && value->is_string())
        if (auto number = decimalFromText(value->get_ref<const std::string&>(), true)) return *number;
    json.wrongType(key, "a number or a decimal number in a text");
}

}  // namespace

std::int64_t parseInt(const JsonObjectReader& json, std::string_view key) {
    const Json* value = member(json, key);
    if (!value) return 0;
    if (!value->is_string()) json.wrongType(key, "a decimal number in a text");
    const auto& text = value->get_ref<const std::string&>();
    if (text.empty()) return 0;
    const auto number = decimalFromText(text, true);
    if (!number) json.wrongType(key, "a decimal number in a text");
    // Rounds towards positive infinity, so "-1.5" gives -1.
    const double up = std::ceil(*number);
    // The limits lie just inside the 64-bit range, since casting a double outside it is undefined.
    // Writing the test as a negation makes NaN fail too.
    if (!(up > -9.2e18 && up < 9.2e18)) json.wrongType(key, "a whole number in range");
    return static_cast<std::int64_t>(up);
}

SupawareItem SupawareItem::fromJson(const JsonObjectReader& json) {
    SupawareItem item;
    item.serialNo = textForm(member(json, "SerialNo"));
    item.prcode = json.optionalText("prcode");
    item.itemDesc = json.optionalText("Item_desc");
    item.qty = parseInt(json, "qty");
    item.unitprice = unitPrice(json, "unitprice");
    item.discount = parseInt(json, "discount");
    return item;
}

SupawareModel SupawareModel::fromJson(const JsonObjectReader& json) {
    SupawareModel receipt;
    receipt.refNo = json.optionalText("RefNo");
    // A date of another kind is ignored rather than thrown on; the transform then uses the current
    // time.
    if (const Json* posted = member(json, "Post_Date"); posted && posted->is_string())
        receipt.postDate = parseIsoDateTime(posted->get_ref<const std::string&>());
    return receipt;
}

}  // namespace tuvek::supaware
