/*
 * Drives the dashboard page against a scripted authority and a fixed clock, and checks what
 * reaches the screen: card values, chart points, the saved workbook, the changelog and the failure
 * texts. The fixture signs in, sets the clock and installs the reply handler before it builds the
 * page, because the first load is already running when a test begins. Replies arrive through the
 * event loop, so the tests poll page state with eventually() before they read widgets. Tests that
 * need another first load delete the page and build a new one on the same window and store.
 */
#include "page_states/dashboardState.h"
#include "pages/components/dropDown.h"
#include "pages/components/snackBar.h"
#include "pages/dashboard/dashboardPage.h"
#include "pages/dashboard/infoCard.h"
#include "pages/dashboard/salesChart.h"
#include "states/envState.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"
#include "text/isoTime.h"

#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>

namespace tuvek::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr const char* kPath = "/dashboard/bulk-analytic-report/filter";

class DashboardPageTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn();
        // The last field is in microseconds, so this is noon on 15 June plus 42 ms. The day and
        // the milliseconds return in the workbook name below, and the scripted sales of 9, 12 and
        // 15 June all fall in the seven days ending here.
        clock->t = *fromCivil({2025, 6, 15, 12, 0, 0, 42'000}, false);
        // Totals and chart data come from the same path and are told apart by the request body.
        // The flag is read on each request, so a test can switch the authority off and on without
        // installing another handler.
        authority.handle("POST", kPath, [this](const RecordedRequest& r) {
            if (authorityDown) return ScriptedReply::json(503, R"({"message":"Service Unavailable"})");
            if (r.body.contains("TUVEK-total-tax"))
                return ScriptedReply::json(200, R"({"data":{"TUVEK-total-tax":{"totaltax":"1234"},)"
                                                R"("TUVEK-total-amount":{"totalsaleamount":"98765.432"},)"
                                                R"("TUVEK-total-invoice":{"count":42}}})");
            // A body that does not ask for the totals gets the chart data: three points for the
            // recent days, one for the hours of today and one for the year. The different lengths
            // let a test tell the first two apart by counting points.
            return ScriptedReply::json(
                200, R"({"data":{"TUVEK-sales-analytics":[{"month":6,"day":9,"totalsales":"10"},)"
                     R"({"month":6,"day":12,"totalsales":"30"},{"month":6,"day":15,"totalsales":"20"}],)"
                     R"("TUVEK-sales-analytics-daily":[{"month":6,"day":15,"time":"10:00","totalsales":"20"}],)"
                     R"("TUVEK-sales-analytics-yearly":[{"month":6,"totalsales":"60"}]}})");
        });
        window.resize(1280, 800);
        // The window is the parent and owns the page. A test may still delete the page early,
        // since a deleted child removes itself from its parent.
        page = new DashboardPage(
            DashboardServices{{app->http(), app->env(), app->store()}, *clock, home.path() + u"/Downloads"_s, u"0.1.0+1"_s},
            &window);
        window.show();
    }

    QString cardValue(const char* name) const { return page->findChild<InfoCard*>(QString::fromLatin1(name))->value(); }
    // Null when the chart holds no series or its first one is not a line series, so tests check
    // the pointer before they count points.
    QLineSeries* line() const {
        auto series = page->findChild<SalesChart*>()->chart()->series();
        return series.isEmpty() ? nullptr : qobject_cast<QLineSeries*>(series.first());
    }

    QWidget window;
    DashboardPage* page = nullptr;
    bool authorityDown = false;
};

TEST_F(DashboardPageTest, ShowsTotalsChartAndSavesTheWorkbook) {
    auto* chart = page->findChild<SalesChart*>();
    // Checked before anything waits, while the first load is still under way.
    EXPECT_TRUE(chart->showsProgress());
    // Totals and chart are answered by separate requests that may finish in either order, so both
    // are awaited.
    ASSERT_TRUE(eventually([&] { return !page->state().chartLoading() && cardValue("cardInvoiceCount") == u"42"_s; }));
    // The reply's 98765.432 is shown with two decimals, while the tax of 1234 gains one and reads
    // 1234.0.
    EXPECT_EQ(cardValue("cardInvoiceAmount"), QStringLiteral("\u20A6 98765.43"));
    EXPECT_EQ(cardValue("cardTaxAmount"), QStringLiteral("\u20A6 1234.0"));
    EXPECT_FALSE(chart->showsProgress());
    ASSERT_NE(line(), nullptr);
    EXPECT_EQ(line()->count(), 3);  // Last 7 Days: the series at index 0

    // Choosing "Today" draws the daily series.
    QComboBox* combo = page->findChild<DropDown*>(u"periodDropDown"_s)->comboBox();
    // Setting the index from code does not emit activated(), which Qt keeps for a choice made by
    // the user, so the next line emits it by hand.
    combo->setCurrentIndex(0);
    Q_EMIT combo->activated(0);
    EXPECT_TRUE(chart->showsProgress());
    ASSERT_TRUE(eventually([&] { return !page->state().chartLoading(); }));
    EXPECT_EQ(page->state().selectedPeriod(), u"Today"_s);
    ASSERT_NE(line(), nullptr);
    // The daily data has a single entry, at 10:00.
    EXPECT_EQ(line()->count(), 1);

    QTest::mouseClick(page->findChild<QPushButton*>(u"downloadButton"_s), Qt::LeftButton);
    // Day 15 and 42 ms of the fixed clock form the name. Nothing waits between the click and these
    // checks, so the workbook has to be written and the message shown by the time the click
    // returns.
    const QString path = home.path() + u"/Downloads/dailySales_15_42.xlsx"_s;
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(SnackBarHost::of(&window)->current(), u"Sales Report saved to "_s + path);
}

