// Geometry in these tests is y-up (origin bottom-left), as in the engine.
#include "GMImageOverlayLayer.h"

#include "QMImage.h"
#include "TestFiles.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

QString writePicture(int width, int height, const QString& name = QStringLiteral("picture.png"))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 220));
    const QString path = QDir(TestFiles::newFolder()).filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

std::shared_ptr<GMImageOverlayLayer> overlayWithPicture(int width, int height)
{
    auto layer = std::make_shared<GMImageOverlayLayer>();
    layer->setImagePath(writePicture(width, height));
    EXPECT_TRUE(layer->loadImage());
    return layer;
}

} // namespace

TEST(GMImageOverlayLayer, StartsCentredAtFortyPercentOpaqueAndUnnamed)
{
    GMImageOverlayLayer layer;
    EXPECT_EQ(layer.position(), QPointF(0.5, 0.5));
    EXPECT_DOUBLE_EQ(layer.scale(), 0.4);
    EXPECT_DOUBLE_EQ(layer.opacity(), 1.0);
    EXPECT_TRUE(layer.lastDrawingRect().isNull());
    EXPECT_TRUE(layer.layerName().isNull());
    EXPECT_TRUE(layer.controlNibName().isNull());
    EXPECT_TRUE(layer.acceptsMouseEvents());
    EXPECT_EQ(layer.className(), QStringLiteral("GMImageOverlayLayer"));
}

TEST(GMImageOverlayLayer, FitsThePictureIntoTheScaledBoxAtItsPosition)
{
    struct Case {
        QSize picture;
        QPointF position;
        QRectF expected;
    } cases[] = {
        {{400, 400}, {0.5, 0.5}, {400, 150, 200, 200}},
        {{800, 100}, {0.5, 0.5}, {300, 225, 400, 50}},
        {{400, 400}, {1.0, 1.0}, {900, 400, 200, 200}}, // centred on the top-right corner
        {{333, 100}, {0.5, 0.5}, {300, 190, 400, 120}}, // size rounded down
        {{400, 400}, {0.3333, 0.5}, {233, 150, 200, 200}}, // origin rounded down
    };
    for (const Case& c : cases) {
        auto layer = overlayWithPicture(c.picture.width(), c.picture.height());
        layer->setPosition(c.position);
        EXPECT_EQ(layer->pictureRectForRect(QRectF(0, 0, 1000, 500)), c.expected) << c.picture.width();
    }
    EXPECT_TRUE(GMImageOverlayLayer().pictureRectForRect(QRectF(0, 0, 1000, 500)).isNull());
}

TEST(GMImageOverlayLayer, SettersClampAndValidationClampsBoundValues)
{
    GMImageOverlayLayer layer;
    layer.setPosition(QPointF(1.4, -0.2));
    EXPECT_EQ(layer.position(), QPointF(1, 0));
    layer.setScale(0.01);
    EXPECT_DOUBLE_EQ(layer.scale(), 0.05);
    layer.setScale(7);
    EXPECT_DOUBLE_EQ(layer.scale(), 1.0);

    QVariant scale(0.01), opacity(1.5), other(42.0), text(QStringLiteral("x"));
    EXPECT_TRUE(layer.validateValue(scale, QStringLiteral("scale")));
    EXPECT_TRUE(layer.validateValue(opacity, QStringLiteral("opacity")));
    EXPECT_TRUE(layer.validateValue(other, QStringLiteral("position")));
    EXPECT_TRUE(layer.validateValue(text, QStringLiteral("scale")));
    EXPECT_DOUBLE_EQ(scale.toDouble(), 0.05);
    EXPECT_DOUBLE_EQ(opacity.toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(other.toDouble(), 42.0);
    EXPECT_EQ(text.toString(), QStringLiteral("x"));
}

TEST(GMImageOverlayLayer, LoadedPictureBecomesTheIconAndTakesTheOpacity)
{
    auto layer = std::make_shared<GMImageOverlayLayer>();
    layer->setOpacity(0.3);
    EXPECT_FALSE(layer->loadImage()); // no path yet
    layer->setImagePath(writePicture(40, 20));
    ASSERT_TRUE(layer->loadImage());
    ASSERT_TRUE(layer->image());
    EXPECT_EQ(layer->icon(), layer->image());
    EXPECT_EQ(layer->image()->originalSize(), QSizeF(40, 20));
    EXPECT_DOUBLE_EQ(layer->image()->opacity(), 0.3);
    layer->setOpacity(0.6);
    EXPECT_DOUBLE_EQ(layer->image()->opacity(), 0.6);
}

TEST(GMImageOverlayLayer, AFailedLoadLeavesNeitherPictureNorIcon)
{
    auto layer = overlayWithPicture(40, 20);
    ASSERT_TRUE(layer->icon());
    const QString folder = TestFiles::newFolder();
    const QString broken = QDir(folder).filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    for (const QString& path : {broken, QDir(folder).filePath(QStringLiteral("missing.png"))}) {
        layer->setImagePath(path);
        EXPECT_FALSE(layer->loadImage());
        EXPECT_FALSE(layer->image());
        EXPECT_FALSE(layer->icon());
        EXPECT_FALSE(layer->isHitAtPoint(QPointF(0, 0)));
    }
}
