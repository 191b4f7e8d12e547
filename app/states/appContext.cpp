/*
 * Builds the application's long-lived objects and owns them. The constructor fills in the options
 * left unset, then makes the store, network, logs and clients in an order that lets later ones
 * take references to earlier ones; the state objects follow when first asked for. At start-up
 * openBoxes registers the record codecs, opens the boxes side by side and turns each failure into
 * a log entry and a warning, while the other boxes stay usable. At exit flushBoxes waits for the
 * open boxes to be written durably.
 */
#include "states/appContext.h"

#include "models/boxNames.h"
#include "models/createInvoice.h"
#include "models/recordCodecs.h"
#include "models/userAuth.h"
#include "platform/bridgeProcess.h"
#include "platform/netInfo.h"
#include "platform/netProbe.h"
#include "platform/protector.h"
#include "runtime/periodicTimer.h"
#include "runtime/storeRuntime.h"
#include "services/authorityClient.h"
#include "services/httpClient.h"
#include "services/logs.h"
#include "services/requestLog.h"
#include "states/connectivityStateProvider.h"
#include "states/envState.h"
#include "states/invoiceStateProvider.h"
#include "states/liveCheck.h"
#include "states/userStateProvider.h"
#include "store/fileSystem.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace tuvek {

// The clock, network info, probe, timer, protector and file system are not set here. The
// AppContext constructor supplies the first five where they are missing and otherwise keeps what
// the caller gave.
AppOptions AppOptions::standard(BuildSettings settings) {
    AppOptions o;
    o.settings = std::move(settings);
    o.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    o.documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    o.downloadsDir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    o.bridgeProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("database"));
    // Read from `o.settings`, because `settings` was moved from above.
    o.bridgePort = QString::fromStdString(o.settings.bridgePort);
    return o;
}

AppContext::AppContext(AppOptions options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = std::make_shared<SystemClock>();
    if (!options_.netInfo) options_.netInfo = std::make_shared<SystemNetInfo>();
    if (!options_.probe)
        options_.probe = std::make_shared<DnsProbe>(QString::fromStdString(options_.settings.probeHost));
    // A factory, not a timer: every call makes a new one for its caller. The default ignores the
    // name it is given.
    if (!options_.timer) options_.timer = [](std::string_view) { return std::make_unique<QtPeriodicTimer>(); };
    if (!options_.protector)
        options_.protector = std::make_shared<platform::AesGcmProtector>(platform::defaultProtectorKeyFile());
    store::StoreOptions storeOptions;
    if (options_.fileSystem) storeOptions.fileSystem = options_.fileSystem;
    // Reports are only gathered here; opened() logs them and adds them to the warnings once the
    // boxes have been tried.
    storeOptions.damaged = [this](const store::DamageReport& r) {
        const QString text =
            QStringLiteral("Box \"%1\" was damaged: %2 bytes in %3 place(s) could not be read and were cut out; "
                           "%4 records after the damage were kept. The cut bytes are saved in %5")
                .arg(QString::fromStdString(r.box))
                .arg(r.bytesCut)
                .arg(r.cuts.size())
                .arg(r.framesKeptAfter)
                .arg(r.sidePath.empty() ? QStringLiteral("no file (%1); they stay in the box file.")
                                              .arg(QString::fromStdString(r.sideError))
                                        : QString::fromStdString(r.sidePath) + QLatin1Char('.'));
        damageReports_ << text;
    };
    // Uses logs_, which is made further down, after the store that holds this callback, so it can
    // run only once the constructor has got that far.
    storeOptions.diskFault = [this](const store::DiskFault& f) {
        const QString box = QString::fromStdString(f.box);
        const QString path = QString::fromStdString(f.path);
        // A recovery is only logged; the warning added for the fault stays in storeWarnings_.
        if (f.recovered) {
            logs_->createLog(QStringLiteral("Record Store Disk Recovered ::"),
                             QStringLiteral("Box \"%1\" (%2) is written durably again.").arg(box, path));
            return;
        }
        // One arg call fills all four places in a single pass, so a "%1" inside a path or reason
        // is not taken for a placeholder. The fourth is empty except for the invoice queue's box.
        const QString text =
            QStringLiteral("The record box \"%1\" cannot be written durably to %2: %3\nNothing stored in it since "
                           "is confirmed%4 until the disk takes writes again; the app tries again by itself. Free "
                           "space on that disk or check it for errors, and keep the app running.")
                .arg(box, path, QString::fromStdString(f.reason),
                     box == QLatin1String(boxes::kInvoice)
                         ? QStringLiteral(" (the invoice intake answers with an error)")
                         : QString());
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        logs_->createLog(QStringLiteral("Record Store Disk Error ::"), text);
        // Kept as well as shown, so the warning is not lost while no showWarning_ is set.
        storeWarnings_ << text;
        if (showWarning_) showWarning_(text);
    };
    store_ = std::make_unique<store::Store>(options_.dataDir.toStdString(), qtExecutor(), std::move(storeOptions));
    network_ = std::make_unique<QNetworkAccessManager>();
    http_ = std::make_unique<HttpClient>(*network_);
    logs_ = std::make_unique<Logs>(*store_, *options_.clock, options_.documentsDir);
    requestLog_ = std::make_unique<RequestLog>(*store_, *options_.clock);
    env_ = std::make_unique<EnvState>(*store_, EnvSettings::from(options_.settings));
    authority_ = std::make_unique<AuthorityClient>(*env_, *http_, *logs_, *options_.netInfo);
    bridge_ = std::make_unique<BridgeProcess>(options_.bridgeProgram, options_.bridgePort);
}

