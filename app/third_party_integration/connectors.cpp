// The row of every source system. Adding a connector: put its run
// (and its start check, if any) into its row; see thirdPartyIntegration.h.

#include "third_party_integration/quickBookOnline/main.h"
#include "third_party_integration/semperPOS/main.h"
#include "third_party_integration/thirdPartyIntegration.h"
#include "third_party_integration/xero/main.h"

#include <array>

namespace tuvek {

namespace {

using T = ThirdPartyIntegrationType;

// By ThirdPartyIntegrationType index.
const std::array<Connector, 15> kConnectors = {{
    {T::none, false, nullptr, nullptr, nullptr},
    {T::eposV4, false, nullptr, nullptr, nullptr},
    {T::quickBookOnline, false, nullptr, &quickbook::run, nullptr},
    {T::tallyPrime, false, "TallyPrime Service INIT!!!", nullptr, nullptr},
    {T::tallyERP9, false, "TallyERP Service INIT!!!", nullptr, nullptr},
    {T::sageAccounting, false, nullptr, nullptr, nullptr},
    {T::oraclePMS, false, "Oracle Service INIT!!!", nullptr, nullptr},
    {T::zohoBook, true, nullptr, nullptr, nullptr},
    {T::supaware, false, nullptr, nullptr, nullptr},
    {T::odoov13, false, nullptr, nullptr, nullptr},
    {T::loyverse, false, nullptr, nullptr, nullptr},
    {T::xero, true, nullptr, &xero::run, &xero::checkAtStart},
    {T::getfoodcourt, true, nullptr, nullptr, nullptr},
    {T::foodics, true, nullptr, nullptr, nullptr},
    {T::semperPOS, false, nullptr, &semper::run, nullptr},
}};

}  // namespace

const Connector& connectorFor(ThirdPartyIntegrationType system) {
    return kConnectors.at(static_cast<std::size_t>(system));
}

}  // namespace tuvek
