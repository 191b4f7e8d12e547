// The system configuration page and the log page as a user works them:
// every system's access fields, the save, the connection test, developer
// mode, and reading, copying, emptying and saving the logs.

#include "screensFixture.h"

#include "answeredDialogs.h"

#include "models/invoice.h"
#include "models/requestLogModal.h"
#include "page_states/enableDev.h"
#include "page_states/requestLogsState.h"
#include "page_states/systemConfigurationState.h"
#include "pages/RequestLogs/components/logListView.h"
#include "pages/RequestLogs/components/requestLogCard.h"
#include "pages/RequestLogs/requestLogs.h"
#include "pages/components/dropDown.h"
#include "pages/components/snackBar.h"
#include "pages/home/homeFrame.h"
#include "pages/mainWindow.h"
#include "pages/setting/components/borderTextField.h"
#include "pages/setting/components/systemConfigurationCard.h"
#include "pages/setting/systemConfiguration.h"
#include "services/logs.h"
#include "services/thirdPartyConfigStore.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"
#include "store/store.h"
#include "text/isoTime.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>
#include <map>

namespace tuvek::testing {
namespace {

// Works the pages through their widgets, found by object name, and reads back from the store what
// a save left there. startHome() comes first in each test, because show() and snack() go through
// root, which is null until makeRoot() has run. The assertions inside choose() and click() leave
// only the helper: a missing widget marks the test as failed, but the test body carries on with
// its next line.
class SettingsPagesTest : public ScreensFixture {
protected:
    // Signs in and sets the environment before the root starts, so that the first frame is already
    // the home frame. The result is null when the window shows some other frame, which is why
    // tests assert on it. The fixed window size keeps layout and click positions the same from
    // test to test.
    HomeFrame* startHome(const QString& environment = QStringLiteral("Production")) {
        signIn();
        app->env().addENV(environment);
        makeRoot().start();
        root->window().resize(1280, 800);
        return qobject_cast<HomeFrame*>(root->window().frame());
    }
    // Switches the page through the home state, as a tab would, and then asks the frame for the
    // page it now holds. A page of another type gives null through qobject_cast. Tests take a new
    // pointer from here after a page change instead of going on with the earlier one.
    template <class Page>
    Page* show(HomePages page) {
        root->home().setActivePage(page);
        auto* frame = qobject_cast<HomeFrame*>(root->window().frame());
        return frame ? qobject_cast<Page*>(frame->page()) : nullptr;
    }
    // Sends activated by hand, the signal QComboBox emits when a user picks an item, because
    // setting the index from code would not emit it. The signal also goes out when the item is
    // already the current one. findText() gives -1 for an unknown item, which the assertion
    // reports by name.
    static void choose(QWidget* parent, const char* dropDown, const QString& item) {
        auto* drop = parent->findChild<DropDown*>(QString::fromLatin1(dropDown));
        ASSERT_TRUE(drop);
        const int index = drop->comboBox()->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        Q_EMIT drop->comboBox()->activated(index);
    }
    // Looking for QAbstractButton lets one helper serve push buttons, tool buttons and radio
    // buttons. The name is searched below parent only, so passing a narrower widget, as the log
    // test does with its error list, limits the search to that part.
    static void click(QWidget* parent, const char* name) {
        auto* button = parent->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Gives the message showing at this moment. A test that expects the same text twice must
    // expire the first one, or the second check could pass on the old message.
    QString snack() { return SnackBarHost::of(&root->window())->current(); }
    // A click on the "Show More" the delegate draws on a closed card.
    static void showMore(RequestLogs* page, int row) {
        LogListView* view = page->requestView();
        // Scrolling comes first so that the row's rectangle lies inside the viewport, where the
        // click is sent.
        view->scrollTo(view->model()->index(row, 0));
        QStyleOptionViewItem option;
        // visualRect() answers in viewport coordinates, the same ones mouseClick() uses on the
        // viewport, so the centre of the delegate's rectangle needs no conversion.
        option.rect = view->visualRect(view->model()->index(row, 0));
        option.font = view->font();
        // An unchecked cast: the view's delegate must be a RequestLogCardDelegate for this helper
        // to be usable.
        const auto* cards = static_cast<RequestLogCardDelegate*>(view->itemDelegate());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          cards->showMoreRect(option, view->model()->index(row, 0)).center());
    }
    // Reads through a new ThirdPartyConfigStore, so the answer comes from the app's store and not
    // from the page's own state. Callers assert on the pointer before they read from it.
    std::shared_ptr<ThirdPartyConfig> stored() { return ThirdPartyConfigStore(app->store(), app->logs()).current(); }
};

// A field of a system's form as the user meets it: its label, the hint of its
// information icon, whether typed text shows as dots, and the setting of the
// saved record in which a run finds what was typed there.
struct FormField {
    const char* label;
    const char* hint;
    bool hidden;
    // A pointer to a member of ThirdPartyConfig, read as record.*setting. Different labels may
    // share one member: "API Version", "Database Name" and "Venue ID" all end up in
    // integrationApiVersion.
    TextSetting setting;
};

// A system's form as the user reads it, row by row (two fields to a row).
struct SystemForm {
    const char* system;
    std::vector<std::vector<FormField>> rows;
    bool customDate;  // with developer mode on
};

using C = ThirdPartyConfig;

constexpr const char* kRevenueHint = "Revenue code of QOVA system";
// The blank at the end of this and the following hints is part of the expected text. Hints are
// compared whole, so trimming one here makes the form test fail.
constexpr const char* kOutgoingHint = "Site or service to send outgoing communications ";
constexpr const char* kEposKeyHint = "Access key for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kEposSecretHint = "Password for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kSageUserHint = "User Name for calls into TUVEK Now & copy to sage server ";
constexpr const char* kSagePasswordHint = "Password for calls into TUVEK Now & copy to sage server ";

// The forms as the settings page's description lays them out, with two
// departures: a field that grants access (a key, a token, a grant code) hides
// its text even where the description shows it, and Oracle Hospitality's form
// goes on with its token request and its date range.
const std::vector<SystemForm>& systemForms() {
    const FormField revenue{"Default Revenue Code", kRevenueHint, false, &C::defaultIntegrationRevenueCode};
    const FormField baseUrl{"API Base URL", kOutgoingHint, false, &C::integrationBaseUrl};
    const FormField key{"Key", kEposKeyHint, true, &C::integrationKey};  // shown in the description
    const FormField secret{"Secret", kEposSecretHint, true, &C::integrationSecret};
    const FormField apiVersion{"API Version", "Previous versions provided for compatibility ", false,
                               &C::integrationApiVersion};
    const FormField eposToken{"Enter API Token", "API tokens allow a user to authenticate of epos system", true,
                              &C::integrationApiToken};
    const FormField company{"Company ID", "Company Id for QOVA system", false, &C::integrationCompanyId};
    const FormField tally{"API Base URL", "URL with port to connect to TallyPrime Services (127.0.0.1:9000)", false,
                          &C::integrationBaseUrl};
    // Shares integrationKey with the "Key" field above, but shows its text where that one hides
    // it. This pairing is what the test on stored secrets relies on: a key saved under one system
    // must not become readable as another system's user name.
    const FormField dbUser{"User Name", kSageUserHint, false, &C::integrationKey};
    const FormField dbPassword{"Password", kSagePasswordHint, true, &C::integrationSecret};
    const FormField host{"Host", kOutgoingHint, false, &C::integrationBaseUrl};
    const FormField database{"Database Name", "Database Name for QOVA system", false, &C::integrationApiVersion};
    // Kept in integrationClientId, like Oracle's "Client ID", so a single entry in the list of
    // quiet settings covers the port number too.
    const FormField port{"Port Number", "Port Number for QOVA system", false, &C::integrationClientId};
    // Static, so each call returns the same vector. The save test keeps pointers to these fields
    // while it works through a form, and they stay valid because nothing changes the vector after
    // it is filled.
    static const std::vector<SystemForm> forms{
        {"none", {{key, secret}, {baseUrl, apiVersion}, {eposToken, revenue}}, true},
        {"eposV4", {{key, secret}, {baseUrl, apiVersion}, {eposToken, revenue}}, true},
        {"quickBookOnline", {{key, secret}, {baseUrl, revenue}, {company}}, true},
        {"tallyPrime", {{tally, revenue}}, false},
        {"tallyERP9", {{tally, revenue}}, false},
        {"sageAccounting",
         {{dbUser, dbPassword},
          // "API Key " is shown in the description.
          {baseUrl, {"API Key ", "API Key for QOVA system", true, &C::integrationApiVersion}},
          {revenue}},
         false},
        {"oraclePMS",
         {{{"Client ID", "Client ID", true, &C::integrationClientId},
           {"Client Secret", "Client Secret", true, &C::integrationSecret}},
          {{"Interface ID", "Interface ID", true, &C::integrationInterfaceId},
           {"Interface Key", "Interface Key", true, &C::integrationInterfaceKey}},
          {{"API Base URL", "Base URL", false, &C::integrationBaseUrl}, revenue},
          {{"Hotel ID", "Hotel ID", true, &C::integrationHotelId}, {"APP Key", "APP Key", true, &C::integrationAppKey}},
          {{"Token URL", "Token address of the Oracle identity service", false, &C::integrationTokenUrl},
           {"Token APP Key", "APP Key of the token request", true, &C::integrationTokenAppKey}},
          {{"User Name", "Account user name of the token request", false, &C::integrationUserName},
           {"Password", "Account password of the token request", true, &C::integrationPassword}},
          {{"Start Date", "First day of the receivables (yyyy-MM-dd); 2022-01-01 when empty", false,
            &C::integrationStartDate},
           {"End Date", "Last day of the receivables (yyyy-MM-dd); 2023-05-05 when empty", false,
            &C::integrationEndDate}}},
         false},
        {"zohoBook",
         {{key, secret},
          {baseUrl, revenue},
          {company, {"Code", "Code for QOVA system", true, &C::integrationApiToken}}},  // shown in the description
         true},
        {"supaware",
         {{dbUser, dbPassword},
          {host, database},
          {{"Table Name", "Table Name for QOVA system", false, &C::integrationCompanyId}, revenue},
          {port}},
         false},
        {"odoov13", {{dbUser, dbPassword}, {host, database}, {port, revenue}}, false},
        {"loyverse",
         {{baseUrl,
           {"Enter API Token", "Token allows user to authenticate with epos systems ", true, &C::integrationApiToken}},
          {revenue}},
         true},
        {"xero",
         {{{"Client ID", kEposKeyHint, false, &C::integrationKey},
           {"Client Secret", kEposSecretHint, true, &C::integrationSecret}},
          {baseUrl, revenue}},
         true},
        {"getfoodcourt",
         {{baseUrl, revenue},
          {{"Enter API Token", "API tokens allow a user to access getFoodCourt API", true, &C::integrationApiToken}}},
         true},
        {"foodics",
         {{baseUrl, revenue},
          {{"Enter API Token", "API tokens allow a user to access Foodics API", true, &C::integrationApiToken}}},
         true},
        {"semperPOS",
         {{{"Enter API KEY", "API key allow a user to access Semper POS API", true, &C::integrationKey},
           {"Enter API Token", "API tokens allow a user to access Semper POS API", true,  // shown in the description
            &C::integrationApiToken}},
          {{"Api Base URL", kOutgoingHint, false, &C::integrationBaseUrl},
           {"Venue ID", "Venue ID for Semper POS API", false, &C::integrationApiVersion}},
          {revenue}},
         false},
    };
    return forms;
}

QString labelOf(const LabelledField* field) { return field->findChild<QLabel*>(QStringLiteral("fieldLabel"))->text(); }

// The access fields the page shows, row by row as the user reads them.
std::vector<std::vector<LabelledField*>> shownRows(QWidget* page) {
    auto* grid = qobject_cast<QGridLayout*>(page->findChild<QWidget*>(QStringLiteral("accessFields"))->layout());
    // The grid hands out its items by index, which need not follow their places. The map sorts by
    // row and then by column, so fields found at (1,0), (0,1) and (0,0) come out as (0,0), (0,1),
    // (1,0), the order in which they are read.
    std::map<std::pair<int, int>, LabelledField*> byPlace;
    for (int i = 0; i < grid->count(); ++i) {
        // Spacers and nested layouts have no widget, and the cast gives null for them as it does
        // for widgets of other types.
        auto* field = qobject_cast<LabelledField*>(grid->itemAt(i)->widget());
        if (!field) continue;
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        byPlace[{row, column}] = field;
    }
    std::vector<std::vector<LabelledField*>> rows;
    int current = -1;
    for (const auto& [place, field] : byPlace) {
        // A new row starts whenever the row number changes. Since current begins at -1, the first
        // field opens one as well, so back() below has something to refer to. Grid rows without a
        // field leave no gap: fields in grid rows 0 and 2 become the first and second entry.
        if (place.first != current) rows.emplace_back();
        current = place.first;
        rows.back().push_back(field);
    }
    return rows;
}

// Both overloads produce the same nested shape, one from the page and one from the expected table.
// Comparing them checks the labels together with the number of rows and the number of fields in
// each row, and a mismatch prints both layouts.
std::vector<std::vector<QString>> labels(const std::vector<std::vector<LabelledField*>>& rows) {
    std::vector<std::vector<QString>> out;
    for (const auto& row : rows) {
        out.emplace_back();
        for (const LabelledField* field : row) out.back().push_back(labelOf(field));
    }
    return out;
}

std::vector<std::vector<QString>> labels(const SystemForm& form) {
    std::vector<std::vector<QString>> out;
    for (const auto& row : form.rows) {
        out.emplace_back();
        for (const FormField& field : row) out.back().push_back(QString::fromUtf8(field.label));
    }
    return out;
}

// Goes through the systems one after another in the same running app, so each form opens on top of
// what the previous system saved. For each one it compares the layout, types a distinct text into
// every field, saves, and looks up each text in the stored record through the member the table
// names.
TEST_F(SettingsPagesTest, EverySystemShowsItsFormAndSavesEachFieldWhereItsRunReadsIt) {
    ASSERT_TRUE(startHome());
    // Developer mode (eleven taps) shows the custom date where a system has one.
    for (int i = 0; i < 11; ++i) root->dev().timerFunction();
    std::vector<std::string> offered;
    {
        auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
        ASSERT_TRUE(page);
        const QComboBox* systems = page->findChild<DropDown*>(QStringLiteral("systemDropDown"))->comboBox();
        for (int i = 0; i < systems->count(); ++i) offered.push_back(systems->itemText(i).toStdString());
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"none", "eposV4", "quickBookOnline", "tallyPrime", "tallyERP9",
                                                 "sageAccounting", "oraclePMS", "zohoBook", "supaware", "odoov13",
                                                 "loyverse", "xero", "getfoodcourt", "foodics", "semperPOS"}));
    // The offered names are fixed above, and choose() fails on a name that is not offered. What
    // remains is a form dropped from the table, which this count catches.
    ASSERT_EQ(systemForms().size(), 15u);
    for (const SystemForm& form : systemForms()) {
        SCOPED_TRACE(form.system);
        auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
        ASSERT_TRUE(page);
        choose(page, "systemDropDown", QString::fromLatin1(form.system));
        const auto rows = shownRows(page);
        // Has to be an ASSERT: the loops below index form.rows with positions taken from rows,
        // which is valid only when both have the same shape.
        ASSERT_EQ(labels(rows), labels(form));
        std::vector<std::pair<const FormField*, std::string>> typed;
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const FormField& expected = form.rows[r][c];
                SCOPED_TRACE(expected.label);
                LabelledField* field = rows[r][c];
                EXPECT_EQ(field->infoIcon()->property("hint").toString(), QString::fromUtf8(expected.hint));
                QLineEdit* edit = field->input()->lineEdit();
                EXPECT_EQ(edit->echoMode() == QLineEdit::Password, expected.hidden);
                // The text names both the position and the system. For eposV4 the key gets
                // "v0-eposV4", the secret "v1-eposV4" and the base URL "v2-eposV4". A value that
                // lands in the wrong member, or one left over from the previous system, therefore
                // cannot match. The size is read before the new entry is added, so counting starts
                // at 0.
                typed.emplace_back(&expected, "v" + std::to_string(typed.size()) + "-" + form.system);
                edit->selectAll();  // the page shows the last save
                QTest::keyClicks(edit, QString::fromStdString(typed.back().second));
            }
        EXPECT_EQ(page->card()->customDateSection() != nullptr, form.customDate);
        click(page, "saveButton");
        EXPECT_EQ(snack(), QStringLiteral("System configurations saved"));
        // Removes the message, so the next system's check cannot pass on this one's text.
        SnackBarHost::of(&root->window())->expire();
        // The record the engine starts the system's runs with.
        auto record = stored();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->integrationSystem, form.system);
        // Compares plain text for each field. Supaware's port number, for instance, is expected
        // back as "v6-supaware": the record keeps what was typed without parsing it.
        for (const auto& [field, text] : typed)
            EXPECT_EQ((*record).*(field->setting), text) << field->label;
    }
}

