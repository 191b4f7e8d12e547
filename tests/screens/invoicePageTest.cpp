// The invoices page: the local queue and its detail, posting by hand, the
// authority's history with its periods and its strict reader.

#include "screensFixture.h"

#include "models/invoice.h"
#include "models/userAuth.h"
#include "page_states/invoiceDetail.h"
#include "page_states/invoiceListModel.h"
#include "pages/components/snackBar.h"
#include "pages/invoice/invoicePage.h"
#include "services/invoiceList.h"
#include "states/envState.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "text/screenText.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

namespace tuvek::testing {
namespace {

// Exercises the invoices page against a real local queue and a scripted authority that answers two
// paths, one for posting an invoice and one for listing the history. Tests put invoices into the
// "invoice" box or queue replies, open the page, and wait until its model or lists have followed,
// because loading and posting finish later than the call that began them. The page, the queue
// state and the detail pane share the selected invoice through app->invoices(). Helpers at the top
// build matching data for both directions: records for the queue and JSON for the authority.
constexpr const char* kCreate = "/invoice/invoice/create";
constexpr const char* kList = "/invoice/invoice/agent-invoice-list";

// The amount without tax is derived, so the three totals agree: by default 1500 - 112.5 = 1387.5,
// the figure the detail's Sub Total row shows. The e-mail is left unset on purpose of the detail
// test, which expects "null" for it.
std::shared_ptr<Invoice> invoice(const std::string& number, double total = 1500, double tax = 112.5) {
    auto inv = std::make_shared<Invoice>();
    inv->invoiceNumber = number;
    inv->createdAt = {1'709'651'220'000'000, true};  // 2024-03-05T15:07:00Z
    inv->billedTo.name = "Ada";
    inv->billedTo.phone = "0801";
    inv->total.amountTaxIncluded = total;
    inv->total.taxAmount = tax;
    inv->total.amountTaxExcluded = total - tax;
    return inv;
}

// A back-end entry of the history reply.
Json syncedEntry(const std::string& number) {
    return Json::parse(R"({
      "billed_by": {"_id": "b", "corp_id": null, "name": "n", "address": "a"},
      "billed_to": {"name": "Ada", "email": null, "phone": "1", "address": "x", "_id": "c"},
      "total": {"amount_tax_included": 1500, "tax_amount": 112.5, "taxes": [{"tax_code": "VAT", "amount": 7.5}]},
      "isVerified": true, "_id": "e", "invoice_number": ")" + number + R"(", "qr_code": null,
      "created_at": "2024-03-01T10:00:00Z",
      "items": [{"discount": 0, "taxes": [], "_id": "i1", "name": "Tea", "description": null, "quantity": 2,
                 "price": 10, "unit_price": 5, "tax_amount": 0, "final_price": 11.5, "RevenueCode": null}],
      "tenant": "t", "createdAt": "2024-03-02T08:30:00.000Z", "updatedAt": "2024-03-02T08:30:00.000Z",
      "invoiceNo": "", "invoice_counter": 57})");
}

// The conversion is from UTF-8 because the expected texts contain the ₦ sign, which Latin-1 lacks.
QStringList texts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* t : list) out << QString::fromUtf8(t);
    return out;
}

QByteArray listReply(std::initializer_list<Json> entries) {
    // The explicit empty array matters for a call without entries: the reply is then {"data":[]},
    // a valid period without invoices, and not a missing or null value.
    Json reply = {{"data", Json::array()}};
    for (const auto& e : entries) reply["data"].push_back(e);
    return QByteArray::fromStdString(reply.dump());
}

