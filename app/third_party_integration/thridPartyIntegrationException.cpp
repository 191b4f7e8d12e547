/*
 * Gives each error kind its fixed text and ties raising the error to an error-log entry. The short
 * text becomes what(), while the detail is logged with the stack trace and also kept on the
 * object.
 */
#include "third_party_integration/thridPartyIntegrationException.h"

#include "helpers/logs.h"

namespace tuvek {

const char* exceptionMessage(ThridPartyIntegrationExceptions kind) {
    switch (kind) {
    case ThridPartyIntegrationExceptions::unauthorizedAccess: return "Unauthorized Access";
    case ThridPartyIntegrationExceptions::internalServerError: return "Internal Server Error";
    case ThridPartyIntegrationExceptions::invoicePrasingError: return "Invoice Parsing Error";
    }
    // Reached only by a value outside the enum's three names.
    return "Invoice Parsing Error";
}

ThridPartyIntegrationException::ThridPartyIntegrationException(Logs& logs, ThridPartyIntegrationExceptions kind,
                                                               const std::string& detail, const std::string& stacktrace)
    : std::runtime_error(exceptionMessage(kind)), kind_(kind), detail_(detail) {
    // Written on construction, so building the exception logs even if it is never thrown; copying
    // it adds no second entry.
    logs.createLog(QStringLiteral("3rd Party Exception::"),
                   QString::fromStdString(detail) + QLatin1Char('\n') + QString::fromStdString(stacktrace));
}

}  // namespace tuvek
