// The configuration page's state: loading and saving the integration
// settings, the rate checks, the engine restart with its history, the bridge
// connection test.

#include "page_states/enableDev.h"
#include "page_states/systemConfigurationState.h"
#include "integration/engine/bridgeClient.h"
#include "services/logs.h"
#include "services/thirdPartyConfigStore.h"
#include "states/envState.h"
#include "store/binaryWriter.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "integration/engine/integrationEngine.h"
#include "integration/engine/invoiceSink.h"

#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

namespace tuvek::testing {
namespace {

// Joins a page state to an integration engine, on top of the fixture's store, clock and bridge
// server. Tests edit through open(), then look at the saved record, the history box, the collected
// messages and whether the polling timer runs.
class SystemConfigurationStateTest : public AppFixture {
protected:
    // Built in order of need: the base fixture provides the application and the clock, the timer
    // takes the clock, the services take the timer and the sink, and the engine takes the
    // services.
    void SetUp() override {
        AppFixture::SetUp();
        app->env().addENV(QStringLiteral("Production"));
        timer = std::make_unique<IntegrationTimer>(*clock);
        services = std::make_shared<IntegrationServices>(app->store(), app->clock(), app->http(), app->logs(),
                                                         app->requestLog(), sink, *timer, settings);
        services->bridgeAddress = bridgeAddress(std::to_string(bridge.port()));
        engine = std::make_unique<IntegrationEngine>(services);
    }
    // Taken down in reverse. The page state holds a reference to the engine and must go first, the
    // polling is stopped before the engine goes, and the base fixture comes last because the
    // services refer to the application's store and logs.
    void TearDown() override {
        state.reset();
        timer->stopTimer();
        engine.reset();
        services.reset();
        AppFixture::TearDown();
    }

    // A fresh page state, loaded as the page loads it.
    SystemConfigurationState& open() {
        // The previous page is destroyed here, so a reference returned by an earlier open() is
        // dangling afterwards. Use the newly returned one.
        state.reset();
        SystemConfigurationServices s{app->store(),
                                      app->logs(),
                                      app->http(),
                                      app->clock(),
                                      app->env(),
                                      dev,
                                      *engine};
        state = std::make_unique<SystemConfigurationState>(std::move(s));
        // Emptied and connected before initState, so the list holds what this page has said since
        // it was opened, including anything said while loading.
        messages.clear();
        QObject::connect(state.get(), &SystemConfigurationState::message,
                         [this](const QString& text) { messages << text; });
        state->initState();
        return *state;
    }
    // Reads the store afresh on each call and gives null when nothing has been saved, which tests
    // use to tell a refused save from a successful one.
    std::shared_ptr<ThirdPartyConfig> stored() { return ThirdPartyConfigStore(app->store(), app->logs()).current(); }
    std::size_t historyCount() { return app->store().openBox(ThirdPartyConfigStore::kHistoryBox).length(); }