TEST_F(DashboardPageTest, ChangelogShowsOnceForTheBuild) {
    QDialog* dialog = nullptr;
    ASSERT_TRUE(eventually([&] {
        dialog = window.findChild<QDialog*>(u"changelogDialog"_s);
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->findChild<QLabel*>(u"changelogTitle"_s)->text(), u"QOVA  TUVEK"_s);
    QStringList entries;
    for (QLabel* l : dialog->findChildren<QLabel*>(u"changelogEntry"_s)) entries << l->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("\u2022 Foodics Bug fixed"), QStringLiteral("\u2022 Profile UI fixed"),
                                    QStringLiteral("\u2022 SemperPOS Integration added")}));
    dialog->findChild<QPushButton*>(u"changelogClose"_s)->click();
    // The dialog may be destroyed only in a later turn of the event loop, so its disappearance is
    // awaited.
    ASSERT_TRUE(eventually([&] { return window.findChild<QDialog*>(u"changelogDialog"_s) == nullptr; }));

    // The next visit of the same build shows none.
    delete page;
    // Same store and same build string as the first page, so what was remembered about the
    // changelog applies to this one.
    page = new DashboardPage(
        DashboardServices{{app->http(), app->env(), app->store()}, *clock, home.path() + u"/Downloads"_s, u"0.1.0+1"_s},
        &window);
    // Waiting for the chart gives the new page time to open a dialog; without it the check for
    // none could pass too early.
    ASSERT_TRUE(eventually([&] { return !page->state().chartLoading(); }));
    EXPECT_EQ(window.findChild<QDialog*>(u"changelogDialog"_s), nullptr);
}

// An authority that is down never reads as "no sales": each card and the
// chart say the figures could not be loaded, and "Retry" asks again.
TEST_F(DashboardPageTest, AnAuthorityThatIsDownShowsFailuresNotZeros) {
    // The page from SetUp() began loading while the authority was up. It is replaced so that the
    // first requests of the new one meet the 503.
    delete page;
    authorityDown = true;
    page = new DashboardPage(
        DashboardServices{{app->http(), app->env(), app->store()}, *clock, home.path() + u"/Downloads"_s, u"0.1.0+1"_s},
        &window);
    // A child added to a window that is already visible stays hidden until it is shown, and the
    // isVisible() checks below depend on it.
    page->show();
    auto* chart = page->findChild<SalesChart*>();
    ASSERT_TRUE(eventually([&] { return page->state().totalsFailed() && page->state().chartFailed(); }));
    for (const char* name : {"cardInvoiceCount", "cardInvoiceAmount", "cardTaxAmount"}) {
        SCOPED_TRACE(name);
        auto* card = page->findChild<InfoCard*>(QString::fromLatin1(name));
        EXPECT_TRUE(card->failed());
        EXPECT_EQ(card->value(), u"Could not load"_s);
        // The failure text comes from value(), while the label that normally carries the figure is
        // hidden.
        EXPECT_FALSE(card->findChild<QLabel*>(u"cardValue"_s)->isVisible());
        EXPECT_TRUE(card->retryButton()->isVisible());
    }
    EXPECT_TRUE(chart->showsFailure());
    EXPECT_TRUE(page->findChild<QWidget*>(u"chartFailure"_s)->isVisible());

    authorityDown = false;
    // One card's button is enough for the totals: the tax card is clicked and the invoice count is
    // then awaited. The chart has its own request and its own button.
    QTest::mouseClick(page->findChild<InfoCard*>(u"cardTaxAmount"_s)->retryButton(), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QPushButton*>(u"chartRetry"_s), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return cardValue("cardInvoiceCount") == u"42"_s && !page->state().chartLoading(); }));
    EXPECT_FALSE(page->findChild<InfoCard*>(u"cardInvoiceCount"_s)->failed());
    EXPECT_EQ(cardValue("cardTaxAmount"), QStringLiteral("\u20A6 1234.0"));
    EXPECT_FALSE(chart->showsFailure());
    ASSERT_TRUE(line());
    EXPECT_EQ(line()->count(), 3);
}

}  // namespace
}  // namespace tuvek::testing
