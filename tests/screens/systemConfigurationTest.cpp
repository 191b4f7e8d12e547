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

namespace tuvek::testing {
namespace {

class SettingsPagesTest : public ScreensFixture {
protected:
    HomeFrame* startHome(const QString& environment = QStringLiteral("Production")) {
        signIn();
        app->env().addENV(environment);
        makeRoot().start();
        root->window().resize(1280, 800);
        return qobject_cast<HomeFrame*>(root->window().frame());
    }
    template <class Page>
    Page* show(HomePages page) {
        root->home().setActivePage(page);
        auto* frame = qobject_cast<HomeFrame*>(root->window().frame());
        return frame ? qobject_cast<Page*>(frame->page()) : nullptr;
    }
    static void choose(QWidget* parent, const char* dropDown, const QString& item) {
        auto* drop = parent->findChild<DropDown*>(QString::fromLatin1(dropDown));
        ASSERT_TRUE(drop);
        const int index = drop->comboBox()->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        Q_EMIT drop->comboBox()->activated(index);
    }
    static void click(QWidget* parent, const char* name) {
        auto* button = parent->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString snack() { return SnackBarHost::of(&root->window())->current(); }
    // A click on the "Show More" the delegate draws on a closed card.
    static void showMore(RequestLogs* page, int row) {
        LogListView* view = page->requestView();
        view->scrollTo(view->model()->index(row, 0));
        QStyleOptionViewItem option;
        option.rect = view->visualRect(view->model()->index(row, 0));
        option.font = view->font();
        const auto* cards = static_cast<RequestLogCardDelegate*>(view->itemDelegate());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          cards->showMoreRect(option, view->model()->index(row, 0)).center());
    }
    std::shared_ptr<ThirdPartyConfig> stored() { return ThirdPartyConfigStore(app->store(), app->logs()).current(); }
};

std::string storedField(const ThirdPartyConfig& c, const std::string& name) {
    const std::map<std::string, std::optional<std::string>> fields{
        {"integrationKey", c.integrationKey},
        {"integrationSecret", c.integrationSecret},
        {"integrationApiToken", c.integrationApiToken},
        {"integrationBaseUrl", c.integrationBaseUrl},
        {"integrationApiVersion", c.integrationApiVersion},
        {"defaultIntegrationRevenueCode", c.defaultIntegrationRevenueCode},
        {"integrationCompanyId", c.integrationCompanyId},
        {"integrationClientId", c.integrationClientId},
        {"integrationInterfaceId", c.integrationInterfaceId},
        {"integrationInterfaceKey", c.integrationInterfaceKey},
        {"integrationHotelId", c.integrationHotelId},
        {"integrationAppKey", c.integrationAppKey},
        {"integrationTokenUrl", c.integrationTokenUrl},
        {"integrationTokenAppKey", c.integrationTokenAppKey},
        {"integrationUserName", c.integrationUserName},
        {"integrationPassword", c.integrationPassword},
        {"integrationStartDate", c.integrationStartDate},
        {"integrationEndDate", c.integrationEndDate}};
    return fields.at(name).value_or("<absent>");
}

struct Field {
    const char* label;
    const char* hint;
    bool obscured;
    const char* target;
};

constexpr const char* kEposKey = "Access key for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kEposSecret = "Password for calls into TUVEK Now & copy to Epos server ";
constexpr const char* kBase = "Site or service to send outgoing communications ";
constexpr const char* kRevenue = "Revenue code of QOVA system";
constexpr const char* kSageUser = "User Name for calls into TUVEK Now & copy to sage server ";
constexpr const char* kSagePassword = "Password for calls into TUVEK Now & copy to sage server ";

const Field kKey{"Key", kEposKey, true, "integrationKey"};
const Field kSecret{"Secret", kEposSecret, true, "integrationSecret"};
const Field kBaseUrl{"API Base URL", kBase, false, "integrationBaseUrl"};
const Field kApiVersion{"API Version", "Previous versions provided for compatibility ", false, "integrationApiVersion"};
const Field kEposToken{"Enter API Token", "API tokens allow a user to authenticate of epos system", true,
                       "integrationApiToken"};
const Field kRevenueCode{"Default Revenue Code", kRevenue, false, "defaultIntegrationRevenueCode"};
const Field kCompany{"Company ID", "Company Id for QOVA system", false, "integrationCompanyId"};
const Field kUser{"User Name", kSageUser, false, "integrationKey"};
const Field kPassword{"Password", kSagePassword, true, "integrationSecret"};
const Field kHost{"Host", kBase, false, "integrationBaseUrl"};
const Field kDatabase{"Database Name", "Database Name for QOVA system", false, "integrationApiVersion"};
const Field kPort{"Port Number", "Port Number for QOVA system", false, "integrationClientId"};

struct SystemCase {
    const char* system;
    std::vector<Field> fields;   // in form order
    std::vector<int> columns;    // the grid column of each field
    bool customDate;
};

const std::vector<SystemCase>& systemCases() {
    static const std::vector<SystemCase> cases{
        {"none", {kKey, kSecret, kBaseUrl, kApiVersion, kEposToken, kRevenueCode}, {0, 1, 0, 1, 0, 1}, true},
        {"eposV4", {kKey, kSecret, kBaseUrl, kApiVersion, kEposToken, kRevenueCode}, {0, 1, 0, 1, 0, 1}, true},
        {"quickBookOnline", {kKey, kSecret, kBaseUrl, kRevenueCode, kCompany}, {0, 1, 0, 1, 0}, true},
        {"tallyPrime",
         {{"API Base URL", "URL with port to connect to TallyPrime Services (127.0.0.1:9000)", false, "integrationBaseUrl"},
          kRevenueCode},
         {0, 1},
         false},
        {"tallyERP9",
         {{"API Base URL", "URL with port to connect to TallyPrime Services (127.0.0.1:9000)", false, "integrationBaseUrl"},
          kRevenueCode},
         {0, 1},
         false},
        {"sageAccounting",
         {kUser, kPassword, kBaseUrl, {"API Key ", "API Key for QOVA system", true, "integrationApiVersion"}, kRevenueCode},
         {0, 1, 0, 1, 0},
         false},
        {"oraclePMS",
         {{"Client ID", "Client ID", true, "integrationClientId"},
          {"Client Secret", "Client Secret", true, "integrationSecret"},
          {"Interface ID", "Interface ID", true, "integrationInterfaceId"},
          {"Interface Key", "Interface Key", true, "integrationInterfaceKey"},
          {"API Base URL", "Base URL", false, "integrationBaseUrl"},
          kRevenueCode,
          {"Hotel ID", "Hotel ID", true, "integrationHotelId"},
          {"APP Key", "APP Key", true, "integrationAppKey"},
          {"Token URL", "Token address of the Oracle identity service", false, "integrationTokenUrl"},
          {"Token APP Key", "APP Key of the token request", true, "integrationTokenAppKey"},
          {"User Name", "Account user name of the token request", false, "integrationUserName"},
          {"Password", "Account password of the token request", true, "integrationPassword"},
          {"Start Date", "First day of the receivables (yyyy-MM-dd); 2022-01-01 when empty", false,
           "integrationStartDate"},
          {"End Date", "Last day of the receivables (yyyy-MM-dd); 2023-05-05 when empty", false,
           "integrationEndDate"}},
         {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
         false},
        {"zohoBook",
         {kKey, kSecret, kBaseUrl, kRevenueCode, kCompany, {"Code", "Code for QOVA system", true, "integrationApiToken"}},
         {0, 1, 0, 1, 0, 1},
         true},
        {"supaware",
         {kUser, kPassword, kHost, kDatabase, {"Table Name", "Table Name for QOVA system", false, "integrationCompanyId"},
          kRevenueCode, kPort},
         {0, 1, 0, 1, 0, 1, 0},
         false},
        {"odoov13", {kUser, kPassword, kHost, kDatabase, kPort, kRevenueCode}, {0, 1, 0, 1, 0, 1}, false},
        {"loyverse",
         {kBaseUrl, {"Enter API Token", "Token allows user to authenticate with epos systems ", true, "integrationApiToken"},
          kRevenueCode},
         {0, 1, 0},
         true},
        {"xero",
         {{"Client ID", kEposKey, false, "integrationKey"}, {"Client Secret", kEposSecret, true, "integrationSecret"},
          kBaseUrl, kRevenueCode},
         {0, 1, 0, 1},
         true},
        {"getfoodcourt",
         {kBaseUrl, kRevenueCode,
          {"Enter API Token", "API tokens allow a user to access getFoodCourt API", true, "integrationApiToken"}},
         {0, 1, 0},
         true},
        {"foodics",
         {kBaseUrl, kRevenueCode,
          {"Enter API Token", "API tokens allow a user to access Foodics API", true, "integrationApiToken"}},
         {0, 1, 0},
         true},
        {"semperPOS",
         {{"Enter API KEY", "API key allow a user to access Semper POS API", true, "integrationKey"},
          {"Enter API Token", "API tokens allow a user to access Semper POS API", true, "integrationApiToken"},
          {"Api Base URL", kBase, false, "integrationBaseUrl"},
          {"Venue ID", "Venue ID for Semper POS API", false, "integrationApiVersion"},
          kRevenueCode},
         {0, 1, 0, 1, 0},
         false},
    };
    return cases;
}

TEST_F(SettingsPagesTest, EverySystemShowsItsFieldsAndSavesEachEditWhereItBelongs) {
    ASSERT_TRUE(startHome());
    // Developer mode (eleven taps) shows the custom date where a system has one.
    for (int i = 0; i < 11; ++i) root->dev().timerFunction();
    ASSERT_EQ(systemCases().size(), 15u);
    QStringList order;
    for (const SystemCase& c : systemCases()) {
        SCOPED_TRACE(c.system);
        order << QString::fromLatin1(c.system);
        auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
        ASSERT_TRUE(page);
        choose(page, "systemDropDown", QString::fromLatin1(c.system));
        const auto fields = page->card()->accessFields();
        ASSERT_EQ(fields.size(), c.fields.size());
        auto* grid = page->findChild<QWidget*>(QStringLiteral("accessFields"));
        auto* layout = qobject_cast<QGridLayout*>(grid->layout());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(c.fields[i].label);
            LabelledField* f = fields[i];
            EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("fieldLabel"))->text(), QString::fromUtf8(c.fields[i].label));
            EXPECT_EQ(f->infoIcon()->property("hint").toString(), QString::fromUtf8(c.fields[i].hint));
            EXPECT_EQ(f->input()->lineEdit()->echoMode() == QLineEdit::Password, c.fields[i].obscured);
            int row = 0, column = 0, rs = 0, cs = 0;
            layout->getItemPosition(layout->indexOf(f), &row, &column, &rs, &cs);
            EXPECT_EQ(column, c.columns[i]);
            f->input()->lineEdit()->selectAll();  // the page shows the last save
            QTest::keyClicks(f->input()->lineEdit(), QStringLiteral("v%1-").arg(i) + QString::fromLatin1(c.system));
        }
        EXPECT_EQ(page->card()->customDateSection() != nullptr, c.customDate);
        click(page, "saveButton");
        EXPECT_EQ(snack(), QStringLiteral("System configurations saved"));
        SnackBarHost::of(&root->window())->expire();
        auto record = stored();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->integrationSystem, c.system);
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(storedField(*record, c.fields[i].target), "v" + std::to_string(i) + "-" + c.system)
                << c.fields[i].label;
    }
    EXPECT_EQ(order, SystemConfigurationState::systems());
}

