// Load run of the local intake on loopback, bounded in time: the REST route
// with wrk (distinct invoices over 1, 8 and 64 connections) beside a bare echo
// route on the same server in the same run, then the gRPC method with a small
// async client (1, 8 and 64 calls in flight). Every intake answer waits until
// the invoice is on stable storage.
//
//   build/bin/intakeBench [--seconds 10] [--store-parent DIR] [--serve-only]
//
// --serve-only prints the ports and serves for `--seconds` without load, for
// runs by hand (key "BenchKey", secret "BenchSecretBench").
// The store lies in a new folder under DIR (default: the temporary folder),
// so put DIR on the disk whose fsync you want to measure.
// Targets: REST intake at least half the echo rate at 8 connections with p99
// under 20 ms; gRPC at least 5,000 durable invoices per second.
// Last, the disk alone: writes and fdatasyncs on two files from 2 and 8
// threads, and the durable floor: a bare epoll server that syncs one file per
// batch before echoing (at 1, 8 and 64 connections; two files at 8), under the
// same wrk load; no durable intake on that disk can answer faster.
// The same floor again with its syncs on a second thread, as an event loop
// that must not wait for the disk has them: what one hand-over per batch costs.
// The echo once more at 8 with each client pausing 1 ms before each request:
// a durable answer finds its client asleep, and waking it costs the loop.
// Targets at 8: REST intake and gRPC at least 75 % of "floor: 1 file synced",
// REST p99 under 20 ms, the event-loop thread's CPU per intake request at most
// twice the echo's.
#include "durableFloor.h"
#include "wrkRun.h"

#include "api_server/apiServerProvider.h"
#include "models/createInvoice.h"
#include "models/user.h"
#include "store/box.h"
#include "store/store.h"
#include "support/intake/intakeStore.h"

#include "invoice.grpc.pb.h"

#include <QCoreApplication>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <grpcpp/grpcpp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace tuvek;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::figures;
using bench::print;

namespace {

const std::string kKey = "BenchKey";
const std::string kSecret = "BenchSecretBench";

// Runs `f` on the Qt thread and waits for it (from the driver thread).
template <class F>
void onLoop(F f) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::BlockingQueuedConnection);
}

// Counts readyRead per connection of the REST server: wrk sends a request only
// after the previous answer, so this is close to the requests each connection
// got served. Connections that sent nothing (wrk's address probe) are left out.
class ConnectionCounter : public QObject {
public:
    explicit ConnectionCounter(QTcpServer* server) : server_(server) {
        connect(server, &QTcpServer::newConnection, this, [this] { adopt(); });
    }
    void reset() { counts_.clear(); }
    std::vector<int> counts() const {
        std::vector<int> out;
        for (const auto& [socket, n] : counts_)
            if (n > 0) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    void adopt() {
        for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (socket->property("benchCounted").toBool()) continue;
            socket->setProperty("benchCounted", true);
            const quintptr id = reinterpret_cast<quintptr>(socket);
            counts_[id] = 0;
            connect(socket, &QTcpSocket::readyRead, this, [this, id] { ++counts_[id]; });
        }
    }
    QTcpServer* server_;
    std::map<quintptr, int> counts_;
};

