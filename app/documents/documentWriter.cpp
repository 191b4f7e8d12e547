/*
 * Lays out blocks with a cursor: y_ is the next free height, left_ and right_ bound the current
 * column. A block typically works out its height, lets ensureRoom break the page, draws only if
 * painting(), and advances y_ by that height either way. Because measuring moves the cursor just
 * as drawing does, box can run its content once for the height and again for the ink. pdfDocument
 * wraps this for PDF output: it sets up the page, runs the caller's paint function and returns the
 * bytes.
 */
#include "documents/documentWriter.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>

// Stays outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initDocumentResources() { Q_INIT_RESOURCE(fonts); }

namespace tuvek {

std::optional<DocumentFonts> DocumentFonts::load() {
    initDocumentResources();
    // Static, so the font is registered once per process; a failure is remembered too, and later
    // calls also return nullopt.
    static const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Quicksand-Regular.ttf"));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) return std::nullopt;
    DocumentFonts fonts;
    fonts.regular = families.first();
    // Helvetica-Bold itself cannot be left unembedded by Qt: take a face with its metrics.
    const QStringList installed = QFontDatabase::families();
    // In order of preference: the first installed family wins. With none installed, the regular
    // family stands in and font() still asks for bold.
    for (const char* candidate : {"Liberation Sans", "Nimbus Sans", "Helvetica", "Arial"}) {
        if (installed.contains(QString::fromLatin1(candidate))) {
            fonts.bold = QString::fromLatin1(candidate);
            break;
        }
    }
    if (fonts.bold.isEmpty()) fonts.bold = fonts.regular;
    return fonts;
}

// The device gets zero margins because the writer keeps its own, starting from kMarginPt.
void setDocumentPage(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QSizeF(kPageWidthPt, kPageHeightPt), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
}

QByteArray pdfDocument(const DocumentFonts& fonts, const QString& title,
                       const std::function<void(DocumentWriter&)>& paint, QStringList* drawn) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer first and the PDF device second, both before `bytes` is
        // returned, so the painter never outlives its device and the file is complete.
        QPdfWriter pdf(&buffer);
        // 72 dots per inch makes one device unit one point, so the writer's scale_ is 1.
        pdf.setResolution(72);
        pdf.setCreator(QStringLiteral("tuvek_poc"));
        pdf.setTitle(title);
        setDocumentPage(pdf);
        DocumentWriter writer(pdf, fonts);
        if (!writer.ok()) return {};
        paint(writer);
        writer.finish();
        if (drawn) *drawn = writer.drawnTexts();
    }
    return bytes;
}

// If painting cannot begin, ok() stays false and the drawing blocks return at once.
DocumentWriter::DocumentWriter(QPagedPaintDevice& device, DocumentFonts fonts)
    : device_(device), fonts_(std::move(fonts)), painter_(std::make_unique<QPainter>()) {
    if (!painter_->begin(&device_)) return;
    // Points everywhere: the painter maps them onto the device's resolution,
    // and the whole page (margins included) is ours.
    const QRectF paper = device_.pageLayout().fullRectPixels(device_.logicalDpiX());
    const QRectF paint = device_.pageLayout().paintRectPixels(device_.logicalDpiX());
    scale_ = device_.logicalDpiX() / 72.0;
    // Moves the origin from the printable area's corner to the paper's: with a printable area
    // starting at 20, it shifts by -20. This is in device units, so it must come before the
    // scaling.
    painter_->translate(paper.left() - paint.left(), paper.top() - paint.top());
    painter_->scale(scale_, scale_);
    painter_->setRenderHint(QPainter::Antialiasing);
}

DocumentWriter::~DocumentWriter() { finish(); }

bool DocumentWriter::ok() const { return painter_ && painter_->isActive(); }

void DocumentWriter::finish() {
    if (painter_ && painter_->isActive()) painter_->end();
}

double DocumentWriter::contentWidth() const { return right_ - left_; }

// All text is drawn through here, which keeps drawn_ complete and in order; measuring passes never
// reach it, so a text in a box is listed once.
void DocumentWriter::draw(const QRectF& rect, int flags, const QString& text) {
    painter_->drawText(rect, flags, text);
    drawn_ << text;
}