TEST_F(SettingsPagesTest, AStoredSecretShowsOnlyInObscuredFieldsAfterSwitchingSystems) {
    ASSERT_TRUE(startHome());
    ThirdPartyConfig semper;
    semper.integrationSystem = "semperPOS";
    semper.scheduleDuration = 5;
    semper.scheduleDurationUnit = "Minutes";
    semper.integrationKey = "sk-live-42";
    semper.integrationApiVersion = "venue-9";
    ThirdPartyConfigStore(app->store(), app->logs()).configure(semper);
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    ASSERT_TRUE(page);
    auto field = [&](const char* label) -> QLineEdit* {
        for (LabelledField* f : page->card()->accessFields())
            if (f->findChild<QLabel*>(QStringLiteral("fieldLabel"))->text() == QString::fromUtf8(label))
                return f->input()->lineEdit();
        return nullptr;
    };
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
    root->home().setActivePage(HomePages::dashboard);
    page = show<SystemConfiguration>(HomePages::systemConfiguration);
    ASSERT_TRUE(page);
    ASSERT_TRUE(field("User Name"));
    EXPECT_EQ(field("User Name")->text(), QString());
}

TEST_F(SettingsPagesTest, OutboundHidesTheInboundSectionsAndKeepsTheirValues) {
    ASSERT_TRUE(startHome());
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    choose(page, "systemDropDown", QStringLiteral("semperPOS"));
    QTest::keyClicks(page->card()->accessFields()[2]->input()->lineEdit(), QStringLiteral("https://pos"));
    click(page, "radioOutbound");
    EXPECT_TRUE(page->card()->inboundSection()->isHidden());
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("unsavedNotice"))->isHidden());
    click(page, "radioInbound");
    EXPECT_FALSE(page->card()->inboundSection()->isHidden());
    EXPECT_EQ(page->card()->accessFields()[2]->input()->lineEdit()->text(), QStringLiteral("https://pos"));
    // The picker's upper arrow lowers, the lower one raises, within 1..60.
    click(page, "pickerUp");
    EXPECT_EQ(page->state().scheduleValue(), 1);
    click(page, "pickerDown");
    EXPECT_EQ(page->state().scheduleValue(), 2);
    click(page, "pickerUp");
    EXPECT_EQ(page->state().scheduleValue(), 1);
}

