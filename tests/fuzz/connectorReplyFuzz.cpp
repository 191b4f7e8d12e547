// libFuzzer target: a record of a point-of-sale or accounting reply, as JSON
// of arbitrary bytes, through the connector's reader and its conversion to
// invoices. The first byte picks the connector and the tax break-up. A record
// may be refused with any error (a run records it as a failed fetch); memory
// errors, undefined behaviour and a conversion that gives more invoices than
// records, or an invoice without its posting form, are faults.

#include "api_server/intakeQueue.h"
#include "text/jsonText.h"
#include "text/outsideJson.h"
#include "third_party_integration/epos/eposTransformService.h"
#include "third_party_integration/foodics/transformService.h"
#include "third_party_integration/getfoodcourt/transformService.h"
#include "third_party_integration/jsonFields.h"
#include "third_party_integration/loyverse/transformService.h"
#include "third_party_integration/oracleHospitality/transformService.h"
#include "third_party_integration/sage/sageTransformService.h"
#include "third_party_integration/semperPOS/models/semperPosJson.h"
#include "third_party_integration/semperPOS/transformService.h"
#include "third_party_integration/zohoBook/zohoBookTransformService.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <vector>

namespace {

using namespace tuvek;

const store::DateTime kNow{1'706'691'600'000'000, false};

template <class Model, class Service>
std::function<std::vector<Invoice>(const Json&, const TransformSettings&)> reader(
    std::function<Service(const TransformSettings&)> make) {
    return [make](const Json& json, const TransformSettings& settings) {
        std::vector<Model> records;
        records.push_back(jsonFieldsOf<Model>().read(json));
        return make(settings).toInvoiceData(records);
    };
}

template <class Service>
std::function<Service(const TransformSettings&)> plain() {
    return [](const TransformSettings& s) { return Service(s); };
}

const std::vector<std::function<std::vector<Invoice>(const Json&, const TransformSettings&)>>& connectors() {
    static const std::vector<std::function<std::vector<Invoice>(const Json&, const TransformSettings&)>> all{
        reader<loyverse::LoyverseReceipt>(plain<loyverse::LoyverseTransformService>()),
        reader<foodics::FoodicsData>(plain<foodics::FoodicsTransformService>()),
        [](const Json& json, const TransformSettings& settings) {
            std::vector<getfoodcourt::MealOrders> records{jsonFieldsOf<getfoodcourt::MealOrders>().read(json)};
            return getfoodcourt::GetFoodTransformService(settings).toInvoiceData(records, kNow);
        },
        reader<epos::EposInvoiceV4>(plain<epos::EposTransformSerivceV4>()),
        reader<oracle::OracleInvoice>(std::function<oracle::OracleHospitalityTransformService(const TransformSettings&)>(
            [](const TransformSettings& s) { return oracle::OracleHospitalityTransformService(s, kNow); })),
        reader<sage::SageAccountingInvoice>(plain<sage::SageTransformService>()),
        reader<semper::SemperPosInvoice>(plain<semper::SemperTransformService>()),
        reader<zoho::ZohoBookInvoiceDetails>(plain<zoho::ZohoBookTransfromService>()),
    };
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Conversions print to the console; millions of lines would only slow the search.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& all = connectors();
    const std::size_t which = data[0] % all.size();
    const TransformSettings settings{"R1",
                                     (data[0] / all.size()) % 2 ? TaxBreakUpTypes::composite : TaxBreakUpTypes::standard,
                                     7.5, 5.0};
    const std::optional<Json> json =
        tryParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!json) return 0;
    std::vector<Invoice> invoices;
    try {
        invoices = all[which](*json, settings);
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
