// The posting queue emptied against an authority that accepts at once: N
// pending invoices (queued as the intake queues them, durable before the
// clock starts) posted until every one is stored synced. Prints posts per
// second and the record store's file syncs per 1000 posts, each round in a
// fresh process; with --other, rounds alternate with another build of this
// source (an older tree's) so both are measured in one run on one machine.
//
//   build/bin/postingBench [--count 2000] [--rounds 5] [--folder DIR] [--other PATH]
//   bench/posting/compare.sh REV [options]   (builds this source at REV, then compares)
//
// Each round runs `PROGRAM --once --count N --folder DIR`, which measures once
// and prints one line of key=value pairs.
//
// The boxes lie under DIR (default: the temporary folder); put it on the disk
// to measure. Syncs are the process's fdatasync calls (files) and fsync
// calls (folders). No fixed target: it shows what each durable step of a
// post costs, in syncs and in rate, against the tree before.

#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/userAuth.h"
#include "platform/protector.h"
#include "runtime/clock.h"
#include "states/appContext.h"
#include "states/envState.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/fakeNetwork.h"
#include "support/qt/manualTimer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::atomic<long> gFdatasyncs{0};
std::atomic<long> gFsyncs{0};

}  // namespace

// Every sync in the process: the store's disk layer calls these directly,
// in this tree and in older ones alike (files fdatasync, folders fsync).
extern "C" int fdatasync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    ++gFdatasyncs;
    return real(fd);
}
extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    ++gFsyncs;
    return real(fd);
}

using namespace tuvek;
using Steady = std::chrono::steady_clock;

