/*
 * Draws the application's pictures with QPainter at run time, sets its font and palette, and
 * builds style sheet text for buttons. logo() and trayIcon() both go through badge(), which lays
 * drawSheet() over drawDisc(); loginPicture() reuses the sheet and dot() the disc. Shapes are
 * placed as fractions of the target's width and height, so one routine serves several sizes. A
 * QApplication must exist before a pixmap is made or install() is called.
 */
#include "theme/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

// Resources of a static library are registered by hand.
static void initThemeResources() { Q_INIT_RESOURCE(fonts); }

namespace tuvek::theme {

namespace {

// The invoice sheet of the logo, inside `box`: a page with a folded corner,
// three text lines and a tick.
void drawSheet(QPainter& p, const QRectF& box, const QColor& ink) {
    // The fold is taken from the width in both directions, so its cut stays at 45 degrees whatever
    // the height. The painter's pen and brush are left changed on return.
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal fold = w * 0.28;
    QPainterPath page;
    page.moveTo(box.left(), box.top());
    page.lineTo(box.right() - fold, box.top());
    page.lineTo(box.right(), box.top() + fold);
    page.lineTo(box.right(), box.bottom());
    page.lineTo(box.left(), box.bottom());
    page.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(page);

    QPainterPath corner;
    corner.moveTo(box.right() - fold, box.top());
    corner.lineTo(box.right() - fold, box.top() + fold);
    corner.lineTo(box.right(), box.top() + fold);
    corner.closeSubpath();
    p.setBrush(ink.lighter(135));
    p.drawPath(corner);

    // The floor of 1.0 stops the stroke from thinning out: a sheet 10 high would otherwise get a
    // width of 0.7.
    QPen line(Qt::white, qMax<qreal>(1.0, h * 0.07), Qt::SolidLine, Qt::RoundCap);
    p.setPen(line);
    const qreal x0 = box.left() + w * 0.18;
    for (int i = 0; i < 3; ++i) {
        const qreal y = box.top() + h * (0.32 + 0.15 * i);
        // The lines sit at 0.32, 0.47 and 0.62 of the height. The last one ends at 0.45 of the
        // width, short of the tick, which starts at 0.52.
        const qreal x1 = box.left() + w * (i == 2 ? 0.45 : 0.7);
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
    }
    QPen tick(Qt::white, qMax<qreal>(1.5, h * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    QPainterPath check;
    check.moveTo(box.left() + w * 0.52, box.top() + h * 0.78);
    check.lineTo(box.left() + w * 0.64, box.top() + h * 0.88);
    check.lineTo(box.left() + w * 0.86, box.top() + h * 0.64);
    p.drawPath(check);
}

}  // namespace

// HexRgb drops the alpha, so a translucent colour comes out opaque. Where the alpha matters, an
// rgba() text is needed, as in outlinedStyle().
QString css(const QColor& color) { return color.name(QColor::HexRgb); }

// Returns an empty string when neither font file loads; the application font then stays as it was,
// but the palette is still set.
QString install(QApplication& app) {
    // Must run before the ":/fonts" paths are opened. The helper sits outside the namespace
    // because Q_INIT_RESOURCE cannot be used inside one.
    initThemeResources();
    QString family;
    for (const char* file : {":/fonts/Quicksand-Regular.ttf", ":/fonts/Quicksand-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // The first family name found is kept. The loop still goes on, so that the second face is
        // registered too.
        if (family.isEmpty() && !families.isEmpty()) family = families.first();
    }
    if (!family.isEmpty()) {
        QFont font(family);
        font.setPointSize(10);
        app.setFont(font);
    }
    // Starts from the current palette, so roles not named here keep their colours. Without a group
    // argument, setColor() covers the active, inactive and disabled states alike.
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, white());
    palette.setColor(QPalette::Base, white());
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, white());
    app.setPalette(palette);
    return family;
}

namespace {
// The round badge of the logo and the tray icon: a sheet on a disc.
QPixmap badge(int size, qreal dpr, const QColor& disc, const QColor& sheet) {
    // The buffer holds size * dpr pixels a side, while the painter works in units of `size`: 64 at
    // ratio 2.0 gives 128 pixels, still drawn as 0 to 64. The ratio has to be set before the
    // painter opens.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined, so without this the area around the disc could show
    // garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawDisc(p, QRectF(0, 0, size, size), disc);
    const qreal s = size;
    // The sheet's corners lie about 0.36 of the size from the centre, inside the disc's radius of
    // 0.5.
    drawSheet(p, QRectF(s * 0.3, s * 0.2, s * 0.42, s * 0.58), sheet);
    return pm;
}
}  // namespace

QPixmap logo(int size) { return badge(size, 2.0, white(), accent()); }

// Paints from back to front: ground, screen, stand, sheet, cloud, arrow. Later shapes cover
// earlier ones, so the order matters.
QPixmap loginPicture(QSize size) {
    const qreal dpr = 2.0;
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const QColor soft = QColor(accent().red(), accent().green(), accent().blue(), 40);

    // A soft ground under a screen that shows an invoice being sent.
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    p.drawEllipse(QRectF(w * 0.02, h * 0.76, w * 0.7, h * 0.14));

    const QRectF screen(w * 0.08, h * 0.16, w * 0.54, h * 0.48);
    p.setBrush(white());
    p.setPen(QPen(accent(), qMax<qreal>(2.0, w * 0.02)));
    p.drawRoundedRect(screen, w * 0.03, w * 0.03);
    p.setPen(Qt::NoPen);
    p.setBrush(accent());
    // The neck spans 0.64 to 0.74 of the height and the foot ends at 0.78, just overlapping the
    // ground, which begins at 0.76. Screen, neck and foot share the centre 0.35 of the width.
    p.drawRect(QRectF(w * 0.31, screen.bottom(), w * 0.08, h * 0.1));
    p.drawRoundedRect(QRectF(w * 0.21, screen.bottom() + h * 0.1, w * 0.28, h * 0.04), 4, 4);
    drawSheet(p, QRectF(screen.left() + screen.width() * 0.34, screen.top() + screen.height() * 0.14,
                        screen.width() * 0.32, screen.height() * 0.72),
              accent());

    // The cloud it goes to, with an arrow up: three bumps on a flat base.
    const QRectF cloud(w * 0.66, h * 0.02, w * 0.32, h * 0.22);
    const qreal cw = cloud.width();
    const qreal ch = cloud.height();
    QPainterPath c;
    c.addRoundedRect(QRectF(cloud.left(), cloud.top() + ch * 0.45, cw, ch * 0.55), ch * 0.27, ch * 0.27);
    c.addEllipse(QRectF(cloud.left() + cw * 0.10, cloud.top() + ch * 0.25, cw * 0.38, ch * 0.6));
    c.addEllipse(QRectF(cloud.left() + cw * 0.32, cloud.top(), cw * 0.44, ch * 0.8));
    c.addEllipse(QRectF(cloud.left() + cw * 0.58, cloud.top() + ch * 0.3, cw * 0.3, ch * 0.5));
    // The bumps overlap each other and the base. The default odd-even rule would leave holes
    // there; winding fill keeps them solid, and simplified() then merges the parts into one
    // outline.
    c.setFillRule(Qt::WindingFill);
    p.setPen(Qt::NoPen);
    p.setBrush(accent().lighter(120));
    p.drawPath(c.simplified());
    QPen arrow(white(), qMax<qreal>(2.0, w * 0.016), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    const qreal ax = cloud.left() + cw * 0.52;
    const QPointF top(ax, cloud.top() + ch * 0.3);
    const QPointF bottom(ax, cloud.bottom() - ch * 0.15);
    p.drawLine(top, bottom);
    // y grows downwards, so both barbs drop from the tip and the arrow points up.
    p.drawLine(top, top + QPointF(-cw * 0.1, ch * 0.18));
    p.drawLine(top, top + QPointF(cw * 0.1, ch * 0.18));
    return pm;
}

QIcon trayIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(badge(size, 1.0, accent(), white()));
    return icon;
}

// The rear figure is painted first, so the front one's shoulders cover part of it. lighter()
// multiplies the brightness, so with black both figures come out the same.
QIcon peopleIcon(const QColor& colour) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        const qreal s = size;
        QPixmap pm(size * 2, size * 2);
        pm.setDevicePixelRatio(2.0);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The one behind, a little lighter.
        p.setBrush(colour.lighter(140));
        p.drawEllipse(QRectF(s * 0.52, s * 0.18, s * 0.26, s * 0.26));
        // Angles count in sixteenths of a degree from three o'clock, counter-clockwise, so this
        // fills the upper half of the ellipse: shoulders from 0.50 to 0.78 of the size.
        p.drawChord(QRectF(s * 0.40, s * 0.50, s * 0.52, s * 0.56), 0, 180 * 16);
        p.setBrush(colour);
        p.drawEllipse(QRectF(s * 0.20, s * 0.14, s * 0.32, s * 0.32));
        p.drawChord(QRectF(s * 0.06, s * 0.50, s * 0.60, s * 0.64), 0, 180 * 16);
        // The painter has to be finished before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon updateIcon(const QColor& colour) {
    QIcon icon;
    for (int size : {16, 24, 32}) {
        const qreal s = size;
        QPixmap pm(size * 2, size * 2);
        pm.setDevicePixelRatio(2.0);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(colour, qMax<qreal>(1.5, s * 0.11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const QRectF ring(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
        // The arc starts at 100 degrees, just left of the top, and sweeps 250 counter-clockwise to
        // 350, leaving a gap of 110 degrees at the upper right.
        p.drawArc(ring, 100 * 16, 250 * 16);
        // The arrow head at the open end of the ring.
        const QPointF tip(s * 0.5, s * 0.18);
        p.drawLine(tip, tip + QPointF(s * 0.16, -s * 0.1));
        p.drawLine(tip, tip + QPointF(s * 0.14, s * 0.14));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// No render hint is needed here, since drawDisc() turns antialiasing on itself.
QPixmap dot(const QColor& colour, int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawDisc(p, QRectF(0, 0, size, size), colour);
    return pm;
}

// A box that is not square gives an ellipse. State changes belong between save() and restore(), or
// they leak into the caller's drawing.
void drawDisc(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(box);
    painter.restore();
}

QString filledStyle(const QString& selector, const QColor& fill, const QColor& text, int padding) {
    // The first arg() call fills %1 and %2 together and the second fills %3. `selector` must be a
    // single selector: with "A, B" the second rule would read "A, B:pressed" and apply to A at all
    // times.
    return selector + QStringLiteral(" { background-color: %1; color: %2; border: 1px solid %1; border-radius: 6px; "
                                     "padding: %3px; }")
                          .arg(css(fill), css(text))
                          .arg(padding) +
           selector + QStringLiteral(":pressed { background-color: %1; }").arg(css(fill.darker(115)));
}

QString outlinedStyle(const QString& selector, const QColor& border, const QColor& text, int padding) {
    // Here %1 is the text colour and %2 the border, the reverse of the parameter order. The
    // pressed fill is the border colour at alpha 40 of 255, and `selector` must again be a single
    // one.
    return selector + QStringLiteral(" { background-color: transparent; color: %1; border: 1px solid %2; "
                                     "border-radius: 6px; padding: %3px; }")
                          .arg(css(text), css(border))
                          .arg(padding) +
           selector + QStringLiteral(":pressed { background-color: %1; }")
                          .arg(QStringLiteral("rgba(%1, %2, %3, 40)")
                                   .arg(border.red())
                                   .arg(border.green())
                                   .arg(border.blue()));
}

}  // namespace tuvek::theme
