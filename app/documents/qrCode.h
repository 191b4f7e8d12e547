#pragma once

// A QR code of a text (libqrencode): version chosen from the length, error
// correction level L, square dark modules on a transparent background with a
// quiet border of 10 modules.

#include <QImage>
#include <QString>

namespace tuvek {

// `modulePx` pixels per module; a null image when the text cannot be encoded.
QImage qrCodeImage(const QString& text, int modulePx);

}  // namespace tuvek