namespace {

class FixedClock final : public Clock {
public:
    store::DateTime now() const override { return {1'706'691'600'123'456, false}; }
};

std::shared_ptr<Invoice> invoice(const std::string& number) {
    auto inv = std::make_shared<Invoice>();
    inv->invoiceNumber = number;
    inv->createdAt = {1'700'000'000'000'000, true};
    inv->total.amountTaxIncluded = 112.5;
    return inv;
}

// The queue's per-post debug lines would fill the terminal; warnings still show.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

// One measurement; prints one line of key=value pairs.
int once(int argc, char** argv, long count, const std::string& parent) {
    qInstallMessageHandler(quietDebug);
    QCoreApplication qapp(argc, argv);
    std::string home = parent + "/postingBench-XXXXXX";
    if (!::mkdtemp(home.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const QString root = QString::fromStdString(home);

    testing::FakeHttpServer authority;
    long posts = 0;
    authority.handle("POST", "/invoice/invoice/create", [&](const testing::RecordedRequest&) {
        ++posts;
        return testing::ScriptedReply::json(200, R"({"status":1})");
    });

    BuildSettings settings = BuildSettings::builtIn();
    settings.sandboxBaseUrl = authority.baseUrl().toStdString();
    settings.productionBaseUrl = authority.baseUrl().toStdString();
    settings.sandboxApiKey = "5a5a5a5a5a5a5a5a5a5a5a5a";
    settings.productionApiKey = "0123456789abcdef01234567";
    std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes> key{};
    key.fill(7);
    AppOptions o;
    o.dataDir = root + QStringLiteral("/data");
    o.documentsDir = root + QStringLiteral("/Documents");
    o.downloadsDir = root + QStringLiteral("/Downloads");
    o.protector = std::make_shared<platform::AesGcmProtector>(key);
    o.clock = std::make_shared<FixedClock>();
    o.netInfo = std::make_shared<testing::FakeNetInfo>();
    o.probe = std::make_shared<testing::FakeProbe>();
    o.settings = settings;
    o.timer = [](std::string_view) { return std::make_unique<testing::ManualPeriodicTimer>(); };

    int rc = 0;
    {
        AppContext app(o);
        if (const QStringList failures = app.openBoxes(); !failures.isEmpty()) {
            std::fprintf(stderr, "boxes: %s\n", qPrintable(failures.join(QStringLiteral("; "))));
            return 1;
        }
        app.env().addENV(QStringLiteral("Production"));
        auto user = std::make_shared<UserAuth>();
        user->id = "user-1";
        user->token = "tok-9";
        user->objectID = "obj-7";
        app.store().openBox("user_auth").put(kAuthorizedUserKey, store::Value(user));

        // Queued before the posting queue exists, so nothing posts yet.
        char number[32];
        for (long i = 0; i < count; ++i) {
            std::snprintf(number, sizeof number, "POS-2024-%08ld", i);
            app.invoiceQueue().handle(invoice(number));
        }
        QCoro::waitFor(app.invoiceQueue().durable());
        QCoreApplication::processEvents();

        InvoiceStateProvider& queue = app.invoices();
        QEventLoop loop;
        bool finished = false;
        QObject::connect(&queue, &InvoiceStateProvider::passFinished, [&] {
            finished = true;
            loop.quit();
        });
        const long data0 = gFdatasyncs, full0 = gFsyncs;
        const auto t = Steady::now();
        queue.requestPass();
        if (!finished) loop.exec();
        const double seconds = std::chrono::duration<double>(Steady::now() - t).count();
        const long syncs = gFdatasyncs - data0, folderSyncs = gFsyncs - full0;

        const auto synced = static_cast<long>(queue.syncedCount());
        if (synced != count || queue.pendingCount() != 0 || posts != count) {
            std::fprintf(stderr, "incomplete: synced=%ld pending=%zu posts=%ld of %ld\n", synced,
                         queue.pendingCount(), posts, count);
            rc = 1;
        }
        std::printf("posts=%ld seconds=%.3f posts_per_s=%.1f syncs=%ld syncs_per_1000=%.0f folder_syncs=%ld\n", posts,
                    seconds, posts / seconds, syncs, posts ? syncs * 1000.0 / posts : 0.0, folderSyncs);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(home);
    return rc;
}

std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        const std::string pair = line.substr(at, end - at);
        if (const auto eq = pair.find('='); eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
        at = end + 1;
    }
    return out;
}

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Side {
    std::string name;
    std::string program;
    std::vector<double> rates;
    std::vector<double> syncsPer1000;
};

// One round of `side` in a fresh process; false when it failed.
bool runOnce(Side& side, int round, long count, const std::string& folder) {
    const std::string command = shellQuoted(side.program) + " --once --count " + std::to_string(count) + " --folder " +
                                shellQuoted(folder);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string chunk = buffer;
        if (chunk.rfind("posts=", 0) == 0) line = chunk;
    }
    const int status = ::pclose(pipe);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (status != 0 || line.empty()) {
        std::printf("round %d  %-6s failed (status %d)\n", round, side.name.c_str(), status);
        return false;
    }
    auto f = fields(line);
    side.rates.push_back(std::atof(f["posts_per_s"].c_str()));
    side.syncsPer1000.push_back(std::atof(f["syncs_per_1000"].c_str()));
    std::printf("round %d  %-6s %8.1f posts/s  %6.0f syncs/1000 posts  (%s)\n", round, side.name.c_str(),
                side.rates.back(), side.syncsPer1000.back(), line.c_str());
    std::fflush(stdout);
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    long count = 2000;
    int rounds = 5;
    std::string folder = std::filesystem::temp_directory_path();
    std::string other;
    bool single = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--once") single = true;
        else if (a == "--count" && hasValue) count = std::atol(argv[++i]);
        else if (a == "--rounds" && hasValue) rounds = std::atoi(argv[++i]);
        else if (a == "--folder" && hasValue) folder = argv[++i];
        else if (a == "--other" && hasValue) other = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--count N] [--rounds R] [--folder DIR] [--other PATH] [--once]\n", argv[0]);
            return 64;
        }
    }
    if (single) return once(argc, argv, count, folder);

    std::vector<Side> sides{{"this", std::filesystem::read_symlink("/proc/self/exe"), {}, {}}};
    if (!other.empty()) sides.push_back({"other", std::filesystem::absolute(other), {}, {}});
    std::printf("%ld invoices, %d rounds, under %s\n", count, rounds, folder.c_str());
    bool ok = true;
    for (int round = 1; round <= rounds; ++round) {
        // The order alternates, so neither side always runs on a warmer machine.
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<std::size_t>(round) + 1) % sides.size()];
            ok = runOnce(side, round, count, folder) && ok;
        }
    }
    for (const Side& side : sides)
        std::printf("median %-6s %8.1f posts/s  %6.0f syncs/1000 posts  (%zu rounds, %s)\n", side.name.c_str(),
                    median(side.rates), median(side.syncsPer1000), side.rates.size(), side.program.c_str());
    return ok ? 0 : 1;
}
