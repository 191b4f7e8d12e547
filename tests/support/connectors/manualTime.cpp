/*
 * Reads the local times that tests write as text.
 */
#include "support/connectors/manualTime.h"

#include "text/isoTime.h"

#include <stdexcept>
#include <string>

namespace tuvek::testing {

store::DateTime localTime(std::string_view iso) {
    auto t = parseIsoDateTime(iso);
    // A UTC time would be an hour off in the tests' zone.
    if (!t || t->isUtc) throw std::invalid_argument("not a local ISO time: " + std::string(iso));
    return *t;
}

}  // namespace tuvek::testing
