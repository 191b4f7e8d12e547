// The bulk upload tab, the bills page, the bank dialog and the bill details
// with its document, through the home frame as the agent works them.

#include "answeredDialogs.h"
#include "pngBytes.h"
#include "screensFixture.h"

#include "documents/billPdf.h"
#include "models/myInvoice/myInvoices.h"
#include "models/userAuth.h"
#include "page_states/bulkUploadState.h"
#include "page_states/myInvoiceState.h"
#include "pages/components/snackBar.h"
#include "pages/home/homeFrame.h"
#include "pages/invoice/bulkUploadPage.h"
#include "pages/invoice/invoicePage.h"
#include "pages/mainWindow.h"
#include "pages/myInvoice/bankListDialog.h"
#include "pages/myInvoice/myInvoiceDetailsPage.h"
#include "pages/myInvoice/myInvoicePage.h"
#include "pages/screenServices.h"
#include "platform/urlLauncher.h"
#include "states/homeStateProvider.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "text/isoTime.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>

namespace tuvek::testing {
namespace {

using namespace Qt::StringLiterals;

// Runs the signed-in app against a scripted back end, opens a page through the home provider and
// checks widgets, page state, recorded requests and opened addresses. Replies have to be queued
// before the step that requests them, and waitFor then runs the event loop until the page has
// caught up. Dialog answers and external links go through recording doubles, so no real dialog or
// browser opens. The last test leaves the screens aside: it saves a bill as a PDF and reads it
// back with command line tools.
constexpr const char* kBills = "/subscription-payments/agent-invoice/list";
constexpr const char* kTax = "/dashboard/bulk-analytic-report/filter";
constexpr const char* kHistory = "/bulk-upload/bulk-import-report/list";
constexpr const char* kImport = "/bulk-upload/bulk-invoice-import";

// Runs a command line program to its end and returns its standard output. The wait is bounded, and
// a program that cannot start gives an empty string, so a missing tool shows up as failed text
// checks in the caller and not as an error here.
QString tool(const QString& program, QStringList args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(kHangWatchdogMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds one bill as the back end would send it; number and status are the parts that differ
// between bills. The amounts agree with each other (5000 for this bill plus 2500 outstanding makes
// 7500 due) and all differ, so a label showing the wrong field fails its check. The collection
// period lies in March while the due and creation dates lie in April, which tells those dates
// apart as well.
Json bill(const std::string& number, const char* status) {
    Json b = Json::parse(R"({"user":"Mama Put Ltd","category":"c","_id":"i","tenant":"t","chargeCode":"CC",
      "invoiceNumber":null,"chargeAmount":100,"totalTaxes":20,"totalAmount":5000,"totalDue":7500,
      "previousOutstanding":2500,"adjusted":0,"__v":0,
      "dueDate":"2026-04-15T00:00:00.000Z","startDate":"2026-03-01T00:00:00.000Z",
      "endDate":"2026-03-31T00:00:00.000Z","createdAt":"2026-04-02T09:00:00.000Z",
      "updatedAt":"2026-04-02T09:00:00.000Z"})");
    b["billNumber"] = number;
    b["status"] = status;
    return b;
}

// Stands in for the system's link opener. An address is recorded before the result is returned, so
// a refused launch still leaves its URL in opened for the test to check.
class RecordingLauncher final : public UrlLauncher {
public:
    bool opens = true;
    QList<QUrl> opened;
    bool canOpen(const QUrl&) const override { return true; }
    bool open(const QUrl& url) override {
        opened << url;
        return opens;
    }
};

class BillPagesTest : public ScreensFixture {
protected:
    // Signs in before the root is built and started, and swaps the launcher in afterwards, on the
    // services of the root that now exists. The clock is fixed at 9 April 2026, 12:00:00.310; the
    // period test and the PDF file name both depend on that moment.
    void SetUp() override {
        settings.polarisPayUrl = "https://polaris.test";
        settings.credoPayUrl = "https://credo.test";
        ScreensFixture::SetUp();
        signIn();
        probe->answer = FakeProbe::Answer::noAddress;
        clock->t = *fromCivil({2026, 4, 9, 12, 0, 0, 310'000}, false);
        // The same object is held twice: the fixture's dialogs member hands it to the app, and
        // answered keeps its concrete type so that tests can queue answers and read what was
        // asked.
        answered = std::make_shared<AnsweredDialogs>();
        dialogs = answered;
        makeRoot().start();
        root->services().urls = launcher;
        root->window().resize(1280, 800);
    }
    // Looks the page up afresh on each call, so after a navigation it gives the new page. The cast
    // is not checked: the window has to be showing the home frame.
    QWidget* page() { return qobject_cast<HomeFrame*>(root->window().frame())->page(); }
    template <class T>
    T* child(const char* name) {
        return page()->findChild<T*>(QString::fromLatin1(name));
    }
    QString snack() { return SnackBarHost::of(&root->window())->current(); }
    // Presses near the top-left corner, not at the centre that QTest uses by default. The
    // assertion on null leaves this helper alone; the calling test records the failure and runs
    // on.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, 4));
    }
    // Rewrites the stored user with the given tax number and logo address. It needs a signed-in
    // user to start from, and the tests call it before opening the page or saving the document
    // that reads these values.
    void setUser(const std::string& gstNo, const std::string& logoUrl) {
        auto user = signedInUser(app->store());
        user->officeName = "Head Office";
        user->gstNo = gstNo;
        user->logoUrl = logoUrl;
        app->store().box("user_auth").put(kAuthorizedUserKey, store::Value(user));
    }
    // Queues the bill list and the tax total, then opens the bills page and waits for both to
    // arrive. The tax total counts as loaded once it is not zero, so the scripted figure must stay
    // non-zero or the wait runs out. With an empty list the size condition holds from the start
    // and the tax total alone ends the wait.
    MyInvoicePage* openBills(std::initializer_list<Json> bills) {
        Json reply = {{"data", Json::array()}};
        for (const Json& b : bills) reply["data"].push_back(b);
        authority.enqueue("GET", kBills, ScriptedReply::json(200, QByteArray::fromStdString(reply.dump())));
        authority.enqueue("POST", kTax, ScriptedReply::json(200, R"({"data":{"agent-total-tax":{"totaltax":1234.5}}})"));
        root->home().setActivePage(HomePages::myInvoices);
        auto* bills_ = qobject_cast<MyInvoicePage*>(page());
        EXPECT_TRUE(waitFor([&] { return bills_->state().bills().size() == bills.size() && bills_->state().taxTotal() != 0; }));
        return bills_;
    }
    QByteArray pngLogo() {
        QImage logo(40, 40, QImage::Format_ARGB32);
        logo.fill(QColor(0x73, 0x7C, 0xF4));
        return pngBytes(logo);
    }

    std::shared_ptr<AnsweredDialogs> answered;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};

TEST_F(BillPagesTest, UploadTabChoosesAFileUploadsItAndFollowsTheJob) {
    const QString file = home.path() + u"/march.xlsx"_s;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK-sheet");
    f.close();
    authority.enqueue("GET", kHistory, ScriptedReply::json(200, R"({"data":[]})"));
    authority.enqueue("POST", kImport, ScriptedReply::json(200, "{}", 100));
    root->home().setActivePage(HomePages::invoices);
    auto* invoices = qobject_cast<InvoicePage*>(page());
    invoices->state().onTabChange(InvoicePageState::bulkUploadTab);
    auto* bulk = qobject_cast<InvoiceBulkUpload*>(invoices->bulkUpload());
    ASSERT_NE(bulk, nullptr);
    // Lets the first history load finish, so that the check below sees the settled empty view and
    // not a tab still loading.
    ASSERT_TRUE(waitFor([&] { return authority.requestsTo(kHistory).size() == 1 && !bulk->state().loading(); }));
    auto* stack = bulk->findChild<QStackedWidget*>();
    EXPECT_EQ(stack->currentWidget()->objectName(), u"historyNotAvailable"_s);

    // Typing a path chooses nothing.
    auto* path = bulk->findChild<QLineEdit*>(u"excelPath"_s);
    QTest::keyClicks(path, u"/tmp/typed.xlsx"_s);
    click(bulk->findChild<QPushButton*>(u"uploadButton"_s));
    EXPECT_EQ(snack(), u"Please choose excel file"_s);
    EXPECT_TRUE(authority.requestsTo(kImport).isEmpty());
    // A snack bar message stays current until it expires. Without this the success message further
    // down would queue behind the warning and the wait for it would fail.
    SnackBarHost::of(&root->window())->expire();

    // The answer must be queued before the button is pressed, since the dialog double takes it
    // during the call. It is delivered later from the event loop, hence the wait for the path to
    // appear.
    answered->files.push_back(file);
    click(bulk->findChild<QPushButton*>(u"browseButton"_s));
    ASSERT_TRUE(waitFor([&] { return path->text() == file; }));
    EXPECT_EQ(answered->picked.back().filter, u"Excel (*.xlsx *.xls)"_s);

    // The job shows once the back end lists it.
    authority.enqueue("GET", kHistory, ScriptedReply::json(200, QByteArray(R"({"data":[{"status":"INITIATED",)") +
        R"("jobType":"INVOICE_IMPORT","stats":{"success":0,"totalProcessed":0,"failed":0},)"
        R"("createdAt":"2026-04-09T11:00:00Z","updatedAt":"2026-04-09T11:00:00Z","inputSheet":"https://s.test/in.xlsx"}]})"));
    click(bulk->findChild<QPushButton*>(u"uploadButton"_s));
    // Checked without a wait: the field is emptied by the click itself, before the upload has been
    // answered.
    EXPECT_TRUE(path->text().isEmpty());
    ASSERT_TRUE(waitFor([&] { return snack() == u"File Uploaded Successfully"_s; }));
    ASSERT_TRUE(waitFor([&] { return bulk->state().history().rowCount() == 1 && !bulk->state().loading(); }));
    EXPECT_EQ(stack->currentWidget()->objectName(), u"bulkHistoryTable"_s);
    EXPECT_EQ(authority.requestsTo(kImport).at(0).header("Authorization"), QByteArray("tok-123"));
    // INITIATED: the input sheet alone.
    EXPECT_EQ(bulk->findChildren<QWidget*>(u"inputSheetButton"_s).size(), 1);
    EXPECT_EQ(bulk->findChildren<QWidget*>(u"outputSheetButton"_s).size(), 0);

    // Another tab and back: a fresh tab without a choice.
    QPointer<InvoiceBulkUpload> old(bulk);
    invoices->state().onTabChange(InvoicePageState::localTab);
    invoices->state().onTabChange(InvoicePageState::bulkUploadTab);
    ASSERT_TRUE(waitFor([&] { return old.isNull(); }));
    auto* fresh = qobject_cast<InvoiceBulkUpload*>(invoices->bulkUpload());
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->state().chosenFile().has_value());
}

TEST_F(BillPagesTest, BillsShowTheirCardsAndLeadToDetailsAndPayment) {
    setUser("TIN-1", "");
    auto* bills = openBills({bill("B1024", "OPEN"), bill("B7", "PAID")});
    // The tax total is shown with two decimals, 1234.5 becoming 1234.50, while the bill amounts
    // below are shown without any. The comparisons are exact, trailing and doubled spaces
    // included.
    EXPECT_EQ(child<QLabel>("taxCollected")->text(), u"Tax Collected So Far for The Month:  ₦ 1234.50 "_s);
    const auto cards = page()->findChildren<MyInvoiceListItem*>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(u"statusBadge"_s)->text(), u"Pending"_s);
    EXPECT_EQ(cards[1]->findChild<QLabel*>(u"statusBadge"_s)->text(), u"Paid"_s);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(u"cardAmount"_s)->text(), u"Invoice Amount: ₦ 5000 "_s);
    // The card's invoice date is the bill's startDate, 1 March, and not the day it was created, 2
    // April. Cards write dates with dashes; the details page uses slashes.
    EXPECT_EQ(cards[0]->findChild<QLabel*>(u"cardDate"_s)->text(), u"Invoice Date:  01-03-2026"_s);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(u"cardDue"_s)->text(), u"Due Date: : 15-04-2026"_s);
    EXPECT_EQ(cards[1]->findChild<QLabel*>(u"cardPaid"_s)->text(), u"Paid Amount: ₦ 5000"_s);
    // A paid card has no payment button at all, as opposed to a hidden or disabled one.
    EXPECT_EQ(cards[1]->findChild<QPushButton*>(u"payNowButton"_s), nullptr);
    (void)bills;

    // "Pay Now": the dialog starts on Polaris Bank.
    click(cards[0]->findChild<QPushButton*>(u"payNowButton"_s));
    auto* dialog = page()->findChild<BankListDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QRadioButton*>(u"bankRadio0"_s)->isChecked());
    click(dialog->findChild<QPushButton*>(u"continueButton"_s));
    ASSERT_EQ(launcher->opened.size(), 1);
    // The address is the Polaris base set in SetUp followed by the bill number as reference.
    // Comparing the encoded bytes also pins the order of the parameters and their escaping.
    EXPECT_EQ(launcher->opened[0].toEncoded(),
              QByteArray("https://polaris.test/PELVOCollection/?billReference=B1024&billType=webguid"));

