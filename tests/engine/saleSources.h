#pragma once

// The sources that read a time window (all but the day sources), each as a
// fake that lists a sale for every request whose filter covers the sale's
// time by the field the connector filters on (each connector's shift of time
// taken as a correct zone conversion), and a test bed that sells and ticks.

#include "bridgeFixtures.h"
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tuvek::testing {

using Type = ThirdPartyIntegrationType;
using Numbers = std::vector<std::string>;

constexpr std::int64_t kMinute = 60'000'000;
constexpr std::int64_t kHour = 60 * kMinute;

struct Sale {
    std::string number;  // digits: some sources read it as a number
    store::DateTime time;  // the time it carries, local
};

std::string localDay(const store::DateTime& t);
store::DateTime shifted(const store::DateTime& t, std::int64_t micros);

struct SaleSource {
    const char* name;
    Type system;
    std::function<void(ThirdPartyConfig&)> complete;
    const char* method;  // the list request
    const char* path;
    // Whether the list request covers a sale carrying a time: the request's
    // filter read once, then asked of each sale.
    std::function<std::function<bool(const store::DateTime&)>(const RecordedRequest&)> covers;
    // The reply to the list request `request` of these sales (the ones it
    // covers, in the order they were made): the page it asks for, where the
    // source lists in pages.
    std::function<ScriptedReply(const RecordedRequest& request, const std::vector<Sale>&)> reply;
    // The other requests of a run (a token, a look-up, a verification).
    std::function<void(FakeHttpServer&)> serveOthers;
    std::function<void(const FakeHttpServer&, store::Store&)> arrange;
    // The time sale A carries: one the first runs ask for.
    const char* aTime = "2024-05-20T10:10:00";
};

void PrintTo(const SaleSource& row, std::ostream* out);

// One row per source: eposV4, semperPOS, getfoodcourt, loyverse,
// quickBookOnline, sageAccounting, odoov13, supaware, foodics, oraclePMS,
// tallyPrime, tallyERP9.
const std::vector<SaleSource>& saleSources();
SaleSource tallySource(const char* name, Type system);
// The sources read day by day, dating each sale by the service's own day:
// xero and zohoBook (whose token service is the same fake).
const std::vector<SaleSource>& daySources();

// What a source's replies say of its clock: its Date, none, or one that is
// no HTTP date.
enum class Told { date, none, malformed };

// Serves a source's sales: only those made by the clock's now, and none
// while `down` (the source answers 500).
class SaleSourceBed : public ConnectorTestBed {
protected:
    void serve(const SaleSource& row) {
        if (row.arrange) row.arrange(server, *store);
        if (row.serveOthers) row.serveOthers(server);
        const auto list = [this, &row](const RecordedRequest& request) {
            if (down) return ScriptedReply::json(500, "{}");
            std::vector<Sale> listed;
            const auto covered = row.covers(request);
            for (const Sale& sale : sales)
                if (sale.time.micros <= shopNow() && covered(sale.time)) listed.push_back(sale);
            ScriptedReply reply = row.reply(request, listed);
            // As a server does, it tells its own clock, where it is one that does.
            if (told == Told::date) reply.headers.append({"Date", shopDate()});
            if (told == Told::malformed) reply.headers.append({"Date", QByteArray("Mon, 32 Foo 2024 25:61:00 GMT")});
            // Every other list request answered late: a run started later can end first.
            if (slowMs > 0 && ++listRequests % 2 == 1) reply.delayMs = slowMs;
            return reply;
        };
        if (row.system == Type::odoov13 || row.system == Type::supaware) {
            // The line queries name their receipt; the header query the window.
            const Json line =
                row.system == Type::odoov13
                    ? Json{{"discount", "0"},
                           {"full_product_name", "Tea"},
                           {"id", "1"},
                           {"price_unit", "112.5"},
                           {"qty", "1"}}
                    : Json{{"SerialNo", 1}, {"discount", "0"}, {"prcode", "TEA"}, {"qty", "1"}, {"unitprice", "112.5"}};
            server.handle(row.method, row.path, [list, line](const RecordedRequest& request) {
                if (bodyOf(request).value("args", Json::array()).size() == 2) return list(request);
                return bridgeRows({line});
            });
        } else {
            server.handle(row.method, row.path, list);
        }
    }
    void start(const SaleSource& row) {
        ThirdPartyConfig f = form(row.system);
        row.complete(f);
        configure(f);
        ASSERT_TRUE(startFromStore());
        waitForRuns();
    }
    // Ticks five minutes apart until `number` is queued, for at most `hours`;
    // the start of the run that queued it.
    std::optional<store::DateTime> tickUntilQueued(const std::string& number, int hours) {
        if (queue->isQueued(number)) return clock.now();
        for (int i = 0; i < hours * 12; ++i) {
            clock.t = shifted(clock.t, 5 * kMinute);
            tick();
            if (queue->isQueued(number)) return clock.now();
        }
        return std::nullopt;
    }

    // The shop's clock, which its source keeps: this computer's, less how
    // far that is ahead.
    std::int64_t shopNow() const { return clock.now().micros - aheadMicros; }
    // It as an HTTP Date.
    QByteArray shopDate() const {
        return QLocale::c()
            .toString(QDateTime::fromMSecsSinceEpoch(shopNow() / 1000, QTimeZone::utc()),
                      QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
            .toLatin1();
    }

    std::vector<Sale> sales;
    std::int64_t aheadMicros = 0;  // how far this computer's clock is ahead of the shop's
    bool down = false;
    Told told = Told::date;
    int slowMs = 0;
    int listRequests = 0;
};


}  // namespace tuvek::testing
