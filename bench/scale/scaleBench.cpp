// The app with a year of invoices: the same measures with none stored and
// with N stored (synced invoices in the box "invoice", as intake writes them),
// in one run, each measure in fresh processes:
//
//   open      the box "invoice" opened by the store alone: time and peak RSS,
//             beside a minimal open of the same file (every checksum checked,
//             each key's offset kept, nothing else)
//   page      the invoices page: time until its list first paints with rows,
//             beside the time its process took to open the boxes
//   start-up  the real tuvek_poc, signed in, from its start until its REST
//             port answers; its RSS after 3 s idle
//   intake    wrk at 8 connections against that app, each request a new
//             invoice (answered once durable); rate, p50 and p99, in rounds
//             that alternate with the same run against an empty box
//
//   build/bin/scaleBench [--counts 10000,100000,1000000] [--seconds 10] [--rounds 3] [--folder DIR]
//   build/bin/scaleBench --soak 30 [--rate 100] [--stored N] [--folder DIR]
//   build/bin/scaleBench --starts 10 [--stored 1000000] [--folder DIR]
//
// --starts measures the start of the real program, exec until REST answers,
// in that many rounds, each starting the same N synced invoices with their
// numbers kept as accepted (taken over by the app's own code), the same queue
// with a kept box that holds only its mark (the queue alone, as before the
// numbers were kept), and an empty folder, in turn; it prints the medians
// and the resident memory after 10 s idle. Target: the kept numbers within
// 5 % of the queue alone, under 2 s, at most 300 MB.
//
// --soak runs the app fed at a steady rate for that many minutes and prints
// the rate, latency and the app's CPU and RSS for each minute.
// The app listens on its fixed ports (8080, 50051), so the bench runs itself
// in a network namespace of its own where it can (--host-network: it does not).
// The homes lie under DIR (default: the temporary folder); put it on the disk
// to measure. Targets: open <= 1.5x the minimal open and <= 300 MB at 1M;
// start-up < 2 s at 1M; intake at 100k and 1M >= 90 % of the empty box's;
// first rows <= open + 100 ms; idle RSS <= 300 MB at 1M; over a soak, the
// last minute's rate within 10 % of the first.

#include "screenBench.h"
#include "wrkRun.h"

#include "models/acceptedInvoices.h"
#include "models/boxNames.h"
#include "models/invoice.h"
#include "models/recordCodecs.h"
#include "models/user.h"
#include "models/userAuth.h"
#include "pages/invoice/invoicePage.h"
#include "platform/protector.h"
#include "states/appContext.h"
#include "states/envState.h"
#include "states/invoiceStateProvider.h"
#include "store/box.h"
#include "store/binaryReader.h"
#include "store/fileSystem.h"
#include "store/frameFormat.h"
#include "store/store.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tuvek;
using Steady = std::chrono::steady_clock;

namespace {

const std::string kKey = "ScaleKey";
const std::string kSecret = "ScaleSecretScale";

// The intake bench's invoice (postInvoices.lua), as the REST intake reads it.
const char* const kInvoiceJson = R"({"invoice_number":"H","created_at":"2024-03-01T10:00:00Z",
  "billed_to":{"name":"Ada Lovelace","email":"ada@example.com","phone":"+234 800 000 0000","address":"1 Marina, Lagos"},
  "items":[{"id":"p1","name":"Tea","description":"Black tea","quantity":2,"tax_code":"VAT","price":500,
    "tax_amount":75,"discount":0,"final_price":1075,"unit_price":500,"revenue_code":"R-1",
    "taxes":[{"tax_code":"VAT","amount":75,"tax_rate":7.5,"tax_rate_type":"percent"}]},
   {"id":"p2","name":"Cake","description":"","quantity":1,"tax_code":"VAT","price":1200,
    "tax_amount":90,"discount":10,"final_price":1280,"unit_price":1200,
    "taxes":[{"tax_code":"VAT","amount":90,"tax_rate":7.5}]}],
  "total":{"amount_tax_excluded":2200,"amount_tax_included":2355,"tax_amount":165,"discount":10,"round_off":0,
    "taxes":[{"tax_code":"VAT","amount":165,"tax_rate":7.5}]}})";