    // The second entry opens Credo; a refused launch says so after the dialog.
    launcher->opens = false;
    click(cards[0]->findChild<QPushButton*>(u"payNowButton"_s));
    // Held through QPointer because the dialog is destroyed some time after "Continue", and the
    // test goes on to wait for exactly that.
    QPointer<BankListDialog> second = page()->findChild<BankListDialog*>();
    ASSERT_TRUE(second);
    click(second->findChild<QRadioButton*>(u"bankRadio1"_s));
    EXPECT_FALSE(second->findChild<QRadioButton*>(u"bankRadio0"_s)->isChecked());
    click(second->findChild<QPushButton*>(u"continueButton"_s));
    ASSERT_EQ(launcher->opened.size(), 2);
    EXPECT_EQ(launcher->opened[1].toEncoded(), QByteArray("https://credo.test/pay-invoice?ref=B1024&type=Harmonized"));
    EXPECT_EQ(snack(), u"Failed..."_s);
    // The dialog has to be gone before the card is tapped, so that the tap meets the page without
    // it.
    ASSERT_TRUE(waitFor([&] { return second.isNull(); }));

    // A tap on the card: its details, with "Proceed to Pay" while it is open.
    QTest::mouseClick(cards[0]->findChild<QLabel*>(u"cardDate"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<MyInvoiceDetailsPage*>(page()) != nullptr; }));
    // The tapped bill travels to the details page through the invoice provider's selection, not as
    // an argument of the navigation.
    EXPECT_EQ(app->invoices().selectedMyInvoice()->billNumber, std::optional<std::string>("B1024"));
    EXPECT_NE(child<QPushButton>("proceedToPayButton"), nullptr);
    EXPECT_EQ(child<QLabel>("billPid")->text(), u"PID #: TIN-1"_s);
    QStringList rows;
    // Each row is joined as "label=value", so a single comparison covers the texts, their pairing
    // and their order on the page.
    for (auto* row : page()->findChildren<QWidget*>(u"billDetailRow"_s))
        rows << row->findChild<QLabel*>(u"infoRowLabel"_s)->text() + u'=' + row->findChild<QLabel*>(u"infoRowValue"_s)->text();
    EXPECT_EQ(rows, (QStringList{u"Invoice No=B1024"_s, u"Invoice Month=04/2026"_s,
                                 u"Collection Period=01/03/2026 to 31/03/2026"_s, u"Due Date=15/04/2026"_s}));

