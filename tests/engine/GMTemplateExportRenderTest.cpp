// Export renders that draw: progress through the layers, cancel, the selection
// hidden, pixels read back by a second decoder.
#include "GMTemplate.h"

#include "DataProvidedImage.h"
#include "GMColorMatLayer.h"
#include "GMImageLayer.h"
#include "StubLayers.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// A layer that records, in state shared with its render copies, how often it
// was drawn and whether it was selected while drawing.
class RecordingLayer : public GMLayer {
public:
    struct Record {
        int draws = 0;
        bool drawnSelected = false;
    };
    RecordingLayer() : record(std::make_shared<Record>()) {}
    QString className() const override { return QStringLiteral("RecordingLayer"); }
    void drawLayerForRect(DrawingContext&, const QRectF&, bool, bool) override
    {
        ++record->draws;
        record->drawnSelected = record->drawnSelected || isSelected();
    }
    std::shared_ptr<GMLayer> copyForRender() const override
    {
        auto copy = std::make_shared<RecordingLayer>();
        copy->record = record;
        copy->setIsSelected(isSelected());
        return copy;
    }
    std::shared_ptr<Record> record;
};

QImage decoded(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    return reader.read();
}

// A photo of noise: a photo drawn anywhere but on whole pixels at its own
// size has pixels that are not its own.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(int(random.bounded(256u)), int(random.bounded(256u)), int(random.bounded(256u))));
    return image;
}

const QColor kMatColour(230, 214, 180);

// The noise photo in a flat mat whose widths (fractions of the photo's
// shorter side) make a framed size of fractions of pixels.
GMTemplatePtr photoInAMat(const QImage& photo, double left, double right, double top, double bottom)
{
    auto design = GMTemplate::create();
    auto layer = std::make_shared<GMImageLayer>();
    layer->setImage(QMImage::initWithBitmapContext(photo));
    design->insertLayer(layer, 0);
    auto mat = std::make_shared<GMColorMatLayer>();
    mat->setMatColor(kMatColour);
    mat->setBevelWidth(0);
    mat->setLeftWidth(left);
    mat->setRightWidth(right);
    mat->setTopWidth(top);
    mat->setBottomWidth(bottom);
    design->addTopmostFrameLayer(mat);
    design->setDrawShadows(false);
    return design;
}

// The design exported at the size, encoded as the type says and read back by
// Qt's own decoder, as straight ARGB.
QImage exportedAndReadBack(GMTemplate& design, const QSizeF& size, const char* uti)
{
    auto image = design.newDataProvidedCGImageOfSize(size, [](GMTemplate*, double) {}, [](GMTemplate*) { return false; });
    if (!image)
        return {};
    const auto data = design.newDataOfUti(QString::fromLatin1(uti), *image);
    return data ? decoded(*data).convertToFormat(QImage::Format_ARGB32) : QImage();
}

// Where the picture lies in the image with every one of its pixels as it is.
std::optional<QPoint> placeOfExactly(const QImage& picture, const QImage& image)
{
    const QImage wanted = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y + wanted.height() <= image.height(); ++y)
        for (int x = 0; x + wanted.width() <= image.width(); ++x) {
            bool same = true;
            for (int row = 0; row < wanted.height() && same; ++row)
                same = std::memcmp(image.constScanLine(y + row) + 4 * x, wanted.constScanLine(row),
                                   size_t(wanted.width()) * 4) == 0;
            if (same)
                return QPoint(x, y);
        }
    return std::nullopt;
}

} // namespace

// An export at the photo's own size (the framed size from the original rounded
// down, as sharing and dragging make it, or to the nearest pixel, as the save
// panel does) draws the photo on whole pixels at its own size: every pixel of
// it is in the file as it is, read back by a second decoder.
TEST(GMTemplateExportRender, AnExportAtThePhotosOwnSizeHoldsItsPixelsExactly)
{
    const QImage photo = noise(301, 203);
    const struct {
        const char* name;
        double left, right, top, bottom;
    } designs[] = {
        {"both sides fractional", 0.0731, 0.0517, 0.0613, 0.0844},
        {"one side whole", 0.05, 0.05, 0.0613, 0.0844},
        {"wide left", 0.21, 0.013, 0.0402, 0.0402},
    };
    for (const auto& d : designs) {
        const GMTemplatePtr design = photoInAMat(photo, d.left, d.right, d.top, d.bottom);
        const QSizeF framed = design->sizeFromOriginal();
        for (const QSizeF size : {framed, QSizeF(std::round(framed.width()), std::round(framed.height()))}) {
            for (const char* uti : {"public.png", "public.tiff"}) {
                SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(size.width()) + " x "
                             + std::to_string(size.height()) + " " + uti);
                const QImage back = exportedAndReadBack(*design, size, uti);
                ASSERT_EQ(back.size(), QSize(int(size.width()), int(size.height())));
                EXPECT_TRUE(placeOfExactly(photo, back).has_value());
                // The mat still reaches every edge.
                for (const QPoint corner : {QPoint(0, 0), QPoint(back.width() - 1, back.height() - 1)})
                    EXPECT_EQ(back.pixelColor(corner), kMatColour);
            }
        }
    }
}

