// libFuzzer target: bytes of a Tally reply through the XML check, the Parker
// conversion, the voucher model and the transform. A reply may be refused only
// with the reply's and the model's own errors; a voucher that was read must
// write and read back to the same map.

#include "third_party_integration/tally/tallyReply.h"
#include "third_party_integration/tally/transformService.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tuvek;
    using namespace tuvek::tally;
    static const TallyTransformService transform(TransformSettings{"R1", TaxBreakUpTypes::composite, 7.5, 5.0},
                                                 [](const std::string&, const std::string&) {});
    std::vector<TallyData> records;
    try {
        const TallyReply reply = TallyReply::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        records = reply.readAll();
    } catch (const TallyReplyError&) {
        return 0;
    } catch (const JsonFormatError&) {  // the model's type and format errors
        return 0;
    }
    for (const TallyData& record : records) {
        const Json written = record.toJson();
        if (TallyData::fromJson(written).toJson().dump() != written.dump()) std::abort();
    }
    const std::vector<Invoice> invoices = transform.toInvoiceData(records);
    if (invoices.size() > records.size()) std::abort();
    return 0;
}
