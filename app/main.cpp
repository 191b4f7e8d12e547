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
#include "services/authorityClient.h"
#include "services/httpClient.h"
#include "theme/theme.h"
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

    // What start-up makes once the boxes are open, in this order; it goes in
    // the reverse order, after its services have stopped.
    struct Started {
        Started(AppContext& ctx, const BuildSettings& settings)
            : serverOptions(optionsFor(ctx, redirects)), queue(ctx.invoiceQueue()),
              servers(ctx.store(), queue, serverOptions),
              sink([this](std::shared_ptr<Invoice> invoice) { queue.handle(std::move(invoice)); },
                   [this] { return queue.durable(); },
                   [this](const std::string& number) { return queue.isQueued(number); }),
              timer(ctx.clock()),
              services(servicesFor(ctx, settings, sink, timer, redirects)), engine(services) {}

        static ApiServerProvider::Options optionsFor(AppContext& ctx, RedirectRelay& redirects) {
            // The intake holds port 8080, where the QuickBooks sign-in's redirect
            // arrives: while it listens it takes the redirect for the sign-in.
            ApiServerProvider::Options options;
            options.redirects = &redirects;
            options.startFailed = [&ctx](const std::string& error) {
                ctx.logs().createLog(QStringLiteral("Server Start Error ::"), QString::fromStdString(error));
            };
            return options;
        }

        static std::shared_ptr<IntegrationServices> servicesFor(AppContext& ctx, const BuildSettings& settings,
                                                                InvoiceSink& sink, IntegrationTimer& timer,
                                                                RedirectRelay& redirects) {
            auto services = std::make_shared<IntegrationServices>(ctx.store(), ctx.clock(), ctx.http(), ctx.logs(),
                                                                  ctx.requestLog(), sink, timer, settings);
            services->signIns.setLauncher(
                std::make_shared<SystemUrlLauncher>([](const QUrl& url) { return QDesktopServices::openUrl(url); }));
            services->signIns.setRelay(&redirects);
            // The authority's answers tell the time too.
            ctx.authority().setReplyDates([weak = std::weak_ptr<IntegrationServices>(services)](const QByteArray& date) {
                if (const auto held = weak.lock()) held->replyClock.noteReplyDate(date);
            });
            return services;
        }

        RedirectRelay redirects;
        ApiServerProvider::Options serverOptions;
        // The one invoice queue: the intake and the connectors raise one count.
        CreateInvoice& queue;
        ApiServerProvider servers;
        FunctionInvoiceSink sink;
        IntegrationTimer timer;
        std::shared_ptr<IntegrationServices> services;
        IntegrationEngine engine;
        std::unique_ptr<AppRoot> root;
    };
    std::unique_ptr<Started> started;

    // A logout, a shutdown or Ctrl+C stops the app as the tray's "Exit" does,
    // so a post in flight gets its answer and nothing is posted twice.
    std::unique_ptr<StopSignals> stops;
    try {
        stops = std::make_unique<StopSignals>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    // A stop asked while the boxes are read: nothing has started to stop in order.
    if (stops) QObject::connect(stops.get(), &StopSignals::stopAsked, &app, [&started] {
        if (!started || !started->root) QCoreApplication::exit(0);
    });

    // The boxes open side by side while the loop runs; nothing else starts
    // until every one is in (the intake's duplicate check needs the queue and
    // the accepted numbers both). A box that cannot open is logged; the
    // others open.
    int status = 0;
    ctx.openBoxes([&](const QStringList&) {
        if (stops && stops->received()) return;
        try {
            started = std::make_unique<Started>(ctx, settings);
            ctx.liveCheck().checkLiveMethod();
            AppRoot::Options rootOptions;
            rootOptions.installTheme = false;  // installed while the boxes were read
            started->root = std::make_unique<AppRoot>(ctx, started->servers, started->engine, std::move(rootOptions));
            AppRoot* root = started->root.get();
            if (stops) QObject::connect(stops.get(), &StopSignals::stopAsked, root, [root] { root->exitApp(); });
            root->start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ctx.logs().createLog(QStringLiteral("Main() Error ::"), QString::fromUtf8(e.what()));
            QCoreApplication::exit(0);
        }
    });
    // The fonts load on this thread while the boxes are read on others.
    theme::install(app);
    status = app.exec();
    if (started) started->root.reset();  // the window goes before the services stop, as it always has

    // Every service stops in reverse order of start, and what it has in
    // flight ends before the objects it uses go (the context and the rest are
    // destroyed after). The event loop runs on (not nested: the first one has
    // ended) until then; past the limit network replies are cut, so what waits
    // on them ends with that failure.
    std::vector<Service*> running = ctx.services();
    if (started) {
        running.push_back(&started->servers);
        running.push_back(&started->engine);
    }
    QTimer::singleShot(0, &app, [&ctx, running] {
        [](std::vector<Service*> running, HttpClient& http, AppContext& ctx) -> QCoro::Task<void> {
            try {
                // Up to a request's own time-out: a post in flight gets its answer.
                const bool idle = co_await stopInReverse(std::move(running), HttpRequest{}.timeout,
                                                         [&http] { http.abortOpen(); });
                if (!idle) std::fprintf(stderr, "Work was still in flight at exit.\n");
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            co_await ctx.flushBoxes();
            QCoreApplication::quit();
        }(running, ctx.http(), ctx);
    });
    app.exec();
    if (stops && stops->received()) {
        std::fprintf(stderr, "Stopped on signal %d.\n", stops->received());
        return StopSignals::exitStatus(stops->received());
    }
    return status;
}