// Typing into a field of the form the saved settings opened with brings up
// "* Changes not saved yet!", except in a port number and in Oracle
// Hospitality's access fields, and so does typing a rate; choosing the tax
// break-up or a custom date does not.
TEST_F(SettingsPagesTest, TypingIntoAFieldShowsTheUnsavedNoticeExceptInTheQuietOnes) {
    // The settings whose fields the description names as quiet ...
    std::vector<TextSetting> quiet = {&C::integrationClientId, &C::integrationInterfaceId,
                                      &C::integrationInterfaceKey, &C::integrationHotelId, &C::integrationAppKey};
    // ... and Oracle Hospitality's fields beyond its table, quiet like the rest of its access.
    for (TextSetting more : {&C::integrationTokenUrl, &C::integrationTokenAppKey, &C::integrationUserName,
                             &C::integrationPassword, &C::integrationStartDate, &C::integrationEndDate})
        quiet.push_back(more);
    // Decides by the member and not by the label. Listing integrationClientId therefore makes
    // Oracle's "Client ID" quiet along with the port numbers of Supaware and Odoo. Oracle's
    // "Client Secret" is kept in integrationSecret, which is not in the list, so typing there is
    // expected to bring up the notice.
    const auto isQuiet = [&](TextSetting setting) {
        return std::find(quiet.begin(), quiet.end(), setting) != quiet.end();
    };
    ASSERT_TRUE(startHome());
    SystemConfiguration* page = nullptr;
    QLabel* notice = nullptr;
    // Passes through the dashboard so that the settings page is opened anew, then points page and
    // notice at the new widgets. The result is true only when both were found and the notice is
    // still hidden, so each check begins from a known state.
    const auto reopen = [&] {
        root->home().setActivePage(HomePages::dashboard);
        page = show<SystemConfiguration>(HomePages::systemConfiguration);
        notice = page ? page->findChild<QLabel*>(QStringLiteral("unsavedNotice")) : nullptr;
        return page && notice && notice->isHidden();
    };
    for (const SystemForm& form : systemForms()) {
        SCOPED_TRACE(form.system);
        // Saving a record for the system makes the page open with this form already chosen. The
        // typing is then the only change between opening the page and looking at the notice.
        ThirdPartyConfig saved;
        saved.integrationSystem = form.system;
        saved.scheduleDuration = 5;
        saved.scheduleDurationUnit = "Minutes";
        ThirdPartyConfigStore(app->store(), app->logs()).configure(saved, app->clock().now());
        for (std::size_t r = 0; r < form.rows.size(); ++r)
            for (std::size_t c = 0; c < form.rows[r].size(); ++c) {
                const FormField& field = form.rows[r][c];
                SCOPED_TRACE(field.label);
                // Needed for every single field: once the notice is up, it would say nothing about
                // the next field.
                ASSERT_TRUE(reopen());
                const auto rows = shownRows(page);
                ASSERT_EQ(labels(rows), labels(form));
                QTest::keyClicks(rows[r][c]->input()->lineEdit(), QStringLiteral("x"));
                // Checks both directions at once: the notice must appear for an ordinary field and
                // must stay away for a quiet one.
                EXPECT_EQ(!notice->isHidden(), !isQuiet(field.setting));
            }
    }

    // The rates, once the composite break-up shows them.
    for (const char* rate : {"VAT Percentage", "Consumption Tax Percentage"}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(reopen());
        // The break-up is chosen again for each rate, because the page has just been reopened and
        // the earlier choice was not saved.
        click(page, "radioComposite");
        EXPECT_TRUE(notice->isHidden()) << "choosing the break-up";
        LabelledField* field = nullptr;
        // Searches only inside the rate row. The pointer stays null when no label matches, which
        // the assertion below turns into a failure that carries the rate's name from the trace.
        for (LabelledField* f : page->findChild<QWidget*>(QStringLiteral("rateRow"))->findChildren<LabelledField*>())
            if (labelOf(f) == QString::fromUtf8(rate)) field = f;
        ASSERT_TRUE(field);
        QTest::keyClicks(field->input()->lineEdit(), QStringLiteral("7.5"));
        EXPECT_FALSE(notice->isHidden());
    }

    ASSERT_TRUE(reopen());
    // Sets the date on the state directly, without a dialog. Picking one through the button has
    // its own test further down.
    page->state().setCustomDate(QDate(2024, 3, 1));
    EXPECT_EQ(page->state().customDateText(), QStringLiteral("2024-03-01"));
    EXPECT_TRUE(notice->isHidden()) << "choosing a custom date";
    page->state().deleteCustomDate();
    EXPECT_EQ(page->state().customDateText(), QStringLiteral("Select Date"));
    EXPECT_TRUE(notice->isHidden()) << "deleting the custom date";
}

