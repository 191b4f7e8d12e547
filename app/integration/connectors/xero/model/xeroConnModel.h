#pragma once

// One entry of the Xero connections reply: an organisation the token reaches.

#include "models/jsonReader.h"

#include <optional>
#include <string>

namespace tuvek::xero {

struct XeroConnectionsModel {
    std::optional<std::string> id;
    std::optional<std::string> authEventId;
    std::optional<std::string> tenantId;
    std::optional<std::string> tenantType;
    std::optional<std::string> tenantName;
    std::optional<store::DateTime> createdDateUtc;
    std::optional<store::DateTime> updatedDateUtc;
    static XeroConnectionsModel fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

}  // namespace tuvek::xero
