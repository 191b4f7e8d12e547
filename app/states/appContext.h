#pragma once

// The application's services and state objects, made once at start-up (or by
// a test with its own seams) and kept for the whole run. Screens and servers
// are handed this object; nothing reaches them through globals.

#include "models/recordCodec.h"
#include "runtime/buildSettings.h"
#include "runtime/clock.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QNetworkAccessManager;

namespace tuvek {

namespace store {
class FileSystem;
class Store;
}  // namespace store
class AuthorityClient;
class BridgeProcess;
class ConnectivityStateProvider;
class CreateInvoice;
class EnvState;
class HttpClient;
class InvoiceStateProvider;
class LiveCheck;
class Logs;
class NetInfo;
class NetProbe;
class PeriodicTimer;
class RequestLog;
class Service;
class UserStateProvider;

struct AppOptions {
    QString dataDir;        // application-support folder: the box files
    QString documentsDir;   // the response log file and the saved logs
    QString downloadsDir;   // documents the screens save
    QString bridgeProgram;  // the database bridge beside the app; empty: none is started
    QString bridgePort = QStringLiteral("8081");
    BuildSettings settings = BuildSettings::builtIn();  // main hands in the environment's
    ProtectorPtr protector;                 // default: AES-GCM with the user's key file
    std::shared_ptr<store::FileSystem> fileSystem;  // the box files' layer; default: the disk
    std::shared_ptr<const Clock> clock;     // default: the system clock
    std::shared_ptr<NetInfo> netInfo;       // default: the machine's interfaces
    std::shared_ptr<NetProbe> probe;        // default: DNS look-up of TUVEK_PROBE_HOST
    // The timer of each periodic service ("probe", "live check"); default Qt timers.
    std::function<std::unique_ptr<PeriodicTimer>(std::string_view service)> timer;

    // The real folders (QStandardPaths) and the bridge beside the executable,
    // on the port of `settings`.
    static AppOptions standard(BuildSettings settings);
};

class AppContext {
public:
    explicit AppContext(AppOptions options);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Registers the codecs in start-up order, then opens every box side by
    // side (a year's queue and its accepted numbers are read at once). A box
    // that fails to open does not stop the others; the failures are returned,
    // in start-up order, and written to the error log once "errors" is open.
    // Unreadable files are left as they are.
    QStringList openBoxes();
    // The same without holding up the event loop: `opened` runs on it once
    // every box is open or has failed, never before; until then nothing may
    // use the store (the boxes come in one by one).
    void openBoxes(std::function<void(const QStringList& failures)> opened);
    // What the user must be told about the boxes: one text per box that could
    // not open or was mended from damage, naming the box and what to do.
    const QStringList& storeWarnings() const { return storeWarnings_; }
    // Told of each warning that arises later (a box that cannot be made durable).
    void onStoreWarning(std::function<void(const QString&)> show) { showWarning_ = std::move(show); }

    const AppOptions& options() const { return options_; }
    const BuildSettings& settings() const { return options_.settings; }
    store::Store& store() { return *store_; }
    const Clock& clock() const { return *options_.clock; }
    QNetworkAccessManager& network() { return *network_; }
    HttpClient& http() { return *http_; }
    Logs& logs() { return *logs_; }
    RequestLog& requestLog() { return *requestLog_; }
    NetInfo& netInfo() { return *options_.netInfo; }
    NetProbe& probe() { return *options_.probe; }
    AuthorityClient& authority() { return *authority_; }
    BridgeProcess& bridge() { return *bridge_; }
    EnvState& env() { return *env_; }

    // The invoice queue's one owner, handed to the connectors' sink, the
    // intake and the screens; made on first use, which restores its count
    // from the queue when both its boxes are open.
    CreateInvoice& invoiceQueue();

    // State objects, made on first use (their boxes must be open).
    LiveCheck& liveCheck();
    UserStateProvider& users();
    InvoiceStateProvider& invoices();
    ConnectivityStateProvider& connectivity();

    // The context's services that start work of their own, in the order they
    // start: the bridge, then those of the state objects made so far (live
    // check, posting queue, probe). main stops them in reverse, with the rest.
    std::vector<Service*> services();

    // Completes once every box the context opened at start is on stable
    // storage, as the app ends. A box that cannot be made durable is named
    // on stderr; the others are not held up by it. Never throws.
    QCoro::Task<void> flushBoxes();

    // Whether "user_auth" holds a signed-in user with a non-empty token.
    bool hasSignedInUser();

private:
    struct StartupOpen;
    StartupOpen registerCodecs();
    QStringList opened(const StartupOpen& open, const std::vector<std::exception_ptr>& errors);

    AppOptions options_;
    QStringList storeWarnings_;
    std::function<void(const QString&)> showWarning_;
    QStringList damageReports_;  // found while opening, logged once "errors" is open
    std::unique_ptr<store::Store> store_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<Logs> logs_;
    std::unique_ptr<RequestLog> requestLog_;
    std::unique_ptr<EnvState> env_;
    std::unique_ptr<AuthorityClient> authority_;
    std::unique_ptr<BridgeProcess> bridge_;
    std::unique_ptr<CreateInvoice> invoiceQueue_;
    std::unique_ptr<LiveCheck> liveCheck_;
    std::unique_ptr<UserStateProvider> users_;
    std::unique_ptr<InvoiceStateProvider> invoices_;
    std::unique_ptr<ConnectivityStateProvider> connectivity_;
};

}  // namespace tuvek
