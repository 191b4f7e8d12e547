#include "pages/components/logoLabel.h"

#include "documents/logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tuvek {

LogoLabel::LogoLabel(int size, Fit fit, QWidget* parent) : QLabel(parent), size_(size), fit_(fit) {
    setFixedSize(size, size);
}

QCoro::Task<void> LogoLabel::load(HttpClient& http, QString url) {
    if (url.isEmpty()) co_return;
    QPointer<LogoLabel> self(this);
    try {
        const QImage image = co_await fetchLogo(http, std::move(url));
        if (self && !image.isNull()) self->setPixmap(self->circled(image));
    } catch (...) {
        // Not awaited by the pages: a logo that cannot be drawn stays away.
    }
}

QPixmap LogoLabel::circled(const QImage& image) const {
    QPixmap out(size_, size_);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, size_, size_);
    p.setClipPath(clip);
    // Scaled with its aspect and centred; for square, what overflows the
    // square is cut off rather than squeezed into it.
    const Qt::AspectRatioMode mode = fit_ == Fit::square ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    const QImage fitted = image.scaled(size_, size_, mode, Qt::SmoothTransformation);
    p.drawImage(QPoint((size_ - fitted.width()) / 2, (size_ - fitted.height()) / 2), fitted);
    return out;
}

}  // namespace tuvek
