#include "api_server/grpcApiService.h"

#include "api_server/grpcConversion.h"
#include "api_server/grpcIpv4Only.h"
#include "api_server/intakeQueue.h"
#include "runtime/loopHandOff.h"

#include "invoice.grpc.pb.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tuvek {

namespace {

// How long a stopped server lets its calls finish before it cancels them.
constexpr auto kShutdownGrace = std::chrono::seconds(10);

const grpc::Status kClosing(grpc::StatusCode::UNAVAILABLE, "The invoice service is shutting down.");

// One CreateInvoice call from its arrival until it is finished, exactly once,
// from the event loop or from a closing server, whichever comes first.
class PendingCall {
public:
    PendingCall(grpc::ServerUnaryReactor* reactor, invoice::CreateInvoiceResponse* response)
        : reactor_(reactor), response_(response) {}

    // Any thread. The response is written only while gRPC still holds it.
    void finish(const grpc::Status& status, invoice::CreateInvoiceResponse* reply = nullptr) {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        if (reply && status.ok()) *response_ = std::move(*reply);
        reactor_->Finish(status);
    }

private:
    std::mutex mutex_;
    bool finished_ = false;
    grpc::ServerUnaryReactor* reactor_;
    invoice::CreateInvoiceResponse* response_;
};

// What a call brings to the event loop: converted and encoded on the gRPC
// thread, so the loop only authorises and writes.
struct PreparedCall {
    std::string key;
    std::string secret;
    PreparedInvoice invoice;
    invoice::CreateInvoiceResponse reply;  // the answer once it is queued: the invoice as received
    std::optional<std::string> error;      // the conversion failed
};

}  // namespace

// The calls of one server that are not finished yet, and the queue they use.
struct ApiService::CallBook : std::enable_shared_from_this<ApiService::CallBook> {
    explicit CallBook(std::shared_ptr<IntakeQueue> q) : queue(std::move(q)) {}

    // False when the server is closing: the call must be ended at once.
    bool track(const std::shared_ptr<PendingCall>& call) {
        std::lock_guard lock(mutex);
        if (closed) return false;
        calls.insert(call);
        return true;
    }
    void forget(const std::shared_ptr<PendingCall>& call) {
        std::lock_guard lock(mutex);
        calls.erase(call);
    }
    bool isClosed() {
        std::lock_guard lock(mutex);
        return closed;
    }
    // Ends every call still waiting for the event loop, and any that arrives;
    // the queue is not used any more. Qt thread.
    void closeAndFinishAll() {
        queue->close();
        std::unordered_set<std::shared_ptr<PendingCall>> open;
        {
            std::lock_guard lock(mutex);
            closed = true;
            open.swap(calls);
        }
        for (const auto& call : open) call->finish(kClosing);
    }

    // gRPC thread: hands the call to the event loop with the others that
    // arrive before the loop takes them, so one wake carries a batch.
    void deliver(std::shared_ptr<PendingCall> call, PreparedCall prepared, QCoreApplication* app);

    std::shared_ptr<IntakeQueue> queue;  // used on the Qt thread only, but for prepare()
    QPointer<WorkTracker> work;          // the service's, Qt thread only; the book may outlive it
    std::mutex mutex;
    bool closed = false;
    std::unordered_set<std::shared_ptr<PendingCall>> calls;
    LoopHandOff<std::pair<std::shared_ptr<PendingCall>, PreparedCall>> inbox;
};

namespace {

// Runs on the Qt thread; not awaited, so it owns everything it uses and lets
// nothing escape.
QCoro::Task<void> createOnLoop(std::shared_ptr<ApiService::CallBook> book, std::shared_ptr<PendingCall> call,
                               PreparedCall prepared) {
    const auto busy = book->work ? book->work->begin() : nullptr;
    grpc::Status status;
    invoice::CreateInvoiceResponse reply;
    try {
        if (book->isClosed()) {
            status = kClosing;
        } else if (!book->queue->authorize(prepared.key, prepared.secret)) {
            status = grpc::Status(grpc::StatusCode::UNKNOWN, "unauthorized user");
        } else if (prepared.error) {
            status = grpc::Status(grpc::StatusCode::UNKNOWN, *prepared.error);
        } else {
            // Not acknowledged before it is durable.
            auto queued = co_await book->queue->queueDurably(std::move(prepared.invoice));
            (void)queued;  // the invoice itself, answered as converted
            reply = std::move(prepared.reply);
            status = grpc::Status::OK;
        }
    } catch (const IntakeUnavailable& e) {
        status = grpc::Status(grpc::StatusCode::UNAVAILABLE, e.what());
    } catch (const std::exception& e) {
        status = grpc::Status(grpc::StatusCode::UNKNOWN, e.what());
    } catch (...) {
        status = grpc::Status(grpc::StatusCode::UNKNOWN, "unknown failure");
    }
    call->finish(status, &reply);
    book->forget(call);
}

class InvoiceServiceController final : public invoice::InvoiceService::CallbackService {
public:
    explicit InvoiceServiceController(std::shared_ptr<ApiService::CallBook> book) : book_(std::move(book)) {}

