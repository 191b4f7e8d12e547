#pragma once

// One tax-collection bill of the authority to the taxpayer, as the bills list
// gives it. Read only from replies; never stored.

#include "models/jsonReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek {

struct MyInvoices {
    std::optional<std::string> user;         // the billed party as the back end names it
    std::optional<std::string> billNumber;
    std::optional<std::int64_t> totalAmount;  // whole naira
    std::optional<std::int64_t> totalDue;
    std::optional<std::int64_t> previousOutstanding;
    std::optional<std::string> status;  // "OPEN" is unpaid; anything else counts as paid
    store::DateTime dueDate;
    store::DateTime startDate;
    store::DateTime endDate;
    store::DateTime createdAt;

    bool open() const { return status && *status == "OPEN"; }

    // One element of the bills reply. Keys the app does not use are still
    // checked for their kind; a fractional amount or a missing date fails.
    // Throws JsonFormatError.
    static MyInvoices fromJson(const Json& json);
};

}  // namespace tuvek