    // Shared by the pages that open() makes, so the developer taps outlive a reopened page and a
    // test that counts them has to reset them.
    EnableDev dev;
    // Invoices that the engine delivers are dropped, since these tests look at the configuration
    // and not at what is fetched.
    FunctionInvoiceSink sink{[](std::shared_ptr<Invoice>) {}};
    std::unique_ptr<IntegrationTimer> timer;
    ServicesPtr services;
    std::unique_ptr<IntegrationEngine> engine;
    std::unique_ptr<SystemConfigurationState> state;
    QStringList messages;
};

TEST_F(SystemConfigurationStateTest, AFreshStoreOpensWithTheDefaults) {
    auto& s = open();
    EXPECT_EQ(s.selectedSystem(), QStringLiteral("none"));
    // Index 0 is Inbound and 1 is Outbound, as the save tests below show.
    EXPECT_EQ(s.directionIndex(), 0);
    EXPECT_EQ(s.scheduleValue(), 1);
    EXPECT_EQ(s.selectedUnit(), QStringLiteral("Minutes"));
    EXPECT_EQ(s.maxScheduleValue(), 60);
    EXPECT_EQ(s.taxTypeIndex(), 0);
    EXPECT_FALSE(s.hasUnsavedChanges());
    EXPECT_EQ(SystemConfigurationState::systems().size(), 15);
    EXPECT_EQ(SystemConfigurationState::systems().front(), QStringLiteral("none"));
    EXPECT_EQ(SystemConfigurationState::systems().back(), QStringLiteral("semperPOS"));
}

// Each row is followed through three stages: the edit on an open page, the record in the store
// after the save, and a new page loaded from that record. Checking the store separately keeps
// matching errors in saving and loading from cancelling out.
TEST_F(SystemConfigurationStateTest, SavesRoundTrip) {
    struct Case {
        const char* name;
        std::function<void(SystemConfigurationState&)> edit;
        std::function<void(const ThirdPartyConfig&)> storedCheck;
        std::function<void(const SystemConfigurationState&)> reloadedCheck;
        // Whether the polling runs after the save, and how many history entries it leaves. The two
        // are independent: Outbound gives neither, while "none" with Inbound adds an entry but
        // starts nothing.
        bool started;
        std::size_t history;
    } cases[] = {
        {"Hours 5",
         [](auto& s) {
             s.onThirdPartySystemChange(QStringLiteral("semperPOS"));
             s.onSelectedUnitChange(QStringLiteral("Hours"));
             s.onDurationChange(5);
         },
         [](const ThirdPartyConfig& c) {
             EXPECT_EQ(c.scheduleDuration, 5);
             EXPECT_EQ(c.scheduleDurationUnit, "Hours");
         },
         [](const auto& s) {
             EXPECT_EQ(s.scheduleValue(), 5);
             EXPECT_EQ(s.selectedUnit(), QStringLiteral("Hours"));
             EXPECT_EQ(s.maxScheduleValue(), 24);
         },
         true, 1},
        {"composite 7.5 and 5",
         [](auto& s) {
             s.onThirdPartySystemChange(QStringLiteral("semperPOS"));
             s.onTaxBreakUpTypeChange(1);
             s.onTextChange(ConfigField::vat, QStringLiteral("7.5"));
             // The percentages are stored in a fixed order, VAT first and consumption tax second,
             // giving {7.5, 5.0}. They are kept as numbers, so a "5" typed here reads "5.0" when
             // the page is loaded again.
             s.onTextChange(ConfigField::consumptionTax, QStringLiteral("5"));
         },
         [](const ThirdPartyConfig& c) {
             EXPECT_EQ(c.taxBreakUpType, "composite");
             EXPECT_EQ(c.taxBreakUpPercentages, (std::vector<double>{7.5, 5.0}));
         },
         [](const auto& s) {
             EXPECT_EQ(s.taxTypeIndex(), 1);
             EXPECT_EQ(s.text(ConfigField::vat), QStringLiteral("7.5"));
             EXPECT_EQ(s.text(ConfigField::consumptionTax), QStringLiteral("5.0"));
         },
         true, 1},
        {"standard keeps no rates",
         [](auto& s) {
             // The tax type stays at its first choice, "standard", so the rates typed below are
             // left out of the record.
             s.onThirdPartySystemChange(QStringLiteral("semperPOS"));
             s.onTextChange(ConfigField::vat, QStringLiteral("7.5"));
             s.onTextChange(ConfigField::consumptionTax, QStringLiteral("5"));
         },
         [](const ThirdPartyConfig& c) {
             EXPECT_EQ(c.taxBreakUpType, "standard");
             EXPECT_EQ(c.taxBreakUpPercentages, std::vector<double>{});
         },
         [](const auto& s) { EXPECT_EQ(s.taxTypeIndex(), 0); }, true, 1},
        {"Outbound",
         [](auto& s) {
             s.onThirdPartySystemChange(QStringLiteral("semperPOS"));
             // Outbound means that the application does not poll the other system, so the save
             // neither starts the timer nor adds a history entry.
             s.onIntegrationChange(1);
         },
         [](const ThirdPartyConfig& c) { EXPECT_EQ(c.isIntegrationOutBound, true); },
         [](const auto& s) { EXPECT_EQ(s.directionIndex(), 1); }, false, 0},
        {"none, Inbound",
         [](auto& s) { s.onTextChange(ConfigField::key, QStringLiteral("k")); },
         [](const ThirdPartyConfig& c) { EXPECT_EQ(c.integrationSystem, "none"); },
         [](const auto& s) {  // a "none" record is not loaded
             EXPECT_EQ(s.text(ConfigField::key), QString());
             EXPECT_FALSE(s.hasUnsavedChanges());
         },
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store and one timer. Without clearing both boxes and stopping the
        // timer, a row could pass on what the row before it left behind.
        app->store().openBox(ThirdPartyConfigStore::kBox).clear();
        app->store().openBox(ThirdPartyConfigStore::kHistoryBox).clear();
        timer->stopTimer();
        auto& s = open();
        c.edit(s);
        // The unsaved mark has to be seen up here first, otherwise its absence after the save
        // would show nothing.
        EXPECT_TRUE(s.hasUnsavedChanges());
        s.onConfigSave();
        EXPECT_EQ(messages, QStringList{QStringLiteral("System configurations saved")});
        EXPECT_FALSE(s.hasUnsavedChanges());
        auto record = stored();
        ASSERT_TRUE(record);
        c.storedCheck(*record);
        // Every one of the fourteen texts is stored, empty as "".
        EXPECT_EQ(record->integrationAppKey, "");
        // A newly saved configuration starts with no fetch behind it: no last success, no
        // failures, and page 1.
        EXPECT_FALSE(record->lastSuccessfulFetch);
        EXPECT_TRUE(record->failedFetches.empty());
        EXPECT_EQ(record->page, 1);
        EXPECT_EQ(timer->isRunning(), c.started);
        EXPECT_EQ(historyCount(), c.history);
        // This destroys the page used above, so the check has to work on the page that open()
        // returns.
        c.reloadedCheck(open());
    }
}

// Each text field lands in a member of its own and comes back from it: no
// two fields share a member, none is left out of the save or the load.
TEST_F(SystemConfigurationStateTest, EveryTextFieldHasAMemberOfItsOwn) {
    auto& s = open();
    s.onThirdPartySystemChange(QStringLiteral("oraclePMS"));
    // Each text carries the number of its field, for example "text-3", so a value that lands in
    // the wrong member can be recognised. If two fields shared a member, the later text would
    // replace the earlier one and the lists would differ.
    std::vector<std::string> typed;
    for (const ConfigFieldSpec& spec : kConfigFields) {
        // A field without a member in the record has nothing to compare and is passed over, here
        // and in the loops below.
        if (!spec.member) continue;
        typed.push_back("text-" + std::to_string(static_cast<int>(spec.field)));
        s.onTextChange(spec.field, QString::fromStdString(typed.back()));
    }
    s.onConfigSave();
    const auto record = stored();
    ASSERT_TRUE(record);
    std::vector<std::string> kept;
    // An unset member becomes "(none)", which matches no typed text, so a field left out of the
    // save shows up as a difference instead of an empty optional being dereferenced.
    for (const ConfigFieldSpec& spec : kConfigFields)
        if (spec.member) kept.push_back((*record).*spec.member ? *((*record).*spec.member) : "(none)");
    EXPECT_EQ(kept, typed);
    std::vector<std::string> distinct = kept;
    // std::unique compares neighbours only, so the texts are sorted first. It returns the end when
    // there was nothing to drop.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());

    auto& again = open();
    for (const ConfigFieldSpec& spec : kConfigFields) {
        if (!spec.member) continue;
        SCOPED_TRACE(spec.label);
        // text() is compared rather than shownText(), because it gives the string the page holds
        // even where the form would hide it.
        EXPECT_EQ(again.text(spec.field).toStdString(), *((*record).*spec.member));
    }
}

TEST_F(SystemConfigurationStateTest, SaveRestartsTheEngineAndRecordsTheHistory) {
    auto& s = open();
    s.onThirdPartySystemChange(QStringLiteral("semperPOS"));
    s.onTextChange(ConfigField::key, QStringLiteral("api-key-1"));
    s.onConfigSave();
    EXPECT_TRUE(timer->isRunning());
    ASSERT_EQ(historyCount(), 1u);
    // The entry is read through the page, which turns the stored record into a time and a readable
    // summary.
    auto history = s.history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].time, QStringLiteral("2024-01-31 10:00:00.123456"));
    // The saved key is a secret: the history shows that it is there, not what it is.
    EXPECT_TRUE(history[0].summary.contains(QStringLiteral("Enter API KEY: ••••••")));
    EXPECT_FALSE(history[0].summary.contains(QStringLiteral("api-key-1")));

