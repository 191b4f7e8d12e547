// Start-up: the store and the bridge, the state objects, the servers, the
// engine and the first screen. main only wires the layers together.

#include "api_server/apiServerProvider.h"
#include "models/createInvoice.h"
#include "pages/appRoot.h"
#include "platform/bridgeProcess.h"
#include "platform/stopSignals.h"
#include "platform/urlLauncher.h"
#include "runtime/buildSettings.h"
#include "runtime/service.h"
#include "services/httpClient.h"
#include "services/logs.h"
#include "states/appContext.h"
#include "states/liveCheck.h"
#include "integration/engine/integrationEngine.h"
#include "integration/engine/integrationTimer.h"
#include "integration/engine/invoiceSink.h"
#include "integration/engine/oauth/redirectRelay.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QDesktopServices>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tuvek;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tuvek"));
    QApplication::setApplicationName(QStringLiteral("tuvek_poc"));
    // The one read of the build settings; everything below is handed them.
    const BuildSettings settings = BuildSettings::fromEnvironment();
    QApplication::setApplicationVersion(QString::fromStdString(settings.appVersion));

    AppContext ctx(AppOptions::standard(settings));
    ctx.bridge().start();
    ctx.openBoxes();  // a box that cannot open is logged; the others open

    // The intake holds port 8080, where the QuickBooks sign-in's redirect
    // arrives: while it listens it takes the redirect for the sign-in.
    RedirectRelay redirects;
    ApiServerProvider::Options serverOptions;
    serverOptions.redirects = &redirects;
    serverOptions.startFailed = [&ctx](const std::string& error) {
        ctx.logs().createLog(QStringLiteral("Server Start Error ::"), QString::fromStdString(error));
    };
    // The one invoice queue: the intake and the connectors raise one count.
    CreateInvoice& queue = ctx.invoiceQueue();
    ApiServerProvider servers(ctx.store(), queue, serverOptions);
    FunctionInvoiceSink sink([&queue](std::shared_ptr<Invoice> invoice) { queue.handle(std::move(invoice)); },
                             [&queue] { return queue.durable(); },
                             [&queue](const std::string& number) { return queue.isQueued(number); });
    IntegrationTimer timer(ctx.clock());
    auto services = std::make_shared<IntegrationServices>(ctx.store(), ctx.clock(), ctx.http(), ctx.logs(),
                                                          ctx.requestLog(), sink, timer, settings);
    services->signIns.setLauncher(
        std::make_shared<SystemUrlLauncher>([](const QUrl& url) { return QDesktopServices::openUrl(url); }));
    services->signIns.setRelay(&redirects);
    IntegrationEngine engine(services);

    // A logout, a shutdown or Ctrl+C stops the app as the tray's "Exit" does,
    // so a post in flight gets its answer and nothing is posted twice.
    std::unique_ptr<StopSignals> stops;
    try {
        stops = std::make_unique<StopSignals>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    int status = 0;
    try {
        ctx.liveCheck().checkLiveMethod();
        AppRoot root(ctx, servers, engine);
        if (stops) QObject::connect(stops.get(), &StopSignals::stopAsked, &root, [&root] { root.exitApp(); });
        root.start();
        status = app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ctx.logs().createLog(QStringLiteral("Main() Error ::"), QString::fromUtf8(e.what()));
    }

    // Every service stops in reverse order of start, and what it has in
    // flight ends before the objects it uses go (the context and the rest are
    // destroyed after). The event loop runs on (not nested: the first one has
    // ended) until then; past the limit network replies are cut, so what waits
    // on them ends with that failure.
    std::vector<Service*> started = ctx.services();
    started.push_back(&servers);
    started.push_back(&engine);
    QTimer::singleShot(0, &app, [&ctx, started] {
        [](std::vector<Service*> started, QNetworkAccessManager& network, AppContext& ctx) -> QCoro::Task<void> {
            try {
                // Up to a request's own time-out: a post in flight gets its answer.
                const bool idle = co_await stopInReverse(std::move(started), HttpRequest{}.timeout, [&network] {
                    for (QNetworkReply* reply : network.findChildren<QNetworkReply*>()) reply->abort();
                });
                if (!idle) std::fprintf(stderr, "Work was still in flight at exit.\n");
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            co_await ctx.flushBoxes();
            QCoreApplication::quit();
        }(started, ctx.network(), ctx);
    });
    app.exec();
    if (stops && stops->received()) {
        std::fprintf(stderr, "Stopped on signal %d.\n", stops->received());
        return StopSignals::exitStatus(stops->received());
    }
    return status;
}