// Different systems keep differently labelled fields in the same member of the record. The test
// saves a Semper POS key and venue, then switches systems and checks where those texts turn up.
// The key may appear again in a field that hides its text, such as the "Key" of eposV4, but not in
// the readable "User Name" of Supaware or "Client ID" of Xero.
TEST_F(SettingsPagesTest, AStoredSecretShowsOnlyInObscuredFieldsAfterSwitchingSystems) {
    ASSERT_TRUE(startHome());
    ThirdPartyConfig semper;
    semper.integrationSystem = "semperPOS";
    semper.scheduleDuration = 5;
    semper.scheduleDurationUnit = "Minutes";
    semper.integrationKey = "sk-live-42";
    semper.integrationApiVersion = "venue-9";
    ThirdPartyConfigStore(app->store(), app->logs()).configure(semper, app->clock().now());
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    ASSERT_TRUE(page);
    // Holds page by reference, so the same lambda still works after the page has been reopened and
    // the pointer replaced. It asks for the access fields on each call, since choosing a system
    // changes them, and gives null for a label the current form lacks.
    auto field = [&](const char* label) -> QLineEdit* {
        for (LabelledField* f : page->card()->accessFields())
            if (f->findChild<QLabel*>(QStringLiteral("fieldLabel"))->text() == QString::fromUtf8(label))
                return f->input()->lineEdit();
        return nullptr;
    };
    // The cases run in order on one page without a save between them. The last one matters for
    // that reason: after Supaware and Xero have shown an empty field for integrationKey, eposV4
    // must still show "sk-live-42", so merely passing through a form must not lose the key.
    // "venue-9" is readable in its own form, yet it is expected to stay out of "Database Name",
    // which uses the same member.
    struct Case {
        const char* system;
        const char* label;
        const char* text;
        bool obscured;
    } cases[] = {
        {"semperPOS", "Enter API KEY", "sk-live-42", true}, {"semperPOS", "Venue ID", "venue-9", false},
        {"supaware", "User Name", "", false},               {"supaware", "Database Name", "", false},
        {"xero", "Client ID", "", false},                   {"eposV4", "Key", "sk-live-42", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + c.label);
        choose(page, "systemDropDown", QString::fromUtf8(c.system));
        QLineEdit* edit = field(c.label);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(edit->echoMode() == QLineEdit::Password, c.obscured);
    }
    // Saved from Supaware's form untouched, the key it did not show is stored
    // as it showed it, empty: it never comes back as Supaware's user name.
    choose(page, "systemDropDown", QStringLiteral("supaware"));
    click(page, "saveButton");
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->integrationSystem, "supaware");
    EXPECT_EQ(stored()->integrationKey, "");
    // Leaving and coming back checks the other direction as well: the form is now filled from the
    // saved record, not from what the page held before the save.
    root->home().setActivePage(HomePages::dashboard);
    page = show<SystemConfiguration>(HomePages::systemConfiguration);
    ASSERT_TRUE(page);
    ASSERT_TRUE(field("User Name"));
    EXPECT_EQ(field("User Name")->text(), QString());
}

