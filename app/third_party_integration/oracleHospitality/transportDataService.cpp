/*
 * Prepares the receivables request and reads its reply. The date range comes from the settings
 * record, with a fixed fallback for each end, and is checked before it goes into the query as
 * text. Reading first finds the invoice list inside "transactions" and then reads its items one at
 * a time.
 */
#include "third_party_integration/oracleHospitality/transportDataService.h"

#include <QDate>

#include <stdexcept>

namespace tuvek::oracle {

namespace {

std::string dateSetting(const std::optional<std::string>& value, const char* fallback, const char* what) {
    // Unset and empty count the same; the fallback is returned without the check below.
    if (!value || value->empty()) return fallback;
    const QDate day = QDate::fromString(QString::fromStdString(*value), QStringLiteral("yyyy-MM-dd"));
    // isValid() turns down days that do not exist, such as 2024-02-30. The length check holds the
    // text to the full ten characters, since it is sent exactly as written.
    if (!day.isValid() || value->size() != 10)
        throw std::runtime_error(std::string("The Oracle Hospitality ") + what + " \"" + *value +
                                 "\" is not a date written yyyy-MM-dd.");
    return *value;
}

}  // namespace

OracleDataSettings oracleDataSettings(const RunContext& ctx) {
    const ThirdPartyConfig& c = *ctx.config;
    // Filled by position, and all five members are strings: the order must follow the struct, as a
    // swap would still compile.
    return {ctx.setting(&ThirdPartyConfig::integrationBaseUrl), ctx.setting(&ThirdPartyConfig::integrationHotelId),
            ctx.setting(&ThirdPartyConfig::integrationAppKey),
            dateSetting(c.integrationStartDate, kOracleStartDate, "start date"),
            dateSetting(c.integrationEndDate, kOracleEndDate, "end date")};
}

Request receivablesRequest(const OracleDataSettings& settings, const std::string& accessToken) {
    Request request;
    request.url = settings.baseUrl + "/ars/v1/arTransactions";
    request.query = {{"hotelIds", settings.hotelId}, {"endDate", settings.endDate}, {"startDate", settings.startDate}};
    request.headers = {{"x-app-key", QByteArray::fromStdString(settings.appKey)},
                       {"x-hotelid", QByteArray::fromStdString(settings.hotelId)},
                       {"Accept", "application/json;charset=UTF-8"},
                       {"Authorization", "Bearer " + QByteArray::fromStdString(accessToken)}};
    return request;
}

std::vector<OracleInvoice> readInvoices(const RunContext& ctx, const Reply& reply) {
    std::vector<Json> invoices;
    try {
        const JsonObjectReader json(*reply.json);  // a logged GET returns JSON only
        invoices = RunContext::listItems(json.object("transactions").json(), "invoices");
    } catch (const std::exception& e) {
        // Covers the outer shape only, for example a reply without "transactions"; the mismatch is
        // logged and fails the run.
        throw ctx.mismatch(e.what());
    }
    return ctx.readEach<OracleInvoice>(invoices, [](const Json& item, std::size_t i) {
        // The index goes into the path so that an error points at its record: the third invoice is
        // transactions.invoices[2].
        const JsonObjectReader reader(item, "transactions.invoices[" + std::to_string(i) + "]");
        OracleInvoice invoice = jsonFieldsOf<OracleInvoice>().read(reader);
        // Without it there is no amount to convert: the record is unreadable.
        if (!invoice.originalAmount) throw JsonFormatError("Missing value for \"" + reader.pathOf("originalAmount") + "\".");
        return invoice;
    });
}

}  // namespace tuvek::oracle
