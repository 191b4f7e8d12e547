/*
 * Lets the user pick one of two banks and opens the matching payment page for a bill. Each radio
 * reports its index to onChangedBank(), which keeps selected_ and both checks in step.
 * onContinuePressed() turns that index into a channel and an address, launches it and closes the
 * dialog. openBankListDialog() creates and shows the dialog, while urlLauncherOf() supplies a
 * launcher.
 */
#include "pages/myInvoice/bankListDialog.h"

#include "models/myInvoice/myInvoices.h"
#include "page_states/bankPayment.h"
#include "pages/components/button.h"
#include "pages/components/popup.h"
#include "pages/components/snackBar.h"
#include "pages/screenServices.h"
#include "platform/urlLauncher.h"
#include "theme/theme.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>

namespace tuvek {

namespace {

// A bank's mark, 30 high: its name in its colour beside a disc.
QPixmap bankLogo(const QString& name, const QColor& colour) {
    QFont font;
    font.setBold(true);
    font.setPixelSize(16);
    // The 40 covers the text's left offset of 32 and 8 to spare.
    const int width = QFontMetrics(font).horizontalAdvance(name) + 40;
    // Twice the logical size at a ratio of 2 keeps the mark sharp on dense screens, while the
    // drawing below uses logical units. A name 100 wide gives 140 by 30 logical, 280 by 60 real
    // pixels.
    QPixmap pixmap(width * 2, 60);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    theme::drawDisc(p, QRectF(2, 4, 22, 22), colour);
    p.setPen(colour);
    p.setFont(font);
    p.drawText(QRectF(32, 0, width - 32, 30), Qt::AlignVCenter | Qt::AlignLeft, name);
    return pixmap;
}

}  // namespace

BankListDialog::BankListDialog(std::shared_ptr<const MyInvoices> bill, UrlLauncher& launcher,
                               const BuildSettings& settings, QWidget* parent)
    : QDialog(parent), bill_(std::move(bill)), launcher_(launcher), settings_(settings) {
    setObjectName(QStringLiteral("bankListDialog"));
    setWindowTitle(QStringLiteral("Select Your Bank"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 16);
    auto* band = new QLabel(QStringLiteral("Select Your Bank"), this);
    band->setObjectName(QStringLiteral("bankDialogTitle"));
    v->addWidget(band);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* l = new QVBoxLayout(list);
    // The order matters: the position becomes the index that onContinuePressed() maps to a
    // channel, 0 to polaris and 1 to credo.
    const std::pair<QString, QColor> logos[2] = {{QStringLiteral("Polaris Bank"), QColor(0x5B, 0x2C, 0x8F)},
                                                 {QStringLiteral("Unity Bank"), QColor(0x8D, 0xC6, 0x3F)}};
    for (int i = 0; i < 2; ++i) {
        auto* card = new QFrame(list);
        card->setObjectName(QStringLiteral("bankListCard"));
        auto* h = new QHBoxLayout(card);
        auto* logo = new QLabel(card);
        logo->setPixmap(bankLogo(logos[i].first, logos[i].second));
        logo->setAccessibleName(logos[i].first);
        h->addWidget(logo);
        h->addStretch();
        radios_[i] = new QRadioButton(card);
        radios_[i]->setObjectName(QStringLiteral("bankRadio%1").arg(i));
        // Auto-exclusion works among siblings, and each radio sits in its own card, so
        // onChangedBank() does the excluding. Switching it off also lets that method uncheck a
        // radio.
        radios_[i]->setAutoExclusive(false);
        connect(radios_[i], &QRadioButton::clicked, this, [this, i] { onChangedBank(i); });
        h->addWidget(radios_[i]);
        l->addWidget(card);
    }
    l->addStretch();
    scroll->setWidget(list);
    v->addWidget(scroll, 1);

    auto* go = new Button(QStringLiteral("Continue"), [this] { onContinuePressed(); }, false, theme::white(), 8, this);
    go->setObjectName(QStringLiteral("continueButton"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(go);
    v->addLayout(row);
    setMinimumSize(340, 260);
    onChangedBank(0);
}

// Also restores the check when the user clicks the chosen radio again, since without exclusion
// that click has just cleared it. The index must be 0 or 1.
void BankListDialog::onChangedBank(int index) {
    selected_ = index;
    for (int i = 0; i < 2; ++i) radios_[i]->setChecked(i == selected_);
}

void BankListDialog::onContinuePressed() {
    const QUrl address = paymentAddress(settings_, selected_ != 0 ? PaymentChannel::credo : PaymentChannel::polaris,
                                        bill_ ? bill_->billNumber : std::nullopt);
    // An empty address is never launched, and it raises no failure message below either.
    const bool opened = !address.isEmpty() && openPaymentPage(launcher_, address);
    // Fetched before accept() and guarded, so the message depends neither on the dialog nor on the
    // parent still being there.
    QPointer<QWidget> over(parentWidget());
    accept();
    // After the dialog has gone.
    if (!address.isEmpty() && !opened && over) showSnackBar(over, QStringLiteral("Failed..."));
}

BankListDialog* openBankListDialog(std::shared_ptr<const MyInvoices> bill, UrlLauncher& launcher,
                                   const BuildSettings& settings, QWidget* parent) {
    auto* dialog = new BankListDialog(std::move(bill), launcher, settings, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    showPopup(dialog);
    return dialog;
}

UrlLauncher& urlLauncherOf(const ScreenServices& services) {
    if (services.urls) return *services.urls;
    // Static, so the returned reference stays valid after the call; it is made the first time the
    // services bring no launcher.
    static SystemUrlLauncher desktop([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    return desktop;
}

}  // namespace tuvek
