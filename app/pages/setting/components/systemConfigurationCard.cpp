/*
 * Draws the form for the third-party system, the direction of integration, the schedule, the
 * access fields and the tax rates. The values live in SystemConfigurationState: the controls call
 * its methods, and redraw() copies the state back into the controls. Most widgets are built once
 * by the constructor; the access fields are made again by rebuildAccessFields() when redraw()
 * finds that the system or the need for a custom date has changed. The constructor calls redraw()
 * once and connects no signal of the state, so a later change shows when redraw() is called again.
 */
#include "pages/setting/components/systemConfigurationCard.h"

#include "page_states/systemConfigurationState.h"
#include "pages/dialogs.h"
#include "pages/components/dropDown.h"
#include "pages/setting/components/borderTextField.h"
#include "pages/setting/components/valuePicker.h"
#include "theme/theme.h"

#include <QApplication>
#include <algorithm>
#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace tuvek {

namespace {

// Shows a hint one second after the pointer enters the icon, for two seconds at most, and drops it
// when the pointer leaves, even if it has not appeared yet. As a child of the icon the filter is
// deleted with it, so icon_ stays valid for the timer's callback.
class HintFilter : public QObject {
public:
    HintFilter(QWidget* icon, QString hint) : QObject(icon), icon_(icon), hint_(std::move(hint)) {
        timer_.setSingleShot(true);
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QToolTip::showText(QCursor::pos(), hint_, icon_, QRect(), 2000);
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter: timer_.start(); break;
        case QEvent::Leave:
            timer_.stop();
            QToolTip::hideText();
            break;
        case QEvent::ToolTip: return true;  // only the timed hint
        default: break;
        }
        // Lets the event go on to the icon, since the filter only watches these.
        return false;
    }

private:
    QWidget* icon_;
    QString hint_;
    QTimer timer_;
};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("formHeading"));
    return label;
}

}  // namespace

// Sets no Qt tool tip: the filter does the showing, and the property just keeps the text readable
// on the widget.
void addToolTip(QWidget* icon, const QString& hint) {
    icon->setProperty("hint", hint);
    icon->installEventFilter(new HintFilter(icon, hint));
}

QLabel* infoIcon(const QString& hint, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("infoIcon"));
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    addToolTip(icon, hint);
    return icon;
}

LabelledField::LabelledField(const SettingsField& field, const QString& text,
                             std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), field_(field) {
    setObjectName(QStringLiteral("settingsField"));
    // Never squeezed below the label and the 48-high box: the page scrolls instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* title = new QLabel(QString::fromUtf8(field.label()), this);
    title->setObjectName(QStringLiteral("fieldLabel"));
    info_ = tuvek::infoIcon(QString::fromUtf8(field.hint), this);
    input_ = new BorderTextField(std::move(onChanged), text, field.obscured(), this);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title);
    row->addWidget(info_);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(row);
    layout->addWidget(input_);
}

// The build functions must all run before redraw(), which uses their widgets unchecked. The
// controls' callbacks hold a plain pointer to `state`, so it has to outlive the card.
SystemConfigurationCard::SystemConfigurationCard(SystemConfigurationState& state, Dialogs& dialogs, QWidget* parent)
    : QFrame(parent), state_(state), dialogs_(dialogs) {
    setObjectName(QStringLiteral("systemConfigurationCard"));
    auto* top = new QHBoxLayout;
    top->addLayout(buildSystemColumn());
    top->addStretch();
    top->addLayout(buildDirectionColumn());
    QWidget* inbound = buildInbound();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(top);
    layout->addWidget(inbound);
    redraw();
}

// "Select Thirdparty System" over its drop-down.
QVBoxLayout* SystemConfigurationCard::buildSystemColumn() {
    SystemConfigurationState* s = &state_;
    auto* systemColumn = new QVBoxLayout;
    systemColumn->addWidget(heading(QStringLiteral("Select Thirdparty System"), this));
    systemDrop_ = new DropDown(SystemConfigurationState::systems(),
                               [s](const QString& name) { s->onThirdPartySystemChange(name); }, state_.selectedSystem(),
                               30, this);
    systemDrop_->setObjectName(QStringLiteral("systemDropDown"));
    systemDrop_->setMinimumWidth(180);
    systemColumn->addWidget(systemDrop_);
    return systemColumn;
}

