// The tax invoice document (texts, the PDF as pdftotext and pdfinfo read it,
// the logo, the saved file) and the QR code read back with zbarimg.

#include "pngBytes.h"
#include "screensFixture.h"

#include "documents/billPdf.h"
#include "documents/qrCode.h"
#include "documents/taxInvoicePdf.h"
#include "models/invoice.h"
#include "models/myInvoice/myInvoices.h"
#include "models/userAuth.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "text/screenText.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace tuvek::testing {
namespace {

// Output of a command-line tool run on `file`.
QString tool(const QString& program, QStringList args) {
    // Blocks until the tool ends or the watchdog time runs out. Only standard output is returned,
    // so a tool that cannot start gives an empty string and the checks for expected text fail.
    QProcess p;
    p.start(program, args);
    p.waitForFinished(kHangWatchdogMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Decodes as UTF-8, so that expected lists can be written as plain literals.
QStringList texts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* t : list) out << QString::fromUtf8(t);
    return out;
}

// Trims the ends and turns each run of whitespace into one space. The column padding of pdftotext
// disappears, and a table row can be matched as "Jollof rice 2 1500.0".
QString collapsed(QString text) { return text.simplified(); }

// An invoice with two lines, made at 15:07 on 5 March 2024 either in UTC or in local time. Both
// forms must print the same clock time, whatever zone the machine is in.
Invoice sampleInvoice(bool utc = false) {
    Invoice inv;
    inv.invoiceNumber = "1001";
    inv.billedTo.name = "Ada Buyer";
    inv.createdAt = {1'709'651'220'000'000, utc};  // 15:07 in its own zone (UTC or local alike)
    if (!utc) inv.createdAt = *fromCivil({2024, 3, 5, 15, 7, 0, 0}, false);
    Items a;
    a.name = "Jollof rice";
    a.quantity = 2;
    a.finalPrice = 1500;
    Items b;
    b.name = "Zobo";
    b.quantity = 3;
    // In doubles this sum is 0.30000000000000004. It shows whether an amount is printed with all
    // its digits or rounded on the way.
    b.finalPrice = 0.1 + 0.2;
    inv.items = {a, b};
    inv.total.amountTaxExcluded = 1387.5;
    inv.total.amountTaxIncluded = 1500;
    inv.total.discount = 0;
    // Consumption tax is the only tax present, so the VAT line has to fall back to 0.0.
    inv.total.taxes = {Taxes(0.1 + 0.2, "CONSUMPTIONTAX")};
    return inv;
}

UserAuth sampleUser() {
    UserAuth user;
    user.officeName = "Head Office";
    user.phone = "0801 234";
    user.gstNo = "TIN-77";
    Address address;
    address.houseNumber = "12";
    address.area = "Ikeja";
    address.street1 = "Allen Avenue";
    address.state = "Lagos";
    user.address = address;
    return user;
}

TEST(TaxInvoiceText, TextsAmountsAndDates) {
    const UserAuth user = sampleUser();
    const TaxInvoiceText t = taxInvoiceText(sampleInvoice(), &user);
    // A space follows each of the four address parts, the last one included. An empty part keeps
    // its space too, which is why the bare user below gives four spaces.
    EXPECT_EQ(t.address, QStringLiteral("12 Ikeja Allen Avenue Lagos "));
    // Quantities are added over the lines, 2 + 3, and a whole amount such as 1500 is printed with
    // one decimal.
    EXPECT_EQ(t.quantity, QStringLiteral("5"));
    EXPECT_EQ(t.total, QStringLiteral("₦1500.0"));
    EXPECT_EQ(t.consumptionTax, QStringLiteral("₦0.30000000000000004"));
    EXPECT_EQ(t.vat, QStringLiteral("₦0.0"));
    EXPECT_EQ(t.lines.at(1), texts({"Zobo", "3", "0.30000000000000004"}));
    // The hour stays in 24-hour form and AM or PM is added after it.
    EXPECT_EQ(t.right.at(0), QStringLiteral("Date 05/03/2024 15:07 PM"));
    EXPECT_EQ(t.left, texts({"Ada Buyer", "Invoice No: 1001", "Buyer's Order No#: ORD000147"}));

    // A UTC time prints in UTC; a morning time with AM.
    Invoice utc = sampleInvoice(true);
    EXPECT_EQ(taxInvoiceText(utc, &user).right.at(2), QStringLiteral("Order Date: 05/03/2024 15:07 PM"));
    utc.createdAt = *fromCivil({2024, 3, 5, 9, 5, 0, 0}, true);
    EXPECT_EQ(taxInvoiceText(utc, &user).right.at(0), QStringLiteral("Date 05/03/2024 09:05 AM"));

    UserAuth bare;
    EXPECT_EQ(taxInvoiceText(Invoice(), &bare).address, QStringLiteral("    "));
    // An invoice without lines still gives a quantity, "0".
    EXPECT_EQ(taxInvoiceText(Invoice(), &bare).quantity, QStringLiteral("0"));
}

// Slashes, backslashes, newlines and tabs each become an underscore, and so does each dot of a
// "..", while a single dot as in "v1.2" stays. For "../../etc/passwd" the part before "etc" turns
// into six underscores, and the separator after "invoice" makes seven. The time adds the day and
// whole milliseconds: 42'999 microseconds count as 42, not 43.
TEST(SavedFileNames, NumbersFromOutsideStayInTheirFolder) {
    FixedClock clock;
    clock.t = *fromCivil({2024, 3, 5, 10, 0, 0, 42'999}, false);  // the 5th, 42 ms
    struct Case {
        const char* number;
        const char* name;
    } cases[] = {
        {"1001", "invoice_1001_5_42.pdf"},
        {"../../etc/passwd", "invoice_______etc_passwd_5_42.pdf"},
        {"a\\b", "invoice_a_b_5_42.pdf"},
        {"x\ny\tz", "invoice_x_y_z_5_42.pdf"},
        {"..", "invoice____5_42.pdf"},
        {"v1.2", "invoice_v1.2_5_42.pdf"},
        {"null", "invoice_null_5_42.pdf"},
    };
    for (const auto& c : cases) {
        const QString name =
            savedFileName(QStringLiteral("invoice"), QString::fromUtf8(c.number), clock.now(), QStringLiteral("pdf"));
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.number;
        // Stated apart from the table, so that a wrong expected name in a new case cannot let a
        // path separator through.
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_FALSE(name.contains(QStringLiteral("..")));
    }
}

// Every word drawn into a document, and the words pdftotext takes back out:
// ligatures ("fi", "ffi") must not swallow letters, or searching, copying
// and screen readers miss the word.
TEST(DocumentText, EveryWordOfBothDocumentsComesBackFromPdftotext) {
    const std::optional<DocumentFonts> fonts = DocumentFonts::load();
    ASSERT_TRUE(fonts);
    UserAuth user = sampleUser();
    // These names are full of ff, fi, fl and ffi, the letter groups a font may draw as one glyph.
    user.officeName = "Efficient Affairs Office";
    Invoice invoice = sampleInvoice();
    invoice.billedTo.name = "Official Stuffing Traffic";
    invoice.items[0].name = "Waffle fluffy soufflé fillet";
    invoice.items[1].name = "Coffee affogato";
    const auto bill = MyInvoices::fromJson(Json::parse(
        R"({"user":"Fine Office Suffix Ltd","billNumber":"TCB-fi-01","totalAmount":5000,"totalDue":7500,
            "previousOutstanding":2500,"status":"OPEN","dueDate":"2026-04-15T00:00:00.000Z",
            "startDate":"2026-03-01T00:00:00.000Z","endDate":"2026-03-31T00:00:00.000Z",
            "createdAt":"2026-04-02T09:00:00.000Z","updatedAt":"2026-04-02T09:00:00.000Z"})"));
    // A null image, so both documents are painted without a logo.
    const QImage noLogo;
    const BuildSettings settings = BuildSettings::builtIn();
    // Each entry paints one document with the writer it is handed. The lambdas refer to the local
    // invoice, bill and user, which outlive the loop.
    struct Document {
        const char* name;
        std::function<void(DocumentWriter&)> paint;
    } documents[] = {
        {"tax invoice", [&](DocumentWriter& w) { paintTaxInvoice(w, taxInvoiceText(invoice, &user), noLogo); }},
        {"bill", [&](DocumentWriter& w) { paintBill(w, billText(bill, &user, settings), noLogo); }},
    };
    QTemporaryDir dir;
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const Document& d : documents) {
        SCOPED_TRACE(d.name);
        QStringList drawn;
        // The texts drawn are collected in the list while the PDF is made, so the expected words
        // come from the painting itself and need no upkeep here.
        const QByteArray pdf = pdfDocument(*fonts, QString::fromLatin1(d.name), d.paint, &drawn);
        ASSERT_TRUE(pdf.startsWith("%PDF"));
        const QString path = dir.filePath(QString::fromLatin1(d.name) + QStringLiteral(".pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        // Closing writes out what is still buffered; pdftotext opens the file by its path and
        // would otherwise risk reading a shortened one.
        file.close();
        const QStringList extracted =
            tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).split(blanks, Qt::SkipEmptyParts);
        // Compared as a set of words, because the extracted order and spacing follow the page
        // layout and not the order of drawing.
        const QSet<QString> words(extracted.begin(), extracted.end());
        int checked = 0;
        for (const QString& text : drawn)
            for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
                EXPECT_TRUE(words.contains(word)) << word.toStdString();
                ++checked;
            }
        // Keeps the test from passing on an empty list of drawn texts, when the loops above would
        // check nothing.
        EXPECT_GT(checked, 40);
    }
}

// Signs in and lets each test choose the logo address of the stored user. The document services
// are built from the app's own store, HTTP client and downloads folder.
class TaxInvoicePdfTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        signIn();
    }
    // Stores the sample user with this logo address as the signed-in user, in place of the one
    // signIn() left. Invoices prepared afterwards take the office details and the logo from it, so
    // call this before preparing one.
    void setLogo(const QString& url) {
        auto user = std::make_shared<UserAuth>(sampleUser());
        user->id = "user-1";
        user->token = "tok-123";
        user->logoUrl = url.toStdString();
        app->store().box("user_auth").put("authorized_user", store::Value(user));
    }
    DocumentServices services() { return {app->http(), app->store(), *clock, app->options().downloadsDir, settings}; }
    // A plain red picture encoded in memory, so no image file is needed on disk.
    static QByteArray pngLogo() {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        return pngBytes(image);
    }
};

TEST_F(TaxInvoicePdfTest, SavedPdfHoldsTheTextsAndAmounts) {
    authority.enqueue("GET", "/logo.png", {200, "OK", {{"Content-Type", "image/png"}}, pngLogo()});
    setLogo(authority.baseUrl() + QStringLiteral("/logo.png"));
    // The day and the 42 ms decide the file name, and the clock then stands still, so the second
    // save below arrives at the same name.
    clock->t = *fromCivil({2024, 3, 5, 10, 0, 0, 42'000}, false);
    const auto invoice = std::make_shared<Invoice>(sampleInvoice());
    const QString path = run(saveInvoice(services(), invoice));
    EXPECT_EQ(path, QDir(app->options().downloadsDir).filePath(QStringLiteral("invoice_1001_5_42.pdf")));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(authority.requestsTo("/logo.png").size(), 1);

    const QString info = tool(QStringLiteral("pdfinfo"), {path});
    // The spaces copy the column alignment of pdfinfo and are part of the match.
    EXPECT_TRUE(info.contains(QStringLiteral("Pages:           1"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("595 x 842 pts (A4)"))) << info.toStdString();
    // With -layout the cells of a row stay on one line, and collapsing then leaves single spaces
    // between them. The expected strings below rely on both steps.
    const QString text = collapsed(tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}));
    for (const char* expected :
         {"Head Office", "12 Ikeja Allen Avenue Lagos", "Phone: 0801 234", "TIN: TIN-77", "Tax Invoice", "Ada Buyer",
          "Invoice No: 1001", "Buyer's Order No#: ORD000147", "Date 05/03/2024 15:07 PM", "Payment Mode : Other",
          "Order Date: 05/03/2024 15:07 PM", "name", "qty", "amount (₦)", "Jollof rice 2 1500.0",
          "Zobo 3 0.30000000000000004", "Subtotal 5 ₦1387.5", "(-) Discount ₦0.0",
          "Consumption tax @ 5.00 % ₦0.30000000000000004", "VAT @ 7.5 % ₦0.0", "Total ₦1500.0", "E & O.E"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    // pdffonts lists the fonts a file uses, so this shows that the text was not set in a fallback
    // font.
    const QString fonts = tool(QStringLiteral("pdffonts"), {path});
    EXPECT_TRUE(fonts.contains(QStringLiteral("Quicksand"))) << fonts.toStdString();

    // Saved again at a moment with the same day and milliseconds: the file is replaced.
    invoice->billedTo.name = "Second Buyer";
    EXPECT_EQ(run(saveInvoice(services(), invoice)), path);
    EXPECT_TRUE(tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).contains(QStringLiteral("Second Buyer")));
}

TEST_F(TaxInvoicePdfTest, AMissingOrRefusedLogoLeavesTheDocumentWithoutOne) {
    authority.enqueue("GET", "/missing.png", ScriptedReply::json(404, "{}"));
    // The status is a success but the body cannot be decoded as an image, which has to end like
    // the 404: no logo.
    authority.enqueue("GET", "/broken.png", {200, "OK", {}, "not an image"});
    const QString base = authority.baseUrl();
    // A failed request, an undecodable body, two schemes other than http and no address at all.
    // None of them may stop the document from being made.
    for (const QString& url : {QString(base + QStringLiteral("/missing.png")), QString(base + QStringLiteral("/broken.png")),
                               QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://example.invalid/logo.png"),
                               QString()}) {
        setLogo(url);
        const auto prepared = run(prepareTaxInvoice(services(), std::make_shared<Invoice>(sampleInvoice())));
        // Preparing still succeeds; only the logo is missing.
        ASSERT_TRUE(prepared) << url.toStdString();
        EXPECT_TRUE(prepared->logo.isNull()) << url.toStdString();
        const QByteArray pdf = documentPdf(*prepared);
        EXPECT_TRUE(pdf.startsWith("%PDF")) << url.toStdString();
    }
    // Only the two http addresses were fetched.
    EXPECT_EQ(authority.requestsTo("/missing.png").size() + authority.requestsTo("/broken.png").size(), 2);
}

TEST_F(TaxInvoicePdfTest, NoSignedInUserWritesNothing) {
    // Undoes the sign-in from SetUp(). Without a user the save returns an empty path and leaves no
    // file in the downloads folder.
    app->store().box("user_auth").clear();
    EXPECT_EQ(run(saveInvoice(services(), std::make_shared<Invoice>(sampleInvoice()))), QString());
    EXPECT_TRUE(QDir(app->options().downloadsDir).entryList(QDir::Files).isEmpty());
}

TEST_F(TaxInvoicePdfTest, ManyLinesBreakOntoMorePages) {
    setLogo(QString());
    Invoice inv = sampleInvoice();
    const Items first = inv.items[0];
    // The two sample lines stay and 78 copies of the first are added, too many for one page. The
    // last line gets its own name, so finding it shows that the table went on to its end.
    inv.items.resize(80, first);
    inv.items.back().name = "Last line";
    const auto prepared = run(prepareTaxInvoice(services(), std::make_shared<Invoice>(inv)));
    ASSERT_TRUE(prepared);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(documentPdf(*prepared));
    file.close();
    const QString info = tool(QStringLiteral("pdfinfo"), {path});
    // The newline matters: without it a count such as 10 or 12 would match as well.
    EXPECT_FALSE(info.contains(QStringLiteral("Pages:           1\n"))) << info.toStdString();
    const QString text = tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Last line")));
    // The closing text comes out too, so the page breaks do not cut off what follows the table.
    EXPECT_TRUE(text.contains(QStringLiteral("E & O.E")));
}

// Draws each text as a QR code and reads it back with zbarimg. The second text holds letters
// outside ASCII and the naira sign, which take several bytes each in UTF-8 and must survive
// unchanged.
TEST(QrCode, DecodesBackToTheExactText) {
    QTemporaryDir dir;
    for (const QString& text :
         {QStringLiteral("http://192.168.1.20__#__50051__#__8080__#__Shop One__#__AbC-_12x__#__s3cr3t-_AbCdEfGh"),
          QStringLiteral("http://192.168.0.5__#__50051__#__8080__#__Café ₦ Ünï__#__k__#__s")}) {
        const QImage image = qrCodeImage(text, 4);
        ASSERT_FALSE(image.isNull());
        // zbar reads dark on light: flatten the transparent background onto white.
        QImage flat(image.size(), QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it is filled before the code is drawn over it.
        flat.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&flat);
            p.drawImage(0, 0, image);
        }
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // transparent border
        const QString path = dir.filePath(QStringLiteral("qr.png"));
        ASSERT_TRUE(flat.save(path));
        // The options ask for the bare data without a type prefix, for no status messages, and for
        // the bytes as they are, without a character set conversion.
        const QString decoded = tool(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                                                 QStringLiteral("-Sbinary"), path});
        // Removes at most one newline at the end, added by the tool, so that any other difference
        // still fails.
        EXPECT_EQ(decoded.chopped(decoded.endsWith(u'\n') ? 1 : 0), text);
    }
}

}  // namespace
}  // namespace tuvek::testing