    // A second save with Outbound stops the polling and adds no history.
    s.onIntegrationChange(1);
    s.onConfigSave();
    // The entry from the first save remains, so there is an Inbound configuration to go back to
    // while the current record is Outbound.
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(historyCount(), 1u);

    // A history entry fills the form without raising the notice.
    auto& again = open();
    EXPECT_EQ(again.directionIndex(), 1);
    // The form goes from direction 1, as last saved, back to 0 from the first save. It now differs
    // from the stored record, yet loading an entry does not count as an unsaved change.
    again.loadHistory(0);
    EXPECT_EQ(again.directionIndex(), 0);
    EXPECT_EQ(again.text(ConfigField::key), QStringLiteral("api-key-1"));
    EXPECT_FALSE(again.hasUnsavedChanges());
}

// Texts keep across systems, but a secret never shows in a field displayed in
// clear on another system's form; saving that form stores the field as shown.
TEST_F(SystemConfigurationStateTest, ASecretNeverShowsInClearOnAnotherSystemsForm) {
    // The record goes into the store directly and not through a page, with hiddenTexts left unset.
    // The page has to work out what may be shown from a record written this way.
    ThirdPartyConfig semper;
    semper.integrationSystem = "semperPOS";
    semper.scheduleDuration = 5;
    semper.scheduleDurationUnit = "Minutes";
    semper.integrationKey = "sk-live-42";        // "Enter API KEY", obscured
    semper.integrationApiVersion = "venue-9";    // "Venue ID", stored protected
    semper.integrationBaseUrl = "https://pos.example";
    ThirdPartyConfigStore(app->store(), app->logs()).configure(semper, app->clock().now());

    struct Case {
        const char* system;
        ConfigField field;
        // The text that the form displays. It is empty where the form would show in clear a text
        // that was a secret on the form it came from.
        const char* shown;
    } cases[] = {
        {"semperPOS", ConfigField::key, "sk-live-42"},      // obscured on its own form
        {"semperPOS", ConfigField::apiVersion, "venue-9"},  // its own form shows it in clear
        {"supaware", ConfigField::key, ""},                 // "User Name"
        {"supaware", ConfigField::apiVersion, ""},          // "Database Name"
        {"supaware", ConfigField::baseUrl, "https://pos.example"},  // "Host": never a secret
        {"xero", ConfigField::key, ""},                     // "Client ID", shown in clear
        {"eposV4", ConfigField::key, "sk-live-42"},         // "Key", obscured
        {"sageAccounting", ConfigField::apiVersion, "venue-9"},  // "API Key ", obscured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + std::to_string(int(c.field)));
        // Nothing is saved in this loop, so each row begins again from the same semperPOS record.
        auto& s = open();
        ASSERT_EQ(s.selectedSystem(), QStringLiteral("semperPOS"));
        s.onThirdPartySystemChange(QString::fromUtf8(c.system));
        EXPECT_EQ(s.shownText(c.field), QString::fromUtf8(c.shown));
        // Hiding affects the display and not the held text: the page still has "sk-live-42" while
        // the form shows an empty field. That is why going back to a form that obscures the field
        // can show it again.
        EXPECT_EQ(s.text(c.field), QString::fromUtf8(c.field == ConfigField::key ? "sk-live-42"
                                                        : c.field == ConfigField::apiVersion ? "venue-9"
                                                                                             : "https://pos.example"));
    }

    // Saved on Supaware's form untouched: the fields it hid are stored as it
    // showed them, empty, so they never come back in clear as Supaware's.
    auto& s = open();
    s.onThirdPartySystemChange(QStringLiteral("supaware"));
    // Saving is the point where the hidden texts are really lost: the record takes what the form
    // showed, while the base URL, which was visible, is kept.
    s.onConfigSave();
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->integrationKey, "");
    EXPECT_EQ(stored()->integrationApiVersion, "");
    EXPECT_EQ(stored()->integrationBaseUrl, "https://pos.example");
    // Typed over, the field holds what was typed, shown in clear.
    s.onTextChange(ConfigField::key, QStringLiteral("sa"));
    EXPECT_EQ(s.shownText(ConfigField::key), QStringLiteral("sa"));
    s.onConfigSave();
    // The new text belongs to this form and is not a secret here, so it is stored as typed and not
    // blanked like the one it replaced.
    EXPECT_EQ(stored()->integrationKey, "sa");