// Switching to outbound has to hide the inbound section without discarding it, so that a user who
// switches back finds the typed address again. The switch also counts as an unsaved change.
TEST_F(SettingsPagesTest, OutboundHidesTheInboundSectionsAndKeepsTheirValues) {
    ASSERT_TRUE(startHome());
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    choose(page, "systemDropDown", QStringLiteral("semperPOS"));
    // Index 2 counts through the form row by row: "Enter API KEY" is 0, "Enter API Token" is 1 and
    // "Api Base URL" is 2.
    QTest::keyClicks(page->card()->accessFields()[2]->input()->lineEdit(), QStringLiteral("https://pos"));
    click(page, "radioOutbound");
    EXPECT_TRUE(page->card()->inboundSection()->isHidden());
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("unsavedNotice"))->isHidden());
    click(page, "radioInbound");
    EXPECT_FALSE(page->card()->inboundSection()->isHidden());
    EXPECT_EQ(page->card()->accessFields()[2]->input()->lineEdit()->text(), QStringLiteral("https://pos"));
    // The picker's upper arrow lowers, the lower one raises, within 1..60.
    click(page, "pickerUp");
    // Only the lower end of the range is tried here. The value stands at 1 after the first click,
    // goes to 2, and comes back to 1.
    EXPECT_EQ(page->state().scheduleValue(), 1);
    click(page, "pickerDown");
    EXPECT_EQ(page->state().scheduleValue(), 2);
    click(page, "pickerUp");
    EXPECT_EQ(page->state().scheduleValue(), 1);
}

