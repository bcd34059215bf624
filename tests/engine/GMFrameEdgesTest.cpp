// Frames cover what they should: at any export size the outermost frame
// reaches every edge of the bitmap, and a moulding's mitres are as opaque as
// its sides, in exports and in icons.
#include "DrawingContext.h"
#include "GMCornerFrameLayer.h"
#include "GMImageLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"

#include "FakeLibraryFrame.h"

#include <gtest/gtest.h>

namespace {

QImage opaqueSide(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

std::shared_ptr<GMFrameLayer> moulding(const QString& kind)
{
    auto frame = std::make_shared<FakeLibraryFrame>(kind);
    frame->addPicture(GMFrameAttribute::LeftImage, opaqueSide(QSize(40, 120), QColor(180, 120, 40)));
    frame->addPicture(GMFrameAttribute::TopImage, opaqueSide(QSize(40, 120), QColor(60, 140, 60)));
    if (kind == GMFrameTypeName::ColorMat)
        frame->setColor(GMFrameAttribute::MatColor, QColor(230, 220, 200));
    if (kind == GMFrameTypeName::MouldingWithCorners)
        frame->addPicture(GMFrameAttribute::TopLeftCorner, opaqueSide(QSize(40, 40), QColor(90, 60, 160)));
    return GMFrameLayer::frameLayerFromFrame(frame);
}

GMTemplatePtr designOf(int photoWidth, int photoHeight, const QList<QString>& kinds)
{
    auto design = GMTemplate::create();
    auto photo = std::make_shared<GMImageLayer>();
    QImage pixels(photoWidth, photoHeight, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(200, 200, 200));
    photo->setImage(QMImage::initWithBitmapContext(pixels));
    design->insertLayer(photo, 0);
    for (const QString& kind : kinds)
        design->addTopmostFrameLayer(moulding(kind));
    design->setDrawShadows(false);
    return design;
}

} // namespace

// A 2848-pixel design drawn 1500, 1501, 999 and 777 wide, a corner frame
// inside a moulding, a corner frame or a mat: the first and last column and
// row are covered along the outer frame.
TEST(GMFrameEdges, OutermostFrameReachesEveryEdgeAtAnySize)
{
    for (const QString& outer : {GMFrameTypeName::Moulding, GMFrameTypeName::MouldingWithCorners, GMFrameTypeName::ColorMat}) {
        auto design = designOf(2848, 2136, {GMFrameTypeName::MouldingWithCorners, outer});
        const QSizeF full = design->sizeFromOriginal();
        for (double width : {1500.0, 1501.0, 999.0, 777.0}) {
            const QSizeF size(width, std::floor(width * full.height() / full.width()));
            const QImage image = design->imageWithSize(size);
            ASSERT_FALSE(image.isNull());
            const int w = image.width(), h = image.height();
            for (int y : {h / 4, h / 2, 3 * h / 4}) {
                EXPECT_EQ(qAlpha(image.pixel(0, y)), 255) << width << " left edge row " << y;
                EXPECT_EQ(qAlpha(image.pixel(w - 1, y)), 255) << width << " right edge row " << y;
            }
            for (int x : {w / 4, w / 2, 3 * w / 4}) {
                EXPECT_EQ(qAlpha(image.pixel(x, 0)), 255) << width << " top edge column " << x;
                EXPECT_EQ(qAlpha(image.pixel(x, h - 1)), 255) << width << " bottom edge column " << x;
            }
        }
    }
}

// Along every mitre of an opaque moulding (and of its icon) each pixel is
// fully opaque: the two sides' edges cover each other.
TEST(GMFrameEdges, MitresAreAsOpaqueAsTheSides)
{
    auto design = designOf(600, 400, {GMFrameTypeName::Moulding});
    QImage image(700, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // Drawn as an export draws it, so the layer keeps the rectangles it drew.
        DrawingContext context(image);
        design->drawToRect(context, QRectF(0, 0, 700, 500), true, true);
    }
    auto* layer = dynamic_cast<GMMoldingFrameLayer*>(design->topmostFrameLayer().get());
    ASSERT_TRUE(layer);
    // The outer rectangle and thickness the layer drew with (y-up).
    const QRectF R = layer->drawRectOutside();
    const double t = (R.width() - layer->drawRectInside().width()) / 2;
    ASSERT_GT(t, 10);
    int worst = 255;
    for (int k = 1; k < int(t / 2) - 1; ++k) {
        // The four diagonals from the outer corners inwards, in image rows.
        const int left = int(R.left()) + k, right = int(R.right()) - 1 - k;
        const int top = image.height() - int(R.bottom()) + k, bottom = image.height() - 1 - int(R.top()) - k;
        for (QPoint p : {QPoint(left, top), QPoint(right, top), QPoint(left, bottom), QPoint(right, bottom)})
            worst = std::min(worst, qAlpha(image.pixel(p)));
    }
    EXPECT_EQ(worst, 255);

    const QImage icon = layer->iconOfSize({72, 72});
    ASSERT_FALSE(icon.isNull());
    // The icon shows the top-left corner: the mitre runs from (0, 0) to (c, c) in image rows.
    const int c = int(std::ceil(72 * 0.66));
    int iconWorst = 255;
    for (int k = 1; k < c - 1; ++k)
        iconWorst = std::min(iconWorst, qAlpha(icon.pixel(k, k)));
    EXPECT_EQ(iconWorst, 255);
}