    // A paid bill: "Download" alone.
    app->invoices().setSelectedMyInvoice(std::make_shared<MyInvoices>(MyInvoices::fromJson(bill("B7", "PAID"))));
    ASSERT_TRUE(waitFor([&] { return child<QPushButton>("proceedToPayButton") == nullptr; }));
    EXPECT_EQ(page()->findChildren<QPushButton*>(u"billDownloadButton"_s).size(), 1);
    EXPECT_EQ(child<QLabel>("billPid")->text(), u"PID #: TIN-1"_s);
}

// At the smallest window, three cards to a row: each amount stays on one
// line with its "₦", "Pay Now" or the paid amount moves under it, and the
// badge keeps its own size.
TEST_F(BillPagesTest, AtTheNarrowestWindowEveryAmountStaysWhole) {
    setUser("TIN-1", "");
    root->window().resize(800, 400);
    // Nine and eight digit amounts make the labels wide enough to press against the edge of a
    // narrow card.
    Json big = bill("TCB-2026-0104099", "OPEN");
    big["totalAmount"] = 123456789;
    Json paid = bill("TCB-2026-0104100", "PAID");
    paid["totalAmount"] = 98765432;
    openBills({big, paid, bill("B7", "OPEN")});
    const auto cards = page()->findChildren<MyInvoiceListItem*>();
    ASSERT_EQ(cards.size(), 3);
    // Three cards in an 800 pixel window get less than 267 pixels each, so a width under 300 shows
    // that the resize has reached the cards. Measuring earlier could read the old layout.
    ASSERT_TRUE(waitFor([&] { return cards[0]->isVisible() && cards[0]->width() < 300; }));
    QCoreApplication::processEvents();
    for (MyInvoiceListItem* card : cards) {
        for (const char* name : {"cardAmount", "cardPaid"}) {
            auto* amount = card->findChild<QLabel*>(QString::fromLatin1(name));
            // A card need not have both labels; the missing one is skipped.
            if (!amount) continue;
            SCOPED_TRACE(amount->text().toStdString());
            EXPECT_FALSE(amount->wordWrap());
            // A label narrower than its text would cut it off, so its width must be at least the
            // advance of the whole string in its own font.
            EXPECT_GE(amount->width(), amount->fontMetrics().horizontalAdvance(amount->text()));
            // geometry() is in the coordinates of the label's parent, so this comparison relies on
            // the label being a direct child of the card.
            EXPECT_LE(amount->geometry().right(), card->contentsRect().right());
        }
        auto* badge = card->findChild<QLabel*>(u"statusBadge"_s);
        EXPECT_EQ(badge->height(), badge->sizeHint().height());
    }
}

