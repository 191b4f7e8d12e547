/*
 * Encodes a text as a QR symbol with libqrencode and paints its dark modules one by one onto a
 * transparent image.
 */
#include "documents/qrCode.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace tuvek {

QImage qrCodeImage(const QString& text, int modulePx) {
    constexpr int kBorder = 10;
    const QByteArray data = text.toUtf8();
    // Byte mode keeps the text exactly as given (no character-set guessing).
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0,
                          QR_ECLEVEL_L),
        QRcode_free);
    if (!code || modulePx <= 0) return {};
    // The border counts on both sides: a symbol 21 modules wide at 4 pixels per module gives (21 +
    // 20) * 4 = 164 pixels.
    const int side = (code->width + 2 * kBorder) * modulePx;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // libqrencode keeps one byte per module, row by row; only the lowest bit tells dark from
    // light.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + kBorder) * modulePx, (y + kBorder) * modulePx, modulePx, modulePx, Qt::black);
    return image;
}

}  // namespace tuvek