long statusKb(pid_t pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// utime + stime of a process, in clock ticks.
long cpuTicks(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// CPU time (user and system) of this process so far, in ms.
double cpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The environment that makes a process use `home` as the user's home.
QProcessEnvironment homeEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void useHome(const QString& home) {
    const QProcessEnvironment env = homeEnvironment(home);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, env.value(QString::fromLatin1(name)).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("tuvek"));
    QCoreApplication::setApplicationName(QStringLiteral("tuvek_poc"));
}

std::map<std::string, double> parseLine(const QByteArray& out) {
    std::map<std::string, double> values;
    for (const QByteArray& part : out.trimmed().split(' ')) {
        const int eq = part.indexOf('=');
        if (eq > 0) values[part.left(eq).toStdString()] = part.mid(eq + 1).toDouble();
    }
    return values;
}

// ---------------------------------------------------------------- children (one measure each)

// A signed-in agent, an API client and `count` synced invoices, written the
// way the app writes them.
// With `markOnly`, the queue counts as taken over while it was empty.
int seedChild(const QString& home, long count, bool markOnly) {
    useHome(home);
    AppContext ctx(AppOptions::standard(BuildSettings::fromEnvironment()));
    if (!ctx.openBoxes().isEmpty()) return 1;
    ctx.env().addENV(QStringLiteral("SandBox"));
    auto user = std::make_shared<UserAuth>();
    user->id = "agent-1";
    user->token = "tok-scale";
    user->objectID = "obj-scale";
    ctx.store().box(boxes::kUserAuth).put(kAuthorizedUserKey, store::Value(user));
    auto client = std::make_shared<User>("scale", kKey, kSecret);
    ctx.store().box(boxes::kUser).put(client->boxKey(), store::Value(client));

    const Invoice base = Invoice::fromJson(Json::parse(kInvoiceJson));
    store::Box& box = ctx.store().box(boxes::kInvoice);
    // The queue taken over while it was empty: the kept box holds its mark
    // alone, as a start before the numbers were kept leaves it (keepChild
    // takes the numbers over).
    if (markOnly) AcceptedInvoices(ctx.store()).keepSynced(box);
    char number[32];
    for (long i = 0; i < count; ++i) {
        auto inv = std::make_shared<Invoice>(base);
        std::snprintf(number, sizeof number, "H-%08ld", i);
        inv->invoiceNumber = number;
        inv->createdAt.micros = 1'704'067'200'000'000 + i * 31'000'000;  // a year, one every 31 s
        inv->synced = true;
        inv->syncedAt = inv->createdAt;
        box.put(*inv->invoiceNumber, store::Value(inv));
        if (i % 4096 == 0) QCoreApplication::processEvents();  // the store trims its cache between turns
    }
    ctx.store().box(boxes::kInvoiceNo).put("count", store::Value(std::int64_t(count + 1)));
    bool durable = false;
    box.flush([&](std::exception_ptr) { durable = true; });
    while (!durable) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}

// The synced numbers of the seeded queue kept as accepted, by the take-over
// the app runs on its first start with the kept box.
int keepChild(const QString& home) {
    useHome(home);
    AppContext ctx(AppOptions::standard(BuildSettings::fromEnvironment()));
    if (!ctx.openBoxes().isEmpty()) return 1;
    AcceptedInvoices kept(ctx.store());
    const std::size_t wrote = kept.keepSynced(ctx.store().box(boxes::kInvoice));
    bool durable = false;
    kept.box().flush([&](std::exception_ptr) { durable = true; });
    while (!durable) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("kept=%zu\n", wrote);
    return 0;
}

// The box alone, opened by the store, without Qt.
int openChild(const std::string& storeFolder) {
    const long before = statusKb(getpid(), "VmRSS:");
    std::vector<std::function<void()>> later;  // nothing runs: the open alone is measured
    store::Store s(storeFolder, [&](std::function<void()> f) { later.push_back(std::move(f)); });
    std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes> key{};
    registerRecordCodecs(s.registry(), std::make_shared<platform::AesGcmProtector>(key));
    const auto t = Steady::now();
    const double cpu = cpuMs();
    const std::size_t entries = s.openBox(boxes::kInvoice).length();
    std::printf("ms=%.1f cpu=%.1f hwm=%ld base=%ld entries=%zu\n", msSince(t), cpuMs() - cpu,
                statusKb(getpid(), "VmHWM:"), before, entries);
    return 0;
}

// The least an open can do: every frame's length and checksum, each key's
// latest offset kept in key order. The file is read through one reused
// buffer, as the store reads it.
int minimalChild(const std::string& boxFile) {
    using namespace store::format;
    const long before = statusKb(getpid(), "VmRSS:");
    const auto t = Steady::now();
    const double cpu = cpuMs();
    auto file = store::posixFileSystem()->open(boxFile, store::FileSystem::Mode::ReadWrite);
    const std::uint64_t size = file->size();
    std::map<store::Key, std::uint64_t> offsets;
    store::TypeRegistry none;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    std::uint64_t start = 0;  // file offset of buffer[0]
    std::size_t filled = file->readAt(0, buffer);
    std::uint64_t at = 0;
    while (size - at >= kMinFrameLength) {
        if (at + kLengthBytes > start + filled || at + readU32(buffer.data() + (at - start)) > start + filled) {
            const std::size_t keep = static_cast<std::size_t>(start + filled - at);
            std::memmove(buffer.data(), buffer.data() + (at - start), keep);
            if (at + kLengthBytes <= start + filled) {
                const std::uint32_t need = readU32(buffer.data());
                if (need > buffer.size()) buffer.resize(need);
            }
            start = at;
            filled = keep + file->readAt(at + keep, std::span(buffer.data() + keep, buffer.size() - keep));
        }
        const std::uint8_t* p = buffer.data() + (at - start);
        const std::uint32_t length = readU32(p);
        if (length < kMinFrameLength || length > size - at || at + length > start + filled) break;
        const std::span<const std::uint8_t> frame(p, length);
        if (!frameHolds(frame)) break;
        store::BinaryReader in(frameBody(frame), none);
        offsets[in.readKey()] = at;
        at += length;
    }
    std::printf("ms=%.1f cpu=%.1f hwm=%ld base=%ld entries=%zu\n", msSince(t), cpuMs() - cpu,
                statusKb(getpid(), "VmHWM:"), before, offsets.size());
    return 0;
}

// The invoices page over the stored queue, in a program whose screens are up
// (a table shown first, so fonts and styles are loaded): the boxes opened,
// then the page shown until its list paints with rows.
int pageChild(const QString& home) {
    useHome(home);
    theme::install(*qApp);
    {
        QStandardItemModel warm(3, 4);
        QTableView view;
        view.setModel(&warm);
        bench::showUntilPainted(view, view.viewport());
    }
    const auto t = Steady::now();
    AppContext ctx(AppOptions::standard(BuildSettings::fromEnvironment()));
    ctx.openBoxes();
    InvoiceStateProvider& invoices = ctx.invoices();
    const double opened = msSince(t);
    InvoicePage page({invoices, ctx.http(), ctx.env(), ctx.store(), ctx.clock()},
                     {ctx.http(), ctx.store(), ctx.clock(), ctx.options().downloadsDir, ctx.settings()});
    auto* list = page.findChild<QTableView*>(QStringLiteral("localInvoices"));
    page.resize(1280, 800);
    bench::showUntilPainted(page, list->viewport());
    std::printf("opened=%.1f ms=%.1f rows=%d rss=%ld\n", opened, msSince(t), list->model()->rowCount(),
                statusKb(getpid(), "VmRSS:"));
    return 0;
}

// ---------------------------------------------------------------- the driver

struct Child {
    std::map<std::string, double> values;
    bool ok = false;
};

Child runChild(const QString& self, const QString& home, const QStringList& args, int timeoutMs = -1) {
    QProcess p;
    p.setProcessEnvironment(homeEnvironment(home));
    p.start(self, QStringList{QStringLiteral("--child")} + args);
    p.waitForFinished(timeoutMs);
    Child c;
    c.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    c.values = parseLine(p.readAllStandardOutput());
    if (!c.ok) std::fprintf(stderr, "child %s failed: %s\n", qPrintable(args.join(u' ')), p.readAllStandardError().constData());
    return c;
}

// A blocking HTTP GET on loopback; the status code, or 0 when nothing answered.
int httpStatus(std::uint16_t port, const std::string& path, const std::string& extraHeaders) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                    extraHeaders + "\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[64] = {};
            if (::recv(fd, buffer, sizeof buffer - 1, 0) > 12) status = std::atoi(buffer + 9);
        }
    }
    ::close(fd);
    return status;
}

