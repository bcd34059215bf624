#include "DrawingContext.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Coordinates in these tests are y-up (origin bottom-left) unless a name says
// "device"; pixel() reads the image at a y-up pixel position.
namespace {

QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QColor pixel(const QImage& image, int x, int yUp)
{
    return image.pixelColor(x, image.height() - 1 - yUp);
}

} // namespace

TEST(DrawingContext, FillsAreYUp)
{
    QImage image = canvas(100, 100);
    {
        DrawingContext ctx(image);
        ctx.fillRect(QRectF(0, 0, 10, 10), Qt::red);
        ctx.translate(50, 80);
        ctx.fillRect(QRectF(0, 0, 10, 10), Qt::blue);
    }
    EXPECT_EQ(image.pixelColor(5, 95), QColor(Qt::red)); // bottom-left in device rows
    EXPECT_EQ(pixel(image, 5, 5), QColor(Qt::red));
    EXPECT_EQ(pixel(image, 5, 95).alpha(), 0);
    EXPECT_EQ(pixel(image, 55, 85), QColor(Qt::blue));
}

TEST(DrawingContext, RotationIsCounterClockwise)
{
    QImage image = canvas(40, 40);
    {
        DrawingContext ctx(image);
        ctx.translate(20, 20);
        ctx.rotate(90); // the x axis now points up
        ctx.fillRect(QRectF(0, 0, 10, 2), Qt::red);
    }
    EXPECT_EQ(pixel(image, 19, 25), QColor(Qt::red));
    EXPECT_EQ(pixel(image, 25, 19).alpha(), 0);
}

TEST(DrawingContext, ImagesAreDrawnUpright)
{
    // A 2 x 2 picture (rows top to bottom): red green / blue white.
    QImage picture(2, 2, QImage::Format_ARGB32_Premultiplied);
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(1, 0, Qt::green);
    picture.setPixelColor(0, 1, Qt::blue);
    picture.setPixelColor(1, 1, Qt::white);
    QImage image = canvas(40, 40);
    {
        DrawingContext ctx(image);
        ctx.drawImage(QRectF(10, 10, 20, 20), picture, DrawingContext::Interpolation::None);
    }
    EXPECT_EQ(pixel(image, 15, 25), QColor(Qt::red));   // top-left
    EXPECT_EQ(pixel(image, 25, 25), QColor(Qt::green)); // top-right
    EXPECT_EQ(pixel(image, 15, 15), QColor(Qt::blue));  // bottom-left
    EXPECT_EQ(pixel(image, 25, 15), QColor(Qt::white)); // bottom-right
    EXPECT_EQ(pixel(image, 5, 5).alpha(), 0);
}

TEST(DrawingContext, ImageSourcePartIsCountedFromTheTop)
{
    QImage picture(1, 2, QImage::Format_ARGB32_Premultiplied);
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(0, 1, Qt::blue);
    QImage image = canvas(10, 10);
    {
        DrawingContext ctx(image);
        ctx.drawImage(QRectF(0, 0, 10, 10), picture, QRectF(0, 0, 1, 1), DrawingContext::Interpolation::None);
    }
    EXPECT_EQ(pixel(image, 5, 5), QColor(Qt::red));
}

