#pragma once

// The integration settings: one record, entry 0 of the box
// "THIRD_PARTY_CONFIG_STORE", and the history of its saves ("CONFIG_HISTORY").

#include "models/recordCodec.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvek {

// The source systems, stored by name.
enum class ThirdPartyIntegrationType {
    none,
    eposV4,
    quickBookOnline,
    tallyPrime,
    tallyERP9,
    sageAccounting,
    oraclePMS,
    zohoBook,
    supaware,
    odoov13,
    loyverse,
    xero,
    getfoodcourt,
    foodics,
    semperPOS,
};
// How many systems there are: the last enumerator's index + 1. Every table
// indexed by system has this many rows.
inline constexpr std::size_t kIntegrationTypeCount = static_cast<std::size_t>(ThirdPartyIntegrationType::semperPOS) + 1;
std::string_view integrationTypeName(ThirdPartyIntegrationType type);
std::optional<ThirdPartyIntegrationType> integrationTypeByName(std::string_view name);  // exact name

// composite splits an invoice's tax into "VAT" and "CONSUMPTIONTAX"; stored by
// name, an absent value reads as standard.
enum class TaxBreakUpTypes { composite, standard };
std::string_view taxBreakUpTypeName(TaxBreakUpTypes type);
std::optional<TaxBreakUpTypes> taxBreakUpTypeByName(std::string_view name);

// Which field carries what for which system: see each connector. Credentials
// (the fields marked protected) are stored protected.
struct ThirdPartyConfig : store::Record {
    std::optional<std::string> integrationKey;         // protected (a point-of-sale API key for some systems)
    std::optional<std::string> integrationSecret;      // protected
    std::optional<std::string> integrationApiToken;    // protected
    std::optional<std::string> integrationBaseUrl;
    std::optional<std::string> integrationApiVersion;  // protected (Sage's API key)
    std::string integrationSystem = "none";            // a ThirdPartyIntegrationType name
    std::optional<std::int64_t> scheduleDuration;      // must be set before the record is stored
    std::optional<std::string> scheduleDurationUnit;   // "Hours", else minutes; must be set before storing
    std::optional<store::DateTime> lastSuccessfulFetch;
    std::vector<std::string> failedFetches;            // oldest first, at most 10
    std::optional<std::string> defaultIntegrationRevenueCode;
    std::optional<bool> isIntegrationOutBound;         // absent reads as false
    std::optional<std::string> taxBreakUpType = std::string("standard");
    std::optional<std::vector<double>> taxBreakUpPercentages = std::vector<double>{};  // [VAT %, consumption tax %]
    std::optional<std::string> integrationCompanyId;
    std::optional<std::string> integrationClientId;
    std::optional<std::string> integrationInterfaceId;
    std::optional<std::string> integrationInterfaceKey;  // protected
    std::optional<std::string> integrationHotelId;
    std::optional<std::string> integrationAppKey;        // protected
    std::optional<std::int64_t> page = 1;                // page cursor of Xero, Foodics, GetFoodCourt
    std::optional<store::DateTime> customDate;
    // Oracle Hospitality's token request (password grant) and its date range.
    std::optional<std::string> integrationTokenUrl;     // the identity service's token address
    std::optional<std::string> integrationUserName;     // account of the password grant
    std::optional<std::string> integrationPassword;     // protected
    std::optional<std::string> integrationTokenAppKey;  // protected; "x-app-key" of the token request
    std::optional<std::string> integrationStartDate;    // "yyyy-MM-dd"; absent or empty: kOracleStartDate
    std::optional<std::string> integrationEndDate;      // "yyyy-MM-dd"; absent or empty: kOracleEndDate
    // The text settings, by stored name ("integrationKey"), whose text was
    // typed where the settings form hides it: no form shows them in clear.
    // Absent in records stored before it was kept; names only, no text.
    std::optional<std::vector<std::string>> hiddenTexts;
    // Sources read day by day (Xero, Zoho Books): the first day ("yyyy-MM-dd"
    // by the source's own day) not yet read whole, or whose sales may still
    // come, where the next run starts;
    // `page` is then its first page to ask (Xero). Absent until a run keeps
    // one, and again after a save of the settings for another source
    // (ThirdPartyConfigStore::configure).
    std::optional<std::string> resumeDay;
    // Days before resumeDay whose lists were read but some of whose invoices
    // could not be fetched: asked again until they are read whole.
    // Absent in records stored before it was kept.
    std::optional<std::vector<std::string>> retryDays;
    // Sources that read a window in pages (Foodics, GetFoodCourt, Loyverse,
    // QuickBooks Online, Sage): where the reading of a window that a call
    // limit or the pages a run reads cut short stands, one JSON text each
    // (ThirdPartyConfigStore::PagedWindow), so the next run goes on from
    // there. Absent until a run keeps one, and again after a save for another source.
    std::optional<std::vector<std::string>> pagedWindows;
    // Sources that read a time window (WindowReach): where the next window
    // begins, before the look-back: the end of the last window read whole,
    // or the start of one a failure, a call limit or an unread part holds.
    // Absent until a run keeps one, and again after a save for another source.
    std::optional<store::DateTime> readFrom;
    // This computer's clock at the run that last kept where a source read
    // day by day reads on from: one later than now says the clock ran ahead
    // and has been put right since (readingPlan.h). Absent until a run keeps
    // one.
    std::optional<store::DateTime> readAt;
    // The source's own clock (its replies' Date) when a run first found this
    // computer's more than a day ahead of it: the runs under that clock ask
    // for what is not sold yet and move on past it. The first run that finds
    // the clock right again moves where the record reads on from back here.
    // Absent while the clock is right, and after a save for another source.
    std::optional<store::DateTime> aheadFrom;
};

// A text setting of the record, as the settings form and a connector's row name it.
using TextSetting = std::optional<std::string> ThirdPartyConfig::*;

// The receivables range asked for while no other is set.
inline constexpr const char* kOracleStartDate = "2022-01-01";
inline constexpr const char* kOracleEndDate = "2023-05-05";

struct ConfigHistory : store::Record {
    store::DateTime savedAt;  // local time of the save
    std::optional<ThirdPartyConfig> config;
};

// Reads start from the constructor's defaults and then set all 34 fields, so a
// field the stored record lacks is absent even where the constructor has a
// default. Writing fails, before anything reaches the file, while
// scheduleDuration or scheduleDurationUnit is unset.
class ThirdPartyConfigAdapter final : public TableCodec<ThirdPartyConfig> {
public:
    static constexpr int kTypeId = 24;
    explicit ThirdPartyConfigAdapter(ProtectorPtr protector);
};

class ConfigHistoryAdapter final : public TableCodec<ConfigHistory> {
public:
    static constexpr int kTypeId = 35;
    ConfigHistoryAdapter();
};

}  // namespace tuvek