TEST_F(BillPagesTest, PeriodChoiceReloadsTheBillsAlone) {
    setUser("TIN-1", "");
    auto* bills = openBills({bill("B1", "OPEN")});
    authority.enqueue("GET", kBills, ScriptedReply::json(200, R"({"data":[]})"));
    bills->state().onDropDownSelection(u"6 Month"_s);
    // This relies on loading() being true by the time onDropDownSelection returns; otherwise the
    // wait would end at once, before the new list has arrived.
    ASSERT_TRUE(waitFor([&] { return !bills->state().loading(); }));
    EXPECT_EQ(child<QLabel>("billsMessage")->text(), u"No Invoices found!"_s);
    auto* body = child<QStackedWidget>("billsBody");
    ASSERT_NE(body, nullptr) << page()->metaObject()->className();
    EXPECT_EQ(body->currentWidget(), child<QLabel>("billsMessage"));
    int taxRequests = 0;  // the dashboard shown first asks the same path for its own keys
    // Counts the requests whose body names this page's key; each match adds one. The total stays
    // at the one made when the page opened, which shows that choosing a period does not ask for
    // the tax again.
    for (const RecordedRequest& r : authority.requestsTo(kTax)) taxRequests += r.body.contains("agent-total-tax");
    EXPECT_EQ(taxRequests, 1);
    // With the clock at 9 April 2026, "6 Month" asks from 10 October 2025, the day after the same
    // date six months earlier.
    EXPECT_TRUE(authority.requestsTo(kBills).last().target.contains("fromDate=2025/10/10"));
}