// The authority the app posts to: every invoice accepted, every other call answered.
class FakeAuthority {
public:
    FakeAuthority() {
        server_.route(QStringLiteral("/invoice/invoice/create"), QHttpServerRequest::Method::Post, [this] {
            ++posted;
            return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArrayLiteral(R"({"status":"1"})"));
        });
        server_.setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
            responder.write(QByteArrayLiteral("{}"), QByteArrayLiteral("application/json"));
        });
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    std::atomic<long> posted{0};

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The real program on a seeded home. Everything here runs on the driver thread.
class RealApp {
public:
    RealApp(const QString& home, const QString& authority) {
        QProcessEnvironment env = homeEnvironment(home);
        env.insert(QStringLiteral("TUVEK_SANDBOX_BASE_URL"), authority);
        env.insert(QStringLiteral("TUVEK_PRODUCTION_BASE_URL"), authority);
        env.insert(QStringLiteral("TUVEK_UPDATE_MANIFEST_URL"), authority + QStringLiteral("/manifest.json"));
        env.insert(QStringLiteral("TUVEK_PROBE_HOST"), QStringLiteral("localhost"));
        env.insert(QStringLiteral("TUVEK_BRIDGE_PORT"), QString::number(freePort()));
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(home + QStringLiteral("/app-output.txt"), QIODevice::Append);
        process_.setStandardErrorFile(home + QStringLiteral("/app-output.txt"), QIODevice::Append);
        start_ = Steady::now();
        process_.start(QStringLiteral(TUVEK_APP_PROGRAM), {});
        process_.waitForStarted(10000);
        pid_ = static_cast<pid_t>(process_.processId());
    }
    ~RealApp() { stop(); }
    pid_t pid() const { return pid_; }
    // Milliseconds from the start until the REST port answers an authorised ping; -1 past 60 s.
    double untilServing() {
        const std::string auth = "user-key: " + kKey + "\r\nuser-secret: " + kSecret + "\r\n";
        while (msSince(start_) < 60000) {
            if (httpStatus(8080, "/api/v1/ping", auth) == 200) return msSince(start_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        // The bridge the app started is ended by its id, after the app.
        std::vector<pid_t> children;
        QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid_));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& id : f.readAll().trimmed().split(' '))
                if (!id.isEmpty()) children.push_back(static_cast<pid_t>(id.toInt()));
        ::kill(pid_, SIGTERM);
        // Gone before the next start, or that one finds its ports taken.
        if (!process_.waitForFinished(60000)) {
            ::kill(pid_, SIGKILL);
            process_.waitForFinished(10000);
        }
        for (pid_t child : children) ::kill(child, SIGTERM);
        pid_ = 0;
    }