QFont DocumentWriter::font(const Style& style) const {
    QFont f(style.bold ? fonts_.bold : fonts_.regular);
    if (style.bold) f.setBold(true);
    // The painter already scales by the resolution: a point size that comes out as `size` points.
    f.setPointSizeF(style.size / scale_);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    // A ligature ("fi", "ffi") is one glyph with no text of its own in the
    // PDF: text taken from the document would lose its letters. Qt shapes
    // without ligatures whenever a letter spacing is set, and 100 % changes
    // no advance.
    f.setLetterSpacing(QFont::PercentageSpacing, 100);
    return f;
}

// The larger of the font's own height and the requested multiple: size 12 with 1.6 gives at least
// 19.2 points.
double DocumentWriter::lineHeight(const Style& style) const {
    const QFontMetricsF metrics(font(style), &device_);
    return std::max(metrics.height() / scale_, style.size * style.lineHeight);
}

// Breaks the page when `height` would pass the bottom margin at about 785.2 points: at y_ 780, a
// row of 19.2 moves to a new page. At the top of a page it never breaks, since a block too tall
// for any page would only leave a blank one behind. Measuring must not break either, as that would
// put out real pages.
void DocumentWriter::ensureRoom(double height) {
    if (!ok() || measuring_) return;
    if (y_ + height <= kPageHeightPt - kMarginPt || y_ <= kMarginPt) return;
    device_.newPage();
    y_ = kMarginPt;
}

void DocumentWriter::text(const QString& text, Style style, Qt::Alignment align, double padH) {
    if (!ok()) return;
    const QFont f = font(style);
    painter_->setFont(f);
    painter_->setPen(Qt::black);
    // The huge height leaves the width as the only limit, so the bounding box gives the full
    // height of the wrapped text.
    const QRectF box(left_ + padH, 0, contentWidth() - 2 * padH, 1e6);
    const QRectF need = painter_->boundingRect(box, int(align) | Qt::TextWordWrap, text);
    const double height = std::max(need.height(), lineHeight(style));
    ensureRoom(height);
    // y_ is read only after ensureRoom, which may have moved it to a new page. Empty text still
    // takes one line.
    if (painting())
        draw(QRectF(box.left(), y_, box.width(), height), int(align | Qt::AlignVCenter) | Qt::TextWordWrap, text);
    y_ += height;
}

// Makes no page check; the next block makes it.
void DocumentWriter::space(double pt) { y_ += pt; }

void DocumentWriter::rule(double thickness, QColor colour) {
    if (!ok()) return;
    ensureRoom(thickness + 2);
    if (painting()) painter_->fillRect(QRectF(left_, y_ + 1, contentWidth(), thickness), colour);
    y_ += thickness + 2;
}

// Takes the full `h` even when the fitted picture is lower: 200 by 100 in 80 by 80 becomes 80 by
// 40, set 20 points down. A null image takes no room.
void DocumentWriter::image(const QImage& image, double w, double h, bool oval) {
    if (!ok() || image.isNull()) return;
    ensureRoom(h);
    if (painting()) {
        QSizeF size = QSizeF(image.size()).scaled(QSizeF(w, h), Qt::KeepAspectRatio);
        const QRectF target(left_ + (contentWidth() - size.width()) / 2, y_ + (h - size.height()) / 2, size.width(),
                            size.height());
        // Save and restore keep the clip from cutting off later blocks.
        painter_->save();
        if (oval) {
            QPainterPath clip;
            clip.addEllipse(QRectF(left_ + (contentWidth() - w) / 2, y_, w, h));
            painter_->setClipPath(clip);
        }
        painter_->drawImage(target, image);
        painter_->restore();
    }
    y_ += h;
}

// Fixed columns are served first and the rest is shared by flex: in 400 points, a fixed 100 with
// flex 1 and 2 gives 100, 100 and 200. If the fixed ones use up the width, flexible columns get 0.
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
    // The tallest wrapped cell, padding included, sets the height of the whole row. Cells beyond
    // the columns are ignored; columns without a cell stay blank.
    for (std::size_t i = 0; i < cells.size() && i < w.size(); ++i) {
        const QRectF need =
            painter_->boundingRect(QRectF(0, 0, w[i], 1e6), int(cells[i].align) | Qt::TextWordWrap, cells[i].text);
        height = std::max(height, std::max(need.height(), lineHeight(style)) + 2 * cells[i].padV);
    }
    ensureRoom(height);
    double x = left_;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i < cells.size() && painting()) {
            const Cell& c = cells[i];
            draw(QRectF(x, y_ + c.padV, w[i], height - 2 * c.padV),
                               int(c.align | Qt::AlignVCenter) | Qt::TextWordWrap, c.text);
        }
        x += w[i];
    }
    y_ += height;
}

