/*
 * Runs wrk as a child process and turns the RESULT line in its output into Figures. runWrk builds
 * the command, reads the output to its end and picks the numbers out by name with field; print
 * writes them as one table row. A run without a RESULT line comes back with only the label and
 * concurrency filled in.
 */
#include "wrkRun.h"

#include <algorithm>
#include <cstdio>

namespace tuvek::bench {

namespace {
// Returns -1 when the name is absent. stol stops after the digits, so "requests=1200 p50_us=800"
// gives 1200 for "requests".
long field(const std::string& line, const std::string& name) {
    const auto at = line.find(name + "=");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + name.size() + 1));
}
}  // namespace

Figures figures(std::string label, int concurrency) {
    Figures f;
    f.label = std::move(label);
    f.concurrency = concurrency;
    return f;
}

Figures runWrk(const WrkRun& run) {
    // wrk refuses fewer connections than threads, so 1 connection gets 1 thread, while 8 or 64 get
    // 4.
    const int threads = std::min(run.connections, 4);
    const std::string command = "wrk -t" + std::to_string(threads) + " -c" + std::to_string(run.connections) +
                                " -d" + std::to_string(run.seconds) + "s --timeout 5s -s " +
                                (run.delayMs > 0 ? TUVEK_INTAKE_WRK_PACED_SCRIPT : TUVEK_INTAKE_WRK_SCRIPT) +
                                " http://127.0.0.1:" + std::to_string(run.port) + run.path + " -- " + run.prefix +
                                " " + run.key + " " + run.secret + " " + std::to_string(run.delayMs) + " 2>&1";
    Figures f = figures(run.label, run.connections);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return f;
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    const auto at = output.find("RESULT ");
    if (at == std::string::npos) {
        std::fprintf(stderr, "wrk gave no result:\n%s\n", output.c_str());
        return f;
    }
    const std::string line = output.substr(at);
    // 50000 requests in 10000000 microseconds give 5000 per second. Requests with an error status
    // count here but not in `acknowledged`.
    f.perSecond = static_cast<double>(field(line, "requests")) / (static_cast<double>(field(line, "duration_us")) / 1e6);
    f.p50Ms = static_cast<double>(field(line, "p50_us")) / 1000.0;
    f.p99Ms = static_cast<double>(field(line, "p99_us")) / 1000.0;
    f.maxMs = static_cast<double>(field(line, "max_us")) / 1000.0;
    f.failed = field(line, "status_errors");
    f.acknowledged = field(line, "requests") - f.failed;
    f.timeouts = field(line, "timeouts") + field(line, "connect_errors") + field(line, "read_errors") +
                 field(line, "write_errors");
    return f;
}

void print(const Figures& f) {
    std::string spread = "-";
    // Expects the counts in ascending order, since the first, middle and last are printed as
    // minimum, median and maximum.
    if (!f.perConnection.empty()) {
        spread = std::to_string(f.perConnection.front()) + " / " +
                 std::to_string(f.perConnection[f.perConnection.size() / 2]) + " / " +
                 std::to_string(f.perConnection.back()) + " (" + std::to_string(f.perConnection.size()) + " conns)";
    }
    std::printf("%-22s %5d %11.0f %8.2f %8.2f %8.2f %8ld %8ld   %s\n", f.label.c_str(), f.concurrency, f.perSecond,
                f.p50Ms, f.p99Ms, f.maxMs, f.failed, f.timeouts, spread.c_str());
    std::fflush(stdout);
}

}  // namespace tuvek::bench