private:
    QProcess process_;
    Steady::time_point start_;
    pid_t pid_ = 0;
};

struct Row {
    long stored = 0;
    Child open, minimal, page;
    double startupMs = -1;
    long idleRssKb = -1;
    bench::Figures intake;  // the median round with N stored
    bench::Figures empty;   // the median round with an empty box, each just before one with N
};

QString seededHome(const QString& self, const QString& parent, long count, bool verbose = true,
                   const QString& name = QString(), bool markOnly = false) {
    const QString home = parent + (name.isEmpty() ? QStringLiteral("/home-%1").arg(count) : u'/' + name);
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    const auto t = Steady::now();
    QStringList args{QStringLiteral("seed"), home, QString::number(count)};
    if (markOnly) args << QStringLiteral("mark");
    const Child seed = runChild(self, home, args);
    if (verbose || !seed.ok)
        std::printf("  %ld invoices stored in %.0f s%s\n", count, msSince(t) / 1000, seed.ok ? "" : " (FAILED)");
    std::fflush(stdout);
    return home;
}

QString storeFolder(const QString& home) { return home + QStringLiteral("/.local/share/tuvek/tuvek_poc"); }

// With --perf DIR, the app is profiled while wrk runs (perf record, by hand).
QString perfFolder;

// One intake run of wrk at 8 connections against the app on `home`.
bench::Figures intakeRun(const QString& home, const FakeAuthority& authority, int seconds, const std::string& prefix,
                         const QString& perfData, Row* firstStart = nullptr) {
    RealApp app(home, authority.baseUrl());
    const double startup = app.untilServing();
    if (startup < 0) {
        std::fprintf(stderr, "the app did not serve within 60 s (see %s/app-output.txt)\n", qPrintable(home));
        return bench::figures("intake", 8);
    }
    if (firstStart) {
        firstStart->startupMs = startup;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        firstStart->idleRssKb = statusKb(app.pid(), "VmRSS:");
    }
    QProcess perf;
    if (!perfData.isEmpty())
        perf.start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-g"), QStringLiteral("-p"),
                                            QString::number(app.pid()), QStringLiteral("-o"), perfData,
                                            QStringLiteral("--"), QStringLiteral("sleep"), QString::number(seconds)});
    const long ticks = cpuTicks(app.pid());
    bench::Figures f = bench::runWrk({"intake", 8080, "/api/v1/create/invoice", 8, seconds, prefix, kKey, kSecret});
    const double cpuMsEach = 1000.0 * static_cast<double>(cpuTicks(app.pid()) - ticks) /
                             static_cast<double>(::sysconf(_SC_CLK_TCK)) / static_cast<double>(std::max(1L, f.acknowledged));
    if (!perfData.isEmpty()) perf.waitForFinished(30000);
    f.label = "intake, " + std::to_string(cpuMsEach).substr(0, 5) + " ms CPU each";
    return f;
}

