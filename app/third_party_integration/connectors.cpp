// The start operation of every source system. Adding a connector: put its run
// (and its start check, if any) into its row; see thirdPartyIntegration.h.

#include "third_party_integration/semperPOS/main.h"
#include "third_party_integration/thirdPartyIntegration.h"

#include <array>

namespace tuvek {

namespace {

using T = ThirdPartyIntegrationType;

// By ThirdPartyIntegrationType index.
const std::array<Connector, 15> kConnectors = {{
    {T::none, "", false, nullptr, nullptr, nullptr},
    {T::eposV4, "_startEposService", false, nullptr, nullptr, nullptr},
    {T::quickBookOnline, "_startQuickBookService", false, nullptr, nullptr, nullptr},
    {T::tallyPrime, "_startTallyPrimeService", false, "TallyPrime Service INIT!!!", nullptr, nullptr},
    {T::tallyERP9, "_startTallyERPService", false, "TallyERP Service INIT!!!", nullptr, nullptr},
    {T::sageAccounting, "_startSageAccountingService", false, nullptr, nullptr, nullptr},
    {T::oraclePMS, "_oraclePMS", false, "Oracle Service INIT!!!", nullptr, nullptr},
    {T::zohoBook, "_startZohoBookService", true, nullptr, nullptr, nullptr},
    {T::supaware, "_startSupawareService", false, nullptr, nullptr, nullptr},
    {T::odoov13, "_startOdooService", false, nullptr, nullptr, nullptr},
    {T::loyverse, "_startLoyverseService", false, nullptr, nullptr, nullptr},
    {T::xero, "_startXeroService", true, nullptr, nullptr, nullptr},
    {T::getfoodcourt, "_startGetFoodCourtService", true, nullptr, nullptr, nullptr},
    {T::foodics, "_startFoodicsService", true, nullptr, nullptr, nullptr},
    {T::semperPOS, "_startSemperPosService", false, nullptr, &semper::run, nullptr},
}};

}  // namespace

const Connector& connectorFor(ThirdPartyIntegrationType system) {
    return kConnectors.at(static_cast<std::size_t>(system));
}

}  // namespace tuvek
