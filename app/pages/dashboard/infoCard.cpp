/*
 * Switches one card between a total and a failure. setValue() and setFailed() each show one side
 * and hide the other, so a later success clears an earlier failure. The card starts at "0" with
 * the failure side hidden, and a click on the button is only passed on as retryRequested(), which
 * leaves the new fetch to the listener.
 */
#include "pages/dashboard/infoCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tuvek {

InfoCard::InfoCard(const QString& title, QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_StyledBackground);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setWordWrap(true);
    value_ = new QLabel(QStringLiteral("0"), this);
    value_->setObjectName(QStringLiteral("cardValue"));
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("cardFailure"));
    message_->setWordWrap(true);
    message_->hide();
    retry_ = new QPushButton(QStringLiteral("Retry"), this);
    retry_->setObjectName(QStringLiteral("cardRetry"));
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, &InfoCard::retryRequested);
    auto* failure = new QHBoxLayout;
    failure->setContentsMargins(0, 0, 0, 0);
    failure->addWidget(message_, 1);
    failure->addWidget(retry_, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    layout->addWidget(heading);
    layout->addWidget(value_);
    layout->addLayout(failure);
    layout->addStretch();
}

void InfoCard::setValue(const QString& value) {
    value_->setText(value);
    value_->show();
    message_->hide();
    retry_->hide();
}

void InfoCard::setFailed(const QString& message) {
    message_->setText(message);
    value_->hide();
    message_->show();
    retry_->show();
}

// isHidden() follows the labels' own show() and hide() calls, not whether the page is on screen,
// so value() and failed() give the same answer while the card is out of view.
QString InfoCard::value() const { return value_->isHidden() ? message_->text() : value_->text(); }

bool InfoCard::failed() const { return !message_->isHidden(); }

}  // namespace tuvek