bench::Figures median(std::vector<bench::Figures> runs) {
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.perSecond < b.perSecond; });
    return runs.empty() ? bench::figures("intake", 8) : runs[runs.size() / 2];
}

// The measures of one row. The intake alternates, round by round, between an
// empty box and N stored, so both see the same load of the machine.
void measure(Row& row, const QString& self, const QString& parent, const QString& home, const FakeAuthority& authority,
             int seconds, int rounds) {
    const QString folder = storeFolder(home);
    row.open = runChild(self, home, {QStringLiteral("open"), folder});
    row.minimal = runChild(self, home, {QStringLiteral("minimal"), folder + QStringLiteral("/invoice.hive")});
    row.page = runChild(self, home, {QStringLiteral("page"), home});
    std::vector<bench::Figures> stored, empty;
    for (int round = 1; round <= rounds; ++round) {
        const QString none = seededHome(self, parent, 0, false, QStringLiteral("home-empty"));
        const std::string tag = std::to_string(row.stored) + "-" + std::to_string(round);
        const QString perf = perfFolder.isEmpty() ? QString() : perfFolder + QStringLiteral("/intake-%1").arg(QString::fromStdString(tag));
        empty.push_back(intakeRun(none, authority, seconds, "E" + tag, perf.isEmpty() ? perf : perf + QStringLiteral("-empty.data")));
        stored.push_back(intakeRun(home, authority, seconds, "R" + tag, perf.isEmpty() ? perf : perf + QStringLiteral(".data"),
                                   round == 1 ? &row : nullptr));
        for (const bench::Figures* f : {&empty.back(), &stored.back()})
            std::printf("  round %d, %-8s %.0f/s, p50 %.2f ms, p99 %.2f ms (%s)\n", round,
                        f == &empty.back() ? "empty:" : "stored:", f->perSecond, f->p50Ms, f->p99Ms, f->label.c_str());
        std::fflush(stdout);
        QDir(none).removeRecursively();
    }
    row.intake = median(stored);
    row.empty = median(empty);
}

