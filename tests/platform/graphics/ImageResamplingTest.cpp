#include "ImageResampling.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <array>
#include <cmath>

namespace {

// Premultiplied pixels of random colour and alpha.
QImage translucentNoise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int alpha = int(random.bounded(256u));
            image.setPixel(x, y, qPremultiply(qRgba(int(random.bounded(256u)), int(random.bounded(256u)),
                                                    int(random.bounded(256u)), alpha)));
        }
    return image;
}

// The mean of each channel (red, green, blue, alpha) of the stored pixels.
std::array<double, 4> means(const QImage& image)
{
    std::array<double, 4> sums{};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sums[0] += qRed(p);
            sums[1] += qGreen(p);
            sums[2] += qBlue(p);
            sums[3] += qAlpha(p);
        }
    for (double& sum : sums)
        sum /= double(image.width()) * image.height();
    return sums;
}

} // namespace

// A reduction by whole factors makes each pixel the mean of its block,
// rounded to the nearest level, in every channel of premultiplied pixels.
TEST(ImageResampling, AWholeReductionIsTheRoundedMeanOfEachBlock)
{
    const QImage source = translucentNoise(60, 40, 3);
    const QImage reduced = ImageResampling::scaled(source, QSize(20, 10)); // 3 x 4 blocks
    ASSERT_EQ(reduced.size(), QSize(20, 10));
    ASSERT_EQ(reduced.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            std::array<int, 4> sums{};
            for (int by = 0; by < 4; ++by)
                for (int bx = 0; bx < 3; ++bx) {
                    const QRgb p = source.pixel(3 * x + bx, 4 * y + by);
                    sums[0] += qRed(p);
                    sums[1] += qGreen(p);
                    sums[2] += qBlue(p);
                    sums[3] += qAlpha(p);
                }
            const QRgb got = reduced.pixel(x, y);
            const std::array<int, 4> channels{qRed(got), qGreen(got), qBlue(got), qAlpha(got)};
            for (size_t c = 0; c < 4; ++c)
                ASSERT_NEAR(channels[c], sums[c] / 12.0, 0.5 + 1e-6) << x << "," << y << " channel " << c;
        }
}

// Shrunk or enlarged by any factor, on one axis or both, a picture keeps the
// mean level of every channel (truncating would lower it by half a level to
// a level), and premultiplied pixels stay valid: no colour above its alpha.
TEST(ImageResampling, EveryFactorKeepsTheMeanLevelAndValidPixels)
{
    const QImage source = translucentNoise(240, 160, 5);
    const std::array<double, 4> before = means(source);
    const QSize sizes[] = {{24, 16}, {77, 51}, {119, 80}, {239, 159}, {240, 160}, {241, 161},
                           {331, 221}, {600, 400}, {80, 400}, {1000, 97}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const QImage scaled = ImageResampling::scaled(source, size);
        ASSERT_EQ(scaled.size(), size);
        const std::array<double, 4> after = means(scaled);
        // Enlarging weighs the pixels along the edges a little more (each
        // edge is extended); the noise's means are alike there.
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(after[c], before[c], 0.6) << "channel " << c;
        double drift = 0;
        for (size_t c = 0; c < 4; ++c)
            drift += after[c] - before[c];
        EXPECT_NEAR(drift / 4, 0.0, 0.2) << "a bias in one direction";
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = scaled.pixel(x, y);
                ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p)) << x << "," << y;
            }
    }
}

// A part of a picture scales as a copy of that part would, and keeps the
// picture's colour space.
TEST(ImageResampling, APartScalesAsItsCopyWould)
{
    QImage source = translucentNoise(90, 70, 9);
    source.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QRect part(13, 7, 50, 41);
    for (const QSize size : {QSize(17, 13), QSize(120, 99)}) {
        const QImage fromPart = ImageResampling::scaled(source, part, size);
        EXPECT_EQ(fromPart, ImageResampling::scaled(source.copy(part), size));
        EXPECT_EQ(fromPart.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }
    EXPECT_TRUE(ImageResampling::scaled(source, QSize(0, 5)).isNull());
}

// A reduction by a hair (a pixel of a very long side, across or down) takes
// most pixels whole: none of them is lost to a weight too large for the mix.
TEST(ImageResampling, AReductionByAHairKeepsEveryPixelsLevel)
{
    const QRgb colour = qRgb(90, 140, 200);
    for (const QSize from : {QSize(40001, 3), QSize(3, 40001)}) {
        QImage source(from, QImage::Format_ARGB32_Premultiplied);
        source.fill(colour);
        const QSize size = from.width() > from.height() ? QSize(40000, 3) : QSize(3, 40000);
        const QImage scaled = ImageResampling::scaled(source, size);
        ASSERT_EQ(scaled.size(), size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(scaled.pixel(x, y), colour) << x << "," << y;
    }
}
