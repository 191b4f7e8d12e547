#pragma once

// wrk driven from a benchmark: a load run of the REST intake with
// postInvoices.lua (each request an invoice with a number of its own), read
// back from the script's one machine-readable line.

#include <cstdint>
#include <string>
#include <vector>

namespace tuvek::bench {

struct Figures {
    std::string label;
    int concurrency = 0;
    double perSecond = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    long failed = 0;        // non-200 answers, failed calls
    long timeouts = 0;      // wrk: socket errors of any kind
    long acknowledged = 0;  // 200 answers, successful calls
    std::vector<int> perConnection;
};

Figures figures(std::string label, int concurrency);

struct WrkRun {
    std::string label;
    std::uint16_t port = 0;
    std::string path;
    int connections = 1;
    int seconds = 10;
    std::string prefix;  // invoice numbers are <prefix>-<thread>-<counter>
    std::string key, secret;
    int delayMs = 0;  // each connection waits this long before each request
};

// Runs wrk (blocking) and reads its result; figures stay 0 when wrk gave none.
Figures runWrk(const WrkRun& run);

// One line: label, concurrency, rate, p50/p99/max, failures, socket errors.
void print(const Figures& f);

}  // namespace tuvek::bench