// Uses the same widths() as row, so equal columns put the rules exactly under the cells.
void DocumentWriter::ruleRow(const std::vector<Column>& columns, double thickness) {
    if (!ok()) return;
    ensureRoom(thickness + 2);
    double x = left_;
    for (const double w : widths(columns)) {
        if (painting()) painter_->fillRect(QRectF(x, y_ + 1, w, thickness), kRuleColour);
        x += w;
    }
    y_ += thickness + 2;
}

// Lines do not wrap here. Room is reserved for the longer group at once, so the lines stay on one
// page; the shorter group leaves its last slots blank.
void DocumentWriter::twoEnds(const QStringList& left, const QStringList& right, Style style, double gap) {
    if (!ok()) return;
    const QFont f = font(style);
    painter_->setFont(f);
    painter_->setPen(Qt::black);
    const double line = lineHeight(style);
    const qsizetype lines = std::max(left.size(), right.size());
    ensureRoom(line * static_cast<double>(lines));
    const double half = (contentWidth() - gap) / 2;
    for (qsizetype i = 0; i < lines && painting(); ++i) {
        const double y = y_ + line * static_cast<double>(i);
        if (i < left.size())
            draw(QRectF(left_, y, half, line), int(Qt::AlignLeft | Qt::AlignVCenter), left[i]);
        if (i < right.size())
            draw(QRectF(left_ + half + gap, y, half, line), int(Qt::AlignRight | Qt::AlignVCenter),
                               right[i]);
    }
    y_ += line * static_cast<double>(lines);
}

// `content` runs twice, and four times for a box inside a box, so it must add the same blocks on
// each run and have no other effect.
void DocumentWriter::box(const BoxStyle& style, const std::function<void()>& content) {
    if (!ok()) return;
    const double inset = style.border + style.padding;
    const double outerLeft = left_, outerRight = right_;
    // Measure first: the fill goes under the content.
    const double start = y_;
    // Restored rather than cleared after measuring, so that a box inside a measuring box does not
    // start to draw.
    const bool wasMeasuring = measuring_;
    measuring_ = true;
    left_ = outerLeft + inset;
    right_ = outerRight - inset;
    y_ = start + inset;
    content();
    const double height = y_ + inset - start;
    measuring_ = wasMeasuring;
    y_ = start;
    // The height is now known, so the whole box moves to the next page if needed, before its fill
    // is drawn.
    ensureRoom(height);
    const double top = y_;
    if (painting()) {
        // A pen straddles its path: pulling the frame in by half the border keeps the line's outer
        // edge on the box's edge.
        const double half = style.border / 2;
        const QRectF frame(outerLeft + half, top + half, outerRight - outerLeft - style.border, height - style.border);
        painter_->save();
        painter_->setPen(style.border > 0 ? QPen(style.borderColour, style.border) : QPen(Qt::NoPen));
        painter_->setBrush(style.fill.alpha() > 0 ? QBrush(style.fill) : QBrush(Qt::NoBrush));
        painter_->drawRoundedRect(frame, style.radius, style.radius);
        painter_->restore();
    }
    y_ = top + inset;
    content();
    left_ = outerLeft;
    right_ = outerRight;
    // Set from the measured height, which includes the lower inset that the content's own cursor
    // has not passed.
    y_ = top + height;
}

// Narrows left_ and right_ for each side in turn: 80 wide with a gap of 16 starts the right side
// 96 points in. Both sides must stay on one page, because their end positions are compared.
void DocumentWriter::beside(double leftWidth, double gap, const std::function<void()>& left,
                            const std::function<void()>& right) {
    if (!ok()) return;
    const double outerLeft = left_, outerRight = right_;
    const double top = y_;
    right_ = std::min(outerRight, outerLeft + leftWidth);
    left();
    const double leftBottom = y_;
    y_ = top;
    left_ = std::min(outerRight, outerLeft + leftWidth + gap);
    right_ = outerRight;
    right();
    // Whatever follows starts below the taller side.
    y_ = std::max(y_, leftBottom);
    left_ = outerLeft;
}

}  // namespace tuvek
