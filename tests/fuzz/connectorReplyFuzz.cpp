// libFuzzer target: a record of a point-of-sale or accounting reply, as JSON
// of arbitrary bytes, through the connector's reader and its conversion to
// invoices. The first byte picks the connector and the tax break-up. A record
// may be refused with any error (a run records it as a failed fetch); memory
// errors, undefined behaviour and a conversion that gives more invoices than
// records, or an invoice without its posting form, are faults.

#include "api_server/intakeQueue.h"
#include "text/jsonText.h"
#include "text/outsideJson.h"
#include "integration/connectors/epos/eposTransformService.h"
#include "integration/connectors/foodics/transformService.h"
#include "integration/connectors/getfoodcourt/transformService.h"
#include "integration/engine/jsonFields.h"
#include "integration/connectors/loyverse/transformService.h"
#include "integration/connectors/oracleHospitality/transformService.h"
#include "integration/connectors/sage/sageTransformService.h"
#include "integration/connectors/semperPOS/models/semperPosJson.h"
#include "integration/connectors/semperPOS/transformService.h"
#include "integration/connectors/zohoBook/zohoBookTransformService.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <vector>

namespace {

using namespace tuvek;

const store::DateTime kNow{1'706'691'600'000'000, false};

// One record read by the connector's field table, then converted.
template <class Model, class Service>
std::vector<Invoice> convert(const Json& json, const Service& service) {
    return service.toInvoiceData(std::vector<Model>{jsonFieldsOf<Model>().read(json)});
}

using Connector = std::vector<Invoice> (*)(const Json&, const TransformSettings&);

const Connector kConnectors[] = {
    [](const Json& j, const TransformSettings& s) {
        return convert<loyverse::LoyverseReceipt>(j, loyverse::LoyverseTransformService(s));
    },
    [](const Json& j, const TransformSettings& s) {
        return convert<foodics::FoodicsData>(j, foodics::FoodicsTransformService(s));
    },
    [](const Json& j, const TransformSettings& s) {
        const std::vector<getfoodcourt::MealOrders> records{jsonFieldsOf<getfoodcourt::MealOrders>().read(j)};
        return getfoodcourt::GetFoodTransformService(s).toInvoiceData(records, kNow);
    },
    [](const Json& j, const TransformSettings& s) {
        return convert<epos::EposInvoiceV4>(j, epos::EposTransformSerivceV4(s));
    },
    [](const Json& j, const TransformSettings& s) {
        return convert<oracle::OracleInvoice>(j, oracle::OracleHospitalityTransformService(s, kNow));
    },
    [](const Json& j, const TransformSettings& s) {
        return convert<sage::SageAccountingInvoice>(j, sage::SageTransformService(s));
    },
    [](const Json& j, const TransformSettings& s) {
        return convert<semper::SemperPosInvoice>(j, semper::SemperTransformService(s));
    },
    [](const Json& j, const TransformSettings& s) {
        return convert<zoho::ZohoBookInvoiceDetails>(j, zoho::ZohoBookTransfromService(s));
    },
};
constexpr std::size_t kConnectorCount = std::size(kConnectors);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Conversions print to the console; millions of lines would only slow the search.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t which = data[0] % kConnectorCount;
    const TransformSettings settings{"R1",
                                     (data[0] / kConnectorCount) % 2 ? TaxBreakUpTypes::composite : TaxBreakUpTypes::standard,
                                     7.5, 5.0};
    const std::optional<Json> json =
        tryParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!json) return 0;
    std::vector<Invoice> invoices;
    try {
        invoices = kConnectors[which](*json, settings);
    } catch (const std::exception&) {
        return 0;
    }
    if (invoices.size() > 1) std::abort();
    for (const Invoice& invoice : invoices) {
        try {
            requireFiniteAmounts(invoice);
        } catch (const InvoiceQueueError&) {
            continue;  // refused when queued
        }
        if (jsonText(invoice.toPostJson()).empty()) std::abort();
    }
    return 0;
}
