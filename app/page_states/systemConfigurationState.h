#pragma once

// What the system configuration page does, apart from its widgets: the
// working values of the integration settings form, loading the stored record
// or a history entry, the rate checks, the save (which restarts the engine),
// the bridge connection test and the log archive.

#include "models/thirdPartyConfig.h"
#include "page_states/integrationFieldSets.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace tuvek {

namespace store {
class Store;
}
class Clock;
class EnableDev;
class EnvState;
class HttpClient;
class IntegrationControl;
class Logs;

struct SystemConfigurationServices {
    store::Store& store;
    Logs& logs;
    HttpClient& http;
    const Clock& clock;
    EnvState& env;
    EnableDev& dev;
    // Restarted after a save, its schedule stopped by "Cancel"; the
    // connection test goes to its bridge address.
    IntegrationControl& engine;
};

class SystemConfigurationState : public QObject {
    Q_OBJECT
public:
    static const QStringList& systems();  // every system's name, in declaration order
    static const QStringList& units();    // "Minutes", "Hours"

    explicit SystemConfigurationState(SystemConfigurationServices services, QObject* parent = nullptr);

    // The environment check and the load of the stored record (once).
    void initState();

    // Working values.
    const QString& selectedSystem() const { return selectedSystem_; }
    ThirdPartyIntegrationType system() const;
    const QString& selectedUnit() const { return selectedUnit_; }
    int scheduleValue() const { return scheduleValue_; }
    int maxScheduleValue() const { return maxScheduleValue_; }
    int directionIndex() const { return isOutBound_ ? 1 : 0; }
    bool isOutBound() const { return isOutBound_; }
    int taxTypeIndex() const { return taxTypeIndex_; }
    const std::optional<QDate>& selectedCustomDate() const { return selectedCustomDate_; }
    QString customDateText() const;  // "Select Date" or yyyy-MM-dd
    bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
    const QString& vatError() const { return vatError_; }
    const QString& consumptionTaxError() const { return consumptionTaxError_; }
    bool isSandBox() const { return isSandBox_; }
    // The text held for a settings field, whatever the form shows of it.
    const QString& text(ConfigField field) const { return texts_[static_cast<std::size_t>(field)]; }
    // The text the chosen system's form shows for `field`. Texts keep across
    // systems, but one typed in an obscured field (or loaded from a field some
    // form obscures) is never shown in clear on another system's form: that
    // field shows empty, and is saved empty unless the user types in it.
    QString shownText(ConfigField field) const;

    // What the page shows besides the form, read at each redraw.
    bool showsCustomDate() const;     // the chosen field set has one, and SandBox or developer mode
    bool showsHistory() const;        // developer mode (10 taps)
    bool showsSaveErrorLogs() const;  // an error was logged
    bool showsTestButton() const;     // odoov13 or supaware

    // Form operations; each announces changed().
    void onThirdPartySystemChange(const QString& name);
    void onIntegrationChange(int index);
    void onSelectedUnitChange(const QString& unit);
    void onDurationChange(int value);
    void onTaxBreakUpTypeChange(int index);
    void onTextChange(ConfigField field, const QString& text);
    void setCustomDate(const QDate& date);
    void deleteCustomDate();

    // Fills the working values from the stored record (no snapshot) or from
    // a history entry. A "none" record changes nothing.
    void getThridPartyConfigs(const ThirdPartyConfig* configHistory = nullptr);

    bool validateFormData() const;
    // Stores the form as the new settings and restarts the engine. Says what
    // happened through message(). A field the chosen form shows but hides is
    // stored as shown, empty; a field the form lacks keeps its text.
    void onConfigSave();
    // Connects the bridge with the database fields; "Connection Created..."
    // or "Failed...". The state may be gone when it resumes.
    QCoro::Task<void> onTestButtonPress();
    void onCancel();
    void saveErrorLogs();

    // Developer mode: a tap on "Configuration"; "Close" of the history.
    void tapTitle();
    void closeHistory();

    // The history of saves, oldest first: save time, and the saved record
    // with every obscured field masked.
    struct HistoryLine {
        QString time;
        QString summary;
    };
    std::vector<HistoryLine> history() const;
    void loadHistory(std::size_t index);

Q_SIGNALS:
    void changed();
    void message(const QString& text);

private:
    QString& textRef(ConfigField field) { return texts_[static_cast<std::size_t>(field)]; }
    // Where a text came from: the system whose form it was typed in or whose
    // record it was loaded from (none: a secret of no form that shows it in
    // clear), and whether it is to be kept out of sight.
    struct TextOrigin {
        std::optional<ThirdPartyIntegrationType> system;
        bool guarded = false;
    };
    using TextOrigins = std::array<TextOrigin, kConfigFieldCount>;
    // What the record's texts are, as far as it tells.
    static TextOrigins originsOf(const ThirdPartyConfig& record);
    // Whether `system`'s form shows `field` empty in place of its text.
    static bool hides(const TextOrigin& origin, ThirdPartyIntegrationType system, ConfigField field);
    // The record's texts and where they came from, as the form holds them.
    void takeTexts(const ThirdPartyConfig& record);
    std::vector<std::shared_ptr<ConfigHistory>> historyRecords() const;

    SystemConfigurationServices s_;
    QString selectedSystem_ = QStringLiteral("none");
    QString selectedUnit_ = QStringLiteral("Minutes");
    int scheduleValue_ = 1;
    int maxScheduleValue_ = 60;
    bool isOutBound_ = false;
    int taxTypeIndex_ = 0;
    std::optional<QDate> selectedCustomDate_;
    bool hasUnsavedChanges_ = false;
    QString vatError_;
    QString consumptionTaxError_;
    bool isFirstLoad_ = true;
    bool isSandBox_ = false;
    ConfigTexts texts_;
    TextOrigins origins_{};
};

// A rate as the form accepts it: a finite decimal number, blanks around
// allowed ("7.5", " 5 "); nullopt for anything else ("abc", "nan", "inf", "").
std::optional<double> rateFromText(const QString& text);

// Local save time as the history shows it: "2024-01-31 10:00:00.123", with
// three more digits when the microseconds are not zero.
QString historyTimeText(const store::DateTime& t);

}  // namespace tuvek