// Each test starts signed in and with a probe that finds no address, so the queue sends nothing by
// itself. The page is not opened in SetUp(), because most tests must first fill the box or queue a
// history reply that the page reads when it opens.
class InvoicePageTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        signIn();
        // The queue's own passes stay idle unless a test lets them run.
        probe->answer = FakeProbe::Answer::noAddress;
    }
    store::Box& box() { return app->store().box("invoice"); }
    // The invoice number is the box key, so tests can fetch or remove an invoice by it, and the
    // list takes its order from it.
    void add(std::shared_ptr<Invoice> inv) { box().put(*inv->invoiceNumber, store::Value(std::move(inv))); }

    InvoicePage& openPage(int width = 1280) {
        // Calling this again replaces the page, so pointers into the earlier page, such as its
        // views and lists, must not be used afterwards.
        page = std::make_unique<InvoicePage>(
            InvoicePageServices{app->invoices(), app->http(), app->env(), app->store(), *clock},
            DocumentServices{app->http(), app->store(), *clock, app->options().downloadsDir, settings});
        page->resize(width, 700);
        // The page has to be shown for the layout, the visibility checks and the simulated clicks
        // to work.
        page->show();
        return *page;
    }
    QPushButton* tab(int index) {
        // All tabs share one object name and are told apart by their "tabIndex" property: 0 is
        // Local, 1 is History and 2 is bulk upload.
        for (auto* b : page->findChildren<QPushButton*>(QStringLiteral("invoiceTab")))
            if (b->property("tabIndex").toInt() == index) return b;
        return nullptr;
    }
    QTableView* localView() { return page->findChild<QTableView*>(QStringLiteral("localInvoices")); }
    QString labelText(const char* name) {
        auto* l = page->findChild<QLabel*>(QString::fromLatin1(name));
        // The marker for a missing label differs from an empty text, so a failed comparison shows
        // which of the two happened.
        return l ? l->text() : QStringLiteral("<none>");
    }
    std::vector<std::string> shownNumbers() {
        std::vector<std::string> out;
        for (int r = 0; r < page->localModel().rowCount(); ++r) out.push_back(*page->localModel().invoiceAt(r)->invoiceNumber);
        return out;
    }
    std::unique_ptr<InvoicePage> page;
};