// In the SandBox environment the custom date is offered without developer mode. The test takes one
// date all the way from the button through the dialog into the saved record, and then checks that
// a system without a custom date still shows no section for it.
TEST_F(SettingsPagesTest, CustomDateInSandBoxIsPickedAndSaved) {
    auto answered = std::make_shared<AnsweredDialogs>();
    answered->dates = {QDate(2024, 3, 1)};
    // Must be set before startHome(), because makeRoot() passes the dialogs on when it builds the
    // root. The local pointer keeps the concrete type, through which the recorded questions are
    // read afterwards.
    dialogs = answered;
    ASSERT_TRUE(startHome(QStringLiteral("SandBox")));
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    choose(page, "systemDropDown", QStringLiteral("xero"));
    ASSERT_TRUE(page->card()->customDateSection());
    auto* button = page->findChild<QPushButton*>(QStringLiteral("selectCustomDate"));
    EXPECT_EQ(button->text(), QStringLiteral("Select Date"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The answer reaches the page through the event loop, so the text cannot be checked straight
    // after the click.
    ASSERT_TRUE(waitFor([&] { return page->state().customDateText() == QStringLiteral("2024-03-01"); }));
    // Looks the button up again instead of using the pointer from before, so the check does not
    // depend on the section having kept its old widgets.
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("selectCustomDate"))->text(), QStringLiteral("2024-03-01"));
    ASSERT_EQ(answered->datesAsked.size(), 1u);
    EXPECT_EQ(answered->datesAsked[0].first, QDate(2000, 1, 1));
    EXPECT_EQ(answered->datesAsked[0].last, QDate(2101, 1, 1));
    click(page, "saveButton");
    auto record = stored();
    // Both the record and its date are checked before the next line dereferences them. A picked
    // day is stored as midnight, so 1 March 2024 reads back with a time of zero.
    ASSERT_TRUE(record && record->customDate);
    EXPECT_EQ(isoText(*record->customDate), "2024-03-01T00:00:00.000");
    // Semper POS has no custom date.
    choose(page, "systemDropDown", QStringLiteral("semperPOS"));
    EXPECT_FALSE(page->card()->customDateSection());
}

