#pragma once

// The access fields the integration settings form shows for each source
// system: the field, its hint, where the system's form names or obscures it
// otherwise than configFields does, and their order (two to a row).

#include "models/thirdPartyConfig.h"
#include "page_states/configFields.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace tuvek {

using ConfigTexts = std::array<QString, kConfigFieldCount>;

struct SettingsField {
    // `label` null: the field's own; `obscured` none: as the field is.
    constexpr SettingsField(ConfigField target, const char* hint, const char* label = nullptr,
                            std::optional<bool> obscured = std::nullopt)
        : target(target), hint(hint), labelHere(label), obscuredHere(obscured) {}

    ConfigField target;
    const char* hint;
    const char* labelHere;
    std::optional<bool> obscuredHere;

    const char* label() const { return labelHere ? labelHere : configField(target).label; }
    bool obscured() const { return obscuredHere.value_or(configField(target).obscured); }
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
