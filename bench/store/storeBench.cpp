// Record store against SQLite: append rate, durable append rate (64 records
// per sync and one, each beside SQLite syncing as often), open time and
// peak memory. Each scenario runs in its own child process so its peak memory
// is its own. Run by hand:  build/bin/storeBench [entries] [durable-entries] [folder]

#include "store/store.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tuvek::store::Store;
using tuvek::store::Value;

// A minimal event loop: the store posts callbacks here; the bench thread runs them.
class Loop {
public:
    // The returned function captures this Loop by address, so the Loop must outlive whatever holds
    // the executor. Posting takes the lock, so callbacks may come from another thread.
    tuvek::store::Executor executor() {
        return [this](std::function<void()> f) {
            std::lock_guard l(m_);
            q_.push_back(std::move(f));
            cv_.notify_one();
        };
    }
    // The flag is read without the lock, which works because the flush callbacks that set it run
    // inside f() on this same thread. It returns as soon as the flag is true and leaves later
    // callbacks queued; if nothing is ever posted, it waits forever.
    void runUntil(const bool& flag) {
        while (!flag) {
            std::function<void()> f;
            {
                std::unique_lock l(m_);
                // The predicate covers a callback queued before the wait began as well as spurious
                // wakeups, so front() is reached only with an entry present.
                cv_.wait(l, [&] { return !q_.empty(); });
                f = std::move(q_.front());
                q_.pop_front();
            }
            // Runs after the lock is released: a callback that posts another one would otherwise
            // lock m_ twice on one thread and hang.
            f();
        }
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
};

// Zero padding makes text order equal numeric order up to 99,999,999: 42 becomes INV-00000042,
// which sorts before INV-00000100.
std::string keyOf(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "INV-%08d", i);
    return buf;
}

