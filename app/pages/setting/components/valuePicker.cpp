/*
 * Draws a number beside two stacked arrows and turns each click into a request to the owner. A
 * click checks the limits last given to setValue() and hands the wanted number to a callback;
 * value_ stays as it is until the owner answers with setValue().
 */
#include "pages/setting/components/valuePicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tuvek {

ValuePicker::ValuePicker(std::function<void(int)> onIncrease, std::function<void(int)> onDecrease, QWidget* parent)
    : QFrame(parent), onIncrease_(std::move(onIncrease)), onDecrease_(std::move(onDecrease)),
      label_(new QLabel(this)), upper_(new QToolButton(this)), lower_(new QToolButton(this)) {
    setObjectName(QStringLiteral("valuePicker"));
    setFixedHeight(48);
    label_->setObjectName(QStringLiteral("pickerValue"));
    label_->setMinimumWidth(40);
    label_->setAlignment(Qt::AlignCenter);
    upper_->setObjectName(QStringLiteral("pickerUp"));
    upper_->setArrowType(Qt::UpArrow);
    upper_->setFixedSize(22, 18);
    lower_->setObjectName(QStringLiteral("pickerDown"));
    lower_->setArrowType(Qt::DownArrow);
    lower_->setFixedSize(22, 18);
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(upper_);
    arrows->addWidget(lower_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 2, 4, 2);
    layout->addWidget(label_);
    layout->addLayout(arrows);
    // The callback gets the wanted number, not a step: at 5 with a minimum of 1 this arrow asks
    // for 4, and at 1 it does nothing.
    connect(upper_, &QToolButton::clicked, this, [this] {
        if (value_ > min_) onDecrease_(value_ - 1);
    });
    connect(lower_, &QToolButton::clicked, this, [this] {
        if (value_ < max_) onIncrease_(value_ + 1);
    });
    setValue(1, 60);
}

// Takes the number as given, without clamping it to the limits, and calls neither callback, so a
// callback may call it.
void ValuePicker::setValue(int value, int max, int min) {
    value_ = value;
    max_ = max;
    min_ = min;
    label_->setText(QString::number(value));
}

}  // namespace tuvek
