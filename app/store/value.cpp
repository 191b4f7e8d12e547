/*
 * Supplies key ordering and error text, and lets a record store itself again through the box and
 * key it remembers.
 */
#include "store/value.h"

#include "store/box.h"
#include "store/storeError.h"
#include "store/utf8.h"

namespace tuvek::store {

void Key::rejectInt(const std::string& value) {
    throw StoreError("Integer keys must be between 0 and 4294967295, not " + value + ".");
}

std::string Key::toString() const { return isInt() ? std::to_string(asInt()) : asText(); }

// Integer 4294967295 still sorts before text "0", since the kind decides first.
std::strong_ordering operator<=>(const Key& a, const Key& b) {
    if (a.isInt() != b.isInt()) return a.isInt() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.isInt()) return a.asInt() <=> b.asInt();
    return compareUtf16(a.asText(), b.asText()) <=> 0;
}

Record::~Record() = default;

// The record must be owned by a shared_ptr, or shared_from_this throws.
void Record::save() {
    if (!box_ || !key_) throw StoreError("This object is currently not in a box.");
    box_->put(*key_, Value(shared_from_this()));
}

}  // namespace tuvek::store