TEST_F(InvoicePageTest, LocalListShowsTheQueueGreatestNumberFirstAndFollowsIt) {
    for (const char* n : {"9", "10", "100"}) add(invoice(n));
    openPage();
    // The page fills its model after it has opened, so the rows are awaited before anything reads
    // them.
    ASSERT_TRUE(waitFor([&] { return page->localModel().rowCount() == 3; }));
    // The tester is attached before the box changes, so it checks the signals of the insertion and
    // the removal below. In this mode it prints a warning for a broken model rule and does not
    // fail the test.
    QAbstractItemModelTester tester(&page->localModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // Numbers are compared as text from the greatest down: "9" comes before "100" because 9 is
    // greater than 1, and "100" before "10" because it is longer.
    EXPECT_EQ(shownNumbers(), (std::vector<std::string>{"9", "100", "10"}));
    const auto& m = page->localModel();
    EXPECT_EQ(m.data(m.index(0, InvoiceListModel::amountsColumn)).toString(), QStringLiteral("Total: ₦1500.00, Tax: ₦112.50"));
    // Local time at UTC+1.
    EXPECT_EQ(m.data(m.index(0, InvoiceListModel::timeColumn)).toString(), QStringLiteral("March 05, 2024 04:07 PM"));
    EXPECT_EQ(m.data(m.index(0, 0), InvoiceListModel::kStateRole).toInt(), int(InvoiceListModel::State::pending));

    add(invoice("99"));
    box().remove("10");
    // With "99" added and "10" removed, the same text order gives 99, 9, 100: "9" is a prefix of
    // "99" and so ranks below it.
    ASSERT_TRUE(waitFor([&] { return shownNumbers() == std::vector<std::string>{"99", "9", "100"}; }));
}

TEST_F(InvoicePageTest, NarrowWindowsStackNumberAndTime) {
    add(invoice("7"));
    // The two widths lie on either side of the limit. At 1000 px number and time still have their
    // own columns; at 999 px they share one cell.
    for (int width : {999, 1000}) {
        openPage(width);
        ASSERT_TRUE(waitFor([&] { return page->localModel().rowCount() == 1; }));
        const bool stacked = width < 1000;
        EXPECT_EQ(page->localModel().stacked(), stacked) << width;
        EXPECT_EQ(localView()->isColumnHidden(InvoiceListModel::timeColumn), stacked) << width;
        // Column 0 carries everything when stacked, including the amounts, so hiding the time
        // column loses nothing.
        EXPECT_EQ(page->localModel().data(page->localModel().index(0, 0)).toString(),
                  stacked ? QStringLiteral("7\nMarch 05, 2024 04:07 PM\nTotal: ₦1500.00, Tax: ₦112.50") : QStringLiteral("7"));
    }
}

// At the smallest window the detail's table fits its pane, every amount
// whole in its column (eight columns where they fit, else a block of rows a
// line), and a stacked row of the local list holds all of number, time and
// amounts.
TEST_F(InvoicePageTest, AtTheNarrowestWindowEveryAmountStaysWhole) {
    // The scale multiplies the amounts only. At 1 the line price reads ₦1509.00 and eight columns
    // fit; at 1000 it reads ₦1509000.00 and the table falls back to two columns.
    struct Case {
        const char* name;
        double scale;  // of the amounts
        int columns;
    } cases[] = {{"a shop's invoice", 1, 8}, {"a large invoice", 1000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box().clear();
        // The number includes the scale, giving INV-2024-1 and INV-2024-1000, so the wait below
        // can tell this round's invoice from the last one.
        const std::string number = "INV-2024-" + std::to_string(int(c.scale));
        auto inv = invoice(number, 3225 * c.scale, 225.5 * c.scale);
        Items line;
        line.name = "Jollof rice with plantain";
        line.quantity = 12;
        line.price = 125.75 * c.scale;
        line.finalPrice = 1509 * c.scale;
        line.taxes = {Taxes(112.75 * c.scale, "VAT"), Taxes(75.25 * c.scale, "CONSUMPTIONTAX")};
        line.discount = 2.5;
        inv->items = {line, line};
        // The invoice holds the same line twice, so its taxes are twice the line's: 2 x 112.75 =
        // 225.5 and 2 x 75.25 = 150.5. The discounts add up the same way, 2 x 2.5 = 5, and are not
        // scaled, which is why ₦5.00 is expected in both rounds.
        inv->total.taxes = {Taxes(225.5 * c.scale, "VAT"), Taxes(150.5 * c.scale, "CONSUMPTIONTAX")};
        inv->total.discount = 5;
        add(inv);
        openPage(800);
        page->resize(800, 400);
        ASSERT_TRUE(waitFor([&] {
            return page->localModel().rowCount() == 1 && page->localModel().invoiceAt(0)->invoiceNumber == number;
        }));
        // The selection is made through the state that the page listens to, so this test does not
        // depend on where a click lands.
        app->invoices().setSelectedInvoice(page->localModel().invoiceAt(0));
        // The detail is drawn again on every change (a new table is shown a
        // turn after it is made): take the table shown now.
        QTableWidget* table = nullptr;
        ASSERT_TRUE(waitFor([&] {
            // The pointer is cleared on every poll, so a table seen earlier and since replaced is
            // never kept.
            table = nullptr;
            for (auto* t : page->findChildren<QTableWidget*>(QStringLiteral("itemTable")))
                if (!t->isHidden()) table = t;
            return table != nullptr;
        }));
        EXPECT_EQ(table->columnCount(), c.columns);
        // A scroll bar whose maximum is 0 has nowhere to go, so the whole table fits the pane
        // sideways.
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        int total = 0;
        for (int col = 0; col < table->columnCount(); ++col) total += table->columnWidth(col);
        EXPECT_LE(total, table->viewport()->width());
        QStringList amounts;
        for (int r = 0; r < table->rowCount(); ++r)
            for (int col = 0; col < table->columnCount(); ++col) {
                const QTableWidgetItem* item = table->item(r, col);
                // Empty cells and plain texts are passed over. A cell that spans several columns
                // is too, because the width of its first column is not the room it really has.
                if (!item || !item->text().startsWith(u'₦') || table->columnSpan(r, col) > 1) continue;
                SCOPED_TRACE(item->text().toStdString());
                amounts << item->text();
                // The text is measured in the cell's own font, and 6 px are required beyond it, so
                // an amount that only just touches the edge still fails.
                EXPECT_GE(table->columnWidth(col), QFontMetrics(item->font()).horizontalAdvance(item->text()) + 6);
            }
        // Every amount of the eight-column table is there, in either layout.
        for (const QString& expected : {QStringLiteral("₦%1").arg(fixed2(1509 * c.scale)),
                                        QStringLiteral("₦%1").arg(fixed2(3225 * c.scale)), QStringLiteral("₦5.00")})
            EXPECT_TRUE(amounts.contains(expected)) << expected.toStdString();

        // The local list: number, time and both amounts fit the stacked row.
        QTableView* list = localView();
        const QString stacked = page->localModel().data(page->localModel().index(0, 0)).toString();
        EXPECT_TRUE(stacked.contains(QStringLiteral("Tax: ₦") + fixed2(225.5 * c.scale)));
        // The text is wrapped to the column's width less 6 px in a rectangle of generous height,
        // so the result is the height it really needs and is not cut off by the bounds.
        const int needed = list->fontMetrics()
                               .boundingRect(QRect(0, 0, list->columnWidth(0) - 6, 10000), Qt::TextWordWrap, stacked)
                               .height();
        EXPECT_GE(list->rowHeight(0), needed);
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    }
}

TEST_F(InvoicePageTest, DetailPaneShowsTheSelectedInvoice) {
    // The stored user supplies part of the displayed number: tax number TIN-1, device index 3
    // padded to 03, and the invoice's own A-1 give #INV-TIN-1-03-A-1. The user is put back before
    // the page opens.
    auto user = signedInUser(app->store());
    user->gstNo = "TIN-1";
    user->deviceIndex = 3;
    app->store().box("user_auth").put("authorized_user", store::Value(user));
    auto inv = invoice("A-1");
    Items line;
    line.name = "Tea";
    line.quantity = 2;
    line.price = 10;
    line.discount = 2.5;
    line.finalPrice = 0;
    line.taxes = {Taxes(0.75, "VAT")};
    inv->items = {line};
    inv->total.discount = 0;
    inv->total.taxes = {Taxes(0.75, "VAT")};
    add(inv);
    openPage();
    ASSERT_TRUE(waitFor([&] { return page->localModel().rowCount() == 1; }));
    EXPECT_EQ(page->findChild<QTableWidget*>(QStringLiteral("itemTable")), nullptr);  // nothing selected

    QTest::mouseClick(localView()->viewport(), Qt::LeftButton, {},
                      localView()->visualRect(page->localModel().index(0, 0)).center());
    ASSERT_TRUE(waitFor([&] { return page->findChild<QTableWidget*>(QStringLiteral("itemTable")) != nullptr; }));
    EXPECT_EQ(labelText("detailNumber"), QStringLiteral("#INV-TIN-1-03-A-1"));
    EXPECT_EQ(labelText("detailDate"), QStringLiteral("Date March 05, 2024 04:07 PM"));
    EXPECT_EQ(labelText("detailEmail"), QStringLiteral("Email: null"));
    EXPECT_EQ(page->localModel().data(page->localModel().index(0, 0), InvoiceListModel::kSelectedRole).toBool(), true);

    const auto text = invoiceDetailText(user.get(), *inv);
    // The count is asserted because the rows are indexed right after. The single item is at index
    // 1, and Sub Total, the discount and Total follow it.
    ASSERT_EQ(text.table.size(), 5u);
    // A line's final price of 0 is shown as "-", as is the tax the line does not have.
    EXPECT_EQ(text.table[1], texts({"1", "Tea", "2", "₦10.00", "-", "₦0.75", "₦2.50", "-"}));
    // The sub total comes from the invoice's totals and not from the line: 1500 - 112.5 = 1387.50.
    // Here an absent tax reads ₦0.00 where the line above has "-".
    EXPECT_EQ(text.table[2], texts({"Sub Total", "", "1", "₦1387.50", "₦0.00", "₦0.75", "₦0.0", "₦1500.00"}));
    EXPECT_EQ(text.table[3][6], QStringLiteral("(-)Discount"));
    EXPECT_EQ(text.table[4][0], QStringLiteral("Total"));

    // The bulk upload tab clears the selection; back on "Local" it stays clear.
    QTest::mouseClick(tab(1), Qt::LeftButton);  // "History" keeps it
    // The selection lives in the shared state and not in a tab, so it is checked there after each
    // switch.
    EXPECT_NE(app->invoices().selectedInvoice(), nullptr);
    QTest::mouseClick(tab(2), Qt::LeftButton);
    EXPECT_EQ(app->invoices().selectedInvoice(), nullptr);
    QTest::mouseClick(tab(0), Qt::LeftButton);
    EXPECT_EQ(app->invoices().selectedInvoice(), nullptr);
}

TEST_F(InvoicePageTest, PostNowPostsThroughTheQueueAndShowsTheOutcome) {
    int posts = 0;
    std::vector<int> statuses{400, 200};  // a 4xx is the authority's own refusal
    authority.handle("POST", kCreate, [&](const RecordedRequest&) {
        // The first post gets 400 and every later one 200, because min() holds the index at 1. A
        // surplus post therefore shows up in the counter and does not run off the end of the list.
        const int status = statuses.at(static_cast<std::size_t>(std::min(posts++, 1)));
        return ScriptedReply::json(status, status == 200 ? R"({"status":1})" : R"({"status":0})", 100);
    });
    add(invoice("5"));
    openPage();
    ASSERT_TRUE(waitFor([&] { return page->localModel().rowCount() == 1; }));
    auto& m = page->localModel();
    // The position is computed anew for every click, since a change of the row's state may lay the
    // view out again.
    const auto stateCell = [&] { return localView()->visualRect(m.index(0, InvoiceListModel::stateColumn)).center(); };
    const auto state = [&] { return InvoiceListModel::State(m.data(m.index(0, 0), InvoiceListModel::kStateRole).toInt()); };

    QTest::mouseClick(localView()->viewport(), Qt::LeftButton, {}, stateCell());
    // The cell must change within the click itself, before any reply, so that the user sees the
    // post has begun.
    EXPECT_EQ(state(), InvoiceListModel::State::syncing);
    ASSERT_TRUE(waitFor([&] { return state() == InvoiceListModel::State::pending; }));  // refused: red again
    EXPECT_EQ(posts, 1);

    QTest::mouseClick(localView()->viewport(), Qt::LeftButton, {}, stateCell());
    QTest::mouseClick(localView()->viewport(), Qt::LeftButton, {}, stateCell());  // in flight: nothing more
    ASSERT_TRUE(waitFor([&] { return state() == InvoiceListModel::State::synced; }));
    // One refused post and one accepted post make 2. The second click of the pair above, made
    // while the post was under way, added none.
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(box().getRecord<Invoice>("5")->synced);
    // Posting sends the token with the "Bearer" prefix, while the history request sends the bare
    // token.
    EXPECT_EQ(authority.requestsTo(kCreate).last().header("Authorization"), QByteArray("Bearer tok-123"));

    QTest::mouseClick(localView()->viewport(), Qt::LeftButton, {}, stateCell());  // synced: nothing
    // Nothing signals that a click was ignored, so the test allows a stray post some time to
    // arrive before it counts.
    QTest::qWait(150);
    EXPECT_EQ(posts, 2);
}

TEST_F(InvoicePageTest, PostNowDoesNothingForAnInvoiceAPassHolds) {
    int posts = 0;
    authority.handle("POST", kCreate, [&](const RecordedRequest&) {
        ++posts;
        ScriptedReply reply = ScriptedReply::json(200, R"({"status":1})");
        // The counter has already been raised, so this holds the first post only. Any later one
        // would be answered at once.
        reply.held = posts == 1;  // in flight until the click has been made
        return reply;
    });
    openPage();
    bool roundEnded = false;  // a round of passes ended with the invoice accepted
    QObject::connect(&app->invoices(), &InvoiceStateProvider::passFinished, [&] {
        // Rounds can also end before the invoice is accepted, so the stored record is looked at
        // each time and only an accepted one counts.
        const auto stored = box().getRecord<Invoice>("8");
        if (stored && stored->synced) roundEnded = true;
    });
    // The network is opened up before the invoice is added, so it is the queue's own pass that
    // picks it up and not a click.
    probe->answer = FakeProbe::Answer::reachable;
    add(invoice("8"));
    // One request in flight means that the pass holds the invoice and waits for its answer, which
    // is the moment the click has to hit.
    ASSERT_TRUE(waitFor([&] { return page->localModel().rowCount() == 1 && authority.inFlight == 1; }));
    auto& m = page->localModel();
    EXPECT_EQ(m.data(m.index(0, 0), InvoiceListModel::kStateRole).toInt(), int(InvoiceListModel::State::syncing));
    QTest::mouseClick(localView()->viewport(), Qt::LeftButton, {},
                      localView()->visualRect(m.index(0, InvoiceListModel::stateColumn)).center());
    authority.releaseHeld();
    // A post the click made would wait for the pass's and go before the round ends.
    ASSERT_TRUE(waitFor([&] { return roundEnded; }));
    EXPECT_EQ(posts, 1);
}

// Rows are 40 px side by side and 64 px stacked; switching between the two
// lays the whole list out again (positions and scrolling follow).
TEST_F(InvoicePageTest, RowsTakeTheHeightOfTheirLayoutWhenTheWidthChanges) {
    for (int i = 0; i < 60; ++i) add(invoice("R-" + std::to_string(100 + i)));
    openPage(1280);
    ASSERT_TRUE(waitFor([&] { return page->localModel().rowCount() == 60; }));
    int wideHeight = 0;
    // The order of the widths matters: 1280 records the side-by-side height before 800 is compared
    // with it, and starting at 999 makes both directions of the switch happen.
    for (const int width : {999, 1280, 800}) {
        SCOPED_TRACE(width);
        page->resize(width, 700);
        // The resize takes effect through events, so they are handled before any height is read.
        QApplication::processEvents();
        // One height for every row, the one the layout of this width asks for.
        const int height = localView()->verticalHeader()->defaultSectionSize();
        if (width == 800) EXPECT_GT(height, wideHeight);  // number, time and amounts stacked
        if (width == 1280) wideHeight = height;
        // rowViewportPosition() is relative to the scroll position, so the check for row 10 holds
        // only from the top of the list.
        localView()->scrollToTop();
        // The last row and the offset of row 10 together show that no row kept the height of the
        // earlier layout.
        EXPECT_EQ(localView()->rowHeight(59), height);
        EXPECT_EQ(localView()->rowViewportPosition(10), 10 * height);
        // Scrolled by rows: as many steps as rows do not fit.
        EXPECT_EQ(localView()->verticalScrollBar()->maximum(), 60 - localView()->viewport()->height() / height);
    }
}

// "Download" writes the shown invoice into the Downloads folder and says
// where; "Print" opens the preview over the page.
TEST_F(InvoicePageTest, DownloadSaysWhereTheFileWentAndPrintOpensThePreview) {
    add(invoice("A-1"));
    openPage();
    ASSERT_TRUE(waitFor([&] { return page->localModel().rowCount() == 1; }));
    QTest::mouseClick(localView()->viewport(), Qt::LeftButton, {},
                      localView()->visualRect(page->localModel().index(0, 0)).center());
    ASSERT_TRUE(waitFor([&] { return page->findChild<QPushButton*>(QStringLiteral("downloadButton")) != nullptr; }));

    SnackBarHost* snacks = SnackBarHost::of(page.get());
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("downloadButton")), Qt::LeftButton);
    // The file is written after the click has returned, and the message is the sign that it is
    // finished.
    ASSERT_TRUE(waitFor([&] { return !snacks->current().isEmpty(); }));
    const QString said = QStringLiteral("Invoice saved to ");
    ASSERT_TRUE(snacks->current().startsWith(said)) << snacks->current().toStdString();
    // The rest of the message is the path itself, so the test opens exactly the file that the user
    // is told about.
    const QString path = snacks->current().mid(said.size());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(app->options().downloadsDir).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // A PDF begins with these five bytes, so this shows that a document was written and not just
    // an empty file.
    EXPECT_EQ(file.read(5), QByteArray("%PDF-"));

    EXPECT_EQ(page->findChild<QPrintPreviewDialog*>(), nullptr);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("printButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->findChild<QPrintPreviewDialog*>(QStringLiteral("printPreview")) != nullptr; }));
    // The preview is closed so that it does not remain open over the page when the fixture is torn
    // down.
    page->findChild<QPrintPreviewDialog*>()->close();
}

// The dates come from a plain function, so no page is needed. "Month" lowers the month and keeps
// the day: 31 March 2024 becomes 31 February, which has 29 days that year and so rolls over to 2
// March. January goes back to December of the year before, and neither month nor day gets a
// leading zero.
TEST(InvoiceHistoryPeriods, DatesAreUnpaddedAndRollOver) {
    const auto day = [](int y, int m, int d) { return CivilTime{y, m, d, 12, 0, 0, 0}; };
    struct Case {
        CivilTime now;
        const char* period;
        const char* from;
        const char* to;
    } cases[] = {
        {day(2024, 3, 5), "Today", "2024-3-4", "2024-3-5"},
        {day(2024, 3, 5), "Last Week", "2024-2-27", "2024-3-5"},
        {day(2024, 3, 5), "Month", "2024-2-5", "2024-3-5"},
        {day(2024, 3, 31), "Month", "2024-3-2", "2024-3-31"},
        {day(2024, 1, 3), "Last Week", "2023-12-27", "2024-1-3"},
        {day(2024, 1, 3), "Month", "2023-12-3", "2024-1-3"},
        {day(2024, 3, 1), "Today", "2024-2-29", "2024-3-1"},
        {day(2024, 3, 5), "Custom", "2024-3-5", "2024-3-5"},
    };
    for (const auto& c : cases) {
        // The same day is passed for all three times, so "Custom" must give that day at both ends.
        const auto [from, to] = periodDates(QString::fromLatin1(c.period), c.now, c.now, c.now);
        EXPECT_EQ(from, QString::fromLatin1(c.from)) << c.period;
        EXPECT_EQ(to, QString::fromLatin1(c.to)) << c.period;
    }
}

TEST_F(InvoicePageTest, HistoryRequestBodyAndRows) {
    clock->t = {1'709'636'400'000'000, false};  // 2024-03-05 12:00 at UTC+1
    // The reply is queued before the page opens, because opening it already requests the history.
    authority.enqueue("POST", kList, ScriptedReply::json(200, listReply({syncedEntry("X-1"), syncedEntry("X-2")})));
    openPage();
    auto* list = page->findChild<QListWidget*>(QStringLiteral("historyList"));
    ASSERT_TRUE(waitFor([&] { return list->count() == 2; }));
    const RecordedRequest first = authority.requestsTo(kList).first();
    // The period in the first request is that of "Today": from the day before up to the clock's
    // own date.
    EXPECT_EQ(first.body, QByteArray(R"({"provider":"user-1","fromDate":"2024-3-4","toDate":"2024-3-5"})"));
    EXPECT_EQ(first.header("Authorization"), QByteArray("tok-123"));
    EXPECT_EQ(first.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // The entry's createdAt of 08:30 UTC is shown in local time, one hour later.
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("#X-1 March 02, 2024 09:30 AM")));
    EXPECT_TRUE(list->item(0)->text().endsWith(QStringLiteral("Total: ₦1500.0, Tax: ₦112.50")));

    // Choosing a row shows it in the detail pane under its counter.
    list->setCurrentRow(1);
    // Setting the current row is enough to select the invoice, and the shared state has it as soon
    // as the call returns.
    ASSERT_TRUE(app->invoices().selectedInvoice());
    EXPECT_EQ(app->invoices().selectedInvoice()->invoiceNumber, "57");

    // "Month" sends its own dates; an empty reply keeps the list shown.
    authority.enqueue("POST", kList, ScriptedReply::json(200, listReply({})));
    page->state().onDropDownSelection(QStringLiteral("Month"));
    // Both conditions are needed: the request count is reached before the reply has been read, and
    // the loading flag alone may be false before the request goes out.
    ASSERT_TRUE(waitFor([&] { return authority.requestsTo(kList).size() == 2 && !page->state().isLoading(); }));
    EXPECT_EQ(authority.requestsTo(kList).last().body,
              QByteArray(R"({"provider":"user-1","fromDate":"2024-2-5","toDate":"2024-3-5"})"));
    EXPECT_EQ(list->count(), 2);
}

// A history that cannot be loaded says so, with a retry; a period without
// invoices is only an empty list.
TEST_F(InvoicePageTest, AFailedHistoryLoadSaysSoAndRetries) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool failed;
    } cases[] = {
        {"no invoices", ScriptedReply::json(200, R"({"data":[]})"), false},
        {"server error", ScriptedReply::json(500, "{}"), true},
        {"refused", ScriptedReply::json(401, R"({"message":"Unauthorized"})"), true},
        {"no answer", ScriptedReply{.drop = true}, true},
        {"unreadable", ScriptedReply::json(200, "<html>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authority.enqueue("POST", kList, c.reply);
        openPage();
        ASSERT_TRUE(waitFor([&] { return !page->state().isLoading(); }));
        EXPECT_EQ(page->state().historyFailed(), c.failed);
        // isVisible() is false for a widget on a tab that is not open, so the history tab must be
        // selected before the message is checked.
        page->state().onTabChange(InvoicePageState::historyTab);
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("historyFailure"))->isVisible(), c.failed);
    }
    // "Retry" asks again; the list then shows and the message goes.
    authority.enqueue("POST", kList, ScriptedReply::json(200, listReply({syncedEntry("X-1")})));
    // The page is still the one from the last row, the unreadable reply, so the failure message is
    // showing when "Retry" is clicked.
    auto* list = page->findChild<QListWidget*>(QStringLiteral("historyList"));
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("historyRetry")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return list->count() == 1 && !page->state().isLoading(); }));
    EXPECT_FALSE(page->state().historyFailed());
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("historyFailure"))->isVisible());
}

