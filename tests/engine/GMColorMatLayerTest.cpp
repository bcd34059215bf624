// Geometry in these tests is y-up (origin bottom-left).
#include "GMColorMatLayer.h"
#include "GMFullFrameLayer.h"

#include "FakeLibraryFrame.h"

#include <gtest/gtest.h>

// Widths are fractions of a window side, 400 here, so the expected rectangles follow by hand: the
// default 0.05 adds 20 points on each side, which turns 600 x 400 at the origin into 640 x 440 at
// (-20, -20).
TEST(GMColorMatLayer, OuterRectangleFollowsEachWidth)
{
    GMColorMatLayer mat;
    EXPECT_EQ(mat.resultingRectForRect(QRectF(0, 0, 600, 400)), QRectF(-20, -20, 640, 440));
    mat.setLeftWidth(0.1);
    // Left grows to 0.1 x 400 = 40 while right keeps 20: x moves to -40 and the width becomes 600
    // + 40 + 20 = 660. The height stays, as each side has its own width.
    EXPECT_EQ(mat.resultingRectForRect(QRectF(0, 0, 600, 400)), QRectF(-40, -20, 660, 440));
    mat.setTopWidth(0.9);
    // Out-of-range values are pulled to the nearest limit, not refused: 0 to 0.4 for a side, 0 to
    // 0.1 for the bevel. validateValue applies the same limits by property name.
    EXPECT_EQ(mat.topWidth(), 0.4);
    mat.setBevelWidth(-1);
    EXPECT_EQ(mat.bevelWidth(), 0.0);
    EXPECT_EQ(mat.validateValue(0.3, QStringLiteral("bevelWidth")).toDouble(), 0.1);
    EXPECT_EQ(mat.validateValue(-0.3, QStringLiteral("leftWidth")).toDouble(), 0.0);
}

TEST(GMColorMatLayer, BevelFacesAreLitFromTheShadowDirection)
{
    GMColorMatLayer mat;
    mat.setBevelColor(QColor::fromHsvF(0.6f, 0.5f, 0.5f));
    const QRectF window(0, 0, 600, 400);
    // Default shadow (180 degrees, 0.2): bottom face 10 % brighter, top 10 % darker.
    auto faces = mat.bevelFaces(window, 180, 0.2);
    ASSERT_EQ(faces.size(), 4);
    // The faces come in a fixed order that the indexes below rely on. The tolerance is needed
    // because QColor keeps its channels as 16-bit integers, so 0.55 does not come back exactly.
    EXPECT_NEAR(faces[0].color.valueF(), 0.5, 1e-3);  // left
    EXPECT_NEAR(faces[1].color.valueF(), 0.55, 1e-3); // bottom
    EXPECT_NEAR(faces[2].color.valueF(), 0.5, 1e-3);  // right
    EXPECT_NEAR(faces[3].color.valueF(), 0.45, 1e-3); // top
    // b = 400 x 0.02 x 0.5 = 4: the bottom face runs along the window's bottom edge.
    EXPECT_EQ(faces[1].path.boundingRect(), QRectF(0, 0, 600, 4));
    EXPECT_EQ(faces[0].path.boundingRect(), QRectF(0, 0, 4, 400));
    EXPECT_EQ(faces[3].path.boundingRect(), QRectF(0, 396, 600, 4));
    EXPECT_EQ(faces[2].path.boundingRect(), QRectF(596, 0, 4, 400));
    EXPECT_TRUE(faces[1].path.contains(QPointF(300, 2)));
    // Inside the bottom strip (y below 4), but the mitre runs along x = y from the corner; at x =
    // 1 the bottom face reaches up to y = 1, so (1, 3) belongs to the left face.
    EXPECT_FALSE(faces[1].path.contains(QPointF(1, 3))); // cut at 45 degrees
    // Angle 90: left face darker, right face brighter.
    faces = mat.bevelFaces(window, 90, 0.2);
    EXPECT_NEAR(faces[0].color.valueF(), 0.45, 1e-3);
    EXPECT_NEAR(faces[2].color.valueF(), 0.55, 1e-3);
    mat.setBevelWidth(0);
    // A zero bevel gives an empty list, not four flat faces, so callers can't index it unchecked.
    EXPECT_TRUE(mat.bevelFaces(window, 180, 0.2).isEmpty());
}