void report(const std::vector<Row>& rows) {
    std::printf("\n%9s | %9s %9s %6s %9s %9s | %8s %8s | %8s %8s | %9s %6s %7s %7s\n", "stored", "open ms",
                "minimal", "ratio", "open MB", "min MB", "opened", "rows at", "start ms", "idle MB", "intake/s", "of 0",
                "p50 ms", "p99 ms");
    for (const Row& r : rows) {
        const double openMs = r.open.values.count("ms") ? r.open.values.at("ms") : 0;
        const double minMs = r.minimal.values.count("ms") ? r.minimal.values.at("ms") : 0;
        const auto mb = [](const Child& c) { return c.values.count("hwm") ? c.values.at("hwm") / 1024 : 0; };
        const auto value = [](const Child& c, const char* k) { return c.values.count(k) ? c.values.at(k) : 0; };
        std::printf("%9ld | %9.0f %9.0f %6.2f %9.0f %9.0f | %8.0f %8.0f | %8.0f %8.0f | %9.0f %5.0f%% %7.2f %7.2f\n",
                    r.stored, openMs, minMs, minMs > 0 ? openMs / minMs : 0, mb(r.open), mb(r.minimal),
                    value(r.page, "opened"), value(r.page, "ms"), r.startupMs, r.idleRssKb / 1024.0,
                    r.intake.perSecond, r.empty.perSecond > 0 ? 100 * r.intake.perSecond / r.empty.perSecond : 0, r.intake.p50Ms,
                    r.intake.p99Ms);
    }
    std::printf("(open/minimal: the box \"invoice\" alone, peak RSS of the process; opened / rows at: the page's "
                "process had its boxes open / painted its first rows, ms from its start; intake: the median of the "
                "rounds, \"of 0\" against the median of the empty box's rounds run between them)\n");
    std::fflush(stdout);
}

std::string loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return "?";
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? QByteArray(parts[0] + " " + parts[1] + " " + parts[2]).toStdString() : "?";
}