AppContext::~AppContext() {
    // State objects listen to boxes: they go before the store.
    connectivity_.reset();
    // connectivity_ was given a reference to this object and therefore has to be gone before it.
    invoices_.reset();
    users_.reset();
    liveCheck_.reset();
}

namespace {

// What a box that cannot open takes away, and what the user can do about it.
QString advice(std::string_view box, const QString& path) {
    // Stays empty for a box without a text of its own. The others begin with a space because they
    // are put straight after a full stop.
    QString without;
    if (box == boxes::kInvoice || box == boxes::kInvoiceNo)
        without = QStringLiteral(" Until the box opens, the invoice queue cannot be read or posted, and the invoice "
                                 "intake (REST and gRPC) answers every invoice with an error: nothing new is queued.");
    else if (box == boxes::kAcceptedInvoices)
        without = QStringLiteral(" Until the box opens, the invoices the authority accepted cannot be told from new "
                                 "ones, so nothing new is queued: the sources' runs fail and the invoice intake (REST "
                                 "and gRPC) answers every invoice with an error.");
    else if (box == boxes::kUser)
        without = QStringLiteral(" Until the box opens, no API client user can be read, and the invoice intake (REST "
                                 "and gRPC) answers every request with an error.");
    return QStringLiteral("The file %1 was left as it is.%2 Keep a copy of the file for support; to go on without "
                          "its records, move it out of that folder and restart the app.")
        .arg(path, without);
}

}  // namespace

// The start-up boxes in their order, each with what its codecs' registration threw.
struct AppContext::StartupOpen {
    std::vector<StartupBox> boxes;
    // One entry per box at the same index; null where the registration went well.
    std::vector<std::exception_ptr> registration;
    // Shorter than `boxes` when a registration failed, so the two cannot be matched by index.
    std::vector<std::string> names;  // those to open
};

AppContext::StartupOpen AppContext::registerCodecs() {
    StartupOpen open;
    auto& registry = store_->registry();
    // The accepted invoice numbers come after the boxes the app has always
    // opened: they hold no records.
    open.boxes.assign(startupBoxes().begin(), startupBoxes().end());
    open.boxes.push_back({boxes::kAcceptedInvoices, {}});
    // Every codec before the first open: the boxes are read side by side.
    for (const StartupBox& box : open.boxes) {
        std::exception_ptr error;
        try {
            // A type that already has its codec, from another box or an earlier call, is skipped.
            for (int typeId : box.typeIds)
                if (!registry.isRegistered(typeId)) registerRecordCodec(registry, typeId, options_.protector);
            // Reached only when every type of the box has its codec. A box whose registration
            // threw gets no name here and is not opened, but its error is kept for opened().
            open.names.emplace_back(box.name);
        } catch (const std::exception&) {
            error = std::current_exception();
        }
        open.registration.push_back(error);
    }
    return open;
}

QStringList AppContext::opened(const StartupOpen& open, const std::vector<std::exception_ptr>& errors) {
    QStringList failures;
    QStringList details;
    std::size_t next = 0;  // in `errors`, one per name opened
    for (std::size_t i = 0; i < open.boxes.size(); ++i) {
        const StartupBox& box = open.boxes[i];
        std::exception_ptr error = open.registration[i];
        // Say the registration of the second of three boxes failed: two were opened and `errors`
        // has two entries. The first box takes errors[0], the second keeps its own error without
        // moving `next`, and the third takes errors[1]. Moving `next` for the second as well would
        // blame the wrong box.
        if (!error && next < errors.size()) error = errors[next++];
        if (!error) continue;
        QString reason;
        try {
            // An exception_ptr gives its text only by being thrown and caught again.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            reason = QStringLiteral("unknown error");
        }
        // One box that cannot open must not keep the others (the queue
        // among them) closed; its file stays as it is for a later look.
        const QString name = QString::fromUtf8(box.name.data(), box.name.size());
        failures << QStringLiteral("%1: %2").arg(name, reason);
        // The file is named after the box in lower case: "CONFIG_HISTORY" gives
        // config_history.hive.
        const QString path = QDir(options_.dataDir).filePath(name.toLower() + QStringLiteral(".hive"));
        details << failures.back() + QLatin1Char('\n') + advice(box.name, path);
        storeWarnings_ << QStringLiteral("The record box \"%1\" cannot be opened: %2\n%3")
                              .arg(name, reason, advice(box.name, path));
    }
    for (const QString& detail : details) {
        std::fprintf(stderr, "%s\n", detail.toUtf8().constData());
        logs_->createLog(QStringLiteral("Record Store Initialization Error ::"), detail);
    }
    // The exchange empties the member, so a second opening does not report the same damage again.
    for (const QString& report : std::exchange(damageReports_, {})) {
        std::fprintf(stderr, "%s\n", report.toUtf8().constData());
        logs_->createLog(QStringLiteral("Record Store Recovery Error ::"), report);
        storeWarnings_ << report;
    }
    // Holds only the short form, box name and reason. Damage that was cut out is not among the
    // failures, since such a box did open.
    return failures;
}

