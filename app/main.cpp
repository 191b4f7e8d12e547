// Start-up: the store and the bridge, the state objects, the servers, the
// engine and the first screen. main only wires the layers together.

#include "api_server/apiServerProvider.h"
#include "models/createInvoice.h"
#include "pages/appRoot.h"
#include "platform/bridgeProcess.h"
#include "runtime/buildSettings.h"
#include "services/logs.h"
#include "states/appContext.h"
#include "states/liveCheck.h"
#include "third_party_integration/integrationTimer.h"
#include "third_party_integration/invoiceSink.h"
#include "third_party_integration/thirdPartyIntegration.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace tuvek;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tuvek"));
    QApplication::setApplicationName(QStringLiteral("tuvek_poc"));
    QApplication::setApplicationVersion(QString::fromStdString(buildSetting("TUVEK_APP_VERSION")));

    AppContext ctx(AppOptions::standard());
    ctx.bridge().start();
    ctx.openBoxes();  // a box that cannot open is logged; the others open

    ApiServerProvider servers(ctx.store());
    FunctionInvoiceSink sink([&ctx](std::shared_ptr<Invoice> invoice) {
        CreateInvoice(ctx.store()).handle(std::move(invoice));
    });
    IntegrationTimer timer(ctx.clock());
    auto services = std::make_shared<IntegrationServices>(ctx.store(), ctx.clock(), ctx.http(), ctx.logs(),
                                                          ctx.requestLog(), sink, timer);

    int status = 0;
    try {
        ctx.liveCheck().checkLiveMethod();
        AppRoot::Options options;
        options.restartIntegration = [services] { restartIntegration(services); };
        options.stopIntegration = [services] { services->timer.stopTimer(); };
        AppRoot root(ctx, servers, [services] { initThirdPartyIntegration(services); }, std::move(options));
        root.start();
        status = app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ctx.logs().createLog(QStringLiteral("Main() Error ::"), QString::fromUtf8(e.what()));
    }

    timer.stopTimer();
    // Lets connector runs still in flight end before the objects they use go.
    services->runs.waitForIdle(std::chrono::seconds(5));
    servers.stopServer();
    return status;
}
