// The row of every source system. Adding a connector: put its run, the
// settings it requires (and its start check, if any) into its row; see
// thirdPartyIntegration.h.

#include "integration/connectors/epos/main.h"
#include "integration/connectors/foodics/main.h"
#include "integration/connectors/getfoodcourt/main.h"
#include "integration/connectors/loyverse/main.h"
#include "integration/connectors/oracleHospitality/main.h"
#include "integration/connectors/odoo/main.h"
#include "integration/connectors/quickBookOnline/main.h"
#include "integration/connectors/sage/main.h"
#include "integration/connectors/semperPOS/main.h"
#include "integration/connectors/supaware/main.h"
#include "integration/connectors/tally/main.h"
#include "integration/engine/thirdPartyIntegration.h"
#include "integration/connectors/xero/main.h"
#include "integration/connectors/zohoBook/main.h"

#include <array>

namespace tuvek {

namespace {

using T = ThirdPartyIntegrationType;
using C = ThirdPartyConfig;

// By ThirdPartyIntegrationType index.
const auto kConnectors = std::to_array<Connector>({
    {.system = T::none},
    {.system = T::eposV4,
     .run = &epos::run,
     .required = {&C::integrationBaseUrl, &C::integrationApiVersion, &C::integrationApiToken},
     .readOn = ReadOn::withSales},
    {.system = T::quickBookOnline,
     .run = &quickbook::run,
     .required = {&C::integrationBaseUrl, &C::integrationKey, &C::integrationSecret, &C::integrationCompanyId,
                  &C::defaultIntegrationRevenueCode},
     .callsPerMinute = 500,
     .readOn = ReadOn::withSales},
    {.system = T::tallyPrime,
     .initLog = "TallyPrime Service INIT!!!",
     .run = &tally::runTallyPrime,
     .required = {&C::integrationBaseUrl, &C::defaultIntegrationRevenueCode},
     .checkAtStart = &tally::checkAtStart,
     .recordsMissingSettings = true,
     .readOn = ReadOn::withSales},
    {.system = T::tallyERP9,
     .initLog = "TallyERP Service INIT!!!",
     .run = &tally::runTallyERP,
     .required = {&C::integrationBaseUrl, &C::defaultIntegrationRevenueCode},
     .checkAtStart = &tally::checkAtStart,
     .recordsMissingSettings = true,
     .readOn = ReadOn::withSales},
    {.system = T::sageAccounting,
     .run = &sage::run,
     .required = {&C::integrationKey, &C::integrationSecret, &C::integrationBaseUrl, &C::integrationApiVersion,
                  &C::defaultIntegrationRevenueCode},
     .readOn = ReadOn::openEnded},
    {.system = T::oraclePMS,
     .initLog = "Oracle Service INIT!!!",
     .run = &oracle::run,
     .required = {&C::integrationClientId, &C::integrationSecret, &C::integrationInterfaceId,
                  &C::integrationInterfaceKey, &C::integrationBaseUrl, &C::integrationHotelId, &C::integrationAppKey,
                  &C::defaultIntegrationRevenueCode}},
    {.system = T::zohoBook,
     .runsAtStart = true,
     .run = &zoho::run,
     .required = {&C::integrationKey, &C::integrationSecret, &C::integrationApiToken, &C::integrationBaseUrl,
                  &C::defaultIntegrationRevenueCode, &C::integrationCompanyId},
     .requiredAtStart = true,
     .callsPerMinute = 100,
     .readOn = ReadOn::days},
    // Database connectors, through the bridge: user name, password, host, database, port.
    {.system = T::supaware,
     .run = &supaware::run,
     .required = {&C::integrationKey, &C::integrationSecret, &C::integrationBaseUrl, &C::integrationApiVersion,
                  &C::integrationCompanyId, &C::integrationClientId, &C::defaultIntegrationRevenueCode},
     .readOn = ReadOn::withSales},
    {.system = T::odoov13,
     .run = &odoo::run,
     .required = {&C::integrationKey, &C::integrationSecret, &C::integrationBaseUrl, &C::integrationApiVersion,
                  &C::integrationClientId, &C::defaultIntegrationRevenueCode},
     .readOn = ReadOn::withSales},
    {.system = T::loyverse,
     .run = &loyverse::run,
     .required = {&C::integrationBaseUrl, &C::integrationApiToken},
     .readOn = ReadOn::eachWindow},
    {.system = T::xero,
     .runsAtStart = true,
     .run = &xero::run,
     .required = {&C::integrationBaseUrl, &C::integrationKey, &C::integrationSecret, &C::defaultIntegrationRevenueCode},
     .checkAtStart = &xero::checkAtStart,
     .callsPerMinute = 60,
     .readOn = ReadOn::days},
    {.system = T::getfoodcourt,
     .runsAtStart = true,
     .run = &getfoodcourt::run,
     .required = {&C::integrationBaseUrl, &C::integrationApiToken, &C::defaultIntegrationRevenueCode},
     .requiredAtStart = true,
     .readOn = ReadOn::eachWindow},
    {.system = T::foodics,
     .runsAtStart = true,
     .run = &foodics::run,
     .required = {&C::integrationBaseUrl, &C::integrationApiToken, &C::defaultIntegrationRevenueCode},
     .requiredAtStart = true,
     .readOn = ReadOn::businessDates},
    {.system = T::semperPOS,
     .run = &semper::run,
     .required = {&C::integrationKey, &C::integrationApiToken, &C::integrationBaseUrl, &C::integrationApiVersion},
     .readOn = ReadOn::openEnded},
});
// The table's size is deduced from its rows, so a system added to the enum without a row, or a row
// without a system, stops the build here. Only the counts are compared: two rows in swapped places
// would still compile, so the rows have to be kept in enum order by hand. Within a row, the
// designated initialisers must follow the order in which Connector declares its fields, and a
// field that is left out keeps the default Connector gives it.
static_assert(std::tuple_size_v<decltype(kConnectors)> == kIntegrationTypeCount,
              "one row for each ThirdPartyIntegrationType");

}  // namespace

// Looks the row up by position: the enum value is the index, and the row's own `system` field is
// not consulted. That is why the order of kConnectors matters; with the rows of loyverse and xero
// exchanged, each would be run with the other's settings and limits. A value beyond the table
// makes at() throw std::out_of_range instead of reading past the end. The row for `none` sets
// nothing but its system, so a caller gets a row for it too, with defaults in every other field.
// The reference points into a table with static lifetime, so it may be kept.
const Connector& connectorFor(ThirdPartyIntegrationType system) {
    return kConnectors.at(static_cast<std::size_t>(system));
}

}  // namespace tuvek
