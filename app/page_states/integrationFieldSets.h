#pragma once

// The access fields the integration settings form shows for each source
// system: label, hint, the settings field each edit lands in, whether the text
// is obscured, and their order (two to a row).

#include "models/thirdPartyConfig.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace tuvek {

// The form's twenty text fields, each filling one settings field.
enum class ConfigField {
    key,             // integrationKey
    secret,          // integrationSecret
    apiToken,        // integrationApiToken
    baseUrl,         // integrationBaseUrl
    apiVersion,      // integrationApiVersion
    revenueCode,     // defaultIntegrationRevenueCode
    vat,             // taxBreakUpPercentages[0]
    consumptionTax,  // taxBreakUpPercentages[1]
    companyId,       // integrationCompanyId
    clientId,        // integrationClientId
    interfaceId,     // integrationInterfaceId
    interfaceKey,    // integrationInterfaceKey
    hotelId,         // integrationHotelId
    appKey,          // integrationAppKey
    tokenUrl,        // integrationTokenUrl
    tokenAppKey,     // integrationTokenAppKey
    userName,        // integrationUserName
    password,        // integrationPassword
    startDate,       // integrationStartDate
    endDate,         // integrationEndDate
};
inline constexpr std::size_t kConfigFieldCount = 20;
using ConfigTexts = std::array<QString, kConfigFieldCount>;

struct SettingsField {
    const char* label;
    const char* hint;
    ConfigField target;
    bool obscured;
};

// One cell of the two-column grid: a field, or a place left empty.
using FieldCell = std::optional<SettingsField>;

struct FieldSet {
    std::vector<FieldCell> cells;  // row by row, two to a row
    bool customDate = false;       // the custom date section takes the next cell
};

const FieldSet& fieldSetFor(ThirdPartyIntegrationType system);
// The field of a system's form that fills `target`; null when its form has none.
const SettingsField* formField(ThirdPartyIntegrationType system, ConfigField target);
// Whether any system's form obscures the field that fills `target`.
bool obscuredOnAnyForm(ConfigField target);

// The rate fields under "Select Tax Breakup Type" for composite.
const SettingsField& vatField();
const SettingsField& consumptionTaxField();

}  // namespace tuvek