// Follows the connection test from the typed fields to the request body. No real engine is set in
// the fixture, so the address comes from the fixture's own bridge. The reply is queued before the
// click, so that it is ready when the request arrives.
TEST_F(SettingsPagesTest, TestButtonAsksTheBridge) {
    ASSERT_TRUE(startHome());
    bridge.enqueue("POST", "/api/v1/connect", ScriptedReply::json(200, R"({"message":"connected"})"));
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    // The button is hidden in the form the page opens with, and is used below once a database
    // system has been chosen.
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("testButton"))->isHidden());
    choose(page, "systemDropDown", QStringLiteral("odoov13"));
    // In the order of the Odoo form: user name, password, host, database name, port number and
    // default revenue code.
    const QStringList texts{QStringLiteral("odoo"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("sales"), QStringLiteral("5432"), QStringLiteral("R1")};
    const auto fields = page->card()->accessFields();
    for (int i = 0; i < texts.size(); ++i) QTest::keyClicks(fields[static_cast<std::size_t>(i)]->input()->lineEdit(), texts[i]);
    click(page, "testButton");
    ASSERT_TRUE(waitFor([&] { return snack() == QStringLiteral("Connection Created..."); })) << snack().toStdString();
    ASSERT_EQ(bridge.requests.size(), 1);
    // The body is compared as exact text, so the order of its keys counts too. The port typed as
    // "5432" is sent as a number without quotes, and the revenue code "R1" is not sent at all.
    EXPECT_EQ(bridge.requests[0].body,
              R"({"host":"127.0.0.1","port":5432,"db":"sales","userName":"odoo","password":"pw","databaseType":"postgres","params":"?sslmode=disable"})");
    // Nothing of it reaches the request log.
    EXPECT_EQ(app->store().box("RequestLog").length(), 0u);
}

// From 800 px wide up the settings page never scrolls sideways, with the
// developer history column beside the form too: the fields take the room
// the column leaves.
TEST_F(SettingsPagesTest, TheSettingsPageNeverScrollsSideways) {
    ASSERT_TRUE(startHome());
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    ASSERT_TRUE(page);
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("systemConfigurationScroll"));
    ASSERT_TRUE(scroll);
    // The window's new size, the layouts and the scroll bars settle through
    // window-system and posted events, a few rounds deep.
    auto settle = [] {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    };
    auto* title = page->findChild<QPushButton*>(QStringLiteral("configurationTitle"));
    // The plain pass has to come first: developer mode, once on, stays on for the rest of the
    // test.
    for (const bool developer : {false, true}) {
        if (developer)
            for (int i = 0; i < 11; ++i) QTest::mouseClick(title, Qt::LeftButton);  // the history and the custom date
        // Comes after the taps for a second reason: taps alone redraw nothing, and it is this edit
        // that brings up the history column checked on the next line.
        page->state().onTaxBreakUpTypeChange(1);  // the rate fields too
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("historyColumn"))->isVisible(), developer);
        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            root->window().resize(size);
            settle();
            // Makes sure the window really took the width. A window held wider by its content
            // would give the page more room than the test means to allow.
            ASSERT_EQ(page->window()->width(), size.width());
            for (const QString& system : SystemConfigurationState::systems()) {
                SCOPED_TRACE((developer ? "developer " : "") + system.toStdString() + " at " +
                             std::to_string(size.width()));
                // Goes straight to the state, since the subject here is the layout of each form
                // and not the drop-down.
                page->state().onThirdPartySystemChange(system);
                settle();
                // A maximum of 0 means there is nothing to scroll to. The next check compares the
                // content's smallest width with the viewport directly, and so does not depend on
                // the scroll bar's range being up to date.
                EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
                EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
            }
        }
    }
}

// Follows developer mode from the first tap until it is closed. The counter changes at once, but
// the widgets follow later: the history column with the next edit and the tab with the next page
// change. The tab is looked up in the frame and not in a page, so its pointer serves across the
// page changes below.
TEST_F(SettingsPagesTest, TappingTheTitleElevenTimesOpensDeveloperMode) {
    HomeFrame* frame = startHome();
    ASSERT_TRUE(frame);
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    auto* logsTab = frame->findChild<QWidget*>(QStringLiteral("tab_logs"));
    ASSERT_TRUE(logsTab);
    EXPECT_TRUE(logsTab->isHidden());
    auto* title = page->findChild<QPushButton*>(QStringLiteral("configurationTitle"));
    for (int i = 0; i < 11; ++i) QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_EQ(root->dev().developerTapCount(), 11);
    // Taps redraw nothing; the next edit shows the history column.
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("historyColumn"))->isHidden());
    choose(page, "unitDropDown", QStringLiteral("Minutes"));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("historyColumn"))->isHidden());
    // The next page change shows the "Logs" tab; "Close Tab" ends developer mode.
    auto* logs = show<RequestLogs>(HomePages::logs);
    ASSERT_TRUE(logs);
    EXPECT_FALSE(logsTab->isHidden());
    click(logs, "closeTab");
    // Closing the tab also leaves the log page, so the wait is for the settings page to be active
    // again before the counter and the tab are checked.
    ASSERT_TRUE(waitFor([&] { return root->home().activePage() == HomePages::systemConfiguration; }));
    EXPECT_EQ(root->dev().developerTapCount(), 0);
    EXPECT_TRUE(logsTab->isHidden());
}