TEST_F(SettingsPagesTest, CustomDateInSandBoxIsPickedAndSaved) {
    auto answered = std::make_shared<AnsweredDialogs>();
    answered->dates = {QDate(2024, 3, 1)};
    dialogs = answered;
    ASSERT_TRUE(startHome(QStringLiteral("SandBox")));
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    choose(page, "systemDropDown", QStringLiteral("xero"));
    ASSERT_TRUE(page->card()->customDateSection());
    auto* button = page->findChild<QPushButton*>(QStringLiteral("selectCustomDate"));
    EXPECT_EQ(button->text(), QStringLiteral("Select Date"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->state().customDateText() == QStringLiteral("2024-03-01"); }));
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("selectCustomDate"))->text(), QStringLiteral("2024-03-01"));
    ASSERT_EQ(answered->datesAsked.size(), 1u);
    EXPECT_EQ(answered->datesAsked[0].first, QDate(2000, 1, 1));
    EXPECT_EQ(answered->datesAsked[0].last, QDate(2101, 1, 1));
    click(page, "saveButton");
    auto record = stored();
    ASSERT_TRUE(record && record->customDate);
    EXPECT_EQ(isoText(*record->customDate), "2024-03-01T00:00:00.000");
    // Semper POS has no custom date.
    choose(page, "systemDropDown", QStringLiteral("semperPOS"));
    EXPECT_FALSE(page->card()->customDateSection());
}

