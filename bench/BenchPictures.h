#pragma once

#include <QImage>
#include <QRandomGenerator>

// A photo-like picture for the benchmarks: smooth gradients with detail and
// noise, so encoders and decoders see realistic entropy (a flat picture codes
// unrealistically fast). The same seed gives the same picture every run.
inline QImage photoLikePicture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(24u));
            const int r = (x * 255 / width + n) & 0xff;
            const int g = (y * 255 / height + ((x / 37) % 7) * 9 + n) & 0xff;
            const int b = (((x ^ y) >> 4) & 0x7f) + n;
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// A wooden moulding's left side: light to dark across, grain along.
inline QImage mouldingPicture()
{
    QImage picture(160, 900, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int shade = 90 + x * 110 / picture.width() + int(random.bounded(18u)) + ((y / 9) % 3) * 6;
            picture.setPixel(x, y, qRgb(shade, shade * 3 / 4, shade / 3));
        }
    return picture;
}
