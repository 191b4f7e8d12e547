// libFuzzer target: a REST create body of arbitrary bytes through the intake's
// reading of it (charset check, JSON, the invoice model), the finite-amount
// check, the posting form and the queue's frame encoding. A body may be
// refused only with an error the intake answers as such; an accepted invoice
// must write its posting form, and store and read back to the same bytes and
// the same posting form.

#include "api_server/intakeQueue.h"
#include "api_server/restHandlers.h"
#include "models/invoice.h"
#include "models/recordCodecs.h"
#include "platform/protector.h"
#include "store/binaryReader.h"
#include "store/binaryWriter.h"
#include "store/typeRegistry.h"
#include "text/jsonText.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

using namespace tuvek;

// The app's codecs, as the queue's store has them.
const store::TypeRegistry& invoiceRegistry() {
    static const store::TypeRegistry registry = [] {
        store::TypeRegistry r;
        registerRecordCodecs(r, std::make_shared<platform::AesGcmProtector>(
                                    std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes>{}));
        return r;
    }();
    return registry;
}

std::vector<std::uint8_t> encode(const store::Value& value) {
    std::vector<std::uint8_t> out;
    store::BinaryWriter writer(out, invoiceRegistry());
    writer.writeValue(value);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the declared charset, so the Latin-1 and ASCII reads are tried too.
    static const QByteArray kTypes[] = {"application/json", "application/json; charset=ISO-8859-1",
                                        "application/json; charset=us-ascii"};
    if (size == 0) return 0;
    const QByteArray& type = kTypes[data[0] % 3];
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    std::shared_ptr<Invoice> invoice;
    try {
        invoice = invoiceFromBody(body, type);
        if (invoice) requireFiniteAmounts(*invoice);
    } catch (const nlohmann::ordered_json::parse_error&) {
        return 0;
    } catch (const nlohmann::ordered_json::out_of_range&) {  // a number past a double's range
        return 0;
    } catch (const std::runtime_error&) {  // charset, nesting, model and amount errors
        return 0;
    }
    if (!invoice) return 0;

    const std::string posted = jsonText(invoice->toPostJson({.billedById = "u-1", .objectID = std::nullopt}));
    const std::vector<std::uint8_t> stored = encode(store::Value(invoice));
    store::BinaryReader reader(stored, invoiceRegistry());
    const store::Value back = reader.readValue();
    if (reader.remaining() != 0) std::abort();
    // What a box checks when it opens takes the frame whole, with the flags of the invoice it holds.
    store::BinaryReader checker(stored, invoiceRegistry());
    if (checker.checkValue().flags != 0 || checker.remaining() != 0) std::abort();
    if (encode(back) != stored) std::abort();
    const auto decoded = back.record<Invoice>();
    if (!decoded) std::abort();
    if (jsonText(decoded->toPostJson({.billedById = "u-1", .objectID = std::nullopt})) != posted) std::abort();
    return 0;
}