TEST_F(SettingsPagesTest, TestButtonAsksTheBridge) {
    ASSERT_TRUE(startHome());
    bridge.enqueue("POST", "/api/v1/connect", ScriptedReply::json(200, R"({"message":"connected"})"));
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("testButton"))->isHidden());
    choose(page, "systemDropDown", QStringLiteral("odoov13"));
    const QStringList texts{QStringLiteral("odoo"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("sales"), QStringLiteral("5432"), QStringLiteral("R1")};
    const auto fields = page->card()->accessFields();
    for (int i = 0; i < texts.size(); ++i) QTest::keyClicks(fields[static_cast<std::size_t>(i)]->input()->lineEdit(), texts[i]);
    click(page, "testButton");
    ASSERT_TRUE(waitFor([&] { return snack() == QStringLiteral("Connection Created..."); })) << snack().toStdString();
    ASSERT_EQ(bridge.requests.size(), 1);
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
    for (const bool developer : {false, true}) {
        if (developer)
            for (int i = 0; i < 11; ++i) QTest::mouseClick(title, Qt::LeftButton);  // the history and the custom date
        page->state().onTaxBreakUpTypeChange(1);  // the rate fields too
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("historyColumn"))->isVisible(), developer);
        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            root->window().resize(size);
            settle();
            ASSERT_EQ(page->window()->width(), size.width());
            for (const QString& system : SystemConfigurationState::systems()) {
                SCOPED_TRACE((developer ? "developer " : "") + system.toStdString() + " at " +
                             std::to_string(size.width()));
                page->state().onThirdPartySystemChange(system);
                settle();
                EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
                EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
            }
        }
    }
}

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
    ASSERT_TRUE(waitFor([&] { return root->home().activePage() == HomePages::systemConfiguration; }));
    EXPECT_EQ(root->dev().developerTapCount(), 0);
    EXPECT_TRUE(logsTab->isHidden());
}

