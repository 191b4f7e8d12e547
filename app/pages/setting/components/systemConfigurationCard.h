#pragma once

// The integration settings form: the system drop-down and the direction, and
// for the inbound direction the schedule, the access fields of the chosen
// system, the custom date and the tax break-up. Every value it shows is one
// of the page state's; every control calls one of its operations.

#include "page_states/integrationFieldSets.h"

#include <QDate>
#include <QFrame>

#include <functional>
#include <optional>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace tuvek {

class BorderTextField;
class Dialogs;
class DropDown;
class SystemConfigurationState;
class ValuePicker;

// A labelled field of the form: the label, an information icon whose hint
// shows after the pointer rests on it for 1 s (for 2 s), and the text box.
class LabelledField : public QWidget {
    Q_OBJECT
public:
    LabelledField(const SettingsField& field, const QString& text, std::function<void(const QString&)> onChanged,
                  QWidget* parent = nullptr);
    const SettingsField& field() const { return field_; }
    BorderTextField* input() const { return input_; }
    QLabel* infoIcon() const { return info_; }

private:
    SettingsField field_;
    BorderTextField* input_;
    QLabel* info_;
};

// An icon whose hint shows after 1 s of rest and stays 2 s.
void addToolTip(QWidget* icon, const QString& hint);
QLabel* infoIcon(const QString& hint, QWidget* parent);

class SystemConfigurationCard : public QFrame {
    Q_OBJECT
public:
    // `dialogs` asks for the custom date.
    SystemConfigurationCard(SystemConfigurationState& state, Dialogs& dialogs, QWidget* parent = nullptr);

    // Shows the state's values again; the access fields are made afresh only
    // when the system or the custom date's presence changed.
    void redraw();
    // Text boxes are 30 % of the window wide, but no wider than lets two of
    // them sit side by side in `room`, the width the card has on its page.
    void fitFields(int windowWidth, int room);

    // The access fields shown now, in form order.
    std::vector<LabelledField*> accessFields() const { return fields_; }
    LabelledField* vatField() const { return vat_; }
    LabelledField* consumptionTaxField() const { return consumptionTax_; }
    QWidget* inboundSection() const { return inbound_; }
    QWidget* customDateSection() const { return customDate_; }

private:
    QVBoxLayout* buildSystemColumn();
    QVBoxLayout* buildDirectionColumn();
    QWidget* buildInbound();
    QHBoxLayout* buildSchedule();
    QWidget* buildAccessGrid();
    QHBoxLayout* buildTaxTypes();
    QWidget* buildRates();
    void rebuildAccessFields();
    void applyFieldWidth();

    SystemConfigurationState& state_;
    Dialogs& dialogs_;
    DropDown* systemDrop_;
    QRadioButton* inboundRadio_;
    QRadioButton* outboundRadio_;
    QWidget* inbound_;
    ValuePicker* picker_;
    DropDown* unitDrop_;
    QWidget* accessGrid_;
    QGridLayout* accessLayout_;
    std::vector<LabelledField*> fields_;
    QWidget* customDate_ = nullptr;
    QPushButton* customDateButton_ = nullptr;
    QRadioButton* standardRadio_;
    QRadioButton* compositeRadio_;
    QWidget* rateRow_;
    LabelledField* vat_;
    LabelledField* consumptionTax_;
    std::optional<ThirdPartyIntegrationType> builtSystem_;
    bool builtCustomDate_ = false;
    int fieldWidth_ = 300;
};

}  // namespace tuvek
