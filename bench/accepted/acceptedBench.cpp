// The numbers of accepted invoices the queue keeps (the box
// "ACCEPTED_INVOICES"), at 10k, 100k and 1M: bytes on disk per number, the
// time to open them as start-up does (the box opened and the queue made over
// it) and the memory that adds, the time of one look-up of a new number and
// of one kept, and the time to keep the synced numbers of a queue of N.
// Each open runs in a fresh process, so its memory is its own.
//
//   build/bin/acceptedBench [--counts 10000,100000,1000000] [--folder DIR]
//
// The numbers look like a till's ("POS-2024-00012345", 17 bytes). Put DIR on
// the disk to measure. Targets: start-up under 2 s and idle memory under
// 300 MB with a year of invoices (a million).

#include "models/acceptedInvoices.h"
#include "models/boxNames.h"
#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/recordCodecs.h"
#include "platform/protector.h"
#include "store/box.h"
#include "store/store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tuvek;
using Steady = std::chrono::steady_clock;

namespace {

long statusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

std::string number(long i) {
    char text[32];
    std::snprintf(text, sizeof text, "POS-2024-%08ld", i);
    return text;
}

// The store as the app opens it, with the loop's tasks kept (run by hand).
struct App {
    explicit App(const std::string& folder)
        : store(folder, [this](std::function<void()> f) { later.push_back(std::move(f)); }) {
        std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes> key{};
        registerRecordCodecs(store.registry(), std::make_shared<platform::AesGcmProtector>(key));
    }
    void openStartupBoxes() {
        for (const StartupBox& box : startupBoxes()) store.openBox(box.name);
    }
    void runLater() {
        while (!later.empty()) {
            auto tasks = std::move(later);
            later.clear();
            for (auto& task : tasks) task();
        }
    }
    void flush(store::Box& box) {
        bool done = false;
        box.flush([&](std::exception_ptr) { done = true; });
        while (!done) {
            runLater();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<std::function<void()>> later;
    store::Store store;
};

// `count` numbers kept as the posting queue keeps them, one frame each.
void seed(const std::string& folder, long count) {
    App app(folder);
    app.openStartupBoxes();
    store::Box& kept = app.store.openBox(boxes::kAcceptedInvoices);
    kept.put(AcceptedInvoices::kTakenOverKey, store::Value(true));
    for (long i = 0; i < count; ++i) {
        kept.put(number(i), store::Value());
        if (i % 4096 == 0) app.runLater();
    }
    app.flush(kept);
}

// Start-up's part: the boxes opened, the queue made over them.
int openChild(const std::string& folder, long count) {
    App app(folder);
    app.openStartupBoxes();
    const long before = statusKb("VmRSS:");
    const auto t = Steady::now();
    store::Box& kept = app.store.openBox(boxes::kAcceptedInvoices);
    CreateInvoice queue(app.store);
    const double openMs = msSince(t);
    const long after = statusKb("VmRSS:");
    // Look-ups as handle() makes them: a new number, and one kept.
    constexpr int kLookups = 200000;
    long found = 0;
    auto l = Steady::now();
    for (int i = 0; i < kLookups; ++i) found += queue.isAccepted(number(count + i));
    const double newNs = msSince(l) * 1e6 / kLookups;
    l = Steady::now();
    for (int i = 0; i < kLookups; ++i) found += queue.isAccepted(number(static_cast<long>(i) * 7919 % std::max(count, 1L)));
    const double keptNs = msSince(l) * 1e6 / kLookups;
    std::printf("open_ms=%.1f rss_added_mb=%.1f hwm_mb=%.1f new_ns=%.0f kept_ns=%.0f entries=%zu found=%ld\n", openMs,
                (after - before) / 1024.0, statusKb("VmHWM:") / 1024.0, newNs, keptNs, kept.length() - 1, found);
    return 0;
}

// A queue of `count` synced invoices whose numbers are not kept yet, as an
// earlier version leaves it: the time to keep them all (what emptying the
// queue, or the first start's take-over spread over turns, writes).
int takeOverChild(const std::string& folder, long count) {
    App app(folder);
    app.openStartupBoxes();
    store::Box& invoices = app.store.box(boxes::kInvoice);
    for (long i = 0; i < count; ++i) {
        auto inv = std::make_shared<Invoice>();
        inv->invoiceNumber = number(i);
        inv->synced = true;
        inv->syncedAt = store::DateTime{1'704'067'200'000'000 + i * 31'000'000, false};
        invoices.put(*inv->invoiceNumber, store::Value(inv));
        if (i % 4096 == 0) app.runLater();
    }
    app.runLater();
    AcceptedInvoices kept(app.store);
    auto t = Steady::now();
    const std::size_t wrote = kept.keepSynced(invoices);
    const double firstMs = msSince(t);
    t = Steady::now();
    const std::size_t again = kept.keepSynced(invoices);
    const double againMs = msSince(t);
    std::printf("keep_ms=%.1f again_ms=%.1f wrote=%zu again=%zu\n", firstMs, againMs, wrote, again);
    return 0;
}

int inChild(const std::function<int()>& f) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int rc = f();
        std::fflush(stdout);
        std::_Exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> counts = {10000, 100000, 1000000};
    std::string parent = std::filesystem::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--counts") == 0) {
            counts.clear();
            for (char* c = std::strtok(argv[i + 1], ","); c; c = std::strtok(nullptr, ",")) counts.push_back(std::atol(c));
        } else if (std::strcmp(argv[i], "--folder") == 0) {
            parent = argv[i + 1];
        }
    }
    for (long count : counts) {
        const std::string folder = parent + "/acceptedBench-" + std::to_string(count);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto t = Steady::now();
        inChild([&] {
            seed(folder, count);
            return 0;
        });
        const auto bytes = std::filesystem::file_size(folder + "/accepted_invoices.hive");
        std::printf("%ld kept (%.1f s to write): %llu bytes, %.1f per number, %.1f MB per million\n", count,
                    msSince(t) / 1000, static_cast<unsigned long long>(bytes), static_cast<double>(bytes) / count,
                    static_cast<double>(bytes) / count * 1e6 / (1024.0 * 1024.0));
        for (int run = 0; run < 3; ++run) inChild([&] { return openChild(folder, count); });
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        inChild([&] { return takeOverChild(folder, count); });
        std::filesystem::remove_all(folder);
    }
    return 0;
}