TEST(DrawingContext, HighQualityShrinkAveragesDetail)
{
    // Fine black and white stripes shrunk 16 times become an even grey, not
    // whatever stripe a bilinear sample happens to hit.
    QImage stripes(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    QImage image = canvas(16, 16);
    {
        DrawingContext ctx(image);
        ctx.drawImage(QRectF(0, 0, 16, 16), stripes, DrawingContext::Interpolation::High);
    }
    for (int x = 2; x < 14; x += 3)
        EXPECT_NEAR(pixel(image, x, 8).red(), 128, 12) << x;
}

// A grey of level 101 made of 100 and 102 (a fine checker, flat to the eye)
// keeps its level scaled by any factor, shrunk or enlarged, at every
// quality: mixing rounds to the nearest level (truncating darkens by up to a
// level), and no pixel leaves the two levels' range.
TEST(DrawingContext, ScalingKeepsTheLevelOfAGrey)
{
    QImage grey(240, 180, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const int level = (x + y) % 2 ? 102 : 100;
            grey.setPixel(x, y, qRgb(level, level, level));
        }
    const double factors[] = {0.1, 0.3, 0.49, 0.5, 0.77, 0.99988, 1.0003, 1.37, 2.5, 4.1};
    for (const double factor : factors) {
        for (const auto quality : {DrawingContext::Interpolation::High, DrawingContext::Interpolation::Medium}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " quality " << int(quality));
            const QSize size(int(std::ceil(240 * factor)) + 2, int(std::ceil(180 * factor)) + 2);
            QImage image = canvas(size.width(), size.height());
            {
                DrawingContext ctx(image);
                ctx.drawImage(QRectF(1, 1, 240 * factor, 180 * factor), grey, quality);
            }
            // Pixels the picture covers whole.
            double sum = 0;
            int count = 0, lowest = 255, highest = 0;
            for (int y = 2; y < int(180 * factor); ++y)
                for (int x = 2; x < int(240 * factor); ++x) {
                    const int red = qRed(image.pixel(x, y));
                    sum += red;
                    ++count;
                    lowest = std::min(lowest, red);
                    highest = std::max(highest, red);
                }
            ASSERT_GT(count, 0);
            EXPECT_NEAR(sum / count, 101.0, 0.1);
            EXPECT_GE(lowest, 100);
            EXPECT_LE(highest, 102);
        }
    }
}