// About 1 KB of invoice-like JSON text, different per entry.
std::string payloadOf(int i) {
    std::string s = "{\"invoiceNumber\":\"" + keyOf(i) +
                    "\",\"billedTo\":{\"name\":\"Customer\",\"email\":\"c@example.com\"},\"items\":[";
    // Seeding with the entry number makes the text repeatable, so the store and SQLite scenarios
    // write identical bytes for the same entry. An item adds at most 35 characters and the loop
    // stops at the first length of 1000 or more, so a payload ends up between 1002 and 1036 bytes.
    std::mt19937 rng(static_cast<unsigned>(i));
    while (s.size() < 1000) s += "{\"name\":\"Item " + std::to_string(rng() % 100000) + "\",\"price\":12.5},";
    s += "]}";
    return s;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Ends the process on an unexpected result code. Within a scenario that is the child, so the
// parent's read in inChild comes up short and the whole run aborts.
void check(int rc, sqlite3* db, int want = SQLITE_OK) {
    if (rc != want) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// ------------------------------------------------------------------ scenarios

double storeAppend(const std::string& dir, int n, int flushEvery) {
    // Declared before the store so that it is destroyed after it; the store's executor points into
    // this loop.
    Loop loop;
    Store store(dir, loop.executor(), {.console = [](std::string_view) {}});
    auto& box = store.openBox("invoice");
    // Payloads are built before the clock starts, so generating them costs no measured time,
    // though they do count towards the child's peak memory. sqliteAppend does the same, which
    // keeps the two comparable.
    std::vector<std::string> payloads;
    payloads.reserve(n);
    for (int i = 0; i < n; ++i) payloads.push_back(payloadOf(i));
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        box.put(keyOf(i), Value(std::move(payloads[i])));
        // Zero means no flushing, and testing it first also avoids a modulo by zero. With 64 and
        // 5000 records, flushes follow records 64, 128 and so on up to 4992.
        if (flushEvery && (i + 1) % flushEvery == 0) {
            bool done = false;
            box.flush([&](std::exception_ptr e) {
                if (e) std::abort();
                done = true;
            });
            // Waiting here keeps one flush outstanding at a time and keeps done alive until the
            // callback has written to it.
            loop.runUntil(done);
        }
    }
    // Covers the records after the last full group, 8 of them for 5000 records in groups of 64,
    // and is part of the measured time.
    if (flushEvery) {
        bool done = false;
        box.flush([&](std::exception_ptr) { done = true; });
        loop.runUntil(done);
    }
    // The clock is read before the store is destroyed, so work done in its destructor is not
    // counted.
    return n / seconds(t0, Clock::now());
}

// Needs a folder already filled by storeAppend with the same number of entries. The time covers
// constructing the store and opening the box; the count is compared after the clock stops, and a
// mismatch aborts.
double storeOpen(const std::string& dir, int expect) {
    Loop loop;
    const auto t0 = Clock::now();
    Store store(dir, loop.executor(), {.console = [](std::string_view) {}});
    auto& box = store.openBox("invoice");
    const double s = seconds(t0, Clock::now());
    if (static_cast<int>(box.length()) != expect) std::abort();
    return s;
}

// One transaction per `rowsPerCommit` inserts (1: autocommit).
double sqliteAppend(const std::string& dir, int n, const char* synchronous, int rowsPerCommit = 1) {
    sqlite3* db = nullptr;
    check(sqlite3_open((dir + "/bench.db").c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db);
    // In WAL mode, NORMAL leaves syncing to checkpoints while FULL also syncs the log at every
    // commit, so FULL is the setting that matches the store's flushed runs.
    check(sqlite3_exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str(), nullptr, nullptr, nullptr), db);
    // There is no IF NOT EXISTS, so the folder must not already hold a bench.db with this table.
    check(sqlite3_exec(db, "CREATE TABLE invoice(k TEXT PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO invoice VALUES(?, ?)", -1, &st, nullptr), db);
    std::vector<std::string> payloads;
    payloads.reserve(n);
    for (int i = 0; i < n; ++i) payloads.push_back(payloadOf(i));
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (rowsPerCommit > 1 && i % rowsPerCommit == 0) check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        const std::string k = keyOf(i);
        // The key is a local of this iteration while the binding lasts beyond it, so SQLite is
        // told to take a copy. The payloads outlive the statement and can be bound without one.
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 2, payloads[i].data(), static_cast<int>(payloads[i].size()), SQLITE_STATIC);
        check(sqlite3_step(st), db, SQLITE_DONE);
        // A stepped statement must be reset before new values can be bound to it in the next
        // round.
        sqlite3_reset(st);
        // The second condition commits a short last group: 5000 rows by 64 give 78 full
        // transactions and one of 8 rows.
        if (rowsPerCommit > 1 && ((i + 1) % rowsPerCommit == 0 || i + 1 == n))
            check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    // Taken before closing, because closing the last connection can checkpoint the log, which
    // would add to the time.
    const double rate = n / seconds(t0, Clock::now());
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rate;
}

double sqliteReadAll(const std::string& dir, int expect) {
    const auto t0 = Clock::now();
    sqlite3* db = nullptr;
    check(sqlite3_open((dir + "/bench.db").c_str(), &db), db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT k, v FROM invoice ORDER BY k", -1, &st, nullptr), db);
    // Rows are copied out because SQLite's column pointers are valid only until the next step.
    // Holding them all also leaves the data in memory, as an opened store is measured with its
    // records loaded.
    std::vector<std::pair<std::string, std::string>> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                          std::string(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(st, 1))));
    }
    const double s = seconds(t0, Clock::now());
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The loop above ends on any code other than SQLITE_ROW, so this count is what catches a read
    // that stopped early.
    if (static_cast<int>(rows.size()) != expect) std::abort();
    return s;
}