// A frame that paints the whole of its outer rectangle as it lies, parts of
// pixels blended, as moulding pieces are painted.
class PaintedFrameLayer : public StubFrameLayer {
public:
    PaintedFrameLayer(double l, double r, double t, double b) : StubFrameLayer(l, r, t, b) {}
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool, bool) override
    {
        context.fillRect(resultingRectForRect(rect), kMatColour);
    }
    std::shared_ptr<GMLayer> copyForRender() const override { return std::make_shared<PaintedFrameLayer>(*this); }
};

// An export whose other side is worked out from the design's proportion and
// rounded down to whole pixels (as a custom proportional size is) is covered
// to every edge: no column or row along an edge is left partly transparent,
// dark once flattened into a JPEG.
TEST(GMTemplateExportRender, AProportionalSizeIsCoveredToEveryEdge)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(3000, 2000, QColor(90, 120, 150)), 0);
    design->addTopmostFrameLayer(std::make_shared<PaintedFrameLayer>(0.0731, 0.0517, 0.0613, 0.0844));
    design->setDrawShadows(false);
    const QSizeF framed = design->sizeFromOriginal();
    const double aspect = framed.width() / framed.height();
    for (const double width : {1200.0, 777.0, 1601.0, 2500.0, 333.0}) {
        for (const bool byWidth : {true, false}) {
            const QSizeF size = byWidth ? QSizeF(width, std::floor(width / aspect))
                                        : QSizeF(std::floor(width * aspect), width);
            SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
            const QImage back = exportedAndReadBack(*design, size, "public.png");
            ASSERT_EQ(back.size(), size.toSize());
            int clear = 0;
            for (int x = 0; x < back.width(); ++x)
                clear += (qAlpha(back.pixel(x, 0)) < 255) + (qAlpha(back.pixel(x, back.height() - 1)) < 255);
            for (int y = 0; y < back.height(); ++y)
                clear += (qAlpha(back.pixel(0, y)) < 255) + (qAlpha(back.pixel(back.width() - 1, y)) < 255);
            EXPECT_EQ(clear, 0) << "edge pixels not covered";
        }
    }
}

// Four layers: draw progress 12.5, 25, 37.5, 50, then the encoder's reads
// from above 50 up to 100.
TEST(GMTemplateExportRender, ProgressRunsThroughTheLayersThenTheEncoding)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    for (int i = 0; i < 3; ++i)
        design->addTopmostLayer(std::make_shared<RecordingLayer>());
    std::vector<double> progress;
    auto image = design->newDataProvidedCGImageOfSize(
        {80, 60}, [&](GMTemplate*, double p) { progress.push_back(p); }, [](GMTemplate*) { return false; });
    ASSERT_TRUE(image);
    EXPECT_EQ(progress, (std::vector<double>{12.5, 25, 37.5, 50}));
    ASSERT_TRUE(design->newDataOfUti("public.jpeg", *image));
    ASSERT_EQ(progress.size(), 4u + 60u);
    EXPECT_GT(progress[4], 50);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 100);
}

// A cancel answered after the second layer leaves the outer layers undrawn,
// and the encoding then gives no data.
TEST(GMTemplateExportRender, CancelAfterTheSecondLayerDrawsTwoAndEncodesNothing)
{
    auto design = GMTemplate::create();
    auto photo = std::make_shared<RecordingLayer>();
    auto inner = std::make_shared<RecordingLayer>();
    auto outer = std::make_shared<RecordingLayer>();
    auto top = std::make_shared<RecordingLayer>();
    design->insertLayer(photo, 0);
    design->insertLayer(inner, 0);
    design->insertLayer(outer, 0);
    design->insertLayer(top, 0);
    int calls = 0;
    auto image = design->newDataProvidedCGImageOfSize(
        {80, 60}, [](GMTemplate*, double) {}, [&](GMTemplate*) { return ++calls >= 2; });
    ASSERT_TRUE(image);
    EXPECT_EQ(photo->record->draws + inner->record->draws, 2);
    EXPECT_EQ(outer->record->draws + top->record->draws, 0);
    EXPECT_FALSE(design->newDataOfUti("public.png", *image));
}

// imageWithSize (print, share, report) draws with the selection hidden and
// leaves the live selection alone.
TEST(GMTemplateExportRender, ImageWithSizeHidesTheSelection)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    auto overlay = std::make_shared<RecordingLayer>();
    design->addTopmostLayer(overlay);
    overlay->setIsSelected(true);
    const QImage image = design->imageWithSize({40.9, 30.2});
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(overlay->record->draws, 1);
    EXPECT_FALSE(overlay->record->drawnSelected);
    EXPECT_TRUE(overlay->isSelected());
}