    // Typed into an obscured field, it stays hidden from clear fields too.
    auto& typed = open();
    // No save happens in this part. The page must remember within one session whether a text was
    // typed into an obscured field or a clear one.
    typed.onThirdPartySystemChange(QStringLiteral("oraclePMS"));
    typed.onTextChange(ConfigField::clientId, QStringLiteral("oracle-client"));  // "Client ID", obscured
    typed.onThirdPartySystemChange(QStringLiteral("odoov13"));
    EXPECT_EQ(typed.shownText(ConfigField::clientId), QString());  // "Port Number"
    // Typed in clear, it shows in clear elsewhere.
    typed.onTextChange(ConfigField::clientId, QStringLiteral("5432"));
    // The same field now has a text typed in clear, so the form shows "5432" where the secret had
    // been hidden.
    typed.onThirdPartySystemChange(QStringLiteral("supaware"));
    EXPECT_EQ(typed.shownText(ConfigField::clientId), QStringLiteral("5432"));
}

// A secret typed in one system's hidden field, then saved with another system
// chosen: after a reopen neither the chosen form nor the history shows it.
// Fields the chosen form lacks keep their text, still out of sight.
TEST_F(SystemConfigurationStateTest, ASecretSavedUnderAnotherSystemNeverComesBackInClear) {
    struct Case {
        const char* typedOn;
        ConfigField field;
        const char* chosen;
        const char* keptAs;  // the stored text: "" where the chosen form hid it
    } cases[] = {
        {"semperPOS", ConfigField::key, "supaware", ""},              // "Enter API KEY" → "User Name"
        {"sageAccounting", ConfigField::apiVersion, "eposV4", ""},    // "API Key " → "API Version"
        {"oraclePMS", ConfigField::clientId, "odoov13", ""},          // "Client ID" → "Port Number"
        {"semperPOS", ConfigField::key, "tallyPrime", "foreign-secret"},  // Tally has no such field
    };
    const QString secret = QStringLiteral("foreign-secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typedOn) + " -> " + c.chosen);
        app->store().openBox(ThirdPartyConfigStore::kBox).clear();
        app->store().openBox(ThirdPartyConfigStore::kHistoryBox).clear();
        auto& s = open();
        s.onThirdPartySystemChange(QString::fromUtf8(c.typedOn));
        s.onTextChange(c.field, secret);
        // The system is changed before the save, so the record belongs to the chosen system while
        // the secret was typed under another one.
        s.onThirdPartySystemChange(QString::fromUtf8(c.chosen));
        s.onConfigSave();
        ASSERT_TRUE(stored());
        // The field's member is looked up in the field table and is an optional string, hence the
        // second dereference.
        EXPECT_EQ(*((*stored()).*configField(c.field).member), c.keptAs);

        auto& again = open();
        ASSERT_EQ(again.selectedSystem(), QString::fromUtf8(c.chosen));
        for (const FieldCell& cell : fieldSetFor(again.system()).cells) {
            // A form's layout can have empty cells, which hold no field.
            if (!cell) continue;
            SCOPED_TRACE(cell->label());
            // Obscured cells are checked as well: the secret must not be in any field of the
            // chosen form, masked or not.
            EXPECT_NE(again.shownText(cell->target), secret);
        }
        const auto history = again.history();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_FALSE(history[0].summary.contains(secret)) << history[0].summary.toStdString();
        // Every form that shows the field in clear shows it empty; the form it
        // was typed in has it back where the chosen form lacked it.
        for (const QString& system : SystemConfigurationState::systems()) {
            // The page goes through the systems one after another without reopening, so a text
            // that was hidden must also stay hidden after many changes of form.
            again.onThirdPartySystemChange(system);
            // formField gives null when the system has no such field. Obscured fields are left out
            // because showing the masked secret there is allowed.
            const SettingsField* field = formField(again.system(), c.field);
            if (field && !field->obscured()) EXPECT_EQ(again.shownText(c.field), QString()) << system.toStdString();
        }
        again.onThirdPartySystemChange(QString::fromUtf8(c.typedOn));
        // In the first three rows the save blanked the text, so even the original form is empty.
        // Tally has no such field and hid nothing, so there the text comes back.
        EXPECT_EQ(again.shownText(c.field), QString::fromUtf8(c.keptAs));
    }
}

