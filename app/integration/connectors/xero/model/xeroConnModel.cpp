/*
 * Reads one Xero connection entry into a XeroConnectionsModel and writes it back under the same
 * keys. The two timestamps go through the time helpers declared with the invoice model, so both
 * models treat times alike.
 */
#include "integration/connectors/xero/model/xeroConnModel.h"

#include "integration/connectors/xero/model/xeroInvoiceModel.h"

namespace tuvek::xero {

namespace {
Json orNull(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

XeroConnectionsModel XeroConnectionsModel::fromJson(const JsonObjectReader& json) {
    // The values fill the struct by position, so their order must match the member declarations;
    // two swapped texts would still compile.
    return {json.optionalText("id"),         json.optionalText("authEventId"), json.optionalText("tenantId"),
            json.optionalText("tenantType"), json.optionalText("tenantName"),  optionalTime(json, "createdDateUtc"),
            optionalTime(json, "updatedDateUtc")};
}

Json XeroConnectionsModel::toJson() const {
    return Json{{"id", orNull(id)},
                {"authEventId", orNull(authEventId)},
                {"tenantId", orNull(tenantId)},
                {"tenantType", orNull(tenantType)},
                {"tenantName", orNull(tenantName)},
                {"createdDateUtc", timeOrNull(createdDateUtc)},
                {"updatedDateUtc", timeOrNull(updatedDateUtc)}};
}

}  // namespace tuvek::xero
