#include "pages/dashboard/infoCard.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tuvek {

InfoCard::InfoCard(const QString& title, QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_StyledBackground);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("cardTitle"));
    value_ = new QLabel(QStringLiteral("0"), this);
    value_->setObjectName(QStringLiteral("cardValue"));
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    layout->addWidget(heading);
    layout->addWidget(value_);
    layout->addStretch();
}

void InfoCard::setValue(const QString& value) { value_->setText(value); }

QString InfoCard::value() const { return value_->text(); }

}  // namespace tuvek
