#pragma once

// The connectors' error. Making one writes an error-log entry titled
// "3rd Party Exception::", so a connector cannot raise it without a trace.

#include <stdexcept>
#include <string>

namespace tuvek {

class Logs;

enum class ThridPartyIntegrationExceptions { unauthorizedAccess, internalServerError, invoicePrasingError };

class ThridPartyIntegrationException : public std::runtime_error {
public:
    // Logs `detail` and a line feed; what() is the kind's message ("Unauthorized
    // Access", "Internal Server Error", "Invoice Parsing Error"), the text a
    // failed-fetch entry shows.
    ThridPartyIntegrationException(Logs& logs, ThridPartyIntegrationExceptions kind, const std::string& detail);
};

}  // namespace tuvek
