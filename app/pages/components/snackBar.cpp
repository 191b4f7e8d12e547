/*
 * Shows queued messages one at a time in an overlay at the bottom of a window. showSnackBar looks
 * up or makes the window's host and enqueues the text; enqueue starts it at once if nothing is
 * showing, and otherwise leaves it for expire, which moves on to the next until the queue is
 * empty. An event filter on the window keeps the overlay in place.
 */
#include "pages/components/snackBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tuvek {

void showSnackBar(QWidget* context, const QString& text) {
    if (!context) return;
    SnackBarHost::of(context)->enqueue(text);
}

SnackBarHost* SnackBarHost::of(QWidget* context) {
    QWidget* window = context->window();
    // Direct children only: a dialog is a descendant of its parent's window too, and its host must
    // not be taken for this window's.
    if (auto* host = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    return new SnackBarHost(window);
}

SnackBarHost::SnackBarHost(QWidget* window) : QWidget(window), label_(new QLabel(this)) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("tuvek--SnackBarHost { background-color: #323232; border-radius: 6px; }"
                                 "QLabel { color: white; padding: 12px 18px; }"));
    label_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SnackBarHost::expire);
    window->installEventFilter(this);
    hide();
}

QStringList SnackBarHost::waiting() const { return QStringList(queue_.begin(), queue_.end()); }

void SnackBarHost::enqueue(const QString& text) {
    queue_.push_back(text);
    if (!showing_) showNext();
}

void SnackBarHost::expire() {
    timer_.stop();
    current_.clear();
    showing_ = false;
    hide();
    showNext();
}

void SnackBarHost::showNext() {
    if (queue_.empty()) return;
    showing_ = true;
    current_ = queue_.front();
    queue_.pop_front();
    label_->setText(current_);
    place();
    show();
    raise();
    timer_.start(kDuration);
}

void SnackBarHost::place() {
    const QWidget* window = parentWidget();
    if (!window) return;
    // Half the window but at least 360, and capped to leave 16 pixels on either side: 1000 gives
    // 500, 600 gives 360, 380 gives 348.
    const int width = qMin(window->width() - 32, qMax(360, window->width() / 2));
    label_->setFixedWidth(width);
    adjustSize();
    resize(width, sizeHint().height());
    move((window->width() - this->width()) / 2, window->height() - height() - 16);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
                                      event->type() == QEvent::ChildAdded)) {
        if (isVisible()) {
            // A child added later would be stacked above the message, so the message is raised
            // again.
            place();
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tuvek