TEST_F(BillPagesTest, BillDocumentHoldsTheBillsTexts) {
    authority.enqueue("GET", "/logo.png", {200, "OK", {{"Content-Type", "image/png"}}, pngLogo()});
    setUser("", QString(authority.baseUrl() + u"/logo.png"_s).toStdString());
    // The slash would be read as a folder separator in a file name, and the space checks that
    // harmless characters are kept.
    Json b = bill("B/10 24", "OPEN");
    auto shared = std::make_shared<MyInvoices>(MyInvoices::fromJson(b));
    const DocumentServices services{app->http(), app->store(), *clock, app->options().downloadsDir, settings};
    const QString path = run(saveBill(services, shared));
    ASSERT_FALSE(path.isEmpty());
    // The number cannot leave the folder.
    EXPECT_EQ(QFileInfo(path).fileName(), u"invoice_B_10 24_9_310.pdf"_s);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(app->options().downloadsDir).absolutePath());
    // simplified() folds each run of spaces and line breaks into one space, so a label and its
    // value match however far apart the layout puts them.
    const QString text = tool(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s}).simplified();
    for (const QString& expected :
         {u"Head Office"_s, u"Tax Collection INVOICE"_s, u"Mama Put Ltd"_s, u"Invoice No B/10 24"_s, u"Invoice Month 04/2026"_s,
          u"Collection Period 01/03/2026 to 31/03/2026"_s, u"Due Date 15/04/2026"_s,
          u"Previous outstanding due ₦ 2500"_s, u"Current Total ₦ 5000"_s, u"Total Due ₦ 7500"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // No tax number: "PID #: " with nothing after it on its line.
    const QStringList lines = tool(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s}).split(u'\n');
    const auto pid = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains(u"PID #:"_s); });
    ASSERT_NE(pid, lines.end());
    EXPECT_TRUE(pid->trimmed().endsWith(u"PID #:"_s)) << pid->toStdString();
    const QString info = tool(u"pdfinfo"_s, {path});
    // The line break in the pattern keeps a count such as 10 or 12 from passing as 1.
    EXPECT_TRUE(QRegularExpression(u"Pages:\\s+1\\n"_s).match(info).hasMatch()) << info.toStdString();
    // pdfinfo prints the document's properties and not its page text, so the heading must be
    // stored there too.
    EXPECT_TRUE(info.contains(u"Tax Collection INVOICE"_s)) << info.toStdString();

    // A logo that cannot be fetched: no document.
    authority.enqueue("GET", "/logo.png", ScriptedReply::json(404, "{}"));
    // Moves the clock on by one millisecond, so that the second attempt does not share its moment,
    // and with it the file name, with the first.
    clock->t.micros += 1000;
    EXPECT_TRUE(run(saveBill(services, shared)).isEmpty());
}

}  // namespace
}  // namespace tuvek::testing
