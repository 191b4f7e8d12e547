#pragma once

// The look of every screen: one accent colour with white, the Quicksand font,
// and the few pictures the shell shows (drawn here, so no image files ship).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class QApplication;
class QPainter;
class QRectF;

namespace tuvek::theme {

// The accent colour, fully opaque.
inline QColor accent() { return QColor(0x73, 0x7C, 0xF4); }
inline QColor white() { return QColor(Qt::white); }
// The warning strip under the top bar.
inline QColor warning() { return QColor(0xD3, 0x2F, 0x2F); }
inline QColor online() { return QColor(0x2E, 0xA0, 0x43); }

// "#737cf4" and friends, for style sheets.
QString css(const QColor& color);

// The window's one style sheet, keyed by object names and properties.
QString styleSheet();

// Loads the built-in Quicksand faces and makes Quicksand the application font.
// Call once, after the QApplication exists. Returns the family in use.
QString install(QApplication& app);

// The app's logo: a white disc with an accent invoice sheet, `size` pixels square.
QPixmap logo(int size);
// The picture on the login page's white half.
QPixmap loginPicture(QSize size);
// The tray icon (the logo at the usual tray sizes).
QIcon trayIcon();
// A "people" glyph (two heads and shoulders) in `colour`.
QIcon peopleIcon(const QColor& colour);
// Circling arrows in `colour`: the update button's icon.
QIcon updateIcon(const QColor& colour);
// A filled disc, `size` pixels wide: the server chip's dot.
QPixmap dot(const QColor& colour, int size);
// Fills the disc inscribed in `box` with `colour`, antialiased and without an
// outline. The painter's pen, brush and hints are as they were after it.
void drawDisc(QPainter& painter, const QRectF& box, const QColor& colour);

// Style sheets of the two button kinds: filled with the accent colour and
// white text, or outlined in the accent colour on no fill with `text` text.
QString filledStyle(const QString& selector, const QColor& fill, const QColor& text, int padding);
QString outlinedStyle(const QString& selector, const QColor& border, const QColor& text, int padding);

}  // namespace tuvek::theme
