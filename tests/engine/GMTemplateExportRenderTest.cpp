// Export renders that draw: progress through the layers, cancel, the selection
// hidden, pixels read back by a second decoder.
#include "GMTemplate.h"

#include "DataProvidedImage.h"
#include "GMImageLayer.h"
#include "StubLayers.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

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

} // namespace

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
