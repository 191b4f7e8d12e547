/*
 * Keeps one text per settings field while the user moves between systems, and beside each text its
 * origin, from which hides() decides whether the chosen form may show it. Stored records and
 * history entries both load through getThridPartyConfigs(), where takeTexts() sets texts and
 * origins together; typing updates the same pair in onTextChange(). onConfigSave() applies the
 * same hiding test as the form, stores the record, takes the texts back from the stored result and
 * then restarts the engine. Slots and views learn of new values through changed(), and of outcomes
 * through message().
 */
#include "page_states/systemConfigurationState.h"

#include "page_states/enableDev.h"
#include "integration/engine/bridgeClient.h"
#include "integration/engine/integrationEngine.h"
#include "integration/connectors/odoo/odooTransportService.h"
#include "integration/connectors/supaware/supawareTransportService.h"
#include "services/logs.h"
#include "services/thirdPartyConfigStore.h"
#include "states/envState.h"
#include "store/box.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "text/numberText.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace tuvek {

namespace {

const QString kFailed = QStringLiteral("Failed...");

QString fromStd(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

// The record's text behind `field`; none for the two rates.
std::optional<std::string> fieldValue(const ThirdPartyConfig& c, ConfigField field) {
    const TextSetting member = configField(field).member;
    return member ? c.*member : std::nullopt;
}

// False in two cases: the system's form obscures the field, or it has no such field at all.
bool showsInClear(ThirdPartyIntegrationType system, ConfigField field) {
    const SettingsField* shown = formField(system, field);
    return shown && !shown->obscured();
}

// Indexes texts and origins by the enum's value, so the values must stay below kConfigFieldCount.
std::size_t slot(ConfigField field) { return static_cast<std::size_t>(field); }

}  // namespace

std::optional<double> rateFromText(const QString& text) {
    // The shared reader takes no "nan" or "inf" and nothing out of range.
    return decimalFromText(text.toStdString(), true);
}

QString historyTimeText(const store::DateTime& t) {
    const CivilTime c = civilTime(t);
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour, c.minute,
                                     c.second, c.microsecond / 1000);
    // The first three digits are already written: 5007 microseconds give ".005" above and "007"
    // here, while 5000 give ".005" alone.
    if (c.microsecond % 1000) text += QString::asprintf("%03d", c.microsecond % 1000);
    return text;
}

const QStringList& SystemConfigurationState::systems() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QStringList names = [] {
        QStringList all;
        // Casting each index to the enum needs its values to run from 0 without gaps.
        for (std::size_t i = 0; i < kIntegrationTypeCount; ++i)
            all << QString::fromUtf8(integrationTypeName(static_cast<ThirdPartyIntegrationType>(i)).data());
        return all;
    }();
    return names;
}

const QStringList& SystemConfigurationState::units() {
    static const QStringList all{QStringLiteral("Minutes"), QStringLiteral("Hours")};
    return all;
}