// A square destination for a 2:1 photo: the margins above and below stay fully
// transparent in PNG and TIFF, the photo's semi-transparent pixels keep their
// colour, and JPEG shows the same picture over black within tolerance.
TEST(GMTemplateExportRender, PixelsReadBackByASecondDecoder)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(100, 50, QColor(200, 100, 50, 128)), 0);
    const QImage rendered = design->imageWithSize({100, 100});
    ASSERT_EQ(rendered.size(), QSize(100, 100));
    EXPECT_EQ(qAlpha(rendered.pixel(50, 5)), 0);
    EXPECT_GT(qAlpha(rendered.pixel(50, 50)), 0);

    for (const char* uti : {"public.png", "public.tiff"}) {
        auto image = design->newDataProvidedCGImageOfSize({100, 100}, [](GMTemplate*, double) {},
                                                          [](GMTemplate*) { return false; });
        const auto data = design->newDataOfUti(uti, *image);
        ASSERT_TRUE(data) << uti;
        const QImage back = decoded(*data).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(back.size(), QSize(100, 100));
        for (int y : {0, 10, 24}) {
            EXPECT_EQ(qAlpha(back.pixel(50, y)), 0) << uti << " margin row " << y;
            EXPECT_EQ(qAlpha(back.pixel(50, 99 - y)), 0) << uti << " margin row " << 99 - y;
        }
        const QRgb middle = back.pixel(50, 50);
        EXPECT_NEAR(qAlpha(middle), 128, 1) << uti;
        EXPECT_NEAR(qRed(middle), 200, 2) << uti;
        EXPECT_NEAR(qGreen(middle), 100, 2) << uti;
        EXPECT_NEAR(qBlue(middle), 50, 2) << uti;
    }

    // JPEG within 4 levels per channel on this flat picture (quality 0.9).
    design->setExportQuality(0.9);
    auto image = design->newDataProvidedCGImageOfSize({100, 100}, [](GMTemplate*, double) {},
                                                      [](GMTemplate*) { return false; });
    const auto data = design->newDataOfUti("public.jpeg", *image);
    ASSERT_TRUE(data);
    const QImage back = decoded(*data).convertToFormat(QImage::Format_RGB32);
    const QRgb expected = reinterpret_cast<const QRgb*>(rendered.constScanLine(50))[50]; // premultiplied = over black
    EXPECT_NEAR(qRed(back.pixel(50, 50)), qRed(expected), 4);
    EXPECT_NEAR(qGreen(back.pixel(50, 50)), qGreen(expected), 4);
    EXPECT_NEAR(qBlue(back.pixel(50, 50)), qBlue(expected), 4);
    EXPECT_LE(qRed(back.pixel(50, 5)), 4); // transparent margin: black
}

// PNG and TIFF of an opaque design carry no alpha channel; a design with
// transparency keeps it: margins of another aspect, or a photo that is not
// opaque, even when only its last rows show it.
TEST(GMTemplateExportRender, OnlyDesignsWithTransparencyCarryAlpha)
{
    struct Case {
        const char* name;
        QColor photo;
        QSizeF size;
        bool alpha;
    };
    QImage lastRowsTranslucent(100, 300, QImage::Format_ARGB32_Premultiplied);
    lastRowsTranslucent.fill(QColor(30, 90, 160));
    for (int y = 290; y < 300; ++y)
        for (int x = 0; x < 100; ++x)
            lastRowsTranslucent.setPixel(x, y, qPremultiply(qRgba(30, 90, 160, 200)));
    for (const Case& c : {Case{"opaque", QColor(30, 90, 160), {100, 300}, false},
                          Case{"margins", QColor(30, 90, 160), {300, 300}, true},
                          Case{"translucent photo", QColor(30, 90, 160, 128), {100, 300}, true},
                          Case{"translucent last rows", QColor(), {100, 300}, true}}) {
        auto design = GMTemplate::create();
        if (c.photo.isValid()) {
            design->insertLayer(makePhotoLayer(100, 300, c.photo), 0);
        } else {
            auto photo = std::make_shared<GMImageLayer>();
            photo->setImage(QMImage::initWithBitmapContext(lastRowsTranslucent));
            design->insertLayer(photo, 0);
        }
        for (const char* uti : {"public.png", "public.tiff"}) {
            SCOPED_TRACE(std::string(c.name) + " " + uti);
            auto image = design->newDataProvidedCGImageOfSize(c.size, [](GMTemplate*, double) {},
                                                              [](GMTemplate*) { return false; });
            const auto data = design->newDataOfUti(uti, *image);
            ASSERT_TRUE(data);
            const QImage back = decoded(*data);
            ASSERT_EQ(back.size(), c.size.toSize());
            EXPECT_EQ(back.hasAlphaChannel(), c.alpha);
        }
    }
}