// What the settings record says of its texts' origins: a text typed in clear
// shows in clear on any form after a save, even through a system without it.
TEST_F(SystemConfigurationStateTest, ATextTypedInClearKeepsAcrossASaveWithoutItsField) {
    auto& s = open();
    s.onThirdPartySystemChange(QStringLiteral("supaware"));
    // Two texts with different origins are typed on one form, the first in clear and the second
    // obscured. The system chosen next lacks both fields, so the save keeps both texts and must
    // also record which of them was hidden.
    s.onTextChange(ConfigField::key, QStringLiteral("db-user"));  // "User Name", in clear
    s.onTextChange(ConfigField::secret, QStringLiteral("db-pass"));
    s.onThirdPartySystemChange(QStringLiteral("tallyPrime"));
    s.onConfigSave();
    ASSERT_TRUE(stored());
    // Only the obscured text is listed. After a reopen, this list is what lets the user name be
    // shown in clear elsewhere while the password stays restricted to obscured fields.
    EXPECT_EQ(stored()->hiddenTexts, std::vector<std::string>{"integrationSecret"});

    auto& again = open();
    again.onThirdPartySystemChange(QStringLiteral("odoov13"));
    EXPECT_EQ(again.shownText(ConfigField::key), QStringLiteral("db-user"));
    EXPECT_EQ(again.shownText(ConfigField::secret), QStringLiteral("db-pass"));  // obscured there
    again.onThirdPartySystemChange(QStringLiteral("xero"));
    EXPECT_EQ(again.shownText(ConfigField::key), QStringLiteral("db-user"));  // "Client ID", in clear
}

