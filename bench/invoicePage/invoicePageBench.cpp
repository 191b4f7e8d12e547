// Opening the invoices page on a queue of many invoices: time to the local
// list's first paint and memory, beside the same store opened without the page.
//
//   build/bin/invoicePageBench [--invoices 100000] [--runs 5] [--store DIR]
//
// Each measurement runs in a fresh child process (offscreen), so memory and
// caches do not carry over: "store" opens the store and the queue's state
// object; "page" does the same, then shows the invoices page at 1280×800 and
// stops at the first paint of the list. Target: the page adds under 300 ms.

#include "screenBench.h"

#include "models/invoice.h"
#include "pages/invoice/invoicePage.h"
#include "runtime/clock.h"
#include "states/invoiceStateProvider.h"
#include "store/box.h"
#include "store/store.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tuvek;

namespace {

// Takes the field name with its colon: "VmRSS:" on a line "VmRSS:  98304 kB" gives 98304. Returns
// -1 when the file cannot be opened or has no such field.
long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Does nothing when the store already holds at least count invoices, so a folder given with
// --store can serve several benches. Its context ends on return, before main starts the first
// child on the same folder.
void seed(const QString& dir, int count) {
    AppContext ctx(bench::offlineAppOptions(dir));
    ctx.openBoxes();
    store::Box& box = ctx.store().box("invoice");
    if (static_cast<int>(box.length()) >= count) return;
    for (int i = 0; i < count; ++i) {
        auto inv = std::make_shared<Invoice>();
        inv->invoiceNumber = "INV-" + std::to_string(1'000'000 + i);
        inv->billedTo.name = "Customer " + std::to_string(i);
        // Microseconds: each invoice is dated one minute after the one before.
        inv->createdAt = {1'709'651'220'000'000 + std::int64_t(i) * 60'000'000, false};
        Items line;
        line.id = "1";
        line.name = "Item";
        // Quantities run 1 to 5 and prices 100 to 999. For i = 7: 3 at 107 make 321, tax 24.075,
        // 345.075 with tax.
        line.quantity = 1 + i % 5;
        line.price = 100 + i % 900;
        line.finalPrice = line.price * double(line.quantity);
        line.taxes = {Taxes(line.finalPrice * 0.075, "VAT")};
        inv->items = {line};
        inv->total.amountTaxExcluded = line.finalPrice;
        inv->total.taxAmount = line.finalPrice * 0.075;
        inv->total.amountTaxIncluded = line.finalPrice * 1.075;
        // Invoices 0, 3, 6 and so on are synced, so the queue mixes both states.
        inv->synced = i % 3 == 0;
        box.put(*inv->invoiceNumber, store::Value(inv));
    }
}

// One measurement in this process: prints "ms rssKb hwmKb".
int child(const QString& dir, bool withPage) {
    QElapsedTimer timer;
    timer.start();
    AppContext ctx(bench::offlineAppOptions(dir));
    ctx.openBoxes();
    // Made in both modes, so its cost cancels out when main subtracts the store's figures from the
    // page's.
    InvoiceStateProvider& invoices = ctx.invoices();
    if (!withPage) {
        std::printf("%lld %ld %ld %zu\n", timer.elapsed(), statusKb("VmRSS:"), statusKb("VmHWM:"), invoices.count());
        return 0;
    }
    InvoicePage page({invoices, ctx.http(), ctx.env(), ctx.store(), ctx.clock()},
                     {ctx.http(), ctx.store(), ctx.clock(), ctx.options().downloadsDir, ctx.settings()});
    // Found by object name, so a new name for the table in the page has to be matched here.
    auto* list = page.findChild<QTableView*>(QStringLiteral("localInvoices"));
    page.resize(1280, 800);
    // An item view paints on its viewport, so that is the widget to watch. The paint event has
    // been handled by the time the wait returns, so the time below includes the painting.
    bench::showUntilPainted(page, list->viewport());
    std::printf("%lld %ld %ld %d\n", timer.elapsed(), statusKb("VmRSS:"), statusKb("VmHWM:"), list->model()->rowCount());
    return 0;
}

// Both stay 0 when the child gave no usable line.
struct Sample {
    double ms = 0;
    double rssMb = 0;
};

// Runs this program again with --child and waits without a time limit. Of the child's line it
// needs three fields and uses two: "412 98304 101376 100000" becomes 412 ms and 96 MiB.
Sample measure(const QString& self, const QString& dir, const char* mode) {
    QProcess p;
    p.start(self, {QStringLiteral("--child"), QString::fromLatin1(mode), QStringLiteral("--store"), dir});
    p.waitForFinished(-1);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() < 3) {
        std::fprintf(stderr, "child failed: %s\n", p.readAllStandardError().constData());
        return {};
    }
    return {parts[0].toDouble(), parts[1].toDouble() / 1024.0};
}

// Sorts its own copy. An even count gives the upper middle value, so 10, 20, 30, 40 gives 30; an
// empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is made, which picks the platform then. The children
    // inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::install(app);
    const QStringList args = app.arguments();
    const auto value = [&](const char* name, const QString& fallback) {
        const int i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    QString dir = value("--store", QString());
    // Must come before the seeding and the runs below, or each child would start children of its
    // own.
    if (args.contains(QStringLiteral("--child")))
        return child(dir, value("--child", QString()) == QStringLiteral("page"));

    const int count = value("--invoices", QStringLiteral("100000")).toInt();
    const int runs = value("--runs", QStringLiteral("5")).toInt();
    QTemporaryDir temp;
    if (dir.isEmpty()) dir = temp.path();
    QElapsedTimer seedTimer;
    seedTimer.start();
    seed(dir, count);
    std::printf("queue of %d invoices seeded in %lld ms (%s)\n", count, seedTimer.elapsed(), qPrintable(dir));

    std::vector<double> storeMs, pageMs, storeMb, pageMb;
    // The two modes take turns, so a slow spell of the machine touches both.
    for (int i = 0; i < runs; ++i) {
        const Sample s = measure(app.applicationFilePath(), dir, "store");
        const Sample p = measure(app.applicationFilePath(), dir, "page");
        storeMs.push_back(s.ms);
        storeMb.push_back(s.rssMb);
        pageMs.push_back(p.ms);
        pageMb.push_back(p.rssMb);
    }
    std::printf("store only:           %7.0f ms  %7.1f MiB resident (median of %d)\n", median(storeMs), median(storeMb), runs);
    std::printf("store + page painted: %7.0f ms  %7.1f MiB resident\n", median(pageMs), median(pageMb));
    // A difference of medians, not a median of each run's difference. The target is only printed;
    // the exit status does not depend on it.
    std::printf("the page adds:        %7.0f ms  %7.1f MiB  (target: under 300 ms)\n", median(pageMs) - median(storeMs),
                median(pageMb) - median(storeMb));
    return 0;
}