invoice::CreateInvoiceRequest grpcTemplate() {
    invoice::CreateInvoiceRequest r;
    r.set_key(kKey);
    r.set_secret(kSecret);
    r.mutable_customer()->set_name("Ada Lovelace");
    r.mutable_customer()->set_email("ada@example.com");
    for (int i = 0; i < 2; ++i) {
        invoice::Items* item = r.add_items();
        item->set_id("p" + std::to_string(i));
        item->set_name(i == 0 ? "Tea" : "Cake");
        item->set_quantity(2);
        item->set_taxcode("VAT");
        item->set_price(500);
        item->set_unitprice(250);
        item->set_taxamount(37.5f);
        item->set_finalprice(537.5f);
        invoice::Taxes* tax = item->add_taxes();
        tax->set_taxcode("VAT");
        tax->set_amount(37.5f);
        tax->set_taxrate(7.5f);
    }
    r.mutable_total()->set_amounttaxexcluded(1000);
    r.mutable_total()->set_amounttaxincluded(1075);
    r.mutable_total()->set_taxamount(75);
    r.mutable_createdat()->set_seconds(1'709'287'200);
    return r;
}

// Keeps `inFlight` CreateInvoice calls going for `seconds`, spread over up to
// 8 channels (connections).
Figures runGrpc(quint16 port, int inFlight, int seconds, const std::string& prefix) {
    struct Call {
        grpc::ClientContext context;
        invoice::CreateInvoiceResponse reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<invoice::CreateInvoiceResponse>> reader;
        Clock::time_point start;
        int channel = 0;
    };
    const int channelCount = std::min(inFlight, 8);
    std::vector<std::unique_ptr<invoice::InvoiceService::Stub>> stubs;
    for (int i = 0; i < channelCount; ++i) {
        grpc::ChannelArguments args;
        args.SetInt("bench.channel", i);  // distinct arguments: a connection of its own
        stubs.push_back(invoice::InvoiceService::NewStub(grpc::CreateCustomChannel(
            "127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args)));
    }
    const invoice::CreateInvoiceRequest base = grpcTemplate();
    grpc::CompletionQueue queue;
    long sent = 0;
    const auto startCall = [&](int channel) {
        auto* call = new Call;
        call->channel = channel;
        call->context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        invoice::CreateInvoiceRequest request = base;
        request.set_invoicenumber(prefix + "-" + std::to_string(++sent));
        call->start = Clock::now();
        call->reader = stubs[static_cast<std::size_t>(channel)]->AsyncCreateInvoice(&call->context, request, &queue);
        call->reader->Finish(&call->reply, &call->status, call);
    };
    const Clock::time_point begin = Clock::now();
    const Clock::time_point end = begin + std::chrono::seconds(seconds);
    for (int i = 0; i < inFlight; ++i) startCall(i % channelCount);
    int outstanding = inFlight;
    std::vector<double> latencies;
    long failed = 0;
    Clock::time_point lastDone = begin;
    void* tag = nullptr;
    bool ok = false;
    while (outstanding > 0 && queue.Next(&tag, &ok)) {
        auto* call = static_cast<Call*>(tag);
        lastDone = Clock::now();
        if (call->status.ok()) {
            latencies.push_back(std::chrono::duration<double, std::milli>(lastDone - call->start).count());
        } else {
            ++failed;
        }
        const int channel = call->channel;
        delete call;
        --outstanding;
        if (lastDone < end) {
            startCall(channel);
            ++outstanding;
        }
    }
    queue.Shutdown();
    while (queue.Next(&tag, &ok)) {
    }
    std::sort(latencies.begin(), latencies.end());
    Figures f = figures("gRPC CreateInvoice", inFlight);
    f.acknowledged = static_cast<long>(latencies.size());
    const double elapsed = std::chrono::duration<double>(lastDone - begin).count();
    f.perSecond = static_cast<double>(latencies.size()) / elapsed;
    if (!latencies.empty()) {
        f.p50Ms = latencies[latencies.size() / 2];
        f.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        f.maxMs = latencies.back();
    }
    f.failed = failed;
    return f;
}

// What the disk under the store allows: `writers` threads each append a frame's
// worth of bytes to one of two files (as the intake writes the queue and its
// counter) and wait for fdatasync, for `seconds`. An acknowledged invoice
// needs both files synced after its write, so this bounds the intake at a
// given number of clients whatever the server does.
Figures runDiskSyncs(const std::string& folder, int writers, int seconds) {
    const std::string paths[2] = {folder + "/diskBench-a", folder + "/diskBench-b"};
    int fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = ::open(paths[i].c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(writers));
    const Clock::time_point begin = Clock::now();
    const Clock::time_point end = begin + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            const std::string frame(600, 'x');
            const int fd = fds[w % 2];
            while (Clock::now() < end) {
                const Clock::time_point start = Clock::now();
                if (::write(fd, frame.data(), frame.size()) < 0 || ::fdatasync(fd) != 0) return;
                latencies[static_cast<std::size_t>(w)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    for (int i = 0; i < 2; ++i) {
        ::close(fds[i]);
        ::unlink(paths[i].c_str());
    }
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f = figures("disk: write+fdatasync", writers);
    f.acknowledged = static_cast<long>(all.size());
    f.perSecond = static_cast<double>(all.size()) / elapsed;
    if (!all.empty()) {
        f.p50Ms = all[all.size() / 2];
        f.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
        f.maxMs = all.back();
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 10;
    bool serveOnly = false;
    QString parent = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--serve-only") serveOnly = true;
        if (i + 1 >= argc) continue;
        if (name == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        if (name == "--store-parent") parent = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir(parent + QStringLiteral("/intakeBench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a store folder under %s\n", qPrintable(parent));
        return 1;
    }

    const std::unique_ptr<store::Store> store = testing::openIntakeStore(dir.path().toStdString(), 1);
    auto user = std::make_shared<User>("bench", kKey, kSecret);
    store->box("user").put(user->boxKey(), store::Value(user));
    CreateInvoice queue(*store);

    ApiServerProvider::Options options;
    options.restPort = 0;
    options.grpcPort = 0;
    options.console = [](std::string_view) {};  // one line per request would measure the terminal
    ApiServerProvider provider(*store, queue, options);
    provider.startServer(true);
    QHttpServer* http = provider.restService().httpServer();
    if (!http || !provider.grpcService().isServing()) {
        std::fprintf(stderr, "the servers did not start\n");
        return 1;
    }
    // The bare echo: the same server and connection handling, no intake work.
    http->route(QStringLiteral("/bench/echo"), QHttpServerRequest::Method::Post,
                [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                    responder.write(request.body(), QByteArrayLiteral("application/json"));
                });
    ConnectionCounter counter(http->servers().first());
    const quint16 restPort = provider.restService().serverPort();
    const quint16 grpcPort = provider.grpcService().serverPort();

    std::printf("store folder: %s; %d s per run\n", qPrintable(dir.path()), seconds);
    if (serveOnly) {
        std::printf("REST port %u, gRPC port %u\n", restPort, grpcPort);
        std::fflush(stdout);
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
        app.exec();
        return 0;
    }
    std::printf("%-22s %5s %11s %8s %8s %8s %8s %8s   %s\n", "run", "conc", "per second", "p50 ms", "p99 ms",
                "max ms", "failed", "sockerr", "per connection min / median / max");
    long acknowledged = 0;
    // The event-loop thread's CPU time, read on that thread.
    const auto loopCpu = [] {
        double seconds = 0;
        onLoop([&] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            seconds = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        });
        return seconds;
    };
    // Prints the loop's share of a run under its row; returns its CPU per request in µs.
    const auto printLoopCpu = [&](int connections, double cpu, long requests) {
        const double perRequest = requests > 0 ? cpu / double(requests) * 1e6 : 0;
        std::printf("%-22s %5d   event-loop thread: %.0f us CPU per request, %.0f %% busy\n", "", connections,
                    perRequest, cpu / seconds * 100);
        return perRequest;
    };
    double echoCpu8 = 0, intakeCpu8 = 0, intake8 = 0, intakeP99 = 0, grpc8 = 0, floor8 = 0, pausedEchoCpu8 = 0;
    std::thread driver([&] {
        int run = 0;
        for (int connections : {1, 8, 64}) {
            for (const bool intake : {false, true}) {
                onLoop([&] { counter.reset(); });
                const std::string prefix = "R" + std::to_string(++run);
                const double cpuBefore = loopCpu();
                Figures f = bench::runWrk({intake ? "REST intake (durable)" : "REST bare echo", restPort,
                                           intake ? "/api/v1/create/invoice" : "/bench/echo", connections, seconds,
                                           prefix, kKey, kSecret});
                const double cpu = loopCpu() - cpuBefore;
                onLoop([&] { f.perConnection = counter.counts(); });
                if (intake) acknowledged += f.acknowledged;
                print(f);
                const double perRequest = printLoopCpu(connections, cpu, f.acknowledged);
                if (connections == 8) {
                    (intake ? intakeCpu8 : echoCpu8) = perRequest;
                    if (intake) {
                        intake8 = f.perSecond;
                        intakeP99 = f.p99Ms;
                    }
                }
            }
        }
        {
            // The echo again with each client pausing 1 ms before each request,
            // so that every answer, like a durable one, finds its client asleep.
            const double cpuBefore = loopCpu();
            Figures f =
                bench::runWrk({"REST echo, 1 ms pause", restPort, "/bench/echo", 8, seconds, "P", kKey, kSecret, 1});
            const double cpu = loopCpu() - cpuBefore;
            print(f);
            pausedEchoCpu8 = printLoopCpu(8, cpu, f.acknowledged);
        }
        for (int inFlight : {1, 8, 64}) {
            const Figures f = runGrpc(grpcPort, inFlight, seconds, "G" + std::to_string(inFlight));
            acknowledged += f.acknowledged;
            print(f);
            if (inFlight == 8) grpc8 = f.perSecond;
        }
        for (int writers : {2, 8}) print(runDiskSyncs(dir.path().toStdString(), writers, seconds));
        using Sync = bench::DurableFloor::Sync;
        struct FloorRun {
            int files;
            int connections;
            Sync sync;
        };
        const FloorRun floors[] = {{1, 1, Sync::onServingThread}, {1, 8, Sync::onServingThread},
                                   {1, 64, Sync::onServingThread}, {2, 8, Sync::onServingThread},
                                   {1, 1, Sync::onWorker},         {1, 8, Sync::onWorker},
                                   {1, 64, Sync::onWorker}};
        double workerFloor8 = 0;
        for (const auto& [files, connections, sync] : floors) {
            bench::DurableFloor floor(dir.path().toStdString(), files, sync);
            if (!floor.isServing()) {
                std::fprintf(stderr, "the durable floor did not start\n");
                continue;
            }
            const std::string name = sync == Sync::onWorker ? "floor: synced on worker"
                                     : files == 1           ? "floor: 1 file synced"
                                                            : "floor: " + std::to_string(files) + " files synced";
            const Figures f = bench::runWrk(
                {name, floor.port(), "/", connections, seconds, "F" + std::to_string(files), kKey, kSecret});
            print(f);
            if (files == 1 && connections == 8) (sync == Sync::onWorker ? workerFloor8 : floor8) = f.perSecond;
        }
        if (floor8 > 0 && echoCpu8 > 0) {
            std::printf("at 8: REST intake %.0f %% of the floor (target 75), p99 %.1f ms (target < 20); gRPC %.0f %% "
                        "(target 75); loop CPU per request %.2fx the echo's (target <= 2)\n",
                        intake8 / floor8 * 100, intakeP99, grpc8 / floor8 * 100, intakeCpu8 / echoCpu8);
        }
        if (pausedEchoCpu8 > 0)
            std::printf("at 8: loop CPU per request %.2fx the echo's whose clients pause 1 ms\n",
                        intakeCpu8 / pausedEchoCpu8);
        if (workerFloor8 > 0)
            std::printf("at 8, against the floor synced on a worker: REST intake %.0f %%, gRPC %.0f %%; that floor is "
                        "%.0f %% of the floor synced on its serving thread\n",
                        intake8 / workerFloor8 * 100, grpc8 / workerFloor8 * 100,
                        floor8 > 0 ? workerFloor8 / floor8 * 100 : 0.0);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    // Every acknowledged invoice must be there (a few more may have been
    // stored while wrk stopped without reading their answers).
    const std::size_t stored = store->box("invoice").length();
    std::printf("acknowledged invoices: %ld; in the box \"invoice\": %zu%s\n", acknowledged, stored,
                static_cast<long>(stored) >= acknowledged ? "" : "  <-- MISSING");
    provider.stopServer();
    return 0;
}