// "Select Type of Integration" over Inbound and Outbound.
QVBoxLayout* SystemConfigurationCard::buildDirectionColumn() {
    SystemConfigurationState* s = &state_;
    auto* directionColumn = new QVBoxLayout;
    directionColumn->addWidget(heading(QStringLiteral("Select Type of Integration"), this));
    inboundRadio_ = new QRadioButton(QStringLiteral("Inbound"), this);
    inboundRadio_->setObjectName(QStringLiteral("radioInbound"));
    outboundRadio_ = new QRadioButton(QStringLiteral("Outbound"), this);
    outboundRadio_->setObjectName(QStringLiteral("radioOutbound"));
    // The ids match the indices passed to onIntegrationChange() and compared in redraw(): 0 for
    // Inbound, 1 for Outbound.
    auto* directions = new QButtonGroup(this);
    directions->addButton(inboundRadio_, 0);
    directions->addButton(outboundRadio_, 1);
    // clicked, unlike toggled, is not emitted by setChecked(), so redraw() cannot call back into
    // the state through the radio buttons.
    connect(inboundRadio_, &QRadioButton::clicked, this, [s] { s->onIntegrationChange(0); });
    connect(outboundRadio_, &QRadioButton::clicked, this, [s] { s->onIntegrationChange(1); });
    auto* radioRow = new QHBoxLayout;
    radioRow->addWidget(inboundRadio_);
    radioRow->addWidget(outboundRadio_);
    radioRow->addStretch();
    directionColumn->addLayout(radioRow);
    return directionColumn;
}

// What the inbound direction alone shows: the schedule, the access fields and
// the tax break-up with its rates.
QWidget* SystemConfigurationCard::buildInbound() {
    // Made first, because the functions called below parent their widgets to it; hiding it then
    // hides the whole inbound part at once.
    inbound_ = new QWidget(this);
    inbound_->setObjectName(QStringLiteral("inboundSection"));
    auto* in = new QVBoxLayout(inbound_);
    in->setContentsMargins(0, 8, 0, 0);
    in->addWidget(heading(QStringLiteral("Schedule Configuration"), inbound_));
    in->addLayout(buildSchedule());
    in->addSpacing(8);
    in->addWidget(heading(QStringLiteral("API Configuration"), inbound_));
    in->addWidget(buildAccessGrid());
    in->addSpacing(8);
    in->addWidget(heading(QStringLiteral("Select Tax Breakup Type"), inbound_));
    in->addLayout(buildTaxTypes());
    in->addWidget(buildRates());
    return inbound_;
}

// The period's number and its unit.
QHBoxLayout* SystemConfigurationCard::buildSchedule() {
    SystemConfigurationState* s = &state_;
    picker_ = new ValuePicker([s](int v) { s->onDurationChange(v); }, [s](int v) { s->onDurationChange(v); }, inbound_);
    unitDrop_ = new DropDown(SystemConfigurationState::units(), [s](const QString& unit) { s->onSelectedUnitChange(unit); },
                             state_.selectedUnit(), 30, inbound_);
    unitDrop_->setObjectName(QStringLiteral("unitDropDown"));
    unitDrop_->setMinimumWidth(120);
    auto* schedule = new QHBoxLayout;
    schedule->addWidget(picker_);
    schedule->addSpacing(12);
    schedule->addWidget(unitDrop_);
    schedule->addStretch();
    return schedule;
}

// The grid the chosen system's access fields go into (rebuildAccessFields).
QWidget* SystemConfigurationCard::buildAccessGrid() {
    accessGrid_ = new QWidget(inbound_);
    accessGrid_->setObjectName(QStringLiteral("accessFields"));
    accessLayout_ = new QGridLayout(accessGrid_);
    accessLayout_->setContentsMargins(0, 0, 0, 0);
    accessLayout_->setHorizontalSpacing(24);
    accessLayout_->setVerticalSpacing(10);
    return accessGrid_;
}