// The hidden texts are named as the record's codec names their fields.
TEST_F(SystemConfigurationStateTest, HiddenTextsAreNamedAsTheRecordsFields) {
    // The page refers to hidden texts by name, so a name that does not match the codec's field
    // would leave a secret unrecognised after loading. The test ties each name to its member
    // through the bytes written.
    const ThirdPartyConfigAdapter codec(protector);
    // Writes the one field with the given name and returns its bytes. A name that the codec does
    // not know gives an empty result.
    auto written = [&](const ThirdPartyConfig& record, std::string_view name) {
        std::vector<std::uint8_t> bytes;
        store::BinaryWriter out(bytes, app->store().registry());
        for (const auto& f : codec.fields())
            if (f.info.name == name) f.write(out, record, protector.get(), "ThirdPartyConfig");
        return bytes;
    };
    for (const ConfigFieldSpec& spec : kConfigFields) {
        if (!spec.member) continue;
        SCOPED_TRACE(spec.label);
        ThirdPartyConfig one;
        one.*spec.member = "x";
        const auto set = written(one, spec.storedName);
        // Empty bytes mean that storedName matches no field. The second check sets one member and
        // compares with a blank record, to show that the named field is the one carrying that
        // member.
        EXPECT_FALSE(set.empty());
        EXPECT_NE(set, written(ThirdPartyConfig(), spec.storedName));
    }
}

