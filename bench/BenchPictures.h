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