SystemConfigurationState::SystemConfigurationState(SystemConfigurationServices services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {}

// May run more than once: the environment is checked on each call, but the stored record is loaded
// on the first one only, so later calls do not overwrite edits.
void SystemConfigurationState::initState() {
    try {
        // If this throws, isSandBox_ keeps its earlier value, false at the start.
        isSandBox_ = s_.env.getURL().environmentName.contains(QStringLiteral("SandBox"));
    } catch (const std::exception& e) {
        qDebug().noquote() << "getEnvType:" << e.what();
    }
    if (isFirstLoad_) {
        isFirstLoad_ = false;
        getThridPartyConfigs();
    }
    emit changed();
}

// A name that matches no system counts as none here, whereas onConfigSave() refuses it.
ThirdPartyIntegrationType SystemConfigurationState::system() const {
    return integrationTypeByName(selectedSystem_.toStdString()).value_or(ThirdPartyIntegrationType::none);
}

QString SystemConfigurationState::customDateText() const {
    return selectedCustomDate_ ? selectedCustomDate_->toString(QStringLiteral("yyyy-MM-dd"))
                               : QStringLiteral("Select Date");
}

bool SystemConfigurationState::showsCustomDate() const {
    return fieldSetFor(system()).customDate && s_.dev.showsCustomDate(isSandBox_);
}
bool SystemConfigurationState::showsHistory() const { return s_.dev.showsConfigHistory(); }
bool SystemConfigurationState::showsSaveErrorLogs() const { return s_.logs.errorLogged(); }
bool SystemConfigurationState::showsTestButton() const {
    const auto sys = system();
    return sys == ThirdPartyIntegrationType::supaware || sys == ThirdPartyIntegrationType::odoov13;
}

// The texts are left alone; shownText() tests them against the new system the next time the page
// reads them.
void SystemConfigurationState::onThirdPartySystemChange(const QString& name) {
    selectedSystem_ = name;
    hasUnsavedChanges_ = true;
    emit changed();
}

void SystemConfigurationState::onIntegrationChange(int index) {
    isOutBound_ = index == 1;
    hasUnsavedChanges_ = true;
    emit changed();
}

void SystemConfigurationState::onSelectedUnitChange(const QString& unit) {
    const bool hours = unit == QStringLiteral("Hours");
    maxScheduleValue_ = hours ? 24 : 60;
    // 45 minutes become 24 when the unit changes to hours. Going back to minutes raises the
    // maximum to 60 but leaves the value at 24.
    if (hours && scheduleValue_ > 24) scheduleValue_ = 24;
    selectedUnit_ = unit;
    hasUnsavedChanges_ = true;
    emit changed();
}

void SystemConfigurationState::onDurationChange(int value) {
    scheduleValue_ = value;
    hasUnsavedChanges_ = true;
    emit changed();
}

void SystemConfigurationState::onTaxBreakUpTypeChange(int index) {
    taxTypeIndex_ = index == 1 ? 1 : 0;
    emit changed();
}

// A guarded text is withheld only from another system's form that would show it in clear; a form
// that obscures the field still gets it. An origin without a system compares unequal to every
// system, so such a text is withheld wherever the field is in clear.
bool SystemConfigurationState::hides(const TextOrigin& origin, ThirdPartyIntegrationType system, ConfigField field) {
    return origin.guarded && origin.system != system && showsInClear(system, field);
}

QString SystemConfigurationState::shownText(ConfigField field) const {
    return hides(origins_[slot(field)], system(), field) ? QString() : text(field);
}

SystemConfigurationState::TextOrigins SystemConfigurationState::originsOf(const ThirdPartyConfig& record) {
    const ThirdPartyIntegrationType recordSystem =
        integrationTypeByName(record.integrationSystem).value_or(ThirdPartyIntegrationType::none);
    TextOrigins origins{};
    for (const ConfigFieldSpec& spec : kConfigFields) {
        if (!spec.member) continue;
        TextOrigin& origin = origins[slot(spec.field)];
        // A missing list and an empty one differ: missing means the record does not tell, so
        // fields obscured on any form are guarded; empty means that no text was hidden when it was
        // saved.
        if (!record.hiddenTexts) {
            // An older record does not say which form a text was typed in.
            origin = {recordSystem, obscuredOnAnyForm(spec.field)};
        } else if (std::find(record.hiddenTexts->begin(), record.hiddenTexts->end(), spec.storedName) !=
                   record.hiddenTexts->end()) {
            // No system is named, so even the record's own form shows the field empty if it has it
            // in clear.
            origin = {std::nullopt, true};
        } else {
            origin = {recordSystem, false};
        }
    }
    return origins;
}

// Text and origin must change together, since an old origin beside a new text could expose a
// secret or hide a plain value. The two rates have no member and are skipped;
// getThridPartyConfigs() fills them itself.
void SystemConfigurationState::takeTexts(const ThirdPartyConfig& record) {
    const TextOrigins origins = originsOf(record);
    for (const ConfigFieldSpec& spec : kConfigFields) {
        if (!spec.member) continue;
        textRef(spec.field) = fromStd(record.*spec.member);
        origins_[slot(spec.field)] = origins[slot(spec.field)];
    }
}

void SystemConfigurationState::onTextChange(ConfigField field, const QString& text) {
    textRef(field) = text;
    const SettingsField* typedIn = formField(system(), field);
    // Typing replaces the origin, so a text that was withheld before is judged afresh by the form
    // it is typed in.
    origins_[slot(field)] = {system(), typedIn && typedIn->obscured()};
    if (field == ConfigField::vat || field == ConfigField::consumptionTax) {
        // An empty rate raises no error while typing, yet validateFormData() still rejects it for
        // the composite type, because rateFromText("") has no value.
        const QString error =
            text.isEmpty() || rateFromText(text) ? QString() : QStringLiteral("Only number is allowed");
        (field == ConfigField::vat ? vatError_ : consumptionTaxError_) = error;
    }
    if (configField(field).raisesUnsavedChanges) hasUnsavedChanges_ = true;
    emit changed();
}

void SystemConfigurationState::setCustomDate(const QDate& date) {
    if (!date.isValid() || selectedCustomDate_ == date) return;
    selectedCustomDate_ = date;
    emit changed();
}

void SystemConfigurationState::deleteCustomDate() {
    selectedCustomDate_.reset();
    emit changed();
}

void SystemConfigurationState::getThridPartyConfigs(const ThirdPartyConfig* configHistory) {
    // Owns the stored record for the whole function, as `record` is only a plain pointer into it.
    std::shared_ptr<ThirdPartyConfig> stored;
    const ThirdPartyConfig* record = configHistory;
    if (!record) {
        try {
            stored = currentThirdPartyConfig(s_.store.openBox(ThirdPartyConfigStore::kBox));
        } catch (const std::exception& e) {
            qDebug().noquote() << "getThridPartyConfigs:" << e.what();
        }
        record = stored.get();
    }
    // Leaves before anything is touched or announced; initState() therefore emits changed()
    // itself.
    if (!record || record->integrationSystem == "none") return;

    takeTexts(*record);
    isOutBound_ = record->isIntegrationOutBound.value_or(false);
    const bool composite = record->taxBreakUpType.value_or("standard") == "composite";
    if (composite) {
        // Missing rates count as zero: a list holding only 7.5 gives 7.5 for vat and 0 for
        // consumption tax.
        const std::vector<double> rates = record->taxBreakUpPercentages.value_or(std::vector<double>{});
        textRef(ConfigField::vat) = QString::fromStdString(doubleText(rates.size() > 0 ? rates[0] : 0.0));
        textRef(ConfigField::consumptionTax) = QString::fromStdString(doubleText(rates.size() > 1 ? rates[1] : 0.0));
    }
    // A record stored without a schedule (or with one the picker cannot show)
    // loads as the picker's nearest value rather than failing the page.
    const bool hours = record->scheduleDurationUnit.value_or("Minutes") == "Hours";
    selectedUnit_ = hours ? QStringLiteral("Hours") : QStringLiteral("Minutes");
    maxScheduleValue_ = hours ? 24 : 60;
    // Needs the maximum set just above. In minutes 0 becomes 1 and 90 becomes 60; in hours 30
    // becomes 24. The clamp works on 64 bits, so a huge stored number is cut down before the cast
    // to int.
    scheduleValue_ = static_cast<int>(
        std::clamp<std::int64_t>(record->scheduleDuration.value_or(1), 1, maxScheduleValue_));
    selectedSystem_ = QString::fromStdString(record->integrationSystem);
    taxTypeIndex_ = composite ? 1 : 0;
    // A history entry leaves the chosen custom date as it is; only the stored record replaces or
    // clears it.
    if (!configHistory) {
        selectedCustomDate_.reset();
        if (record->customDate) {
            const CivilTime c = civilTime(*record->customDate);
            selectedCustomDate_ = QDate(c.year, c.month, c.day);
        }
    }
    emit changed();
}

bool SystemConfigurationState::validateFormData() const {
    if (taxTypeIndex_ != 1) return true;
    if (!vatError_.isEmpty() && !consumptionTaxError_.isEmpty()) return false;
    // onConfigSave() dereferences both rates without a test, so for the composite type this must
    // fail unless both can be read.
    return rateFromText(text(ConfigField::vat)) && rateFromText(text(ConfigField::consumptionTax));
}

void SystemConfigurationState::onConfigSave() {
    if (!validateFormData()) {
        emit message(QStringLiteral("Failed to save system configurations"));
        return;
    }
    try {
        const auto sys = integrationTypeByName(selectedSystem_.toStdString());
        if (!sys) throw std::invalid_argument("Unknown system " + selectedSystem_.toStdString());
        ThirdPartyConfig settings;
        settings.integrationSystem = std::string(integrationTypeName(*sys));
        // As the form shows them: a text the chosen form hides is not this
        // system's, and must not come back in clear as if it were.
        settings.hiddenTexts.emplace();
        // Each field with a member gets a value, an empty string when the chosen form hides its
        // text, so a hidden text is not carried into the new record.
        for (const ConfigFieldSpec& spec : kConfigFields) {
            if (!spec.member) continue;
            const TextOrigin& origin = origins_[slot(spec.field)];
            const QString saved = hides(origin, *sys, spec.field) ? QString() : text(spec.field);
            settings.*spec.member = saved.toStdString();
            // Listing the field makes the next load guard its text again. Left out is a text whose
            // origin system shows the field in clear: it came from a record without a list and was
            // guarded only because another form obscures that field.
            if (!saved.isEmpty() && origin.guarded && !(origin.system && showsInClear(*origin.system, spec.field)))
                settings.hiddenTexts->push_back(spec.storedName);
        }
        settings.scheduleDuration = scheduleValue_;
        settings.scheduleDurationUnit = selectedUnit_.toStdString();
        settings.isIntegrationOutBound = isOutBound_;
        const bool composite = taxTypeIndex_ == 1;
        settings.taxBreakUpType =
            std::string(taxBreakUpTypeName(composite ? TaxBreakUpTypes::composite : TaxBreakUpTypes::standard));
        // With the standard type the percentages stay unset.
        if (composite)
            settings.taxBreakUpPercentages = std::vector<double>{*rateFromText(text(ConfigField::vat)),
                                                                 *rateFromText(text(ConfigField::consumptionTax))};
        if (selectedCustomDate_) {
            const QDate d = *selectedCustomDate_;
            // Only the day is chosen on the form, so all time parts are zero.
            settings.customDate = fromCivil({d.year(), d.month(), d.day(), 0, 0, 0, 0}, false);
        }
        const auto saved = ThirdPartyConfigStore(s_.store, s_.logs).configure(settings, s_.clock.now(), s_.engine.lookBackMicros());
        // Replaces the working texts with those of the returned record, so that form, origins and
        // stored settings agree. If configure() throws, the engine is not restarted and the
        // changes still count as unsaved.
        takeTexts(*saved);
        s_.engine.restart();
        hasUnsavedChanges_ = false;
        emit changed();
        emit message(QStringLiteral("System configurations saved"));
    } catch (const std::exception& e) {
        qDebug().noquote() << "onConfigSave:" << e.what();
        emit message(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> SystemConfigurationState::onTestButtonPress() {
    const auto sys = system();
    if (sys != ThirdPartyIntegrationType::supaware && sys != ThirdPartyIntegrationType::odoov13) co_return;
    // The state may be destroyed during the await below, so the pointer is tested before message()
    // is emitted.
    QPointer<SystemConfigurationState> self(this);
    // The connectors' own connect body, from the fields as the form shows them.
    ThirdPartyConfig fields;
    for (const ConfigFieldSpec& spec : kConfigFields)
        if (spec.member) fields.*spec.member = shownText(spec.field).toStdString();
    std::optional<BridgeConnection> connection = sys == ThirdPartyIntegrationType::odoov13
                                                     ? odoo::odooConnection(fields)
                                                     : supaware::supawareConnection(fields);
    // Without connection data the test ends as failed and no request is sent.
    if (!connection) {
        emit message(kFailed);
        co_return;
    }
    bool connected = false;
    try {
        // An exception leaves `connected` false, so it is reported like a refused connection.
        connected = co_await connectBridge(s_.http, s_.engine.bridgeAddress(), std::move(*connection));
    } catch (const std::exception& e) {
        qDebug().noquote() << "Bridge connect:" << e.what();
    }
    if (!self) co_return;
    emit message(connected ? QStringLiteral("Connection Created...") : kFailed);
}

void SystemConfigurationState::onCancel() {
    // Outside SandBox and below ten developer taps, cancelling does nothing.
    if (isSandBox_ || s_.dev.developerTapCount() >= 10) s_.engine.stopSchedule();
}

void SystemConfigurationState::saveErrorLogs() {
    emit message(s_.logs.saveZipFile() ? QStringLiteral("Log file has been saved in the Documents directory")
                                       : QStringLiteral("Error occured could not save the file"));
}

void SystemConfigurationState::tapTitle() { s_.dev.timerFunction(); }

void SystemConfigurationState::closeHistory() {
    s_.dev.resetCount();
    emit changed();
}

// Values that hold no ConfigHistory are skipped, so an index counts the records returned here and
// not the box's entries. A store failure is logged and yields the records gathered so far.
std::vector<std::shared_ptr<ConfigHistory>> SystemConfigurationState::historyRecords() const {
    std::vector<std::shared_ptr<ConfigHistory>> records;
    try {
        for (const store::Value& v : s_.store.openBox(ThirdPartyConfigStore::kHistoryBox).values())
            if (auto h = v.record<ConfigHistory>()) records.push_back(std::move(h));
    } catch (const std::exception& e) {
        qDebug().noquote() << "Configuration history:" << e.what();
    }
    return records;
}

std::vector<SystemConfigurationState::HistoryLine> SystemConfigurationState::history() const {
    std::vector<HistoryLine> lines;
    for (const auto& h : historyRecords()) {
        // A record without a config still gets a line, with an empty summary, which keeps line
        // numbers equal to the indexes loadHistory() takes.
        HistoryLine line{historyTimeText(h->savedAt), {}};
        if (h->config) {
            const ThirdPartyConfig& c = *h->config;
            QStringList parts{QString::fromStdString(c.integrationSystem)};
            const auto sys = integrationTypeByName(c.integrationSystem).value_or(ThirdPartyIntegrationType::none);
            const TextOrigins origins = originsOf(c);
            for (const FieldCell& cell : fieldSetFor(sys).cells) {
                if (!cell) continue;
                // The record is judged against its own system, so a text with no named origin
                // shows empty where that form has the field in clear.
                const QString value = hides(origins[slot(cell->target)], sys, cell->target)
                                          ? QString()
                                          : fromStd(fieldValue(c, cell->target));
                // The mask has a fixed length, so it tells that a text is set but not how long it
                // is.
                const QString shown = cell->obscured() && !value.isEmpty() ? QStringLiteral("••••••") : value;
                parts << QString::fromUtf8(cell->label()).trimmed() + QStringLiteral(": ") + shown;
            }
            line.summary = parts.join(QLatin1Char('\n'));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void SystemConfigurationState::loadHistory(std::size_t index) {
    // Holds the shared pointers until the load is done, because getThridPartyConfigs() reads the
    // entry through a plain pointer.
    const auto records = historyRecords();
    if (index >= records.size() || !records[index]->config) return;
    getThridPartyConfigs(&*records[index]->config);
}

}  // namespace tuvek