// Blanks around a number are accepted, and so is "-0". The texts "nan" and "inf" are refused
// although they can be read as floating-point values, and "1e400" is refused because it exceeds
// the range of a double. An empty second rate stops the save but raises no error on the first.
TEST_F(SystemConfigurationStateTest, RatesMustBeFiniteNumbers) {
    struct Case {
        const char* vat;
        const char* consumption;
        bool saved;
        bool vatError;
    } cases[] = {
        {"7.5", "5", true, false},   {" 7.5 ", "5", true, false}, {"7.5", "", false, false},
        {"abc", "5", false, true},   {"nan", "5", false, true},   {"inf", "5", false, true},
        {"1e400", "5", false, true}, {"-0", "0", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vat) + " / " + c.consumption);
        // Without this, a record saved by an earlier row would make stored() look like a success
        // in a row that must fail.
        app->store().openBox(ThirdPartyConfigStore::kBox).clear();
        auto& s = open();
        s.onThirdPartySystemChange(QStringLiteral("eposV4"));
        s.onTaxBreakUpTypeChange(1);
        s.onTextChange(ConfigField::vat, QString::fromUtf8(c.vat));
        s.onTextChange(ConfigField::consumptionTax, QString::fromUtf8(c.consumption));
        // The error is there as soon as the text is entered, before any attempt to save.
        EXPECT_EQ(s.vatError(), c.vatError ? QStringLiteral("Only number is allowed") : QString());
        s.onConfigSave();
        // value(0) gives an empty string when no message came, so a missing message fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(messages.value(0), c.saved ? QStringLiteral("System configurations saved")
                                             : QStringLiteral("Failed to save system configurations"));
        EXPECT_EQ(stored() != nullptr, c.saved);
    }
}

TEST_F(SystemConfigurationStateTest, ScheduleUnitBounds) {
    auto& s = open();
    // 50 fits the limit of 60 minutes but not that of 24 hours, so the change of unit cuts it to
    // 24. Going back to minutes raises the limit again but does not bring back the 50.
    s.onDurationChange(50);
    s.onSelectedUnitChange(QStringLiteral("Hours"));
    EXPECT_EQ(s.scheduleValue(), 24);
    EXPECT_EQ(s.maxScheduleValue(), 24);
    s.onSelectedUnitChange(QStringLiteral("Minutes"));
    EXPECT_EQ(s.scheduleValue(), 24);
    EXPECT_EQ(s.maxScheduleValue(), 60);
}

TEST_F(SystemConfigurationStateTest, ARecordWithoutAScheduleLoadsAsOneMinute) {
    ThirdPartyConfig snapshot;
    snapshot.integrationSystem = "loyverse";
    snapshot.integrationApiToken = "tok";
    auto& s = open();
    // Moves the duration away from its default, so that the 1 found below must have come from
    // loading the record and not from the page's starting value.
    s.onDurationChange(30);
    s.getThridPartyConfigs(&snapshot);
    EXPECT_EQ(s.selectedSystem(), QStringLiteral("loyverse"));
    EXPECT_EQ(s.scheduleValue(), 1);
    EXPECT_EQ(s.selectedUnit(), QStringLiteral("Minutes"));
    EXPECT_EQ(s.text(ConfigField::apiToken), QStringLiteral("tok"));
}

