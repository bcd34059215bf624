// Frame layers drawn into real images. Geometry is y-up; images are checked
// against committed reference pictures: every channel of every pixel within
// kTolerance. GILDMARK_REGENERATE_GOLDEN=1 rewrites the references (look at
// them before committing); a mismatch writes actual and expected side by side.
#include "DrawingContext.h"
#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMFullFrameLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"
#include "TestFiles.h"

#include "FakeLibraryFrame.h"
#include "GoldenImage.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

constexpr int kTolerance = 3;
const QSize kCanvas(200, 150);
const QRectF kInner(50, 40, 100, 70); // y-up

QString referencePath(const QString& name)
{
    return TestFiles::sourceDir() + QStringLiteral("/tests/engine/references/") + name + QStringLiteral(".png");
}

// The stand-in photo: a smooth two-colour ramp inside the inner rectangle on a grey canvas.
QImage canvasWithPhoto()
{
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(214, 214, 214));
    QPainter p(&image);
    const QRectF photo(kInner.x(), kCanvas.height() - kInner.y() - kInner.height(), kInner.width(), kInner.height());
    QLinearGradient ramp(photo.topLeft(), photo.bottomRight());
    ramp.setColorAt(0, QColor(70, 130, 180));
    ramp.setColorAt(1, QColor(230, 200, 120));
    p.fillRect(photo, ramp);
    return image;
}

// A side picture with light outer edge and dark inner edge plus a stripe
// across, so orientation and tiling show. Outer edge at the left (x = 0).
QImage stripedSide(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const double across = double(x) / size.width();
            QColor c = colour.lighter(int(150 - 80 * across));
            if (y < size.height() / 8)
                c = c.darker(160);
            image.setPixelColor(x, y, c);
        }
    return image;
}

QImage turned(const QImage& image, int quarterTurns)
{
    return image.transformed(QTransform().rotate(90 * quarterTurns));
}

void compareWithReference(const QImage& actual, const QString& name)
{
    EXPECT_TRUE(GoldenImage::matchesStored(actual, referencePath(name), {.channel = kTolerance}));
}

QImage draw(GMLayer& layer, bool highQuality = true)
{
    QImage image = canvasWithPhoto();
    DrawingContext context(image);
    layer.drawLayerForRect(context, kInner, highQuality, true);
    return image;
}

std::shared_ptr<FakeLibraryFrame> mouldingFrame(const QString& type)
{
    // Each side its own colour, so turning the moulding shows.
    auto frame = std::make_shared<FakeLibraryFrame>(type);
    frame->addPicture(GMFrameAttribute::LeftImage, stripedSide(QSize(16, 48), QColor(150, 90, 40)));
    frame->addPicture(GMFrameAttribute::TopImage, turned(stripedSide(QSize(16, 48), QColor(60, 120, 60)), 1));
    frame->addPicture(GMFrameAttribute::RightImage, turned(stripedSide(QSize(16, 48), QColor(60, 60, 140)), 2));
    frame->addPicture(GMFrameAttribute::BottomImage, turned(stripedSide(QSize(16, 48), QColor(140, 60, 120)), 3));
    return frame;
}

} // namespace

TEST(FrameLayerDrawing, MouldingTilesFillEachSideWithMitredCornersAndShadow)
{
    auto design = GMTemplate::create();
    auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(
        GMFrameLayer::frameLayerFromFrame(mouldingFrame(GMFrameTypeName::Moulding)));
    ASSERT_TRUE(layer);
    layer->setFrameWidth(0.25);
    layer->setDropShadow(true);
    layer->setInTemplate(design);
    compareWithReference(draw(*layer), QStringLiteral("moulding"));
    layer->setRotation(1);
    compareWithReference(draw(*layer), QStringLiteral("moulding-turned"));
}

TEST(FrameLayerDrawing, CornerFrameStretchesSidesBetweenCornerPieces)
{
    auto frame = mouldingFrame(GMFrameTypeName::MouldingWithCorners);
    QImage corner(24, 24, QImage::Format_ARGB32);
    corner.fill(QColor(200, 170, 60));
    QPainter p(&corner);
    p.setBrush(QColor(120, 30, 30));
    p.drawEllipse(QRectF(4, 4, 16, 16));
    p.end();
    frame->addPicture(GMFrameAttribute::TopLeftCorner, corner);
    auto layer = GMFrameLayer::frameLayerFromFrame(frame);
    ASSERT_TRUE(layer);
    std::dynamic_pointer_cast<GMCornerFrameLayer>(layer)->setFrameWidth(0.3);
    compareWithReference(draw(*layer), QStringLiteral("corner"));
}

