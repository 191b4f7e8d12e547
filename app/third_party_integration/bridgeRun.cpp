/*
 * Runs the bridge calls of a database connector and turns their failures into texts for the run. A
 * run connects with connectForRun(), reads its headers with headerRows(), then passes one line
 * query per header to fetchLinesOfEach(), which starts a fetchLines() task for each. Those tasks
 * share one callback and one LineFetches, where counts and failure texts gather. testConnection()
 * stands apart and makes a context of its own.
 */
#include "third_party_integration/bridgeRun.h"

#include "services/httpClient.h"

#include <QDebug>
#include <QUrl>

#include <charconv>
#include <memory>
#include <string_view>
#include <stdexcept>

namespace tuvek {

namespace {

// One header's line fetch; never throws.
QCoro::Task<void> fetchLines(RunContext ctx, LineQuery query, std::size_t index, std::shared_ptr<LinesArrived> arrived,
                             std::shared_ptr<LineFetches> outcome) {
    // Two levels of try: the inner one rewords an unreachable bridge, and the outer one turns
    // whatever is thrown, that text included, into an entry in `failures`, so one header cannot
    // stop the others.
    try {
        std::vector<Json> rows;
        try {
            const BridgeClient bridge = ctx.bridge();
            rows = co_await bridge.query(std::move(query.sql), std::move(query.args), true);
        } catch (const NetworkError&) {
            throw std::runtime_error(bridgeUnreachableText(*ctx.services));
        }
        // If the callback throws, nothing is added to `queued` and the header counts as failed.
        outcome->queued += (*arrived)(index, rows);
    } catch (const std::exception& e) {
        outcome->failures.push_back(e.what());
    } catch (...) {
        outcome->failures.push_back("Unknown error");
    }
}

}  // namespace

// An address that names no port is reported as port 80.
std::string bridgeUnreachableText(const IntegrationServices& services) {
    const QUrl address(QString::fromStdString(services.bridgeAddress));
    return "the database bridge is not reachable on port " + std::to_string(address.port(80));
}

std::optional<std::int64_t> bridgePort(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    // from_chars() takes no leading plus sign, so it is removed first: " +5432 " gives 5432.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Parsing stops at the first character that is no digit, so the end is compared as well:
    // "5432x" is refused, as are an empty text and a number too large for 64 bits.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

QCoro::Task<bool> connectForRun(RunContext ctx, BridgeConnection connection) {
    const BridgeClient bridge = ctx.bridge();
    bool connected = false;
    try {
        connected = co_await bridge.connect(std::move(connection));
    } catch (const NetworkError&) {
        throw std::runtime_error(bridgeUnreachableText(*ctx.services));
    }
    co_return connected;
}

QCoro::Task<std::vector<Json>> headerRows(RunContext ctx, std::string sql, Json args) {
    const BridgeClient bridge = ctx.bridge();
    std::vector<Json> rows;
    try {
        rows = co_await bridge.query(std::move(sql), std::move(args), false);
    } catch (const NetworkError&) {
        throw std::runtime_error(bridgeUnreachableText(*ctx.services));
    } catch (const std::exception& e) {
        // Only errors other than NetworkError get here; they are logged and rethrown unchanged.
        qWarning().noquote() << "error :" << e.what();
        throw;
    }
    co_return rows;
}

QCoro::Task<LineFetches> fetchLinesOfEach(RunContext ctx, std::vector<LineQuery> queries, LinesArrived arrived) {
    // The tasks update this shared state without a lock, so they must all resume on one thread.
    auto shared = std::make_shared<LinesArrived>(std::move(arrived));
    auto outcome = std::make_shared<LineFetches>();
    std::vector<QCoro::Task<void>> inFlight;
    inFlight.reserve(queries.size());
    // Each task runs to its first wait here, so all requests are out before the first answer.
    for (std::size_t i = 0; i < queries.size(); ++i)
        inFlight.push_back(fetchLines(ctx, std::move(queries[i]), i, shared, outcome));
    // Awaiting in index order only waits for the ends; answers are handled inside the tasks as
    // they come, so `failures` follows the order of failing, not of the headers.
    for (auto& task : inFlight) co_await task;
    co_return *outcome;
}

QCoro::Task<bool> testConnection(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config,
                                 std::optional<BridgeConnection> (*connection)(const ThirdPartyConfig&)) {
    try {
        if (!services || !config) co_return false;
        // An empty result means the record gives no connect body, so nothing is sent.
        const std::optional<BridgeConnection> body = connection(*config);
        if (!body) co_return false;
        const RunContext ctx{services, config, {}, services->clock.now(), {}, false};
        const BridgeClient bridge = ctx.bridge();
        const bool connected = co_await bridge.connect(*body);
        co_return connected;
    } catch (const std::exception& e) {
        qWarning().noquote() << e.what();
    }
    co_return false;
}

}  // namespace tuvek