TEST_F(SettingsPagesTest, LogPageListsCopiesClearsAndSaves) {
    ASSERT_TRUE(startHome());
    // Fills both boxes from old to new, while the page lists from new to old. Record 2 is
    // therefore expected at index 0 of the requests and of the errors. The line break at the start
    // of each error text matters for the saved file checked further down.
    for (int i = 1; i <= 2; ++i) {
        auto row = std::make_shared<RequestLogModal>();
        row->method = "GET";
        row->title = "Transport Get Data " + std::to_string(i);
        row->statusCode = "200";
        row->url = "https://pos.example/" + std::to_string(i);
        row->requestBody = "";
        row->responseBody = "[" + std::to_string(i) + "]";
        row->headers = "{Authorization: }";
        app->store().box("RequestLog").add(store::Value(row));
        app->store().box("errors").add(store::Value("\nerror " + std::to_string(i)));
    }
    auto* page = show<RequestLogs>(HomePages::logs);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("requestCount"))->text().startsWith(QStringLiteral("Request Logs: 2\t\t")));
    LogListModel& rows = page->state().requests();
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.card(0).title, QStringLiteral("Transport Get Data 2"));
    // Closed cards are drawn, not made.
    EXPECT_EQ(page->openCard(), nullptr);
    // Together with the null open card, this shows that listing rows creates no card widgets. A
    // card is made only for the row that gets opened.
    EXPECT_TRUE(page->findChildren<RequestLogCard*>().isEmpty());

    // Open the newest card with its "Show More" and copy its URL.
    showMore(page, 0);
    ASSERT_TRUE(waitFor([&] { return page->openCard() != nullptr; }));
    EXPECT_EQ(page->openCard()->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(), QStringLiteral("Transport Get Data 2"));
    auto copies = page->openCard()->findChildren<QToolButton*>(QStringLiteral("copyButton"));
    // One button for each long text, in the order the card shows them: URL, body, token and
    // response. Index 0 therefore copies the address, and index 3 copies the response, "[2]" for
    // the newest record.
    ASSERT_EQ(copies.size(), 4);
    QTest::mouseClick(copies[0], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://pos.example/2"));
    EXPECT_EQ(snack(), QStringLiteral("Url Copied..."));
    QTest::mouseClick(copies[3], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[2]"));

    // A row arriving while the page is open comes first at once; the open
    // card stays at its position, so it now shows the new record.
    auto row = std::make_shared<RequestLogModal>();
    row->title = "Transport Post Data 3";
    app->store().box("RequestLog").add(store::Value(row));
    ASSERT_TRUE(waitFor([&] { return rows.rowCount() == 3; }));
    EXPECT_EQ(rows.card(0).title, QStringLiteral("Transport Post Data 3"));
    ASSERT_TRUE(page->openCard());
    EXPECT_EQ(page->openCard()->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(), QStringLiteral("Transport Post Data 3"));
    // A replaced card may still be waiting for its deferred deletion. Delivering those events now
    // leaves only live widgets to be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<RequestLogCard*>().size(), 1);

    // The error view: newest first, saved to logs.txt, emptied alone.
    click(page, "toggleView");
    // page->list() gives the list now in use, and its object name tells which of the two views
    // that is. The wait is needed because the switch goes through the event loop.
    ASSERT_TRUE(waitFor([&] { return page->list()->objectName() == QStringLiteral("errorList"); }));
    QWidget* errorList = page->list();
    ASSERT_EQ(page->state().errors().rowCount(), 2);
    EXPECT_EQ(page->state().errors().entry(0), QStringLiteral("\nerror 2"));
    click(errorList, "saveErrorList");
    QFile saved(QDir(app->options().documentsDir).filePath(QStringLiteral("logs.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The entries are written newest first with one line break between them. Each entry also
    // starts with a line break of its own, hence the empty line: "\nerror 2", then "\n", then
    // "\nerror 1".
    EXPECT_EQ(saved.readAll(), QByteArray("\nerror 2\n\nerror 1"));
    // The delete button empties the box behind the view on show. Here that is the errors, while
    // the three request records stay; after switching back, the same button empties the requests.
    click(page, "deleteLog");
    EXPECT_EQ(app->store().box("errors").length(), 0u);
    EXPECT_EQ(app->store().box("RequestLog").length(), 3u);
    click(page, "toggleView");
    ASSERT_TRUE(waitFor([&] { return page->list()->objectName() == QStringLiteral("requestList"); }));
    click(page, "deleteLog");
    EXPECT_EQ(app->store().box("RequestLog").length(), 0u);
}

// A screen reader reads a closed card's title, method and status, and an
// open card's every line, as the card shows them.
TEST_F(SettingsPagesTest, AnOpenLogCardIsReadWithAllItsLines) {
    ASSERT_TRUE(startHome());
    auto record = std::make_shared<RequestLogModal>();
    record->method = "POST";
    record->title = "Transport Post Data 1";
    record->statusCode = "201";
    record->url = "https://pos.example/1";
    record->requestBody = "{a: 1}";
    record->responseBody = "[1]";
    record->headers = "{Authorization: }";
    app->store().box("RequestLog").add(store::Value(record));
    auto* page = show<RequestLogs>(HomePages::logs);
    ASSERT_TRUE(page);
    // Asks for the text the way a screen reader would, through the accessible table and its first
    // cell. When a step gives null, a marker text comes back instead, so the comparison fails with
    // a readable reason and not with a crash.
    auto spoken = [&] {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(page->requestView());
        if (!table || !table->tableInterface()) return QStringLiteral("<no table>");
        QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 0);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
    };
    const QString closed = QStringLiteral("Transport Post Data 1\nRequest Method : POST\nStatus : 201");
    EXPECT_EQ(spoken(), closed);

    showMore(page, 0);
    ASSERT_TRUE(waitFor([&] { return page->openCard() != nullptr; }));
    // The long texts are added after the closed card's three lines, so opening a card extends what
    // is read and does not replace it. Headings and line breaks are compared letter for letter.
    EXPECT_EQ(spoken(), closed + QStringLiteral("\nRequset URL : https://pos.example/1\nBody : \n\n{a: 1}"
                                                "\nToken \n\n{Authorization: }\nResponse : \n\n[1]"));
    // The same texts the open card shows, in its order.
    QStringList shown;
    // findChildren() follows the object tree and not the places on screen. The comparison
    // therefore also depends on the card creating its labels in reading order.
    for (const QLabel* label : page->openCard()->findChildren<QLabel*>()) shown << label->text();
    EXPECT_EQ(spoken(), shown.join(QLatin1Char('\n')));

    // The open card has a real button where a closed one has only a painted area, so a plain click
    // does here, without the showMore() helper.
    QTest::mouseClick(page->openCard()->findChild<QPushButton*>(QStringLiteral("showMore")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->openCard() == nullptr; }));
    EXPECT_EQ(spoken(), closed);
}

// Checks that the cost of the page does not grow with the log: 3000 records may fill the model,
// but they must create no card widgets and no row measurements out of view. A new record has to
// arrive as a single inserted row, without rebuilding the list.
TEST_F(SettingsPagesTest, ALongRequestLogMakesNoCardButTheOpenOne) {
    ASSERT_TRUE(startHome());
    store::Box& box = app->store().box("RequestLog");
    for (int i = 0; i < 3000; ++i) {
        auto row = std::make_shared<RequestLogModal>();
        row->method = "POST";
        row->title = "Invoice Post Data " + std::to_string(i);
        row->statusCode = "422";
        box.add(store::Value(row));
    }
    auto* page = show<RequestLogs>(HomePages::logs);
    ASSERT_TRUE(page);
    LogListModel& rows = page->state().requests();
    ASSERT_EQ(rows.rowCount(), 3000);
    EXPECT_TRUE(page->findChildren<RequestLogCard*>().isEmpty());
    // Rows out of view are never measured: they keep the usual height.
    EXPECT_EQ(page->requestView()->rowHeight(2999), page->requestView()->verticalHeader()->defaultSectionSize());

    // The spies are set up after the first 3000 rows are in the model, so they record only what
    // the next record causes.
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    auto row = std::make_shared<RequestLogModal>();
    row->title = "Invoice Post Data new";
    box.add(store::Value(row));
    ASSERT_TRUE(waitFor([&] { return rows.rowCount() == 3001; }));
    ASSERT_EQ(inserted.size(), 1);
    // The second argument of rowsInserted is the first new row, and 0 means the record went in at
    // the top. The size check above must be an ASSERT, because this line reads the first recorded
    // signal. A reset would have made the view start over, hence the count of 0 below.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(rows.card(0).title, QStringLiteral("Invoice Post Data new"));

    // One detail flag: "Show More" on card 2 while card 1 is open closes both;
    // pressed again it opens card 2.
    showMore(page, 1);
    ASSERT_TRUE(waitFor([&] { return page->openCard() != nullptr; }));
    // The titles run from 0 to 2999 and the newest comes first. With the new record at row 0, row
    // 1 holds "Invoice Post Data 2999" and row 2 holds 2998.
    EXPECT_EQ(page->openCard()->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(),
              QStringLiteral("Invoice Post Data 2999"));
    showMore(page, 2);
    // The press on another row only closes the open card. Waiting for that matters: a second press
    // sent too early could meet the detail flag in its old state.
    ASSERT_TRUE(waitFor([&] { return page->openCard() == nullptr; }));
    showMore(page, 2);
    ASSERT_TRUE(waitFor([&] { return page->openCard() != nullptr; }));
    EXPECT_EQ(page->openCard()->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(),
              QStringLiteral("Invoice Post Data 2998"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<RequestLogCard*>().size(), 1);
    // Its own "Show Less" closes it.
    QTest::mouseClick(page->openCard()->findChild<QPushButton*>(QStringLiteral("showMore")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->openCard() == nullptr; }));
}

// Runs the button twice: once with only an unsynced invoice, which must stay, and once after a
// synced one has joined it, which lets the emptying go ahead.
TEST_F(SettingsPagesTest, DeleteInvoicesEmptiesTheQueueOnlyWithASyncedInvoice) {
    ASSERT_TRUE(startHome());
    // The number serves as the key in the box as well, which is how the last check finds invoice
    // "2" again.
    auto add = [&](const std::string& number, bool synced) {
        auto invoice = std::make_shared<Invoice>(number, "", Customer{}, std::vector<Items>{}, Total{}, clock->t, synced);
        app->store().box("invoice").put(number, store::Value(invoice));
    };
    add("1", false);
    auto* page = show<RequestLogs>(HomePages::logs);
    click(page, "deleteInvoices");
    EXPECT_EQ(app->store().box("invoice").length(), 1u);
    add("2", true);
    // The page is shown again before the second click, and its state must then count exactly one
    // synced invoice, the condition under which the button acts.
    page = show<RequestLogs>(HomePages::logs);
    EXPECT_EQ(page->state().syncedInvoices(), 1);
    click(page, "deleteInvoices");
    // Emptied once the invoice count is durable. "1" may be on its way to the
    // authority by then, its answer unknown: it stays, marked emptied, so it is
    // not posted again. Whether it is depends on when its post left, not on
    // the emptying, so the wait is for no entry being left unmarked.
    const store::Box& invoices = app->store().box("invoice");
    EXPECT_TRUE(waitFor([&] {
        // The box is read anew in each round of the wait. An empty box passes at once, as the loop
        // finds nothing to object to; an entry that cannot be read as an invoice, or is not yet
        // marked, keeps the wait going.
        for (std::size_t i = 0; i < invoices.length(); ++i) {
            const auto invoice = invoices.recordAt<Invoice>(i);
            if (!invoice || !invoice->emptied) return false;
        }
        return true;
    }));
    // A synced invoice must be gone from the box; being marked as emptied is not enough for it.
    EXPECT_FALSE(invoices.containsKey("2"));
}

// The button for saving the error logs is offered only when there is something to save. The test
// sees it hidden first, creates one log entry, and then expects the archive in the documents
// folder.
TEST_F(SettingsPagesTest, SaveErrorLogsWritesTheArchive) {
    ASSERT_TRUE(startHome());
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("saveErrorLogs"))->isHidden());
    app->logs().createLog(QStringLiteral("t"), QStringLiteral("d"));
    // The page is shown again so that it takes the new log entry into account; the visibility seen
    // before belongs to the time without any logs.
    page = show<SystemConfiguration>(HomePages::systemConfiguration);
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("saveErrorLogs"))->isHidden());
    click(page, "saveErrorLogs");
    EXPECT_EQ(snack(), QStringLiteral("Log file has been saved in the Documents directory"));
    EXPECT_TRUE(QFile::exists(QDir(app->options().documentsDir).filePath(QStringLiteral("logs.zip"))));
}

}  // namespace
}  // namespace tuvek::testing
