/*
 * Checks the crop arithmetic of a photo layer and the rectangle the cropped photo fills. Crops are
 * fractions of the photo's sides, and a change to one may lower the opposite one; the layer passes
 * the result on to its image, so both must agree after each step. The fitted rectangle and the
 * centre point are then derived from what the crops leave over. Most cases use a 3000 x 2000
 * photo, which keeps the expected fractions easy to work out by hand.
 */
#include "GMImageLayer.h"

#include "GMTemplate.h"
#include "QMImage.h"
#include "StubLayers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(GMImageLayer, ACropLowersTheOppositeCropSoAtLeastFivePercentRemains)
{
    auto design = GMTemplate::create();
    auto photo = makePhotoLayer(300, 200);
    design->insertLayer(photo, 0);
    QSignalSpy changed(design.get(), &GMTemplate::layerChanged);

    photo->setCropRight(0.3);
    changed.clear();
    // 0.6 + 0.3 leaves 10 percent, so the right crop stays and one change is signalled. With 0.5
    // on the right the sum would exceed 0.95, so the right crop drops to 0.95 - 0.6 = 0.35, and
    // each of the two changed crops signals once.
    photo->setCropLeft(0.6);
    EXPECT_DOUBLE_EQ(photo->cropRight(), 0.3);
    EXPECT_EQ(changed.count(), 1);

    photo->setCropRight(0.5);
    changed.clear();
    photo->setCropLeft(0.6);
    EXPECT_NEAR(photo->cropRight(), 0.35, 1e-12);
    EXPECT_EQ(changed.count(), 2);
    // The picture's crop mirrors the layer's.
    EXPECT_EQ(photo->image()->crop(), (QMCrop{0.6, 0, photo->cropRight(), 0}));

    photo->setCropTop(0.9);
    // The crop set last wins: the top gives way to 0.95 - 0.5 = 0.45.
    photo->setCropBottom(0.5);
    EXPECT_NEAR(photo->cropTop(), 0.45, 1e-12);
}

TEST(GMImageLayer, ValidationClampsCropFieldsOnly)
{
    struct Case {
        const char* key;
        double in, out;
    };
    // Crop keys are held between 0 and 0.95. The opacity of 1.2 passes through unchanged, and
    // validation returns true in every case because it corrects the value instead of refusing it.
    const Case cases[] = {{"cropTop", 1.2, 0.95}, {"cropTop", -0.1, 0.0}, {"cropLeft", 0.3, 0.3}, {"opacity", 1.2, 1.2}};
    for (const Case& c : cases) {
        QVariant value(c.in);
        EXPECT_TRUE(GMImageLayer::validateValue(value, c.key));
        EXPECT_DOUBLE_EQ(value.toDouble(), c.out) << c.key << " " << c.in;
    }
}

TEST(GMImageLayer, FitsTheCroppedPhotoCentredAndClosesTheOnePointSeam)
{
    auto photo = makePhotoLayer(3000, 2000);
    expectRect(photo->resultingRectForRect(QRectF(0, 0, 600, 600)), QRectF(0, 100, 600, 400));
    // Half the width leaves 1500 x 2000, now limited by height: the scale is 600 / 2000 = 0.3, the
    // width 450, and the free 150 points are split into 75 on each side.
    photo->setCropLeft(0.5);
    EXPECT_EQ(photo->croppedRect(), QRectF(1500, 0, 1500, 2000));
    expectRect(photo->resultingRectForRect(QRectF(0, 0, 600, 600)), QRectF(75, 0, 450, 600));

    // A 100 x 100 photo in a 102 x 100 rectangle ends one point short of the
    // right edge: the width grows by one.
    auto square = makePhotoLayer(100, 100);
    expectRect(square->resultingRectForRect(QRectF(0, 0, 102, 100)), QRectF(1, 0, 101, 100));

    auto empty = std::make_shared<GMImageLayer>();
    EXPECT_EQ(empty->resultingRectForRect(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
    EXPECT_FALSE(empty->isHitAtPoint(QPointF(0, 0)));
}

TEST(GMImageLayer, CropsToAnAspectRatioAroundTheCentre)
{
    struct Case {
        double ratio;
        QPointF centre;
        double left, right, top, bottom;
    };
    // Ratio 1 keeps 2000 of 3000 columns, so a third is cropped, shared evenly or pushed to one
    // side when the centre lies too near an edge. Ratio 3 keeps half the height. The centre's y
    // counts from the bottom: 0.6 keeps 0.35 to 0.85, which makes the bottom crop 0.35 and the top
    // crop 0.15.
    const Case cases[] = {
        {1.0, {0.5, 0.5}, 1.0 / 6, 1.0 / 6, 0, 0},
        {1.0, {0.9, 0.5}, 1.0 / 3, 0, 0, 0},
        {1.0, {0.1, 0.5}, 0, 1.0 / 3, 0, 0},
        {3.0, {0.5, 0.5}, 0, 0, 0.25, 0.25},
        {3.0, {0.5, 0.6}, 0, 0, 0.15, 0.35},
    };
    for (const Case& c : cases) {
        auto photo = makePhotoLayer(3000, 2000);
        photo->cropToAspectRatio(c.ratio, c.centre);
        EXPECT_NEAR(photo->cropLeft(), c.left, 1e-12) << c.ratio;
        EXPECT_NEAR(photo->cropRight(), c.right, 1e-12) << c.ratio;
        EXPECT_NEAR(photo->cropTop(), c.top, 1e-12) << c.ratio;
        EXPECT_NEAR(photo->cropBottom(), c.bottom, 1e-12) << c.ratio;
        EXPECT_EQ(photo->image()->crop(), (QMCrop{photo->cropLeft(), photo->cropTop(), photo->cropRight(),
                                                  photo->cropBottom()}));
    }
    auto photo = makePhotoLayer(3000, 2000);
    photo->setCropLeft(0.2);
    photo->setCropBottom(0.1);
    // The centre is the middle of what remains: 0.2 + 0.8 / 2 across, and 0.1 + 0.9 / 2 up from
    // the bottom.
    EXPECT_NEAR(photo->centerPoint().x(), 0.6, 1e-12);
    EXPECT_NEAR(photo->centerPoint().y(), 0.55, 1e-12);
}

TEST(GMImageLayer, ReportsSizeTitleAndIcon)
{
    auto photo = makePhotoLayer(300, 200);
    photo->setImageFileName("/photos/harbour.jpg");
    const QVariantMap report = photo->reportForRealSize(QSizeF(10, 6.5));
    EXPECT_EQ(report.value(GMLayerReportSizeKey).toSizeF(), QSizeF(10, 6.5));
    // The title is only the last part of the path that was set.
    EXPECT_EQ(report.value(GMLayerReportTitleKey).toString(), "harbour.jpg");
    EXPECT_TRUE(report.contains(GMLayerReportIconKey));
}
