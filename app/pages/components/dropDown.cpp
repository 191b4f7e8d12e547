#include "pages/components/dropDown.h"


#include <QComboBox>
#include <QHBoxLayout>

namespace tuvek {

DropDown::DropDown(QStringList items, std::function<void(const QString&)> onChanged, std::optional<QString> value,
                   int height, QWidget* parent)
    : QFrame(parent), combo_(new QComboBox(this)), items_(std::move(items)), onChanged_(std::move(onChanged)),
      value_(std::move(value)) {
    setObjectName(QStringLiteral("dropDown"));
    // The border comes from the theme's sheet, by class: owners rename the box.
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(combo_);
    combo_->addItems(items_);
    showValue();
    // activated, not currentIndexChanged: choosing the shown item again must fire too.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        const QString text = index >= 0 && index < items_.size() ? items_[index] : QString();
        showValue();  // the owner decides what is shown
        if (onChanged_) onChanged_(text);
    });
}

void DropDown::setValue(std::optional<QString> value) {
    value_ = std::move(value);
    showValue();
}

void DropDown::showValue() {
    const int index = value_ ? int(items_.indexOf(*value_)) : -1;
    combo_->setCurrentIndex(index);
}

}  // namespace tuvek