QStringList AppContext::openBoxes() {
    StartupOpen open = registerCodecs();
    const auto errors = store_->openBoxes(open.names);
    return opened(open, errors);
}

void AppContext::openBoxes(std::function<void(const QStringList& failures)> done) {
    // Shared with the callback, which may run after this function has returned. The callback also
    // holds a plain `this`, so the context has to outlive the opening.
    auto open = std::make_shared<StartupOpen>(registerCodecs());
    store_->openBoxes(open->names, [this, open, done = std::move(done)](const store::Store::OpenErrors& errors) {
        const QStringList failures = opened(*open, errors);
        if (done) done(failures);
    });
}

CreateInvoice& AppContext::invoiceQueue() {
    // Made on first use and then kept, so every caller works on the same queue object.
    if (!invoiceQueue_) invoiceQueue_ = std::make_unique<CreateInvoice>(*store_);
    return *invoiceQueue_;
}

LiveCheck& AppContext::liveCheck() {
    // Until something asks for it, it does not exist and services() leaves it out.
    if (!liveCheck_)
        liveCheck_ = std::make_unique<LiveCheck>(
            *store_, *authority_, *logs_,
            std::chrono::seconds(BuildSettings::seconds(options_.settings.liveCheckSeconds, 1800)),
            options_.timer("live check"));
    return *liveCheck_;
}

UserStateProvider& AppContext::users() {
    if (!users_) users_ = std::make_unique<UserStateProvider>(*store_);
    return *users_;
}

InvoiceStateProvider& AppContext::invoices() {
    if (!invoices_)
        invoices_ = std::make_unique<InvoiceStateProvider>(*store_, invoiceQueue(), *authority_, *options_.probe,
                                                           *logs_, *requestLog_, *options_.clock);
    return *invoices_;
}

ConnectivityStateProvider& AppContext::connectivity() {
    if (!connectivity_)
        connectivity_ = std::make_unique<ConnectivityStateProvider>(
            *store_, invoices(), *options_.probe, *options_.netInfo, *logs_,
            std::chrono::seconds(BuildSettings::seconds(options_.settings.probeSeconds, 15)), options_.timer("probe"));
    return *connectivity_;
}

QCoro::Task<void> AppContext::flushBoxes() {
    // The same list as in registerCodecs: a box added there has to be added here too, or its last
    // writes are not waited for.
    std::vector<StartupBox> opened(startupBoxes().begin(), startupBoxes().end());
    opened.push_back({boxes::kAcceptedInvoices, {}});
    for (const StartupBox& box : opened) {
        // A box that failed to open at the start has nothing to flush.
        if (!store_->isOpen(box.name)) continue;
        // Caught box by box, so one that cannot be written does not keep the rest from being
        // flushed.
        try {
            // One at a time: at the end of a run a few syncs do not matter.
            auto durable = flushed(store_->box(box.name));
            co_await durable;
        } catch (const std::exception& e) {
            // The name is printed by its length, as a string view need not end in a null
            // character.
            std::fprintf(stderr, "%.*s not written durably at exit: %s\n", static_cast<int>(box.name.size()),
                         box.name.data(), e.what());
        }
    }
}

std::vector<Service*> AppContext::services() {
    // Plain pointers to objects this context owns, valid only while it lives. State objects nobody
    // has asked for yet are left out, so the result depends on when this is called.
    std::vector<Service*> made{bridge_.get()};
    if (liveCheck_) made.push_back(liveCheck_.get());
    if (invoices_) made.push_back(invoices_.get());
    if (connectivity_) made.push_back(connectivity_.get());
    return made;
}

bool AppContext::hasSignedInUser() {
    try {
        const auto user = signedInUser(*store_);
        // A missing user, a missing token and an empty one all count as not signed in, and so does
        // an exception while reading the user.
        return user && user->token && !user->token->empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tuvek
