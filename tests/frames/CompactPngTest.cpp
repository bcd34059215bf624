// The compact PNG writer of the starter library's large see-through pictures:
// read back by Qt's own PNG reader, every colour stays within the tolerance,
// alpha stays exact, and textured pictures pack smaller than lossless PNG.
#include "CompactPng.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A textured picture like a wooden panel: a grain of fine stripes with noise
// over a lit gradient, clipped to black and white in places, and an oval
// window that is fully transparent in its middle with a soft shadowed edge.
QImage panelLike(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    quint32 state = 12345;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return int(state >> 24) - 128;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double grain = 40.0 * std::sin(0.9 * y + 0.05 * x + 3.0 * std::sin(0.01 * x));
            const int base = int(90 + 0.2 * x - 0.1 * y + grain) + noise() / 10;
            const int r = std::clamp(base + 60, 0, 255), g = std::clamp(base, 0, 255), b = std::clamp(base - 80, 0, 255);
            const double dx = (x - w / 2.0) / (w * 0.3), dy = (y - h / 2.0) / (h * 0.3);
            const double e = std::sqrt(dx * dx + dy * dy);
            const int alpha = e >= 1.0 ? 255 : std::clamp(int(255 * (1.0 - (1.0 - e) * 8.0)), 0, 255);
            image.setPixel(x, y, qRgba(r, g, b, alpha));
        }
    return image;
}

qint64 losslessSize(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.size();
}

TEST(CompactPng, ReadBackWithinToleranceAlphaExactAndSmaller)
{
    const QImage original = panelLike(480, 360);
    const qint64 lossless = losslessSize(original);
    for (int tolerance : {0, 1, 2, 3}) {
        SCOPED_TRACE(tolerance);
        const QByteArray bytes = CompactPng::encode(original, tolerance);
        QImage read;
        ASSERT_TRUE(read.loadFromData(bytes, "PNG"));
        read = read.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(read.size(), original.size());
        int worst = 0, alphaWrong = 0;
        for (int y = 0; y < original.height(); ++y)
            for (int x = 0; x < original.width(); ++x) {
                const QRgb a = original.pixel(x, y), b = read.pixel(x, y);
                alphaWrong += qAlpha(a) != qAlpha(b) ? 1 : 0;
                if (qAlpha(a) == 0)
                    continue; // colour that never shows is not kept
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_EQ(alphaWrong, 0);
        EXPECT_LE(worst, tolerance);
        if (tolerance >= 2)
            EXPECT_LT(bytes.size(), lossless * 3 / 4) << bytes.size() << " against " << lossless;
    }
}

} // namespace