// Every reply holds a good entry "G" and a second one that the row alters. The result is 2 entries
// or none, never 1, so one bad entry discards the good one too. A tax amount sent as text is
// tolerated; a whole number written as 2.0 or 57.0 is not, nor is a missing field.
TEST_F(InvoicePageTest, ReaderRefusesTheWholeReplyForOneBadElement) {
    using P = Json::json_pointer;
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::size_t entries;
    } cases[] = {
        {"as sent", [](Json&) {}, 2},
        {"tax amount as text", [](Json& j) { j[P("/items/0/tax_amount")] = "7.5"; }, 2},
        {"quantity 2.0", [](Json& j) { j[P("/items/0/quantity")] = 2.0; }, 0},
        {"no billed_to", [](Json& j) { j.erase("billed_to"); }, 0},
        {"no updatedAt", [](Json& j) { j.erase("updatedAt"); }, 0},
        {"counter 57.0", [](Json& j) { j["invoice_counter"] = 57.0; }, 0},
        {"amount missing in a tax", [](Json& j) { j[P("/total/taxes/0")].erase("amount"); }, 0},
    };
    for (const auto& c : cases) {
        Json bad = syncedEntry("B");
        c.change(bad);
        authority.enqueue("POST", kList, ScriptedReply::json(200, listReply({syncedEntry("G"), bad})));
        // The reader is called directly, without a page, so the size is its own result and not
        // that of a list that keeps its old rows.
        const auto got = run(getInvoiceList(app->http(), app->env(), app->store(), QStringLiteral("2024-3-4"),
                                            QStringLiteral("2024-3-5")));
        EXPECT_EQ(got.size(), c.entries) << c.name;
    }
    // Here the status and the outer shape decide: a well-formed body with status 500, a body that
    // is not JSON, and an object without "data" all give an empty result.
    for (const auto& reply : {ScriptedReply::json(500, listReply({syncedEntry("G")})), ScriptedReply::json(200, "not json"),
                              ScriptedReply::json(200, R"({"items": []})")}) {
        authority.enqueue("POST", kList, reply);
        EXPECT_TRUE(run(getInvoiceList(app->http(), app->env(), app->store(), QString(), QString())).empty());
    }
}