TEST(FrameLayerDrawing, FullFrameStretchesItsPictureOverTheRectangle)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::FullFrame);
    QImage picture(60, 40, QImage::Format_ARGB32);
    picture.fill(QColor(60, 40, 30));
    QPainter p(&picture);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::transparent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(10, 8, 40, 24));
    p.end();
    frame->addPicture(GMFrameAttribute::LandscapeImage, picture);
    auto layer = std::dynamic_pointer_cast<GMFullFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    ASSERT_TRUE(layer);
    const QImage drawn = draw(*layer);
    // The window shows the photo untouched.
    EXPECT_EQ(drawn.pixel(100, 75), canvasWithPhoto().pixel(100, 75));
    compareWithReference(drawn, QStringLiteral("fullframe"));
}

TEST(FrameLayerDrawing, ColourMatWithLitBevelAndShadow)
{
    auto design = GMTemplate::create();
    GMColorMatLayer mat;
    mat.setMatColor(QColor(40, 60, 110));
    mat.setBevelColor(QColor(235, 230, 215));
    mat.setBevelWidth(0.08);
    mat.setLeftWidth(0.2);
    mat.setInTemplate(design);
    compareWithReference(draw(mat), QStringLiteral("colormat"));
    EXPECT_EQ(mat.drawRectInside(), kInner);
    EXPECT_TRUE(mat.isHitAtPoint(QPointF(45, 45)));
    EXPECT_FALSE(mat.isHitAtPoint(QPointF(52, 45)));
}

TEST(FrameLayerDrawing, MaskFramesEraseInProportionToTheirAlpha)
{
    // A mask picture: opaque left third, half-transparent middle, clear right third.
    QImage picture(90, 30, QImage::Format_ARGB32);
    for (int x = 0; x < 90; ++x)
        for (int y = 0; y < 30; ++y)
            picture.setPixelColor(x, y, QColor(10, 10, 10, x < 30 ? 255 : (x < 60 ? 128 : 0)));
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::FullFrame);
    frame->addPicture(GMFrameAttribute::LandscapeImage, picture);
    frame->setFlag(GMFrameAttribute::ActAsMask, true);
    auto layer = GMFrameLayer::frameLayerFromFrame(frame);
    QImage image(90, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 30, 30));
    {
        DrawingContext context(image);
        layer->drawLayerForRect(context, QRectF(0, 0, 90, 30), true, true);
    }
    EXPECT_EQ(qAlpha(image.pixel(15, 15)), 0);
    EXPECT_NEAR(qAlpha(image.pixel(45, 15)), 127, 2);
    EXPECT_EQ(qAlpha(image.pixel(75, 15)), 255);
}

// A moulding casts one shadow, of its whole outline: every side is drawn
// once, and with the shadow on once more for the shadow (onto its grid).
TEST(FrameLayerDrawing, ShadowIsOfTheWholeMouldingAndEverySideIsDrawnOnce)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::Moulding);
    // Long pictures: every side is one tile, so render counts count side draws.
    const QImage left = stripedSide(QSize(10, 2000), QColor(90, 90, 90));
    frame->addPicture(GMFrameAttribute::LeftImage, left);
    frame->addPicture(GMFrameAttribute::TopImage, turned(left, 1));
    frame->addPicture(GMFrameAttribute::RightImage, turned(left, 2));
    frame->addPicture(GMFrameAttribute::BottomImage, turned(left, 3));
    auto design = GMTemplate::create();
    for (bool shadow : {false, true}) {
        auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
        layer->setInTemplate(design);
        layer->setDropShadow(shadow);
        const auto sides = layer->sidePictures();
        draw(*layer);
        for (int side = 0; side < 4; ++side)
            EXPECT_EQ(sides[size_t(side)]->renderCount(), shadow ? 2 : 1) << shadow << " side " << side;
    }
}

