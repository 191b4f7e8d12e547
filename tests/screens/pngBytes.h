#pragma once

// An image as the PNG file a server would send.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace tuvek::testing {

inline QByteArray pngBytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace tuvek::testing
