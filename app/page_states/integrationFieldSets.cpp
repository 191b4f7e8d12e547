#include "page_states/integrationFieldSets.h"

namespace tuvek {

namespace {

using F = ConfigField;

constexpr std::size_t kSystemCount = 15;  // ThirdPartyIntegrationType, none to semperPOS

constexpr const char* kEposKeyHint = "Access key for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kEposSecretHint = "Password for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kBaseUrlHint = "Site or service to send outgoing communications ";
constexpr const char* kRevenueHint = "Revenue code of QOVA system";
constexpr const char* kSageUserHint = "User Name for calls into TUVEK Now & copy to sage server ";
constexpr const char* kSagePasswordHint = "Password for calls into TUVEK Now & copy to sage server ";

constexpr SettingsField kRevenueCode{"Default Revenue Code", kRevenueHint, F::revenueCode, false};

// Keys, secrets, passwords, tokens and grant codes are always obscured.
FieldSet defaultSet(ThirdPartyIntegrationType system) {
    using T = ThirdPartyIntegrationType;
    FieldSet set;
    set.cells = {SettingsField{"Key", kEposKeyHint, F::key, true},
                 SettingsField{"Secret", kEposSecretHint, F::secret, true},
                 SettingsField{"API Base URL", kBaseUrlHint, F::baseUrl, false}};
    if (system == T::none || system == T::eposV4) {
        set.cells.push_back(SettingsField{"API Version", "Previous versions provided for compatibility ", F::apiVersion, false});
        set.cells.push_back(
            SettingsField{"Enter API Token", "API tokens allow a user to authenticate of epos system", F::apiToken, true});
        set.cells.push_back(kRevenueCode);
    } else {
        set.cells.push_back(kRevenueCode);
        set.cells.push_back(SettingsField{"Company ID", "Company Id for QOVA system", F::companyId, false});
        if (system == T::zohoBook)
            set.cells.push_back(SettingsField{"Code", "Code for QOVA system", F::apiToken, true});
        else
            set.cells.push_back(std::nullopt);  // nothing beside "Company ID"
    }
    set.customDate = true;
    return set;
}

FieldSet semperSet() {
    return {{SettingsField{"Enter API KEY", "API key allow a user to access Semper POS API", F::key, true},
             SettingsField{"Enter API Token", "API tokens allow a user to access Semper POS API", F::apiToken, true},
             SettingsField{"Api Base URL", kBaseUrlHint, F::baseUrl, false},
             SettingsField{"Venue ID", "Venue ID for Semper POS API", F::apiVersion, false}, kRevenueCode},
            false};
}

FieldSet foodSet(const char* tokenHint) {
    return {{SettingsField{"API Base URL", kBaseUrlHint, F::baseUrl, false}, kRevenueCode,
             SettingsField{"Enter API Token", tokenHint, F::apiToken, true}},
            true};
}

FieldSet xeroSet() {
    return {{SettingsField{"Client ID", kEposKeyHint, F::key, false},
             SettingsField{"Client Secret", kEposSecretHint, F::secret, true},
             SettingsField{"API Base URL", kBaseUrlHint, F::baseUrl, false}, kRevenueCode},
            true};
}

FieldSet loyverseSet() {
    return {{SettingsField{"API Base URL", kBaseUrlHint, F::baseUrl, false},
             SettingsField{"Enter API Token", "Token allows user to authenticate with epos systems ", F::apiToken, true},
             kRevenueCode},
            true};
}

FieldSet databaseSet(bool supaware) {
    FieldSet set;
    set.cells = {SettingsField{"User Name", kSageUserHint, F::key, false},
                 SettingsField{"Password", kSagePasswordHint, F::secret, true},
                 SettingsField{"Host", kBaseUrlHint, F::baseUrl, false},
                 SettingsField{"Database Name", "Database Name for QOVA system", F::apiVersion, false}};
    const SettingsField port{"Port Number", "Port Number for QOVA system", F::clientId, false};
    if (supaware) {
        set.cells.push_back(SettingsField{"Table Name", "Table Name for QOVA system", F::companyId, false});
        set.cells.push_back(kRevenueCode);
        set.cells.push_back(port);  // alone on the last row
    } else {
        set.cells.push_back(port);
        set.cells.push_back(kRevenueCode);
    }
    return set;
}

FieldSet oracleSet() {
    return {{SettingsField{"Client ID", "Client ID", F::clientId, true},
             SettingsField{"Client Secret", "Client Secret", F::secret, true},
             SettingsField{"Interface ID", "Interface ID", F::interfaceId, true},
             SettingsField{"Interface Key", "Interface Key", F::interfaceKey, true},
             SettingsField{"API Base URL", "Base URL", F::baseUrl, false}, kRevenueCode,
             SettingsField{"Hotel ID", "Hotel ID", F::hotelId, true},
             SettingsField{"APP Key", "APP Key", F::appKey, true},
             SettingsField{"Token URL", "Token address of the Oracle identity service", F::tokenUrl, false},
             SettingsField{"Token APP Key", "APP Key of the token request", F::tokenAppKey, true},
             SettingsField{"User Name", "Account user name of the token request", F::userName, false},
             SettingsField{"Password", "Account password of the token request", F::password, true},
             SettingsField{"Start Date", "First day of the receivables (yyyy-MM-dd); 2022-01-01 when empty",
                           F::startDate, false},
             SettingsField{"End Date", "Last day of the receivables (yyyy-MM-dd); 2023-05-05 when empty",
                           F::endDate, false}},
            false};
}

FieldSet tallySet() {
    return {{SettingsField{"API Base URL", "URL with port to connect to TallyPrime Services (127.0.0.1:9000)",
                           F::baseUrl, false},
             kRevenueCode},
            false};
}

FieldSet sageSet() {
    return {{SettingsField{"User Name", kSageUserHint, F::key, false},
             SettingsField{"Password", kSagePasswordHint, F::secret, true},
             SettingsField{"API Base URL", kBaseUrlHint, F::baseUrl, false},
             SettingsField{"API Key ", "API Key for QOVA system", F::apiVersion, true}, kRevenueCode},
            false};
}

FieldSet makeSet(ThirdPartyIntegrationType system) {
    using T = ThirdPartyIntegrationType;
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

const FieldSet& fieldSetFor(ThirdPartyIntegrationType system) {
    static const std::array<FieldSet, kSystemCount> sets = [] {
        std::array<FieldSet, kSystemCount> all;
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = makeSet(static_cast<ThirdPartyIntegrationType>(i));
        return all;
    }();
    return sets.at(static_cast<std::size_t>(system));
}

const SettingsField* formField(ThirdPartyIntegrationType system, ConfigField target) {
    for (const FieldCell& cell : fieldSetFor(system).cells)
        if (cell && cell->target == target) return &*cell;
    return nullptr;
}

bool obscuredOnAnyForm(ConfigField target) {
    for (std::size_t i = 0; i < kSystemCount; ++i) {
        const SettingsField* field = formField(static_cast<ThirdPartyIntegrationType>(i), target);
        if (field && field->obscured) return true;
    }
    return false;
}

const SettingsField& vatField() {
    static const SettingsField field{"VAT Percentage", "VAT Tax 7.5% ", F::vat, false};
    return field;
}

const SettingsField& consumptionTaxField() {
    static const SettingsField field{"Consumption Tax Percentage", "Consumption Tax 5.0%", F::consumptionTax, false};
    return field;
}

}  // namespace tuvek