TEST(FrameLayerDrawing, DrawingRecordsTheEdgesForHitTests)
{
    GMMoldingFrameLayer layer;
    EXPECT_FALSE(layer.isHitAtPoint(QPointF(0, 0))); // never drawn
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    DrawingContext context(image);
    layer.drawLayerForRect(context, QRectF(0, 0, 600, 400), false, false);
    EXPECT_EQ(layer.drawRectOutside(), QRectF(-36, -36, 672, 472));
    EXPECT_EQ(layer.drawRectInside(), QRectF(4, 4, 592, 392));
    EXPECT_TRUE(layer.isHitAtPoint(QPointF(-36, -36)));  // minimum edge in
    EXPECT_FALSE(layer.isHitAtPoint(QPointF(636, 0)));   // maximum edge out
    EXPECT_TRUE(layer.isHitAtPoint(QPointF(0, 200)));    // on the moulding
    EXPECT_FALSE(layer.isHitAtPoint(QPointF(6, 200)));   // two points inside its inner edge
    EXPECT_FALSE(layer.isHitAtPoint(QPointF(-40, 200))); // outside
}

TEST(FrameLayerDrawing, IconsShowTheFrame)
{
    auto layer = GMFrameLayer::frameLayerFromFrame(mouldingFrame(GMFrameTypeName::Moulding));
    const QImage icon = layer->iconOfSize(QSizeF(92, 92));
    ASSERT_EQ(icon.size(), QSize(92, 92));
    EXPECT_GT(qAlpha(icon.pixel(2, 50)), 200);  // the left picture up the left edge
    EXPECT_GT(qAlpha(icon.pixel(50, 2)), 200);  // the top picture along the top
    EXPECT_EQ(qAlpha(icon.pixel(80, 80)), 0);   // nothing below the corner
    GMColorMatLayer mat;
    mat.setMatColor(Qt::red);
    const QImage matIcon = mat.iconOfSize(QSizeF(40, 40));
    EXPECT_EQ(matIcon.pixelColor(5, 5).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(qAlpha(matIcon.pixel(38, 38)), 0); // the window's corner, bottom right
}

TEST(FrameLayerDrawing, MaskingMouldingWithShadowErasesThroughAllFourSides)
{
    auto frame = mouldingFrame(GMFrameTypeName::Moulding);
    frame->setFlag(GMFrameAttribute::ActAsMask, true);
    auto design = GMTemplate::create();
    auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    layer->setInTemplate(design);
    layer->setDropShadow(true); // switched back on after loading turned it off
    layer->setFrameWidth(0.25);
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 30, 30));
    {
        DrawingContext context(image);
        layer->drawLayerForRect(context, kInner, true, true);
    }
    // y-up centres of the four sides' strips, converted to image rows.
    const QRectF R = layer->drawRectOutside();
    const double t = 0.25 * kInner.height();
    auto alphaAt = [&](double x, double y) { return qAlpha(image.pixel(int(x), int(kCanvas.height() - 1 - y))); };
    EXPECT_EQ(alphaAt(R.x() + t / 2, R.center().y()), 0);                 // left
    EXPECT_EQ(alphaAt(R.center().x(), R.y() + R.height() - t / 2), 0);    // top
    EXPECT_EQ(alphaAt(R.x() + R.width() - t / 2, R.center().y()), 0);     // right
    EXPECT_EQ(alphaAt(R.center().x(), R.y() + t / 2), 0);                 // bottom
    EXPECT_EQ(alphaAt(R.center().x(), R.center().y()), 255);              // the photo inside stays
}

TEST(FrameLayerDrawing, MatOpacityAppliesToTheBoardNotTheBevel)
{
    GMColorMatLayer mat;
    mat.setMatColor(Qt::red);
    mat.setBevelColor(Qt::white);
    mat.setOpacity(0.5);
    mat.setBevelWidth(0.1); // 3.5 points deep on this window
    mat.setDropShadow(false);
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        DrawingContext context(image);
        mat.drawLayerForRect(context, kInner, true, true);
    }
    auto pixelAt = [&](double x, double y) { return image.pixelColor(int(x), int(kCanvas.height() - 1 - y)); };
    const QColor board = pixelAt(kInner.x() - 2, kInner.center().y());
    EXPECT_NEAR(board.alpha(), 128, 2);
    EXPECT_EQ(board.red(), 255);
    const QColor bevel = pixelAt(kInner.x() + 1.5, kInner.center().y());
    EXPECT_EQ(bevel.alpha(), 255);
}