// "standard" and "composite".
QHBoxLayout* SystemConfigurationCard::buildTaxTypes() {
    SystemConfigurationState* s = &state_;
    standardRadio_ = new QRadioButton(QStringLiteral("standard"), inbound_);
    standardRadio_->setObjectName(QStringLiteral("radioStandard"));
    compositeRadio_ = new QRadioButton(QStringLiteral("composite"), inbound_);
    compositeRadio_->setObjectName(QStringLiteral("radioComposite"));
    auto* taxTypes = new QButtonGroup(this);
    taxTypes->addButton(standardRadio_, 0);
    taxTypes->addButton(compositeRadio_, 1);
    connect(standardRadio_, &QRadioButton::clicked, this, [s] { s->onTaxBreakUpTypeChange(0); });
    connect(compositeRadio_, &QRadioButton::clicked, this, [s] { s->onTaxBreakUpTypeChange(1); });
    auto* taxRow = new QHBoxLayout;
    taxRow->addWidget(standardRadio_);
    taxRow->addWidget(compositeRadio_);
    taxRow->addStretch();
    return taxRow;
}

// The VAT and consumption tax rates, side by side.
QWidget* SystemConfigurationCard::buildRates() {
    SystemConfigurationState* s = &state_;
    rateRow_ = new QWidget(inbound_);
    rateRow_->setObjectName(QStringLiteral("rateRow"));
    // The two rate fields are made once and kept, unlike the access fields; after this their texts
    // are refreshed by redraw().
    vat_ = new LabelledField(tuvek::vatField(), state_.text(ConfigField::vat),
                             [s](const QString& t) { s->onTextChange(ConfigField::vat, t); }, rateRow_);
    consumptionTax_ =
        new LabelledField(tuvek::consumptionTaxField(), state_.text(ConfigField::consumptionTax),
                          [s](const QString& t) { s->onTextChange(ConfigField::consumptionTax, t); }, rateRow_);
    auto* rates = new QHBoxLayout(rateRow_);
    rates->setContentsMargins(0, 0, 0, 0);
    rates->setSpacing(24);
    rates->addWidget(vat_, 0, Qt::AlignTop);
    rates->addWidget(consumptionTax_, 0, Qt::AlignTop);
    rates->addStretch();
    return rateRow_;
}

// Replaces the access fields and the custom date section with those the state now asks for. The
// old widgets are hidden at once, because deleteLater() removes them only when control is back in
// the event loop. Deleting them directly would be wrong here: the call may stem from a click on
// the delete button inside customDate_, by way of the state and redraw().
void SystemConfigurationCard::rebuildAccessFields() {
    for (LabelledField* f : fields_) {
        f->hide();
        f->deleteLater();
    }
    fields_.clear();
    if (customDate_) {
        customDate_->hide();
        customDate_->deleteLater();
        customDate_ = nullptr;
        // The button is a child of customDate_ and goes with it; the null pointer makes redraw()
        // skip it.
        customDateButton_ = nullptr;
    }
    while (accessLayout_->count()) delete accessLayout_->takeAt(0);

    const FieldSet& set = fieldSetFor(state_.system());
    SystemConfigurationState* s = &state_;
    int cell = 0;
    // An empty entry still counts as a cell and leaves a gap, so the set decides where each field
    // stands. For a field, an empty entry and a second field, the fields go to row 0, column 0 and
    // row 1, column 0, and the date section, at cell 3, goes to row 1, column 1.
    for (const FieldCell& entry : set.cells) {
        if (entry) {
            const ConfigField target = entry->target;
            auto* field = new LabelledField(*entry, state_.shownText(target),
                                            [s, target](const QString& t) { s->onTextChange(target, t); }, accessGrid_);
            accessLayout_->addWidget(field, cell / 2, cell % 2, Qt::AlignTop | Qt::AlignLeft);
            fields_.push_back(field);
        }
        ++cell;
    }
    // redraw() compares these two with the state. If they were not updated, it would rebuild on
    // later calls too and take the focus from the field being typed in.
    builtSystem_ = state_.system();
    builtCustomDate_ = state_.showsCustomDate();
    if (builtCustomDate_) {
        customDate_ = new QWidget(accessGrid_);
        customDate_->setObjectName(QStringLiteral("customDateSection"));
        auto* label = new QLabel(QStringLiteral("Set Custom Date"), customDate_);
        auto* remove = new QToolButton(customDate_);
        remove->setObjectName(QStringLiteral("deleteCustomDate"));
        remove->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [s] { s->deleteCustomDate(); });
        customDateButton_ = new QPushButton(state_.customDateText(), customDate_);
        customDateButton_->setObjectName(QStringLiteral("selectCustomDate"));
        customDateButton_->setFixedHeight(36);
        connect(customDateButton_, &QPushButton::clicked, this, [this, s] {
            // The answer may arrive after the state is gone, so the callback holds a guarded
            // pointer instead of `s`. An answer without a date leaves the state as it was.
            QPointer<SystemConfigurationState> state(s);
            dialogs_.pickDate(window(), {QDate(2000, 1, 1), QDate(2101, 1, 1), QDate::currentDate()},
                              [state](std::optional<QDate> date) {
                                  if (state && date) state->setCustomDate(*date);
                              });
        });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label);
        row->addWidget(infoIcon(QStringLiteral("Get invoices for a particual date"), customDate_));
        row->addWidget(remove);
        row->addStretch();
        auto* column = new QVBoxLayout(customDate_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addLayout(row);
        column->addWidget(customDateButton_, 0, Qt::AlignLeft);
        accessLayout_->addWidget(customDate_, cell / 2, cell % 2, Qt::AlignTop | Qt::AlignLeft);
    }
    // The new fields do not have the width from the last fitFields() yet.
    applyFieldWidth();
}

