#pragma once

// The run shape the database connectors share: connect, read the headers of
// the window, then fetch the lines of every header at once and queue each
// header's invoice as its lines arrive.

#include "third_party_integration/bridgeClient.h"
#include "third_party_integration/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

// "the database bridge is not reachable on port N", N from the services' bridge address.
std::string bridgeUnreachableText(const IntegrationServices& services);

// The port setting as a decimal integer (blanks around it allowed); nullopt
// when it is missing or is no such number.
std::optional<std::int64_t> bridgePort(const std::optional<std::string>& text);

// Connects for a run. A bridge that does not answer fails the run with
// bridgeUnreachableText; a refused connect gives false (the query then says why).
QCoro::Task<bool> connectForRun(RunContext ctx, BridgeConnection connection);

// The settings page's connection test: the connect body `connection` makes of
// the record, sent once. False for a record it cannot make a body of, a
// refusal or no answer; never throws.
QCoro::Task<bool> testConnection(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config,
                                 std::optional<BridgeConnection> (*connection)(const ThirdPartyConfig&));

// The rows of a query that is not logged. A bridge that does not answer
// fails the run with bridgeUnreachableText; one that refuses the query or
// answers nothing readable fails it with that text, so the next run reads
// the window again.
QCoro::Task<std::vector<Json>> headerRows(RunContext ctx, std::string sql, Json args);

struct LineQuery {
    std::string sql;
    Json args;
};

// Called with the header's index and its line rows; returns how many invoices
// it queued. Throws to fail that header only.
using LinesArrived = std::function<std::size_t(std::size_t index, const std::vector<Json>& rows)>;

struct LineFetches {
    std::size_t queued = 0;
    std::vector<std::string> failures;  // one per header whose lines failed
};

// A header given its lines by `readLines`, converted and queued
// (RunContext::queueRecord), both naming it by `where`. Line rows that do not
// match their model (JsonFormatError) leave the header out with its entry:
// queued without its lines it would be posted with none.
template <class Header, class ReadLines, class Convert>
std::size_t queueWithLines(const RunContext& ctx, Header header, const std::string& where, ReadLines readLines,
                           Convert convert) {
    try {
        header.lines = readLines();
    } catch (const JsonFormatError& e) {
        ctx.skipRecord(where, e.what());
        return 0;
    }
    return ctx.queueRecord(header, convert, where);
}

// Sends every line query at once (logged), hands each answer to `arrived` as
// it comes, and returns when all have ended. A refused line query fails its
// header: queued without lines it would be posted with none, and never again.
QCoro::Task<LineFetches> fetchLinesOfEach(RunContext ctx, std::vector<LineQuery> queries, LinesArrived arrived);

}  // namespace tuvek
