// The request log page on a long log: time to the first cards, and the
// longest stall of the event loop while records arrive with the page open.
//
//   build/bin/logPageBench [--records 100000] [--runs 3] [--rate 100] [--seconds 10] [--store DIR]
//
// Each run is a fresh child process (offscreen) that opens the store, then
// shows the page at 1280×800 with the newest card open and stops the clock at
// the list's first paint ("first cards", counted from the page's making; the
// store's own opening is shown beside it). Then records arrive through the
// request log at `rate` a second for `seconds` while a zero-interval
// heartbeat notes the longest gap between two of its turns: the longest the
// window could not answer (on a busy machine this includes time the system
// gave to other processes).
// Targets: first cards under 300 ms after the page opens; no stall over 50 ms.

#include "screenBench.h"

#include "models/requestLogModal.h"
#include "page_states/enableDev.h"
#include "page_states/requestLogsState.h"
#include "pages/RequestLogs/components/logListView.h"
#include "pages/RequestLogs/requestLogs.h"
#include "services/requestLog.h"
#include "states/homeStateProvider.h"
#include "store/box.h"
#include "store/store.h"
#include "theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

using namespace tuvek;

namespace {

RequestLogRow refusedPost(int i) {
    RequestLogRow row;
    row.titleFirstLine = QStringLiteral("Invoice Post Data");
    row.method = QStringLiteral("POST");
    row.statusCode = QStringLiteral("422");
    row.url = QStringLiteral("https://authority.example/invoice/invoice/create");
    row.requestBody = QStringLiteral(R"({"invoice_number":"INV-%1","items":[{"name":"Jollof rice","quantity":2,"price":750}]})").arg(i);
    row.responseBody = QStringLiteral(R"({"status":0,"message":"Invoice INV-%1 was refused"})").arg(i);
    row.headers = QStringLiteral("{Content-Type: application/json, Authorization: }");
    return row;
}

void seed(const QString& dir, int count) {
    AppContext ctx(bench::offlineAppOptions(dir));
    ctx.openBoxes();
    store::Box& box = ctx.store().box("RequestLog");
    if (static_cast<int>(box.length()) == count) return;
    box.clear();
    for (int i = 0; i < count; ++i) {
        const RequestLogRow r = refusedPost(i);
        auto row = std::make_shared<RequestLogModal>();
        row->method = r.method.toStdString();
        row->title = "Invoice Post Data\n2024-03-05 10:00:00.000";
        row->statusCode = r.statusCode.toStdString();
        row->url = r.url.toStdString();
        row->requestBody = r.requestBody.toStdString();
        row->responseBody = r.responseBody.toStdString();
        row->headers = r.headers.toStdString();
        box.add(store::Value(row));
    }
}

struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// One run in this process: prints "openMs pageMs maxStallMs p99StallMs rows".
int child(const QString& dir, bool withPage, int rate, int seconds) {
    QElapsedTimer timer;
    timer.start();
    AppContext ctx(bench::offlineAppOptions(dir));
    ctx.openBoxes();
    const qint64 opened = timer.elapsed();
    if (!withPage) {
        std::printf("%lld 0 0 0 %zu\n", opened, ctx.store().box("RequestLog").length());
        return 0;
    }
    EnableDev dev;
    HomeStateProvider home;
    QElapsedTimer pageTimer;
    pageTimer.start();
    RequestLogs page({ctx.store(), ctx.logs(), dev, home, ctx.invoiceQueue()});
    page.state().onShowDetailPress(0);  // the newest card open: it shows a new record on every arrival
    PaintWatch watch;
    page.requestView()->viewport()->installEventFilter(&watch);
    page.resize(1280, 800);
    page.show();
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 firstCards = pageTimer.elapsed();

    // Records arriving while the page is open, and the loop's longest gap.
    std::vector<double> gaps;
    QElapsedTimer beat;
    QElapsedTimer sinceStart;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double gap = double(beat.nsecsElapsed()) / 1e6;
        gaps.push_back(gap);
        if (gap > 20 && qEnvironmentVariableIsSet("LOGBENCH_TRACE"))
            std::fprintf(stderr, "gap %.1f ms at %lld ms\n", gap, sinceStart.elapsed());
        beat.restart();
    });
    int added = 0;
    QTimer arrivals;
    arrivals.setTimerType(Qt::PreciseTimer);
    arrivals.setInterval(1000 / std::max(1, rate));
    QObject::connect(&arrivals, &QTimer::timeout, [&] { ctx.requestLog().add(refusedPost(1'000'000 + added++)); });
    QTimer end;
    end.setSingleShot(true);
    bool done = false;
    QObject::connect(&end, &QTimer::timeout, [&] { done = true; });
    heartbeat.start();
    arrivals.start();
    end.start(seconds * 1000);
    beat.start();
    sinceStart.start();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const auto over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50; });
    std::printf("%lld %lld %.1f %lld %d %d\n", opened, firstCards, longest, static_cast<long long>(over),
                page.state().requests().rowCount(), added);
    return 0;
}