// Runs f in a child process; returns its result and the child's peak memory in MiB.
std::pair<double, double> inChild(const std::function<double()>& f) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double r = f();
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
        // Leaves without flushing stdio, since the child inherited a copy of the parent's
        // unprinted output and would print it a second time.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early gives end of file here instead
    // of a read that never returns.
    close(fds[1]);
    double r = 0;
    if (read(fds[0], &r, sizeof r) != sizeof r) std::abort();
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    // Reports the usage of this one child; RUSAGE_CHILDREN would give the largest peak among all
    // children so far. Linux counts ru_maxrss in KiB, hence the division by 1024.
    wait4(pid, &status, 0, &ru);
    return {r, ru.ru_maxrss / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int durableN = argc > 2 ? std::atoi(argv[2]) : 5000;
    const std::string root = argc > 3 ? argv[3] : "/tmp/tuvek-store-bench";
    // Deletes everything under the root, and the end of main does so again, so the third argument
    // must name a folder that holds nothing else.
    std::filesystem::remove_all(root);
    auto fresh = [&](const std::string& name) {
        const std::string d = root + "/" + name;
        std::filesystem::create_directories(d);
        return d;
    };

    std::printf("entries: %d (about 1 KB each, text keys); durable runs: %d entries\n\n", n, durableN);
    std::printf("%-44s %14s %12s\n", "scenario", "result", "peak MiB");

    const std::string storeDir = fresh("store");
    auto [storeRate, storeMem] = inChild([&] { return storeAppend(storeDir, n, 0); });
    std::printf("%-44s %10.0f /s %12.1f\n", "store append", storeRate, storeMem);
    const std::string liteDir = fresh("sqlite");
    auto [liteRate, liteMem] = inChild([&] { return sqliteAppend(liteDir, n, "NORMAL"); });
    std::printf("%-44s %10.0f /s %12.1f\n", "sqlite append (WAL, NORMAL, txn per insert)", liteRate, liteMem);

    // Reads back what the append scenario left in storeDir, so it must run after it and with the
    // same n. The SQLite read depends on liteDir in the same way.
    auto [openS, openMem] = inChild([&] { return storeOpen(storeDir, n); });
    std::printf("%-44s %11.1f ms %12.1f\n", "store open (decode all)", openS * 1000, openMem);
    auto [readS, readMem] = inChild([&] { return sqliteReadAll(liteDir, n); });
    std::printf("%-44s %11.1f ms %12.1f\n", "sqlite read all back", readS * 1000, readMem);

    // Durable appends, like with like: the same number of records per sync
    // on both sides.
    const std::string durStore = fresh("store-durable");
    auto [durRate, durMem] = inChild([&] { return storeAppend(durStore, durableN, 64); });
    std::printf("%-44s %10.0f /s %12.1f\n", "store append + flush per 64", durRate, durMem);
    const std::string durLite = fresh("sqlite-durable");
    auto [full64Rate, full64Mem] = inChild([&] { return sqliteAppend(durLite, durableN, "FULL", 64); });
    std::printf("%-44s %10.0f /s %12.1f\n", "sqlite append (WAL, FULL, txn per 64)", full64Rate, full64Mem);
    const std::string oneStore = fresh("store-durable-1");
    auto [oneRate, oneMem] = inChild([&] { return storeAppend(oneStore, durableN, 1); });
    std::printf("%-44s %10.0f /s %12.1f\n", "store append + flush per record", oneRate, oneMem);
    const std::string oneLite = fresh("sqlite-durable-1");
    auto [fullRate, fullMem] = inChild([&] { return sqliteAppend(oneLite, durableN, "FULL"); });
    std::printf("%-44s %10.0f /s %12.1f\n", "sqlite append (WAL, FULL, txn per insert)", fullRate, fullMem);

    // The two ratios point in opposite directions: a higher append ratio favours the store (30,000
    // /s against 10,000 /s prints 3.0x), while an open ratio below 1 means the store opened faster
    // than SQLite read its rows.
    std::printf("\nappend ratio %.1fx (target 3x), open %.2fx of sqlite read\n", storeRate / liteRate, openS / readS);
    std::printf("durable append vs SQLite, 64 rows per commit on both sides: %.0f /s vs %.0f /s (%.2fx)\n", durRate,
                full64Rate, durRate / full64Rate);
    std::printf("durable append vs SQLite, one flush/commit per record on both sides: %.0f /s vs %.0f /s (%.2fx)\n",
                oneRate, fullRate, oneRate / fullRate);
    std::filesystem::remove_all(root);
    return 0;
}
