/*
 * Translates the integration and tax split enums to and from their names, and describes the
 * settings record and its history entry to the record store. The name tables are indexed by
 * enumerator value, so one table serves both directions: a direct index gives the name, a search
 * gives the enumerator. The settings record itself keeps the names as text, which makes these
 * tables part of the stored format. Its codec also marks which fields are protected and which must
 * be set before writing.
 */
#include "models/thirdPartyConfig.h"

#include <array>

namespace tuvek {

namespace {

// Each name sits at its enumerator's value: "none" is 0, "quickBookOnline" 2, "xero" 11 and
// "semperPOS" 14. A system added to the enum needs its name at the same position here. Changing a
// name would leave records stored under the old one without a match. The length is deduced from
// the list, which is what lets the check below notice a missing name.
constexpr auto kIntegrationNames = std::to_array<std::string_view>({
    "none",     "eposV4",  "quickBookOnline", "tallyPrime", "tallyERP9",    "sageAccounting", "oraclePMS", "zohoBook",
    "supaware", "odoov13", "loyverse",        "xero",       "getfoodcourt", "foodics",        "semperPOS",
});
// Compares the counts only, 15 on both sides; two names in swapped places would still compile, so
// the order has to be kept by hand.
static_assert(kIntegrationNames.size() == kIntegrationTypeCount, "one name for each ThirdPartyIntegrationType");
// Same rule as above: composite is 0 and standard is 1.
constexpr std::array<std::string_view, 2> kTaxBreakUpNames = {"composite", "standard"};

// The position of the match is cast straight to the enumerator, which works because the enums
// number their values from 0 without gaps. The comparison is exact, case included: "xero" gives
// position 11, "Xero" gives none.
template <class E, std::size_t N>
std::optional<E> byName(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

std::string_view integrationTypeName(ThirdPartyIntegrationType type) {
    // at() throws std::out_of_range for a value cast from outside the enum instead of reading past
    // the table. The returned view points at a string literal, so it never dangles.
    return kIntegrationNames.at(static_cast<std::size_t>(type));
}

std::optional<ThirdPartyIntegrationType> integrationTypeByName(std::string_view name) {
    // An unknown or empty name gives no value rather than ThirdPartyIntegrationType::none, which
    // only the text "none" yields; callers have to handle the two cases separately.
    return byName<ThirdPartyIntegrationType>(kIntegrationNames, name);
}

std::string_view taxBreakUpTypeName(TaxBreakUpTypes type) {
    return kTaxBreakUpNames.at(static_cast<std::size_t>(type));
}

std::optional<TaxBreakUpTypes> taxBreakUpTypeByName(std::string_view name) {
    return byName<TaxBreakUpTypes>(kTaxBreakUpNames, name);
}

// Fields are numbered 0 to 34 without a gap, and later additions took the next free numbers and
// left the earlier ones alone, so a new field would be number 35. Eight fields are marked
// protected and depend on the protector passed on at the end; a new credential field needs the
// same mark. The two schedule fields are optional in the struct, yet marked mustBeSet, so a config
// with either one unset cannot be written.
ThirdPartyConfigAdapter::ThirdPartyConfigAdapter(ProtectorPtr protector)
    : TableCodec(kTypeId, "ThirdPartyConfig",
                 {
                     // Also protected: it holds a point-of-sale API key. Plain
                     // values in older files still read.
                     field(0, "integrationKey", &ThirdPartyConfig::integrationKey, {.isProtected = true}),
                     field(1, "integrationSecret", &ThirdPartyConfig::integrationSecret, {.isProtected = true}),
                     field(2, "integrationApiToken", &ThirdPartyConfig::integrationApiToken, {.isProtected = true}),
                     field(3, "integrationBaseUrl", &ThirdPartyConfig::integrationBaseUrl),
                     field(4, "integrationApiVersion", &ThirdPartyConfig::integrationApiVersion, {.isProtected = true}),
                     field(5, "integrationSystem", &ThirdPartyConfig::integrationSystem),
                     field(6, "scheduleDuration", &ThirdPartyConfig::scheduleDuration, {.mustBeSet = true}),
                     field(7, "scheduleDurationUnit", &ThirdPartyConfig::scheduleDurationUnit, {.mustBeSet = true}),
                     field(8, "lastSuccessfulFetch", &ThirdPartyConfig::lastSuccessfulFetch),
                     field(9, "failedFetches", &ThirdPartyConfig::failedFetches),
                     field(10, "defaultIntegrationRevenueCode", &ThirdPartyConfig::defaultIntegrationRevenueCode),
                     field(11, "isIntegrationOutBound", &ThirdPartyConfig::isIntegrationOutBound),
                     field(12, "taxBreakUpType", &ThirdPartyConfig::taxBreakUpType),
                     field(13, "taxBreakUpPercentages", &ThirdPartyConfig::taxBreakUpPercentages),
                     field(14, "integrationCompanyId", &ThirdPartyConfig::integrationCompanyId),
                     field(15, "integrationClientId", &ThirdPartyConfig::integrationClientId),
                     field(16, "integrationInterfaceId", &ThirdPartyConfig::integrationInterfaceId),
                     field(17, "integrationInterfaceKey", &ThirdPartyConfig::integrationInterfaceKey,
                           {.isProtected = true}),
                     field(18, "integrationHotelId", &ThirdPartyConfig::integrationHotelId),
                     field(19, "integrationAppKey", &ThirdPartyConfig::integrationAppKey, {.isProtected = true}),
                     field(20, "page", &ThirdPartyConfig::page),
                     field(21, "customDate", &ThirdPartyConfig::customDate),
                     // Added later: older records lack them and read them as absent.
                     field(22, "integrationTokenUrl", &ThirdPartyConfig::integrationTokenUrl),
                     field(23, "integrationUserName", &ThirdPartyConfig::integrationUserName),
                     field(24, "integrationPassword", &ThirdPartyConfig::integrationPassword, {.isProtected = true}),
                     field(25, "integrationTokenAppKey", &ThirdPartyConfig::integrationTokenAppKey,
                           {.isProtected = true}),
                     field(26, "integrationStartDate", &ThirdPartyConfig::integrationStartDate),
                     field(27, "integrationEndDate", &ThirdPartyConfig::integrationEndDate),
                     field(28, "hiddenTexts", &ThirdPartyConfig::hiddenTexts),
                     field(29, "resumeDay", &ThirdPartyConfig::resumeDay),
                     field(30, "retryDays", &ThirdPartyConfig::retryDays),
                     field(31, "pagedWindows", &ThirdPartyConfig::pagedWindows),
                     field(32, "readFrom", &ThirdPartyConfig::readFrom),
                     field(33, "readAt", &ThirdPartyConfig::readAt),
                     field(34, "aheadFrom", &ThirdPartyConfig::aheadFrom),
                 },
                 std::move(protector)) {}

// An entry nests a whole config under field 1, so the config's own codec, type 24, is needed as
// well. This constructor takes no protector: the protected marks belong to the config's table, not
// to this one.
ConfigHistoryAdapter::ConfigHistoryAdapter()
    : TableCodec(kTypeId, "ConfigHistory",
                 {
                     field(0, "savedAt", &ConfigHistory::savedAt),
                     field(1, "config", &ConfigHistory::config),
                 }) {}

}  // namespace tuvek