QList<QByteArray> runChild(const QString& self, const QString& dir, const char* mode, const QStringList& extra) {
    QProcess p;
    p.start(self, QStringList{QStringLiteral("--child"), QString::fromLatin1(mode), QStringLiteral("--store"), dir} + extra);
    p.waitForFinished(-1);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() < 5) std::fprintf(stderr, "child failed: %s\n", p.readAllStandardError().constData());
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::install(app);
    app.setStyleSheet(theme::styleSheet());
    const QStringList args = app.arguments();
    const auto value = [&](const char* name, const QString& fallback) {
        const int i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    QString dir = value("--store", QString());
    const int rate = value("--rate", QStringLiteral("100")).toInt();
    const int seconds = value("--seconds", QStringLiteral("10")).toInt();
    if (args.contains(QStringLiteral("--child")))
        return child(dir, value("--child", QString()) == QStringLiteral("page"), rate, seconds);

    const int count = value("--records", QStringLiteral("100000")).toInt();
    const int runs = value("--runs", QStringLiteral("3")).toInt();
    QTemporaryDir temp;
    if (dir.isEmpty()) dir = temp.path();
    QElapsedTimer seedTimer;
    seedTimer.start();
    seed(dir, count);
    // The seeded file out of the page cache's dirty pages, so the first run's
    // writes are not held back while the kernel writes the seeding out.
    ::sync();
    std::printf("request log of %d records seeded in %lld ms (%s)\n", count, seedTimer.elapsed(), qPrintable(dir));
    std::printf("run  store open  first cards after the page opens  longest stall  stalls over 50 ms"
                "  rows at end (%d/s for %d s)\n",
                rate, seconds);
    const QStringList extra{QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--seconds"),
                            QString::number(seconds)};
    for (int i = 0; i < runs; ++i) {
        const auto store = runChild(app.applicationFilePath(), dir, "store", extra);
        const auto page = runChild(app.applicationFilePath(), dir, "page", extra);
        if (store.size() < 5 || page.size() < 6) return 1;
        std::printf("%3d  %7.0f ms  %29.0f ms  %10.1f ms  %17s  %s (+%s)\n", i + 1, store[0].toDouble(),
                    page[1].toDouble(), page[2].toDouble(), page[3].constData(), page[4].constData(), page[5].constData());
        // The next run starts from the seeded log again.
        AppContext ctx(bench::offlineAppOptions(dir));
        ctx.openBoxes();
        store::Box& box = ctx.store().box("RequestLog");
        const std::vector<store::Key> keys = box.keys();
        for (std::size_t k = static_cast<std::size_t>(count); k < keys.size(); ++k) box.remove(keys[k]);
        ::sync();
    }
    std::printf("targets: first cards under 300 ms; no stall over 50 ms\n");
    return 0;
}
