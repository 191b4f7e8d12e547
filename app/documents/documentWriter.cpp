#include "documents/documentWriter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

static void initDocumentResources() { Q_INIT_RESOURCE(fonts); }

namespace tuvek {

std::optional<DocumentFonts> DocumentFonts::load() {
    initDocumentResources();
    static const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Quicksand-Regular.ttf"));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) return std::nullopt;
    DocumentFonts fonts;
    fonts.regular = families.first();
    // Helvetica-Bold itself cannot be left unembedded by Qt: take a face with its metrics.
    const QStringList installed = QFontDatabase::families();
    for (const char* candidate : {"Liberation Sans", "Nimbus Sans", "Helvetica", "Arial"}) {
        if (installed.contains(QString::fromLatin1(candidate))) {
            fonts.bold = QString::fromLatin1(candidate);
            break;
        }
    }
    if (fonts.bold.isEmpty()) fonts.bold = fonts.regular;
    return fonts;
}

void setDocumentPage(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QSizeF(kPageWidthPt, kPageHeightPt), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
}

DocumentWriter::DocumentWriter(QPagedPaintDevice& device, DocumentFonts fonts)
    : device_(device), fonts_(std::move(fonts)), painter_(std::make_unique<QPainter>()) {
    if (!painter_->begin(&device_)) return;
    // Points everywhere: the painter maps them onto the device's resolution,
    // and the whole page (margins included) is ours.
    const QRectF paper = device_.pageLayout().fullRectPixels(device_.logicalDpiX());
    const QRectF paint = device_.pageLayout().paintRectPixels(device_.logicalDpiX());
    scale_ = device_.logicalDpiX() / 72.0;
    painter_->translate(paper.left() - paint.left(), paper.top() - paint.top());
    painter_->scale(scale_, scale_);
    painter_->setRenderHint(QPainter::Antialiasing);
}

DocumentWriter::~DocumentWriter() { finish(); }

bool DocumentWriter::ok() const { return painter_ && painter_->isActive(); }

void DocumentWriter::finish() {
    if (painter_ && painter_->isActive()) painter_->end();
}

double DocumentWriter::contentWidth() const { return kPageWidthPt - 2 * kMarginPt; }

QFont DocumentWriter::font(const Style& style) const {
    QFont f(style.bold ? fonts_.bold : fonts_.regular);
    if (style.bold) f.setBold(true);
    // The painter already scales by the resolution: a point size that comes out as `size` points.
    f.setPointSizeF(style.size / scale_);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

double DocumentWriter::lineHeight(const Style& style) const {
    const QFontMetricsF metrics(font(style), &device_);
    return std::max(metrics.height() / scale_, style.size * style.lineHeight);
}

void DocumentWriter::ensureRoom(double height) {
    if (!ok()) return;
    if (y_ + height <= kPageHeightPt - kMarginPt || y_ <= kMarginPt) return;
    device_.newPage();
    y_ = kMarginPt;
}

void DocumentWriter::text(const QString& text, Style style, Qt::Alignment align, double padH) {
    if (!ok()) return;
    const QFont f = font(style);
    painter_->setFont(f);
    painter_->setPen(Qt::black);
    const QRectF box(kMarginPt + padH, 0, contentWidth() - 2 * padH, 1e6);
    const QRectF need = painter_->boundingRect(box, int(align) | Qt::TextWordWrap, text);
    const double height = std::max(need.height(), lineHeight(style));
    ensureRoom(height);
    painter_->drawText(QRectF(box.left(), y_, box.width(), height), int(align | Qt::AlignVCenter) | Qt::TextWordWrap, text);
    y_ += height;
}

void DocumentWriter::space(double pt) { y_ += pt; }

void DocumentWriter::rule(double thickness, QColor colour) {
    if (!ok()) return;
    ensureRoom(thickness + 2);
    painter_->fillRect(QRectF(kMarginPt, y_ + 1, contentWidth(), thickness), colour);
    y_ += thickness + 2;
}

void DocumentWriter::image(const QImage& image, double w, double h) {
    if (!ok() || image.isNull()) return;
    ensureRoom(h);
    QSizeF size = QSizeF(image.size()).scaled(QSizeF(w, h), Qt::KeepAspectRatio);
    const QRectF target(kMarginPt + (contentWidth() - size.width()) / 2, y_ + (h - size.height()) / 2, size.width(),
                        size.height());
    painter_->drawImage(target, image);
    y_ += h;
}

std::vector<double> DocumentWriter::widths(const std::vector<Column>& columns) const {
    double fixed = 0, flex = 0;
    for (const auto& c : columns) (c.fixed > 0 ? fixed : flex) += c.fixed > 0 ? c.fixed : c.flex;
    const double left = std::max(0.0, contentWidth() - fixed);
    std::vector<double> out;
    for (const auto& c : columns) out.push_back(c.fixed > 0 ? c.fixed : (flex > 0 ? left * c.flex / flex : 0));
    return out;
}

void DocumentWriter::row(const std::vector<Column>& columns, const std::vector<Cell>& cells, Style style) {
    if (!ok()) return;
    const QFont f = font(style);
    painter_->setFont(f);
    painter_->setPen(Qt::black);
    const auto w = widths(columns);
    double height = lineHeight(style);
    for (std::size_t i = 0; i < cells.size() && i < w.size(); ++i) {
        const QRectF need =
            painter_->boundingRect(QRectF(0, 0, w[i], 1e6), int(cells[i].align) | Qt::TextWordWrap, cells[i].text);
        height = std::max(height, std::max(need.height(), lineHeight(style)) + 2 * cells[i].padV);
    }
    ensureRoom(height);
    double x = kMarginPt;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i < cells.size()) {
            const Cell& c = cells[i];
            painter_->drawText(QRectF(x, y_ + c.padV, w[i], height - 2 * c.padV),
                               int(c.align | Qt::AlignVCenter) | Qt::TextWordWrap, c.text);
        }
        x += w[i];
    }
    y_ += height;
}

void DocumentWriter::ruleRow(const std::vector<Column>& columns, double thickness) {
    if (!ok()) return;
    ensureRoom(thickness + 2);
    double x = kMarginPt;
    for (const double w : widths(columns)) {
        painter_->fillRect(QRectF(x, y_ + 1, w, thickness), kRuleColour);
        x += w;
    }
    y_ += thickness + 2;
}

void DocumentWriter::twoEnds(const QStringList& left, const QStringList& right, Style style, double gap) {
    if (!ok()) return;
    const QFont f = font(style);
    painter_->setFont(f);
    painter_->setPen(Qt::black);
    const double line = lineHeight(style);
    const qsizetype lines = std::max(left.size(), right.size());
    ensureRoom(line * static_cast<double>(lines));
    const double half = (contentWidth() - gap) / 2;
    for (qsizetype i = 0; i < lines; ++i) {
        const double y = y_ + line * static_cast<double>(i);
        if (i < left.size())
            painter_->drawText(QRectF(kMarginPt, y, half, line), int(Qt::AlignLeft | Qt::AlignVCenter), left[i]);
        if (i < right.size())
            painter_->drawText(QRectF(kMarginPt + half + gap, y, half, line), int(Qt::AlignRight | Qt::AlignVCenter),
                               right[i]);
    }
    y_ += line * static_cast<double>(lines);
}

}  // namespace tuvek
