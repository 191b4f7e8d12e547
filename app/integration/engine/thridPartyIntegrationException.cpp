/*
 * Gives each kind of connector failure one fixed message for what(), while the particular detail
 * goes into the log entry the constructor writes.
 */
#include "integration/engine/thridPartyIntegrationException.h"

#include "services/logs.h"

namespace tuvek {

namespace {

const char* exceptionMessage(ThridPartyIntegrationExceptions kind) {
    switch (kind) {
    case ThridPartyIntegrationExceptions::unauthorizedAccess: return "Unauthorized Access";
    case ThridPartyIntegrationExceptions::internalServerError: return "Internal Server Error";
    case ThridPartyIntegrationExceptions::invoicePrasingError: return "Invoice Parsing Error";
    }
    // Reached only by a value outside the named kinds, such as one cast from an integer; without
    // it the function would end with no return value, which is undefined behaviour.
    return "Invoice Parsing Error";
}

}  // namespace

ThridPartyIntegrationException::ThridPartyIntegrationException(Logs& logs, ThridPartyIntegrationExceptions kind,
                                                               const std::string& detail)
    : std::runtime_error(exceptionMessage(kind)) {
    // Entries of this title end in a line feed, as readers of the log expect.
    logs.createLog(QStringLiteral("3rd Party Exception::"), QString::fromStdString(detail) + QLatin1Char('\n'));
}

}  // namespace tuvek