void SystemConfigurationCard::redraw() {
    systemDrop_->setValue(state_.selectedSystem());
    // In an exclusive group the checked button ignores setChecked(false). On a change from Inbound
    // to Outbound it is therefore the second call that moves the mark and unchecks Inbound.
    inboundRadio_->setChecked(state_.directionIndex() == 0);
    outboundRadio_->setChecked(state_.directionIndex() == 1);
    inbound_->setVisible(state_.directionIndex() == 0);
    picker_->setValue(state_.scheduleValue(), state_.maxScheduleValue());
    unitDrop_->setValue(state_.selectedUnit());
    // Has to precede the lines below, since it replaces fields_ and customDateButton_. On an
    // ordinary edit the fields stay, and BorderTextField::setText() leaves an unchanged text
    // alone, so typing is not disturbed.
    if (builtSystem_ != state_.system() || builtCustomDate_ != state_.showsCustomDate()) rebuildAccessFields();
    for (LabelledField* f : fields_) f->input()->setText(state_.shownText(f->field().target));
    if (customDateButton_) customDateButton_->setText(state_.customDateText());
    standardRadio_->setChecked(state_.taxTypeIndex() == 0);
    compositeRadio_->setChecked(state_.taxTypeIndex() == 1);
    // The rates show for "composite" only. Their texts and errors are set even while the row is
    // hidden, so they are current when it appears.
    rateRow_->setVisible(state_.taxTypeIndex() == 1);
    vat_->input()->setText(state_.text(ConfigField::vat));
    vat_->input()->setError(state_.vatError());
    consumptionTax_->input()->setText(state_.text(ConfigField::consumptionTax));
    consumptionTax_->input()->setError(state_.consumptionTaxError());
}

// The width is 3/10 of the window, but no more than half of what `room` leaves after the margins
// and the gap between two fields, and never under 120. With margins of 20 and a gap of 24, a
// window of 1000 and a room of 700 give min(300, 318) = 300; a room of 500 gives 218. A room of
// 250 gives 93, raised to 120, and two fields side by side then need more than the room.
void SystemConfigurationCard::fitFields(int windowWidth, int room) {
    const QMargins margins = layout()->contentsMargins();
    const int beside = (room - margins.left() - margins.right() - accessLayout_->horizontalSpacing()) / 2;
    fieldWidth_ = std::max(120, std::min(windowWidth * 3 / 10, beside));
    applyFieldWidth();
}

// Uses vat_ and consumptionTax_ unchecked, so buildRates() must have run before; the constructor's
// order sees to that.
void SystemConfigurationCard::applyFieldWidth() {
    for (LabelledField* f : fields_) f->input()->setFieldWidth(fieldWidth_);
    vat_->input()->setFieldWidth(fieldWidth_);
    consumptionTax_->input()->setFieldWidth(fieldWidth_);
}

}  // namespace tuvek