TEST_F(SystemConfigurationStateTest, TestButtonConnectsTheBridge) {
    struct Case {
        const char* system;
        const char* port;
        int status;
        // The expected body, compared as text, including the order of its members. The port is
        // sent as a number, which is why "abc" sends no request and reports a failure.
        const char* body;  // "" when no request may go
        const char* message;
    } cases[] = {
        {"odoov13", "5432", 200,
         R"({"host":"db.local","port":5432,"db":"pos","userName":"odoo","password":"s3cret","databaseType":"postgres","params":"?sslmode=disable"})",
         "Connection Created..."},
        {"supaware", "1433", 200,
         R"({"host":"db.local","port":1433,"db":"pos","userName":"odoo","password":"s3cret","databaseType":"mssql"})",
         "Connection Created..."},
        {"supaware", "1433", 500,
         R"({"host":"db.local","port":1433,"db":"pos","userName":"odoo","password":"s3cret","databaseType":"mssql"})",
         "Failed..."},
        {"odoov13", "abc", 200, "", "Failed..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + c.port);
        bridge.requests.clear();
        // A reply is queued even for the row that must not send, so the empty request list there
        // shows that the page held back, and not that the server had no answer.
        bridge.enqueue("POST", "/api/v1/connect", ScriptedReply::json(c.status, R"({"message":"x"})"));
        auto& s = open();
        s.onThirdPartySystemChange(QString::fromUtf8(c.system));
        EXPECT_TRUE(s.showsTestButton());
        // The fields are reused for the database login: key is the user name, baseUrl the host,
        // apiVersion the database name and clientId the port. The company id is filled in too, but
        // does not appear in the expected body.
        s.onTextChange(ConfigField::key, QStringLiteral("odoo"));
        s.onTextChange(ConfigField::secret, QStringLiteral("s3cret"));
        s.onTextChange(ConfigField::baseUrl, QStringLiteral("db.local"));
        s.onTextChange(ConfigField::apiVersion, QStringLiteral("pos"));
        s.onTextChange(ConfigField::companyId, QStringLiteral("sales"));
        s.onTextChange(ConfigField::clientId, QString::fromUtf8(c.port));
        run(s.onTestButtonPress());
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        if (*c.body) {
            ASSERT_EQ(bridge.requests.size(), 1);
            EXPECT_EQ(bridge.requests[0].header("Content-Type"), "application/json");
            EXPECT_EQ(bridge.requests[0].body.toStdString(), c.body);
        } else {
            EXPECT_TRUE(bridge.requests.isEmpty());
        }
    }
    // No bridge listening: a failure, not a crash.
    quint16 closedPort = 0;
    {
        // The server is created only to obtain a port and is destroyed at the end of the block, so
        // that nothing should be listening there when the button is pressed.
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    // The engine was built on this same services object, so the new address takes effect without
    // building the engine again.
    services->bridgeAddress = bridgeAddress(std::to_string(closedPort));
    // Built directly rather than through open(), and without initState, so it starts with no
    // stored configuration loaded. Its messages go to the spy and not to the fixture's list.
    SystemConfigurationState other({app->store(), app->logs(), app->http(), app->clock(), app->env(), dev, *engine});
    QSignalSpy said(&other, &SystemConfigurationState::message);
    other.onThirdPartySystemChange(QStringLiteral("odoov13"));
    other.onTextChange(ConfigField::clientId, QStringLiteral("5432"));
    run(other.onTestButtonPress());
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0][0].toString(), QStringLiteral("Failed..."));
}

TEST_F(SystemConfigurationStateTest, CancelStopsThePollingOnlyInSandBoxOrDeveloperMode) {
    struct Case {
        const char* environment;
        // Ten taps turn developer mode on. In Production without them, cancelling leaves the
        // polling running.
        int taps;
        bool stops;
    } cases[] = {{"Production", 0, false}, {"Production", 10, true}, {"SandBox", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        app->env().addENV(QString::fromUtf8(c.environment));
        // The tap counter is shared between the rows, so the ten taps of the second row would
        // otherwise carry over into the SandBox row.
        dev.resetCount();
        for (int i = 0; i < c.taps; ++i) dev.timerFunction();
        auto& s = open();
        s.onThirdPartySystemChange(QStringLiteral("semperPOS"));
        s.onConfigSave();
        // The polling must be seen running before the cancel, otherwise a timer that had never
        // started would pass for a stopped one.
        ASSERT_TRUE(timer->isRunning());
        s.onCancel();
        EXPECT_EQ(timer->isRunning(), !c.stops);
        EXPECT_EQ(stored()->integrationSystem, "semperPOS");  // the record stays
    }
}

}  // namespace
}  // namespace tuvek::testing
