/*
 * Builds the codecs of the app's stored records and registers them in the order start-up opens its
 * boxes. One table pairs each box name with the type numbers to register for it, and one factory
 * turns a type number into its codec. Registration of the whole app walks the table and hands each
 * number to the single registration, which calls the factory and passes the result to the
 * registry. A new record class therefore needs both a case in the factory and a place in one of
 * the type lists. The protector is passed along the same path and ends up in the codecs whose
 * constructors take it.
 */
#include "models/recordCodecs.h"

#include "models/accountingCredentials.h"
#include "models/boxNames.h"
#include "models/env.h"
#include "models/invoice.h"
#include "models/lastInvoiceData.h"
#include "models/requestLogModal.h"
#include "models/semperPos.h"
#include "models/thirdPartyConfig.h"
#include "models/user.h"
#include "models/userAuth.h"

#include <array>

namespace tuvek {

namespace {

// The lists have static storage because the table below holds spans over them, not copies. A
// number belongs in one list only: the registry refuses a type that is registered already.
constexpr int kUserAuthTypes[] = {ENVAdapter::kTypeId, LocationAdapter::kTypeId, AddressAdapter::kTypeId,
                                  UserAuthAdapter::kTypeId};
constexpr int kInvoiceTypes[] = {InvoiceAdapter::kTypeId, CustomerAdapter::kTypeId, ItemsAdapter::kTypeId,
                                 TotalAdapter::kTypeId, TaxesAdapter::kTypeId};
constexpr int kUserTypes[] = {UserAdapter::kTypeId};
constexpr int kConfigTypes[] = {ThirdPartyConfigAdapter::kTypeId};
// ThirdPartyConfigAdapter is not repeated here although a history record nests a config: the
// settings box comes earlier in the table, so its codec is registered by then.
constexpr int kHistoryTypes[] = {ConfigHistoryAdapter::kTypeId};
constexpr int kQuickBookTypes[] = {CredentialsAdapter::kTypeId, QuickBookCredentialsAdapter::kTypeId};
constexpr int kXeroTypes[] = {XeroCredentialsAdapter::kTypeId, XeroCredDataAdapter::kTypeId};
constexpr int kZohoTypes[] = {ZohoBookCredentialsAdapter::kTypeId};
constexpr int kRequestLogTypes[] = {RequestLogModalAdapter::kTypeId};
constexpr int kLastInvoiceTypes[] = {LastInvoiceDataAdapter::kTypeId, LastInvoiceBilledByAdapter::kTypeId,
                                     LastInvoiceBilledToAdapter::kTypeId, LastInvoiceTotalAdapter::kTypeId,
                                     LastInvoiceTaxAdapter::kTypeId};
// Here the nested records come before the ones that hold them, while kInvoiceTypes begins with the
// outer record. The semper:: prefix matters, since tuvek has an ItemsAdapter of its own with
// another type number.
constexpr int kSemperTypes[] = {semper::ItemsAdapter::kTypeId, semper::BilledToAdapter::kTypeId,
                                semper::SemperPosInvoiceAdapter::kTypeId, semper::SemperPosModalAdapter::kTypeId};

// An empty list marks a box that needs no codec of its own. The size is written out: a fifteenth
// row does not compile until it is raised, but a size larger than the number of rows would compile
// and leave a box with an empty name at the end.
const std::array<StartupBox, 14> kStartupBoxes = {{
    {boxes::kUserAuth, kUserAuthTypes},
    {boxes::kEnv, {}},
    {boxes::kInvoice, kInvoiceTypes},
    {boxes::kInvoiceNo, {}},
    {boxes::kUser, kUserTypes},
    {boxes::kThirdPartyConfig, kConfigTypes},
    {boxes::kConfigHistory, kHistoryTypes},
    {boxes::kQuickBookCred, kQuickBookTypes},
    {boxes::kXeroCredentials, kXeroTypes},
    {boxes::kZohoBookCred, kZohoTypes},
    {boxes::kRequestLog, kRequestLogTypes},
    {boxes::kLastInvoice, kLastInvoiceTypes},
    {boxes::kSemperPosInvoice, kSemperTypes},
    {boxes::kErrors, {}},
}};

// The type numbers are case labels, so two adapters sharing a number fail to compile. Adapters
// that receive `p` keep fields protected; the others are built without it. Each call makes a new
// codec, owned by the caller.
std::unique_ptr<store::RecordCodec> makeCodec(int typeId, const ProtectorPtr& p) {
    switch (typeId) {
    case InvoiceAdapter::kTypeId: return std::make_unique<InvoiceAdapter>();
    case CustomerAdapter::kTypeId: return std::make_unique<CustomerAdapter>();
    case TotalAdapter::kTypeId: return std::make_unique<TotalAdapter>();
    case ItemsAdapter::kTypeId: return std::make_unique<ItemsAdapter>();
    case TaxesAdapter::kTypeId: return std::make_unique<TaxesAdapter>();
    case UserAdapter::kTypeId: return std::make_unique<UserAdapter>(p);
    case UserAuthAdapter::kTypeId: return std::make_unique<UserAuthAdapter>(p);
    case AddressAdapter::kTypeId: return std::make_unique<AddressAdapter>();
    case LocationAdapter::kTypeId: return std::make_unique<LocationAdapter>();
    case ENVAdapter::kTypeId: return std::make_unique<ENVAdapter>();
    case ThirdPartyConfigAdapter::kTypeId: return std::make_unique<ThirdPartyConfigAdapter>(p);
    case QuickBookCredentialsAdapter::kTypeId: return std::make_unique<QuickBookCredentialsAdapter>();
    case CredentialsAdapter::kTypeId: return std::make_unique<CredentialsAdapter>(p);
    case ZohoBookCredentialsAdapter::kTypeId: return std::make_unique<ZohoBookCredentialsAdapter>(p);
    case ConfigHistoryAdapter::kTypeId: return std::make_unique<ConfigHistoryAdapter>();
    case RequestLogModalAdapter::kTypeId: return std::make_unique<RequestLogModalAdapter>();
    case XeroCredentialsAdapter::kTypeId: return std::make_unique<XeroCredentialsAdapter>();
    case XeroCredDataAdapter::kTypeId: return std::make_unique<XeroCredDataAdapter>(p);
    case LastInvoiceDataAdapter::kTypeId: return std::make_unique<LastInvoiceDataAdapter>();
    case LastInvoiceBilledByAdapter::kTypeId: return std::make_unique<LastInvoiceBilledByAdapter>();
    case LastInvoiceBilledToAdapter::kTypeId: return std::make_unique<LastInvoiceBilledToAdapter>();
    case LastInvoiceTotalAdapter::kTypeId: return std::make_unique<LastInvoiceTotalAdapter>();
    case LastInvoiceTaxAdapter::kTypeId: return std::make_unique<LastInvoiceTaxAdapter>();
    case semper::SemperPosModalAdapter::kTypeId: return std::make_unique<semper::SemperPosModalAdapter>();
    case semper::SemperPosInvoiceAdapter::kTypeId: return std::make_unique<semper::SemperPosInvoiceAdapter>();
    case semper::BilledToAdapter::kTypeId: return std::make_unique<semper::BilledToAdapter>();
    case semper::ItemsAdapter::kTypeId: return std::make_unique<semper::ItemsAdapter>();
    // Reached when a list or a caller names a number that has no case above, for example after a
    // record class was added to a list but not here.
    default: throw std::invalid_argument("No record class has the type number " + std::to_string(typeId) + ".");
    }
}

}  // namespace

// The view refers to the static table, so it stays valid while the program runs.
std::span<const StartupBox> startupBoxes() { return kStartupBoxes; }

void registerRecordCodec(store::TypeRegistry& registry, int typeId, const ProtectorPtr& protector) {
    // Checked for every type, even those whose codec takes no protector, so a missing one shows at
    // the first registration and not only at the first type with credentials.
    if (!protector) throw std::invalid_argument("Record codecs need a protector.");
    // The codec is built first, so an unknown number throws before the registry is touched.
    registry.registerCodec(makeCodec(typeId, protector));
}

// Boxes with an empty list add nothing. An exception ends the walk and leaves the codecs
// registered so far in place; a second call on the same registry throws at its first type,
// ENVAdapter's.
void registerRecordCodecs(store::TypeRegistry& registry, const ProtectorPtr& protector) {
    for (const auto& box : kStartupBoxes)
        for (int id : box.typeIds) registerRecordCodec(registry, id, protector);
}

}  // namespace tuvek