TEST_F(InvoicePageTest, AReplyForAPeriodNoLongerSelectedIsDropped) {
    openPage();
    ASSERT_TRUE(waitFor([&] { return !page->state().isLoading(); }));
    // "Month" is answered only once "Last Week" has been read: the slow reply comes last and is dropped.
    ScriptedReply month = ScriptedReply::json(200, listReply({syncedEntry("MONTH")}));
    month.held = true;
    // Counting begins after the opening request has been answered, so only the replies to "Month"
    // and "Last Week" are counted.
    const auto answered = countAnswers(kList);
    authority.enqueue("POST", kList, month);
    page->state().onDropDownSelection(QStringLiteral("Month"));
    authority.enqueue("POST", kList, ScriptedReply::json(200, listReply({syncedEntry("WEEK")})));
    page->state().onDropDownSelection(QStringLiteral("Last Week"));
    // The three requests are the opening one, "Month" and "Last Week". The one answer is that of
    // "Last Week", since "Month" is still held.
    ASSERT_TRUE(waitFor([&] { return authority.requestsTo(kList).size() == 3 && *answered == 1; }));
    authority.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return *answered == 2; }));
    // Both replies have now arrived, and the older request was answered last. The list must still
    // belong to the period chosen last, and the late reply must not leave the page loading.
    ASSERT_EQ(page->state().syncedInvoices().size(), 1u);
    EXPECT_EQ(page->state().syncedInvoices()[0].invoiceNumber, "WEEK");
    EXPECT_FALSE(page->state().isLoading());
}

}  // namespace
}  // namespace tuvek::testing