TEST(DrawingContext, ShadowFallsOnTheSideItsOffsetNames)
{
    struct Case { const char* name; QSizeF offset; QPoint shadowed; QPoint clear; };
    // An opaque 20 x 20 square at (40, 40); its shadow is moved 10 units.
    const Case cases[] = {
        {"down", QSizeF(0, -10), QPoint(50, 35), QPoint(50, 65)},
        {"up", QSizeF(0, 10), QPoint(50, 65), QPoint(50, 35)},
        {"right", QSizeF(10, 0), QPoint(65, 50), QPoint(35, 50)},
        {"left", QSizeF(-10, 0), QPoint(35, 50), QPoint(65, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = canvas(100, 100);
        {
            DrawingContext ctx(image);
            ctx.setShadow(c.offset, 0, Qt::black);
            ctx.fillRect(QRectF(40, 40, 20, 20), Qt::white);
        }
        EXPECT_EQ(pixel(image, c.shadowed.x(), c.shadowed.y()), QColor(Qt::black));
        EXPECT_EQ(pixel(image, c.clear.x(), c.clear.y()).alpha(), 0);
        EXPECT_EQ(pixel(image, 50, 50), QColor(Qt::white)); // the square itself on top
    }
}

TEST(DrawingContext, ShadowUsesBaseUnitsColourAndBlur)
{
    QImage image = canvas(100, 100);
    {
        DrawingContext ctx(image);
        ctx.scale(2, 2); // the offset is not scaled with the drawing
        ctx.setShadow(QSizeF(0, -15), 8);
        ctx.fillRect(QRectF(20, 20, 10, 10), Qt::white); // device square (40, 40)-(60, 60) y-up
    }
    // The shadow covers (40, 25)-(60, 45) before blurring: default colour, black
    // at one third alpha, with a soft edge (Gaussian of sigma 4) around it.
    EXPECT_NEAR(pixel(image, 50, 32).alpha(), 85, 5);
    EXPECT_EQ(pixel(image, 50, 32).red(), 0);
    EXPECT_NEAR(pixel(image, 50, 25).alpha(), 42, 6);
    EXPECT_NEAR(pixel(image, 40, 32).alpha(), 42, 6);
    EXPECT_EQ(pixel(image, 50, 10).alpha(), 0);
    EXPECT_EQ(pixel(image, 50, 50), QColor(Qt::white));
}

TEST(DrawingContext, ShapesOutsideTheImageCastShadowsIntoIt)
{
    QImage image = canvas(40, 40);
    {
        DrawingContext ctx(image);
        ctx.setShadow(QSizeF(0, 12), 0, Qt::black);
        ctx.fillRect(QRectF(10, -10, 20, 5), Qt::white); // wholly below the image
    }
    // The shadow covers y 2..7.
    EXPECT_EQ(pixel(image, 20, 4), QColor(Qt::black));
    EXPECT_EQ(pixel(image, 20, 0).alpha(), 0);
    EXPECT_EQ(pixel(image, 20, 8).alpha(), 0);
}

TEST(DrawingContext, ShadowsOfAnyOffsetOrBlurStillDrawTheShape)
{
    // Offsets and blurs no surface can hold (a damaged design may ask for
    // them): the shape is drawn, the shadow that lands nowhere is left out.
    struct Case { const char* name; QSizeF offset; double blur; };
    const double huge = 3e38;
    const double nan = std::nan("");
    const Case cases[] = {
        {"far right", QSizeF(huge, 0), 0},
        {"far down", QSizeF(0, -huge), 4},
        {"far both ways", QSizeF(-1e12, 1e12), 0},
        {"beyond any pixel", QSizeF(double(1 << 29), 0), 0},
        {"infinite", QSizeF(std::numeric_limits<double>::infinity(), 0), 0},
        {"not a number", QSizeF(nan, 0), 0},
        {"huge blur", QSizeF(0, -4), huge},
        {"blur wider than any picture", QSizeF(0, -4), 2e8},
        {"blur not a number", QSizeF(0, -4), nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fill, a group, and a shadow cast for what a block draws.
        for (int kind : {0, 1, 2}) {
            const bool group = kind == 1;
            QImage image = canvas(64, 64);
            {
                DrawingContext ctx(image);
                ctx.setShadow(c.offset, c.blur, Qt::black);
                if (group) {
                    ctx.beginTransparencyLayer();
                    ctx.fillRect(QRectF(16, 16, 32, 32), Qt::white);
                    ctx.endTransparencyLayer();
                } else if (kind == 2) {
                    const auto square = [](DrawingContext& c) { c.fillRect(QRectF(16, 16, 32, 32), Qt::white); };
                    ctx.drawShadowOf(QRectF(16, 16, 32, 32), square);
                    ctx.clearShadow();
                    square(ctx);
                } else {
                    ctx.fillRect(QRectF(16, 16, 32, 32), Qt::white);
                }
                // Nothing that lands nowhere is worth memory: nothing failed.
                EXPECT_EQ(ctx.failedAllocationBytes(), 0) << kind;
            }
            EXPECT_EQ(pixel(image, 32, 32), QColor(Qt::white)) << kind;
            EXPECT_LE(pixel(image, 8, 8).alpha(), 1) << kind;
            EXPECT_LE(pixel(image, 56, 56).alpha(), 1) << kind;
        }
    }
}

TEST(DrawingContext, GroupCastsOneShadowForAllItsPieces)
{
    QImage image = canvas(100, 100, Qt::white);
    {
        DrawingContext ctx(image);
        ctx.setShadow(QSizeF(10, 0), 0, QColor(0, 0, 0, 128));
        ctx.beginTransparencyLayer();
        ctx.fillRect(QRectF(10, 40, 20, 20), Qt::red);
        ctx.fillRect(QRectF(40, 40, 20, 20), Qt::red);
        ctx.endTransparencyLayer();
    }
    // The first piece's shadow falls on the background between the pieces but
    // not over the second piece, since the group's shadow lies beneath it.
    EXPECT_NEAR(pixel(image, 35, 50).red(), 127, 2);
    EXPECT_EQ(pixel(image, 45, 50), QColor(Qt::red));
    EXPECT_NEAR(pixel(image, 65, 50).red(), 127, 2);
}

TEST(DrawingContext, DestinationOutGroupErasesInProportionToItsAlpha)
{
    for (double alpha : {1.0, 0.5, 0.25}) {
        SCOPED_TRACE(alpha);
        QImage image = canvas(20, 20, Qt::red);
        {
            DrawingContext ctx(image);
            ctx.setBlendMode(DrawingContext::BlendMode::DestinationOut);
            ctx.setAlpha(alpha);
            ctx.beginTransparencyLayer();
            ctx.fillRect(QRectF(0, 0, 10, 20), Qt::black);
            ctx.fillRect(QRectF(5, 0, 10, 20), Qt::black); // overlaps the first piece
            ctx.endTransparencyLayer();
        }
        const int left = int(std::lround(255 * (1 - alpha)));
        EXPECT_NEAR(pixel(image, 2, 10).alpha(), left, 2);
        EXPECT_NEAR(pixel(image, 7, 10).alpha(), left, 2); // erased once, not twice
        EXPECT_EQ(pixel(image, 17, 10).alpha(), 255);
    }
}

TEST(DrawingContext, DestinationOutErasesByThePaintedAlpha)
{
    QImage image = canvas(20, 20, Qt::red);
    {
        DrawingContext ctx(image);
        ctx.setBlendMode(DrawingContext::BlendMode::DestinationOut);
        ctx.fillRect(QRectF(0, 0, 10, 20), QColor(0, 0, 0, 255));
        ctx.fillRect(QRectF(10, 0, 10, 20), QColor(0, 0, 0, 64));
    }
    EXPECT_EQ(pixel(image, 5, 10).alpha(), 0);
    EXPECT_NEAR(pixel(image, 15, 10).alpha(), 191, 2);
}

TEST(DrawingContext, HalfAlphaGroupCompositesOnce)
{
    auto draw = [](bool grouped) {
        QImage image = canvas(40, 20, Qt::white);
        DrawingContext ctx(image);
        ctx.setAlpha(0.5);
        if (grouped)
            ctx.beginTransparencyLayer();
        ctx.fillRect(QRectF(0, 0, 20, 20), Qt::black);
        ctx.fillRect(QRectF(10, 0, 20, 20), Qt::black);
        if (grouped)
            ctx.endTransparencyLayer();
        return image;
    };
    const QImage grouped = draw(true);
    EXPECT_NEAR(pixel(grouped, 5, 10).red(), 128, 2);
    EXPECT_NEAR(pixel(grouped, 15, 10).red(), 128, 2); // where the pieces overlap
    EXPECT_EQ(pixel(grouped, 35, 10), QColor(Qt::white));
    // Without a group the overlap darkens twice.
    EXPECT_NEAR(pixel(draw(false), 15, 10).red(), 64, 2);
}

TEST(DrawingContext, ClipsIntersectAndPathsClipAntialiased)
{
    QImage image = canvas(100, 100);
    {
        DrawingContext ctx(image);
        QPainterPath circle;
        circle.addEllipse(QPointF(50, 50), 40, 40);
        ctx.clipToPath(circle);
        ctx.clipToRect(QRectF(0, 0, 50, 100));
        ctx.fillRect(QRectF(0, 0, 100, 100), Qt::blue);
    }
    EXPECT_EQ(pixel(image, 30, 50), QColor(Qt::blue));
    EXPECT_EQ(pixel(image, 70, 50).alpha(), 0); // inside the circle, outside the rectangle
    EXPECT_EQ(pixel(image, 5, 5).alpha(), 0);   // inside the rectangle, outside the circle
    int partial = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x) {
            const int a = pixel(image, x, y).alpha();
            partial += a > 0 && a < 255;
        }
    EXPECT_GT(partial, 20); // a soft edge along the arc
}

TEST(DrawingContext, ClipAppliesInsideTransparencyLayers)
{
    QImage image = canvas(40, 40);
    {
        DrawingContext ctx(image);
        ctx.clipToRect(QRectF(0, 0, 20, 40));
        ctx.beginTransparencyLayer();
        ctx.fillRect(QRectF(0, 0, 40, 40), Qt::green);
        ctx.endTransparencyLayer();
    }
    EXPECT_EQ(pixel(image, 10, 10), QColor(Qt::green));
    EXPECT_EQ(pixel(image, 30, 10).alpha(), 0);
}

TEST(DrawingContext, EvenOddFillLeavesTheWindowOpen)
{
    QPainterPath ring;
    ring.addRect(QRectF(10, 10, 80, 80));
    ring.addRect(QRectF(30, 30, 40, 40));
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
        QImage image = canvas(100, 100);
        {
            DrawingContext ctx(image);
            ctx.fillPath(ring, Qt::black, rule);
        }
        EXPECT_EQ(pixel(image, 20, 50).alpha(), 255);
        EXPECT_EQ(pixel(image, 50, 50).alpha(), rule == Qt::OddEvenFill ? 0 : 255);
    }
}

TEST(DrawingContext, RestoreBringsBackEveryPartOfTheState)
{
    QImage image = canvas(40, 40);
    {
        DrawingContext ctx(image);
        ctx.save();
        ctx.translate(100, 100);
        ctx.clipToRect(QRectF(0, 0, 1, 1));
        ctx.setAlpha(0.2);
        ctx.setBlendMode(DrawingContext::BlendMode::DestinationOut);
        ctx.setShadow(QSizeF(5, 5), 0, Qt::black);
        ctx.restore();
        ctx.restore(); // unmatched: ignored
        EXPECT_EQ(ctx.alpha(), 1.0);
        EXPECT_EQ(ctx.blendMode(), DrawingContext::BlendMode::Normal);
        EXPECT_TRUE(ctx.transform().isIdentity());
        ctx.fillRect(QRectF(10, 10, 10, 10), Qt::red);
    }
    EXPECT_EQ(pixel(image, 15, 15), QColor(Qt::red));
    EXPECT_EQ(pixel(image, 22, 22).alpha(), 0); // no shadow
}

TEST(DrawingContext, ScaleSizeGivesDevicePixels)
{
    QImage image = canvas(200, 100);
    image.setDevicePixelRatio(2);
    DrawingContext ctx(image);
    EXPECT_EQ(ctx.height(), 50);
    EXPECT_EQ(ctx.scaleSize(QSizeF(10, 5)), QSizeF(20, 10));
    ctx.scale(3, 1);
    ctx.rotate(90);
    const QSizeF turned = ctx.scaleSize(QSizeF(10, 5));
    EXPECT_NEAR(turned.width(), 30, 1e-9);
    EXPECT_NEAR(turned.height(), 20, 1e-9);
    ctx.fillRect(QRectF(0, 0, 1, 1), Qt::red); // still drawable after the turn
}

TEST(DrawingContext, TextIsUpright)
{
    QImage image = canvas(80, 80);
    {
        DrawingContext ctx(image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(60);
        ctx.drawText(QPointF(10, 10), QStringLiteral("L"), font, Qt::black);
    }
    // "L": the lowest ink row (smallest y) is wider than the highest.
    auto inkWidth = [&](int yUp) {
        int n = 0;
        for (int x = 0; x < 80; ++x)
            n += pixel(image, x, yUp).alpha() > 128;
        return n;
    };
    int low = -1, high = -1;
    for (int y = 0; y < 80; ++y)
        if (inkWidth(y) > 0) {
            if (low < 0)
                low = y;
            high = y;
        }
    ASSERT_GE(low, 8);
    ASSERT_GT(high, low + 20);
    EXPECT_GT(inkWidth(low + 1), 2 * inkWidth(high - 1));
}

TEST(DrawingContext, UprightBlockDrawsFromTheTopLeft)
{
    QImage image = canvas(40, 40);
    {
        DrawingContext ctx(image);
        ctx.drawUpright(QRectF(10, 10, 20, 20), [](QPainter& p) { p.fillRect(QRectF(0, 0, 5, 5), Qt::red); });
    }
    EXPECT_EQ(pixel(image, 12, 27), QColor(Qt::red)); // the rectangle's top-left corner
    EXPECT_EQ(pixel(image, 12, 12).alpha(), 0);
}

TEST(DrawingContext, DrawsOnOtherDevicesAndBorrowedPainters)
{
    const QString path = TestFiles::newFolder() + "/page.pdf";
    {
        QPdfWriter writer(path);
        DrawingContext ctx(&writer, writer.height());
        ASSERT_TRUE(ctx.isValid());
        ctx.setShadow(QSizeF(2, -2), 1);
        ctx.fillRect(QRectF(100, 100, 200, 200), Qt::red);
    }
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");

    QImage image = canvas(20, 20);
    QPainter painter(&image);
    painter.setClipRect(QRect(0, 0, 20, 10)); // the device's upper half
    painter.translate(5, 0);
    {
        DrawingContext ctx(painter, 20);
        ctx.save();
        ctx.setAlpha(0.5);
        ctx.fillRect(QRectF(0, 0, 2, 2), Qt::red);
        ctx.clipToRect(QRectF(0, 0, 10, 20)); // intersects with the painter's own clip
        ctx.fillRect(QRectF(0, 0, 20, 20), Qt::blue);
    } // the unmatched save is undone with the context
    EXPECT_EQ(painter.opacity(), 1.0);
    EXPECT_EQ(painter.worldTransform(), QTransform::fromTranslate(5, 0));
    painter.end();
    EXPECT_EQ(pixel(image, 6, 1).alpha(), 0);      // outside the painter's clip
    EXPECT_GT(pixel(image, 6, 15).alpha(), 100);   // inside both clips
    EXPECT_EQ(pixel(image, 17, 15).alpha(), 0);    // outside the context's clip

    DrawingContext none(static_cast<QPaintDevice*>(nullptr), 10);
    EXPECT_FALSE(none.isValid());
    none.fillRect(QRectF(0, 0, 5, 5), Qt::red); // harmless
}

namespace {

// Coverage of a y-up rectangle blurred by a Gaussian, at a point.
double blurredRect(const QRectF& r, QPointF at, double sigma)
{
    const double k = 1.0 / (sigma * std::sqrt(2.0));
    const double across = std::erf((r.right() - at.x()) * k) - std::erf((r.left() - at.x()) * k);
    const double along = std::erf((r.bottom() - at.y()) * k) - std::erf((r.top() - at.y()) * k);
    return 0.25 * across * along;
}

} // namespace

TEST(DrawingContext, WideShadowsFollowTheGaussianOfTheShape)
{
    // A mat-like ring: wide blurs are worked out on a coarser grid, which
    // must not show.
    const QRectF outer(100, 80, 200, 140), inner(150, 120, 100, 60);
    const QSizeF offset(12, -8);
    for (double blur : {6.0, 16.0, 40.0}) {
        SCOPED_TRACE(blur);
        QImage image = canvas(400, 300);
        {
            DrawingContext ctx(image);
            ctx.setShadow(offset, blur, Qt::black);
            QPainterPath ring;
            ring.addRect(outer);
            ring.addRect(inner);
            ctx.fillPath(ring, Qt::white, Qt::OddEvenFill);
        }
        int worst = 0;
        for (int y = 0; y < 300; y += 3) {
            for (int x = 0; x < 400; x += 3) {
                const QPointF at(x + 0.5, y + 0.5);
                if (outer.adjusted(-1, -1, 1, 1).contains(at) && !inner.adjusted(1, 1, -1, -1).contains(at))
                    continue; // the ring itself
                const QPointF source = at - QPointF(offset.width(), offset.height());
                const double expected =
                    255 * (blurredRect(outer, source, blur / 2) - blurredRect(inner, source, blur / 2));
                worst = std::max(worst, int(std::abs(pixel(image, x, y).alpha() - expected)));
            }
        }
        EXPECT_LE(worst, 6); // the three box blurs stand in for the Gaussian
    }
}

// A shadow cast for what a block draws (the block here: a mat-like ring,
// drawn after its shadow) is the Gaussian of its alpha, moved by the offset,
// worked out on a grid reduced to the blur's scale. Drawn in bands that share
// one shadow store, the picture is the whole picture's, pixel for pixel.
TEST(DrawingContext, ShadowOfABlockFollowsTheGaussianOfItsAlphaAndBandsAgree)
{
    const QRectF outer(100, 80, 200, 140), inner(150, 120, 100, 60);
    const QSizeF offset(12, -8);
    const auto ring = [&](DrawingContext& c) {
        QPainterPath path;
        path.addRect(outer);
        path.addRect(inner);
        c.fillPath(path, Qt::white, Qt::OddEvenFill);
    };
    for (double blur : {0.0, 6.0, 16.0, 40.0, 120.0}) {
        SCOPED_TRACE(blur);
        QImage whole = canvas(400, 300);
        {
            DrawingContext ctx(whole);
            ctx.setShadow(offset, blur, Qt::black);
            ctx.drawShadowOf(outer, ring);
            ctx.clearShadow();
            ring(ctx);
        }
        int worst = 0;
        for (int y = 0; y < 300; y += 3) {
            for (int x = 0; x < 400; x += 3) {
                const QPointF at(x + 0.5, y + 0.5);
                if (outer.adjusted(-1, -1, 1, 1).contains(at) && !inner.adjusted(1, 1, -1, -1).contains(at))
                    continue; // under the ring, where the ring is drawn next
                const QPointF source = at - QPointF(offset.width(), offset.height());
                const double expected = blur > 0
                    ? 255 * (blurredRect(outer, source, blur / 2) - blurredRect(inner, source, blur / 2))
                    : (outer.contains(source) && !inner.contains(source) ? 255 : 0);
                // Away from the sharp edges of the unblurred shadow.
                if (blur == 0 && (outer.adjusted(-1, -1, 1, 1).contains(source) != outer.adjusted(1, 1, -1, -1).contains(source)
                                  || inner.adjusted(-1, -1, 1, 1).contains(source) != inner.adjusted(1, 1, -1, -1).contains(source)))
                    continue;
                worst = std::max(worst, int(std::abs(pixel(whole, x, y).alpha() - expected)));
            }
        }
        EXPECT_LE(worst, 6); // the three box blurs stand in for the Gaussian

        // The same picture in bands of 37 rows, one shadow store for all.
        QImage banded = canvas(400, 300);
        const auto store = DrawingContext::newShadowStore();
        for (int top = 0; top < 300; top += 37) {
            QImage band(400, std::min(37, 300 - top), QImage::Format_ARGB32_Premultiplied);
            band.fill(Qt::transparent);
            {
                DrawingContext ctx(band, QPoint(0, top), 300);
                ctx.shareShadows(store);
                ctx.setShadow(offset, blur, Qt::black);
                ctx.drawShadowOf(outer, ring);
                ctx.clearShadow();
                ring(ctx);
            }
            for (int y = 0; y < band.height(); ++y)
                std::memcpy(banded.scanLine(top + y), band.constScanLine(y), size_t(band.bytesPerLine()));
        }
        EXPECT_EQ(banded, whole);
    }
}
