#pragma once

// The rows the Odoo connector reads through the database bridge. PostgreSQL
// numbers arrive as texts ("112.50"), so ids and amounts take a number or
// numeric text; a NULL arrives as "" or 0.

#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::odoo {

// One order line of pos_order_line.
struct OdooItems {
    std::int64_t id = 0;
    std::optional<std::string> fullProductName;
    double qty = 0;
    double priceUnit = 0;
    double discount = 0;
};

// One order of pos_order; `lines` is filled when its lines arrive.
struct OdooInvoice {
    std::int64_t id = 0;
    std::optional<std::string> posReference;
    store::DateTime createDate;
    double amountTotal = 0;
    std::vector<OdooItems> lines;
};

}  // namespace tuvek::odoo

namespace tuvek {
template <>
const JsonFields<odoo::OdooItems>& jsonFieldsOf<odoo::OdooItems>();
template <>
const JsonFields<odoo::OdooInvoice>& jsonFieldsOf<odoo::OdooInvoice>();
}  // namespace tuvek