// The start of the real program with a year's queue, with and without its
// numbers kept, and with an empty folder, in interleaved rounds.
void starts(const QString& self, const QString& parent, const FakeAuthority& authority, int rounds, long stored) {
    std::printf("load average before seeding: %s\n", loadAverage().c_str());
    const QString queueAlone = seededHome(self, parent, stored, true, QStringLiteral("home-queue"), true);
    const QString kept = parent + QStringLiteral("/home-kept");
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), queueAlone, kept});
    const auto t = Steady::now();
    const Child took = runChild(self, kept, {QStringLiteral("keep"), kept});
    std::printf("  %.0f numbers taken over in %.1f s%s\n", took.values.count("kept") ? took.values.at("kept") : 0,
                msSince(t) / 1000, took.ok ? "" : " (FAILED)");
    const QString empty = seededHome(self, parent, 0, false, QStringLiteral("home-empty"));
    struct Set {
        const char* name;
        QString home;
        std::vector<double> ms;
        long rssKb = -1;
    };
    Set sets[] = {{"queue and kept numbers", kept, {}, -1}, {"the queue alone", queueAlone, {}, -1},
                  {"an empty folder", empty, {}, -1}};
    std::printf("load average before the starts: %s\n", loadAverage().c_str());
    std::fflush(stdout);
    for (int round = 0; round < rounds; ++round) {
        // Each round begins with another set, so none always starts first.
        for (int k = 0; k < 3; ++k) {
            Set& set = sets[(round + k) % 3];
            RealApp app(set.home, authority.baseUrl());
            const double ms = app.untilServing();
            set.ms.push_back(ms);
            if (ms < 0) std::printf("  (did not serve: see %s/app-output.txt)\n", qPrintable(set.home));
            if (round == 0) {
                std::this_thread::sleep_for(std::chrono::seconds(10));
                set.rssKb = statusKb(app.pid(), "VmRSS:");
            }
            std::printf("  round %d, %-24s %6.0f ms\n", round + 1, set.name, ms);
            std::fflush(stdout);
        }
    }
    std::printf("load average after the starts: %s\n", loadAverage().c_str());
    std::printf("\n%-24s | %9s %9s %9s %8s | %7s\n", "exec -> REST answers", "median", "min", "max", ">= 2 s",
                "RSS MB");
    double medians[3] = {};
    for (int i = 0; i < 3; ++i) {
        Set& set = sets[i];
        std::vector<double> ms = set.ms;
        std::sort(ms.begin(), ms.end());
        const bool failed = ms.empty() || ms.front() < 0;
        const double median = ms.empty() ? -1 : ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
        medians[i] = median;
        const long slow = std::count_if(ms.begin(), ms.end(), [](double v) { return v < 0 || v >= 2000; });
        std::printf("%-24s | %9.0f %9.0f %9.0f %5ld/%-2zu | %7.0f%s\n", set.name, median, ms.empty() ? -1 : ms.front(),
                    ms.empty() ? -1 : ms.back(), slow, ms.size(), set.rssKb / 1024.0, failed ? " (a start failed)" : "");
    }
    if (medians[1] > 0)
        std::printf("(%ld stored; the kept numbers' median is %.1f %% of the queue alone's)\n", stored,
                    100.0 * medians[0] / medians[1]);
    std::fflush(stdout);
    for (const Set& set : sets)
        if (std::none_of(set.ms.begin(), set.ms.end(), [](double v) { return v < 0; })) QDir(set.home).removeRecursively();
}

void soak(const QString& self, const QString& parent, const FakeAuthority& authority, int minutes, int rate,
          long stored) {
    const QString home = seededHome(self, parent, stored);
    RealApp app(home, authority.baseUrl());
    const double startup = app.untilServing();
    std::printf("app serving after %.0f ms; %d minutes at %d invoices/s\n", startup, minutes, rate);
    std::printf("%6s %9s %8s %8s %8s %10s %9s\n", "minute", "per s", "p50 ms", "p99 ms", "CPU %", "CPU ms/inv",
                "RSS MB");
    const int connections = 10;
    const long hz = ::sysconf(_SC_CLK_TCK);
    // Each connection waits between its answer and its next request; what a
    // cycle takes beyond that wait is learnt from a short first run and then
    // from every minute, so together they send `rate` per second.
    const double period = connections * 1000.0 / rate;  // ms per request, per connection
    double overhead = 0;
    const auto delayNow = [&] { return std::max(0, static_cast<int>(period - overhead)); };
    const auto learn = [&](const bench::Figures& f, int delay) {
        if (f.perSecond > 0) overhead = connections * 1000.0 / f.perSecond - delay;
    };
    for (int i = 0; i < 2; ++i)
        learn(bench::runWrk({"warm-up", 8080, "/api/v1/create/invoice", connections, 10, "W" + std::to_string(i), kKey,
                             kSecret, delayNow()}),
              delayNow());
    for (int minute = 1; minute <= minutes; ++minute) {
        const int delay = delayNow();
        const long ticks = cpuTicks(app.pid());
        const auto t = Steady::now();
        const bench::Figures f = bench::runWrk({"soak", 8080, "/api/v1/create/invoice", connections, 60,
                                                "S" + std::to_string(minute), kKey, kSecret, delay});
        const double cpu = 100.0 * static_cast<double>(cpuTicks(app.pid()) - ticks) / static_cast<double>(hz) /
                           (msSince(t) / 1000);
        std::printf("%6d %9.1f %8.2f %8.2f %8.1f %10.3f %9.0f\n", minute, f.perSecond, f.p50Ms, f.p99Ms, cpu,
                    f.perSecond > 0 ? cpu * 10 / f.perSecond : 0, statusKb(app.pid(), "VmRSS:") / 1024.0);
        std::fflush(stdout);
        learn(f, delay);
    }
    std::printf("posted to the authority: %ld\n", authority.posted.load());
}

}  // namespace

