#pragma once

// The connectors' error. Making one writes an error-log entry titled
// "3rd Party Exception::", so a connector cannot raise it without a trace.

#include <stdexcept>
#include <string>

namespace tuvek {

class Logs;

enum class ThridPartyIntegrationExceptions { unauthorizedAccess, internalServerError, invoicePrasingError };

// "Unauthorized Access", "Internal Server Error", "Invoice Parsing Error".
const char* exceptionMessage(ThridPartyIntegrationExceptions kind);

class ThridPartyIntegrationException : public std::runtime_error {
public:
    // Logs `detail`, a line feed and `stacktrace`; what() is the kind's message,
    // the text a failed-fetch entry shows.
    ThridPartyIntegrationException(Logs& logs, ThridPartyIntegrationExceptions kind, const std::string& detail,
                                   const std::string& stacktrace = {});

    ThridPartyIntegrationExceptions kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    ThridPartyIntegrationExceptions kind_;
    std::string detail_;
};

}  // namespace tuvek