    // gRPC thread.
    grpc::ServerUnaryReactor* CreateInvoice(grpc::CallbackServerContext* context,
                                            const invoice::CreateInvoiceRequest* request,
                                            invoice::CreateInvoiceResponse* response) override {
        grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
        auto call = std::make_shared<PendingCall>(reactor, response);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !book_->track(call)) {
            call->finish(kClosing);
            return reactor;
        }
        PreparedCall prepared;
        prepared.key = request->key();
        prepared.secret = request->secret();
        try {
            auto invoice = std::make_shared<Invoice>(fromRpc(*request));
            prepared.reply = toRpc(*invoice);
            prepared.invoice = book_->queue->prepare(std::move(invoice));
        } catch (const std::exception& e) {
            prepared.error = e.what();
        }
        book_->deliver(std::move(call), std::move(prepared), app);
        return reactor;
    }

    // Open to any caller; touches nothing of the app, so answered here.
    grpc::ServerUnaryReactor* Ping(grpc::CallbackServerContext* context, const google::protobuf::Empty*,
                                   invoice::Pong* response) override {
        response->set_response("OK");
        grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
        reactor->Finish(grpc::Status::OK);
        return reactor;
    }

private:
    std::shared_ptr<ApiService::CallBook> book_;
};

}  // namespace

void ApiService::CallBook::deliver(std::shared_ptr<PendingCall> call, PreparedCall prepared, QCoreApplication* app) {
    if (!inbox.add({std::move(call), std::move(prepared)})) return;
    QMetaObject::invokeMethod(
        app,
        [book = shared_from_this()] {
            for (auto& [call, prepared] : book->inbox.take()) createOnLoop(book, std::move(call), std::move(prepared));
        },
        Qt::QueuedConnection);
}

struct ApiService::Running {
    std::shared_ptr<CallBook> book;
    std::unique_ptr<InvoiceServiceController> service;  // outlives the server: declared before it
    std::unique_ptr<grpc::Server> server;
    quint16 port = 0;
};

ApiService::ApiService(store::Store& store, CreateInvoice& queue, quint16 port, IntakeConsole console,
                       QObject* parent)
    : QObject(parent), store_(store), queue_(queue), port_(port), console_(std::move(console)) {}

ApiService::~ApiService() {
    pendingStart_ = false;
    // The event loop will not answer these any more; the shutdowns below wait for every call.
    if (running_) running_->book->closeAndFinishAll();
    if (shuttingDown_) shuttingDown_->closeAndFinishAll();
    if (shutdownThread_.joinable()) shutdownThread_.join();
    if (running_) running_->server->Shutdown(std::chrono::system_clock::now());
    running_.reset();
}

void ApiService::startServer() {
    pendingStart_ = true;
    if (!isShuttingDown()) bind();
}

void ApiService::stopServer() {
    pendingStart_ = false;
    if (running_ && !isShuttingDown()) beginShutdown();
}

quint16 ApiService::serverPort() const { return running_ ? running_->port : 0; }

void ApiService::bind() {
    pendingStart_ = false;
    if (running_) return;
    const auto fail = [this](const std::string& reason) {
        if (console_) console_(std::string(kServerStartError) + reason);
        emit stateChanged();
    };
    auto running = std::make_unique<Running>();
    running->book = std::make_shared<CallBook>(std::make_shared<IntakeQueue>(store_, queue_));
    running->book->work = &work_;
    running->service = std::make_unique<InvoiceServiceController>(running->book);

    grpc::ServerBuilder builder;
    // Linux would otherwise let a second server share the port and split the calls.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    builder.SetOption(ipv4ListenersOnly());
    builder.SetCompressionAlgorithmSupportStatus(GRPC_COMPRESS_DEFLATE, false);
    int selectedPort = 0;
    const std::string address = "0.0.0.0:" + std::to_string(port_);
    builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &selectedPort);
    builder.RegisterService(running->service.get());
    running->server = builder.BuildAndStart();
    if (!running->server || selectedPort <= 0) {
        if (running->server) running->server->Shutdown(std::chrono::system_clock::now());
        fail("gRPC intake cannot listen on " + address + " (the port is in use or not available).");
        return;
    }
    running->port = static_cast<quint16>(selectedPort);
    running_ = std::move(running);
    emit stateChanged();
}

void ApiService::beginShutdown() {
    std::shared_ptr<Running> running(std::move(running_));
    shuttingDown_ = running->book;
    shutdownBusy_ = work_.begin();
    // Shutdown waits for calls that wait for the event loop: never on the Qt thread.
    shutdownThread_ = std::thread([this, running] {
        running->server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
        running->server->Wait();
        QMetaObject::invokeMethod(this, &ApiService::shutdownDone, Qt::QueuedConnection);
    });
}

void ApiService::shutdownDone() {
    if (shutdownThread_.joinable()) shutdownThread_.join();
    shuttingDown_.reset();
    shutdownBusy_.reset();
    emit stateChanged();
    if (pendingStart_) bind();
}

}  // namespace tuvek
