#pragma once

// The rows the Supaware connector reads through the database bridge from the
// configured SQL Server table.

#include "models/jsonReader.h"
#include "text/isoTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::supaware {

// One line of a receipt.
struct SupawareItem {
    std::string serialNo;  // the text form of "SerialNo", whatever its kind
    std::optional<std::string> prcode;
    std::optional<std::string> itemDesc;
    std::int64_t qty = 0;
    std::int64_t discount = 0;
    double unitprice = 0;

    // Throws JsonFormatError naming the member for a value it cannot read.
    static SupawareItem fromJson(const JsonObjectReader& json);
};

// One receipt; `lines` is filled when its lines arrive.
struct SupawareModel {
    std::optional<std::string> refNo;
    std::optional<store::DateTime> postDate;  // absent, or text that is no time: empty
    std::vector<SupawareItem> lines;

    // Throws JsonFormatError when "RefNo" is present and not text.
    static SupawareModel fromJson(const JsonObjectReader& json);
};

// The model's own whole-number reader: missing, null or "" (a NULL through
// the bridge) give 0; a decimal text gives the smallest whole number not
// below it ("1.2" -> 2); a JSON number or any other kind fails.
std::int64_t parseInt(const JsonObjectReader& json, std::string_view key);

}  // namespace tuvek::supaware