TEST(GMColorMatLayer, MatColourComesFromTheFrame)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat, QStringLiteral("Navy"));
    frame->setColor(GMFrameAttribute::MatColor, QColor(20, 30, 80));
    auto mat = std::dynamic_pointer_cast<GMColorMatLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    ASSERT_TRUE(mat);
    EXPECT_EQ(mat->matColor(), QColor(20, 30, 80));
    EXPECT_EQ(mat->layerName(), QStringLiteral("Navy"));
    EXPECT_TRUE(mat->dropShadow());
    // No colour in the record: yellow stays.
    auto plain = GMFrameLayer::frameLayerFromFrame(std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat));
    EXPECT_EQ(std::dynamic_pointer_cast<GMColorMatLayer>(plain)->matColor(), QColor(255, 255, 0));
}

// The mat colour is the one setting left behind: the target stays green while widths, bevel and
// opacity are taken over.
TEST(GMColorMatLayer, SettingsFromAnotherMatKeepTheMatColour)
{
    GMColorMatLayer from;
    from.setLeftWidth(0.2);
    from.setBevelWidth(0.07);
    from.setOpacity(0.5);
    from.setMatColor(Qt::red);
    from.setBevelColor(Qt::blue);
    GMColorMatLayer to;
    to.setMatColor(Qt::green);
    to.applySettingsFromLayer(&from);
    EXPECT_EQ(to.leftWidth(), 0.2);
    EXPECT_EQ(to.bevelWidth(), 0.07);
    EXPECT_EQ(to.opacity(), 0.5);
    EXPECT_EQ(to.bevelColor(), QColor(Qt::blue));
    EXPECT_EQ(to.matColor(), QColor(Qt::green));
    // From a full frame only the shadow settings come over.
    GMFullFrameLayer full;
    full.setShadowLength(0.25);
    to.applySettingsFromLayer(&full);
    EXPECT_EQ(to.shadowLength(), 0.25);
    // Still the 0.2 copied from the first mat: a source without mat widths must not reset them.
    EXPECT_EQ(to.leftWidth(), 0.2);
}

TEST(GMColorMatLayer, ReportAndIcon)
{
    GMColorMatLayer mat;
    mat.setMatColor(Qt::red);
    const QVariantMap report = mat.reportForRealSize(QSizeF(30, 20));
    EXPECT_EQ(report.value(GMLayerReportSizeKey).toSizeF(), QSizeF(32, 22));
    EXPECT_DOUBLE_EQ(report.value(GMLayerReportLeftWidthKey).toDouble(), 1.0);
    // The whole bevel fraction, 0.02 x 20 = 0.4, without the halving that the drawn faces get.
    EXPECT_DOUBLE_EQ(report.value(GMLayerReportOverWidthKey).toDouble(), 0.4);
}

// The archive is written key by key because the setters would already clamp 0.9 and 0.3, and
// decoding would never meet a value out of range.
TEST(GMColorMatLayer, DecodingClampsBevelWidthAndWidthsIntoTheirRanges)
{
    ArchiveEncoder coder(QStringLiteral("GMColorMatLayer"));
    // Stored so that the empty name at the end shows the archived one is not kept.
    coder.encodeString(QStringLiteral("layerName"), QStringLiteral("x"));
    coder.encodeBool(QStringLiteral("dropShadow"), true);
    coder.encodeFloat(QStringLiteral("shadowLength"), 1);
    coder.encodeFloat(QStringLiteral("shadowOffsetScaleFactor"), 0.03);
    coder.encodeColor(QStringLiteral("matColor"), QColor(Qt::red));
    coder.encodeColor(QStringLiteral("bevelColor"), QColor(Qt::white));
    coder.encodeFloat(QStringLiteral("opacity"), 0.5);
    coder.encodeFloat(QStringLiteral("bevelWidth"), 0.3);
    coder.encodeFloat(QStringLiteral("leftWidth"), 0.9);
    coder.encodeFloat(QStringLiteral("rightWidth"), 0.1);
    coder.encodeFloat(QStringLiteral("topWidth"), 0.1);
    coder.encodeFloat(QStringLiteral("bottomWidth"), 0.1);
    const QByteArray data = KeyedArchive::archivedData(coder, QStringLiteral("layer"));
    auto root = KeyedArchive::rootObject(data, QStringLiteral("layer"), nullptr);
    ASSERT_TRUE(root);
    auto mat = std::dynamic_pointer_cast<GMColorMatLayer>(GMLayer::archiveClasses().decode(*root));
    ASSERT_TRUE(mat) << root->errorMessage().toStdString();
    EXPECT_EQ(mat->bevelWidth(), 0.1);
    EXPECT_EQ(mat->opacity(), double(0.5f));
    EXPECT_EQ(mat->leftWidth(), 0.4);
    EXPECT_EQ(mat->matColor(), QColor(Qt::red));
    // The frame is no longer in the library: no name, and its GUID is gone too.
    EXPECT_TRUE(mat->layerName().isEmpty());
}
