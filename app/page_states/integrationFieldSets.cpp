/*
 * Builds, for each source system, the ordered cells of its settings form, and answers lookups on
 * them. The sets are built once, on the first request, by a switch that hands each system to a
 * builder, and are then only read. Lookups walk those same sets, so a change to a builder changes
 * both the form and the answers about it. Cells pair up two to a row in the order they are listed,
 * so adding or moving one shifts those after it. One settings field can carry different things for
 * different systems: apiVersion is a venue ID, a database name or an API key, depending on the
 * form.
 */
#include "page_states/integrationFieldSets.h"

namespace tuvek {

namespace {

using F = ConfigField;

constexpr const char* kEposKeyHint = "Access key for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kEposSecretHint = "Password for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kBaseUrlHint = "Site or service to send outgoing communications ";
constexpr const char* kRevenueHint = "Revenue code of QOVA system";
constexpr const char* kSageUserHint = "User Name for calls into TUVEK Now & copy to sage server ";
constexpr const char* kSagePasswordHint = "Password for calls into TUVEK Now & copy to sage server ";

// Shared by each system's set, so a change here shows on all the forms; only its place in the
// order differs.
constexpr SettingsField kRevenueCode{F::revenueCode, kRevenueHint};

// Keys, secrets, passwords, tokens and grant codes are always obscured.
FieldSet defaultSet(ThirdPartyIntegrationType system) {
    using T = ThirdPartyIntegrationType;
    FieldSet set;
    set.cells = {SettingsField{F::key, kEposKeyHint}, SettingsField{F::secret, kEposSecretHint},
                 SettingsField{F::baseUrl, kBaseUrlHint}};
    // Both branches end with six cells, three full rows, so the custom date section starts the
    // fourth row. The empty cell keeps that true for systems without a code: with five cells the
    // section would move up beside the company ID.
    if (system == T::none || system == T::eposV4) {
        set.cells.push_back(SettingsField{F::apiVersion, "Previous versions provided for compatibility "});
        set.cells.push_back(SettingsField{F::apiToken, "API tokens allow a user to authenticate of epos system"});
        set.cells.push_back(kRevenueCode);
    } else {
        set.cells.push_back(kRevenueCode);
        set.cells.push_back(SettingsField{F::companyId, "Company Id for QOVA system"});
        if (system == T::zohoBook)
            set.cells.push_back(SettingsField{F::apiToken, "Code for QOVA system", "Code"});
        else
            set.cells.push_back(std::nullopt);  // nothing beside "Company ID"
    }
    set.customDate = true;
    return set;
}

// Five fields without a custom date section, so the revenue code stands alone on the third row.
FieldSet semperSet() {
    return {{SettingsField{F::key, "API key allow a user to access Semper POS API", "Enter API KEY"},
             SettingsField{F::apiToken, "API tokens allow a user to access Semper POS API"},
             SettingsField{F::baseUrl, kBaseUrlHint, "Api Base URL"},
             SettingsField{F::apiVersion, "Venue ID for Semper POS API", "Venue ID"}, kRevenueCode},
            false};
}

// Three fields leave the second place of the second row free, and the custom date section takes
// it, beside the token.
FieldSet foodSet(const char* tokenHint) {
    return {{SettingsField{F::baseUrl, kBaseUrlHint}, kRevenueCode, SettingsField{F::apiToken, tokenHint}}, true};
}

// Four fields fill two rows, so the custom date section opens the third. The key is passed as not
// obscured here because it holds a client ID, while the secret beside it keeps the usual
// treatment.
FieldSet xeroSet() {
    return {{SettingsField{F::key, kEposKeyHint, "Client ID", false},
             SettingsField{F::secret, kEposSecretHint, "Client Secret"}, SettingsField{F::baseUrl, kBaseUrlHint},
             kRevenueCode},
            true};
}

FieldSet loyverseSet() {
    return {{SettingsField{F::baseUrl, kBaseUrlHint},
             SettingsField{F::apiToken, "Token allows user to authenticate with epos systems "}, kRevenueCode},
            true};
}

// The two variants share the first four cells and differ in the rest. With a table name there are
// seven cells and the port comes last; without it the port and the revenue code fill the third
// row, six cells in all. customDate keeps its default of false.
FieldSet databaseSet(bool supaware) {
    FieldSet set;
    set.cells = {SettingsField{F::key, kSageUserHint, "User Name", false},
                 SettingsField{F::secret, kSagePasswordHint, "Password"},
                 SettingsField{F::baseUrl, kBaseUrlHint, "Host"},
                 SettingsField{F::apiVersion, "Database Name for QOVA system", "Database Name"}};
    const SettingsField port{F::clientId, "Port Number for QOVA system", "Port Number", false};
    if (supaware) {
        set.cells.push_back(SettingsField{F::companyId, "Table Name for QOVA system", "Table Name"});
        set.cells.push_back(kRevenueCode);
        set.cells.push_back(port);  // alone on the last row
    } else {
        set.cells.push_back(port);
        set.cells.push_back(kRevenueCode);
    }
    return set;
}

// Fourteen cells make seven full rows, and the order keeps related fields side by side: client ID
// with secret, interface ID with key, token address with its key, user name with password, first
// day with last. Inserting a single cell would split the pairs after it.
FieldSet oracleSet() {
    return {{SettingsField{F::clientId, "Client ID"}, SettingsField{F::secret, "Client Secret", "Client Secret"},
             SettingsField{F::interfaceId, "Interface ID"}, SettingsField{F::interfaceKey, "Interface Key"},
             SettingsField{F::baseUrl, "Base URL"}, kRevenueCode, SettingsField{F::hotelId, "Hotel ID"},
             SettingsField{F::appKey, "APP Key"},
             SettingsField{F::tokenUrl, "Token address of the Oracle identity service"},
             SettingsField{F::tokenAppKey, "APP Key of the token request"},
             SettingsField{F::userName, "Account user name of the token request"},
             SettingsField{F::password, "Account password of the token request"},
             SettingsField{F::startDate, "First day of the receivables (yyyy-MM-dd); 2022-01-01 when empty"},
             SettingsField{F::endDate, "Last day of the receivables (yyyy-MM-dd); 2023-05-05 when empty"}},
            false};
}

FieldSet tallySet() {
    return {{SettingsField{F::baseUrl, "URL with port to connect to TallyPrime Services (127.0.0.1:9000)"},
             kRevenueCode},
            false};
}

FieldSet sageSet() {
    return {{SettingsField{F::key, kSageUserHint, "User Name", false},
             SettingsField{F::secret, kSagePasswordHint, "Password"}, SettingsField{F::baseUrl, kBaseUrlHint},
             SettingsField{F::apiVersion, "API Key for QOVA system", "API Key ", true}, kRevenueCode},
            false};
}

FieldSet makeSet(ThirdPartyIntegrationType system) {
    using T = ThirdPartyIntegrationType;
    // There is no default label, so a compiler can warn when a new system is not handled here. A
    // value outside the listed ones falls through to the set for none.
    switch (system) {
    case T::none:
    case T::eposV4:
    case T::quickBookOnline:
    case T::zohoBook: return defaultSet(system);
    case T::semperPOS: return semperSet();
    case T::foodics: return foodSet("API tokens allow a user to access Foodics API");
    case T::getfoodcourt: return foodSet("API tokens allow a user to access getFoodCourt API");
    case T::xero: return xeroSet();
    case T::loyverse: return loyverseSet();
    case T::odoov13: return databaseSet(false);
    case T::supaware: return databaseSet(true);
    case T::oraclePMS: return oracleSet();
    case T::tallyPrime:
    case T::tallyERP9: return tallySet();
    case T::sageAccounting: return sageSet();
    }
    return defaultSet(T::none);
}

}  // namespace

// The static is filled on the first call, and C++ makes that initialisation thread-safe.
// References into it stay valid until the program ends. The loop turns each index into a system,
// so the enumerators must run from 0 without gaps; at() throws std::out_of_range for a value past
// the end.
const FieldSet& fieldSetFor(ThirdPartyIntegrationType system) {
    static const std::array<FieldSet, kIntegrationTypeCount> sets = [] {
        std::array<FieldSet, kIntegrationTypeCount> all;
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = makeSet(static_cast<ThirdPartyIntegrationType>(i));
        return all;
    }();
    return sets.at(static_cast<std::size_t>(system));
}

// The cell is tested first because a place left empty has no target to read. The pointer leads
// into the static sets, so callers may keep it and must not delete it.
const SettingsField* formField(ThirdPartyIntegrationType system, ConfigField target) {
    for (const FieldCell& cell : fieldSetFor(system).cells)
        if (cell && cell->target == target) return &*cell;
    return nullptr;
}

// One form is enough: apiVersion gives true because of the API key in sageSet(), whatever the
// other forms do with that field. To learn how one system shows a field, use formField() instead.
bool obscuredOnAnyForm(ConfigField target) {
    for (std::size_t i = 0; i < kIntegrationTypeCount; ++i) {
        const SettingsField* field = formField(static_cast<ThirdPartyIntegrationType>(i), target);
        if (field && field->obscured()) return true;
    }
    return false;
}

// The two rate fields belong to no system's set, so formField() returns null for their targets and
// obscuredOnAnyForm() returns false.
const SettingsField& vatField() {
    static const SettingsField field{F::vat, "VAT Tax 7.5% "};
    return field;
}

const SettingsField& consumptionTaxField() {
    static const SettingsField field{F::consumptionTax, "Consumption Tax 5.0%"};
    return field;
}

}  // namespace tuvek