TEST_F(SettingsPagesTest, LogPageListsCopiesClearsAndSaves) {
    ASSERT_TRUE(startHome());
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
    EXPECT_TRUE(page->findChildren<RequestLogCard*>().isEmpty());

    // Open the newest card with its "Show More" and copy its URL.
    showMore(page, 0);
    ASSERT_TRUE(waitFor([&] { return page->openCard() != nullptr; }));
    EXPECT_EQ(page->openCard()->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(), QStringLiteral("Transport Get Data 2"));
    auto copies = page->openCard()->findChildren<QToolButton*>(QStringLiteral("copyButton"));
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<RequestLogCard*>().size(), 1);

    // The error view: newest first, saved to logs.txt, emptied alone.
    click(page, "toggleView");
    ASSERT_TRUE(waitFor([&] { return page->list()->objectName() == QStringLiteral("errorList"); }));
    QWidget* errorList = page->list();
    ASSERT_EQ(page->state().errors().rowCount(), 2);
    EXPECT_EQ(page->state().errors().entry(0), QStringLiteral("\nerror 2"));
    click(errorList, "saveErrorList");
    QFile saved(QDir(app->options().documentsDir).filePath(QStringLiteral("logs.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("\nerror 2\n\nerror 1"));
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
    EXPECT_EQ(spoken(), closed + QStringLiteral("\nRequset URL : https://pos.example/1\nBody : \n\n{a: 1}"
                                                "\nToken \n\n{Authorization: }\nResponse : \n\n[1]"));
    // The same texts the open card shows, in its order.
    QStringList shown;
    for (const QLabel* label : page->openCard()->findChildren<QLabel*>()) shown << label->text();
    EXPECT_EQ(spoken(), shown.join(QLatin1Char('\n')));

    QTest::mouseClick(page->openCard()->findChild<QPushButton*>(QStringLiteral("showMore")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->openCard() == nullptr; }));
    EXPECT_EQ(spoken(), closed);
}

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

    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    auto row = std::make_shared<RequestLogModal>();
    row->title = "Invoice Post Data new";
    box.add(store::Value(row));
    ASSERT_TRUE(waitFor([&] { return rows.rowCount() == 3001; }));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(rows.card(0).title, QStringLiteral("Invoice Post Data new"));

    // One detail flag: "Show More" on card 2 while card 1 is open closes both;
    // pressed again it opens card 2.
    showMore(page, 1);
    ASSERT_TRUE(waitFor([&] { return page->openCard() != nullptr; }));
    EXPECT_EQ(page->openCard()->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(),
              QStringLiteral("Invoice Post Data 2999"));
    showMore(page, 2);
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

TEST_F(SettingsPagesTest, DeleteInvoicesEmptiesTheQueueOnlyWithASyncedInvoice) {
    ASSERT_TRUE(startHome());
    auto add = [&](const std::string& number, bool synced) {
        auto invoice = std::make_shared<Invoice>(number, "", Customer{}, std::vector<Items>{}, Total{}, clock->t, synced);
        app->store().box("invoice").put(number, store::Value(invoice));
    };
    add("1", false);
    auto* page = show<RequestLogs>(HomePages::logs);
    click(page, "deleteInvoices");
    EXPECT_EQ(app->store().box("invoice").length(), 1u);
    add("2", true);
    page = show<RequestLogs>(HomePages::logs);
    EXPECT_EQ(page->state().syncedInvoices(), 1);
    click(page, "deleteInvoices");
    // Emptied once the invoice count is durable.
    EXPECT_TRUE(waitFor([&] { return app->store().box("invoice").length() == 0u; }));
}

TEST_F(SettingsPagesTest, SaveErrorLogsWritesTheArchive) {
    ASSERT_TRUE(startHome());
    auto* page = show<SystemConfiguration>(HomePages::systemConfiguration);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("saveErrorLogs"))->isHidden());
    app->logs().createLog(QStringLiteral("t"), QStringLiteral("d"));
    page = show<SystemConfiguration>(HomePages::systemConfiguration);
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("saveErrorLogs"))->isHidden());
    click(page, "saveErrorLogs");
    EXPECT_EQ(snack(), QStringLiteral("Log file has been saved in the Documents directory"));
    EXPECT_TRUE(QFile::exists(QDir(app->options().documentsDir).filePath(QStringLiteral("logs.zip"))));
}

}  // namespace
}  // namespace tuvek::testing
