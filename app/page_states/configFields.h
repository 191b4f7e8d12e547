#pragma once

// The text fields of the integration settings form, each named once: the
// record member it reads and writes, its label, whether its text is kept out
// of sight, and whether typing in it raises the unsaved-changes notice. A
// system's form (integrationFieldSets) shows a field under this label and
// obscuring unless it says otherwise.
//
// A new text setting: its member and codec row (models/thirdPartyConfig), a
// ConfigField and its row here, and a cell on the forms that show it.

#include "models/thirdPartyConfig.h"

#include <array>
#include <cstddef>

namespace tuvek {

enum class ConfigField {
    key,
    secret,
    apiToken,
    baseUrl,
    apiVersion,
    revenueCode,
    vat,
    consumptionTax,
    companyId,
    clientId,
    interfaceId,
    interfaceKey,
    hotelId,
    appKey,
    tokenUrl,
    tokenAppKey,
    userName,
    password,
    startDate,
    endDate,
};

struct ConfigFieldSpec {
    ConfigField field;
    TextSetting member;  // null for the two rates, taxBreakUpPercentages[0] and [1]
    const char* storedName;  // the member's name in the stored record; null for the rates
    const char* label;
    bool obscured;
    bool raisesUnsavedChanges;
};

// By ConfigField, in its order.
inline constexpr std::array kConfigFields = {
    ConfigFieldSpec{ConfigField::key, &ThirdPartyConfig::integrationKey, "integrationKey", "Key", true, true},
    ConfigFieldSpec{ConfigField::secret, &ThirdPartyConfig::integrationSecret, "integrationSecret", "Secret", true,
                    true},
    ConfigFieldSpec{ConfigField::apiToken, &ThirdPartyConfig::integrationApiToken, "integrationApiToken",
                    "Enter API Token", true, true},
    ConfigFieldSpec{ConfigField::baseUrl, &ThirdPartyConfig::integrationBaseUrl, "integrationBaseUrl", "API Base URL",
                    false, true},
    ConfigFieldSpec{ConfigField::apiVersion, &ThirdPartyConfig::integrationApiVersion, "integrationApiVersion",
                    "API Version", false, true},
    ConfigFieldSpec{ConfigField::revenueCode, &ThirdPartyConfig::defaultIntegrationRevenueCode,
                    "defaultIntegrationRevenueCode", "Default Revenue Code", false, true},
    ConfigFieldSpec{ConfigField::vat, nullptr, nullptr, "VAT Percentage", false, true},
    ConfigFieldSpec{ConfigField::consumptionTax, nullptr, nullptr, "Consumption Tax Percentage", false, true},
    ConfigFieldSpec{ConfigField::companyId, &ThirdPartyConfig::integrationCompanyId, "integrationCompanyId",
                    "Company ID", false, true},
    ConfigFieldSpec{ConfigField::clientId, &ThirdPartyConfig::integrationClientId, "integrationClientId", "Client ID",
                    true, false},
    ConfigFieldSpec{ConfigField::interfaceId, &ThirdPartyConfig::integrationInterfaceId, "integrationInterfaceId",
                    "Interface ID", true, false},
    ConfigFieldSpec{ConfigField::interfaceKey, &ThirdPartyConfig::integrationInterfaceKey, "integrationInterfaceKey",
                    "Interface Key", true, false},
    ConfigFieldSpec{ConfigField::hotelId, &ThirdPartyConfig::integrationHotelId, "integrationHotelId", "Hotel ID", true,
                    false},
    ConfigFieldSpec{ConfigField::appKey, &ThirdPartyConfig::integrationAppKey, "integrationAppKey", "APP Key", true,
                    false},
    ConfigFieldSpec{ConfigField::tokenUrl, &ThirdPartyConfig::integrationTokenUrl, "integrationTokenUrl", "Token URL",
                    false, false},
    ConfigFieldSpec{ConfigField::tokenAppKey, &ThirdPartyConfig::integrationTokenAppKey, "integrationTokenAppKey",
                    "Token APP Key", true, false},
    ConfigFieldSpec{ConfigField::userName, &ThirdPartyConfig::integrationUserName, "integrationUserName", "User Name",
                    false, false},
    ConfigFieldSpec{ConfigField::password, &ThirdPartyConfig::integrationPassword, "integrationPassword", "Password",
                    true, false},
    ConfigFieldSpec{ConfigField::startDate, &ThirdPartyConfig::integrationStartDate, "integrationStartDate",
                    "Start Date", false, false},
    ConfigFieldSpec{ConfigField::endDate, &ThirdPartyConfig::integrationEndDate, "integrationEndDate", "End Date",
                    false, false},
};
inline constexpr std::size_t kConfigFieldCount = kConfigFields.size();

constexpr const ConfigFieldSpec& configField(ConfigField field) {
    return kConfigFields[static_cast<std::size_t>(field)];
}

namespace detail {
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < kConfigFields.size(); ++i)
        if (static_cast<std::size_t>(kConfigFields[i].field) != i) return false;
    return true;
}
}  // namespace detail
static_assert(detail::inEnumOrder(), "kConfigFields is indexed by ConfigField");

}  // namespace tuvek