int main(int argc, char** argv) {
    // The open and the minimal open run without Qt, so their memory is their own.
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "open") == 0) return openChild(argv[3]);
        if (std::strcmp(argv[2], "minimal") == 0) return minimalChild(argv[3]);
    }
    bool hostNetwork = false;
    for (int i = 1; i < argc; ++i) hostNetwork = hostNetwork || std::strcmp(argv[i], "--host-network") == 0;
    if (!hostNetwork && argc >= 1 && std::strcmp(argc > 1 ? argv[1] : "", "--child") != 0 &&
        !std::getenv("TUVEK_SCALE_OWN_NETWORK") && ::system("unshare --net true 2>/dev/null") == 0) {
        ::setenv("TUVEK_SCALE_OWN_NETWORK", "1", 1);
        std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--net"), const_cast<char*>("--"),
                                   const_cast<char*>("bash"), const_cast<char*>("-c"),
                                   const_cast<char*>("ip link set lo up && exec \"$@\""), const_cast<char*>("scaleBench")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("unshare");
        return 1;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    const auto value = [&](const char* name, const QString& fallback) {
        const int i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    if (args.size() >= 4 && args[1] == QStringLiteral("--child")) {
        if (args[2] == QStringLiteral("seed"))
            return seedChild(args[3], args.value(4).toLong(), args.value(5) == QStringLiteral("mark"));
        if (args[2] == QStringLiteral("page")) return pageChild(args[3]);
        if (args[2] == QStringLiteral("keep")) return keepChild(args[3]);
        return 2;
    }

    const QString self = qapp.applicationFilePath();
    QTemporaryDir temp(value("--folder", QDir::tempPath()) + QStringLiteral("/scaleBench-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the homes\n");
        return 1;
    }
    FakeAuthority authority;
    perfFolder = value("--perf", QString());
    int status = 0;
    std::thread driver([&] {
        if (args.contains(QStringLiteral("--starts"))) {
            starts(self, temp.path(), authority, value("--starts", QStringLiteral("10")).toInt(),
                   value("--stored", QStringLiteral("1000000")).toLong());
        } else if (args.contains(QStringLiteral("--soak"))) {
            soak(self, temp.path(), authority, value("--soak", QStringLiteral("30")).toInt(),
                 value("--rate", QStringLiteral("100")).toInt(), value("--stored", QStringLiteral("0")).toLong());
        } else {
            std::vector<long> counts;
            for (const QString& c : value("--counts", QStringLiteral("10000,100000,1000000")).split(u','))
                counts.push_back(c.toLong());
            const int seconds = value("--seconds", QStringLiteral("10")).toInt();
            const int rounds = value("--rounds", QStringLiteral("3")).toInt();
            std::vector<Row> rows;
            for (long count : counts) {
                std::printf("%ld stored:\n", count);
                std::fflush(stdout);
                Row row;
                row.stored = count;
                const QString home = seededHome(self, temp.path(), count);
                measure(row, self, temp.path(), home, authority, seconds, rounds);
                if (row.startupMs < 0) status = 1;
                rows.push_back(row);
                QDir(home).removeRecursively();
            }
            report(rows);
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    qapp.exec();
    driver.join();
    return status;
}
