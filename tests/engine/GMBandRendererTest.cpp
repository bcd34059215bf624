// The band renderer: a design drawn in bands equals the same design drawn
// into one bitmap, for every frame kind casting shadows, with band edges
// cutting through mitres and shadows; exports that stream their bands report
// progress in one rising sequence, stop within a band on cancel, and their
// size estimate equals the file written.
#include "GMBandRenderer.h"

#include "DataProvidedImage.h"
#include "DrawingContext.h"
#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMDesignSnapshot.h"
#include "GMFullFrameLayer.h"
#include "GMImageLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"
#include "TestFiles.h"

#include "FakeLibraryFrame.h"
#include "GoldenImage.h"

#include <QFile>
#include <QImageReader>
#include <QUrl>
#include <thread>
#include <gtest/gtest.h>

namespace {

QImage ramp(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + 180 * x / width, 60 + 150 * y / height, (x * 7 + y * 3) % 256));
    return image;
}

// A side picture with a light outer edge, a dark inner edge and a stripe.
QImage side(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            QColor c = colour.lighter(int(150 - 80 * double(x) / size.width()));
            image.setPixelColor(x, y, y < size.height() / 8 ? c.darker(160) : c);
        }
    return image;
}

// A full frame's picture: an opaque border around a transparent window.
QImage fullFramePicture()
{
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(QColor(150, 110, 40));
    for (int y = 30; y < 170; ++y)
        for (int x = 30; x < 270; ++x)
            image.setPixelColor(x, y, Qt::transparent);
    return image;
}

GMLayerPtr frameOfKind(const QString& kind)
{
    auto frame = std::make_shared<FakeLibraryFrame>(kind);
    if (kind == GMFrameTypeName::FullFrame) {
        frame->addPicture(GMFrameAttribute::LandscapeImage, fullFramePicture());
    } else if (kind == GMFrameTypeName::ColorMat) {
        frame->setColor(GMFrameAttribute::MatColor, QColor(200, 160, 60));
    } else {
        frame->addPicture(GMFrameAttribute::LeftImage, side(QSize(30, 70), QColor(200, 120, 40)));
        frame->addPicture(GMFrameAttribute::TopImage, side(QSize(30, 70), QColor(60, 150, 60)));
        if (kind == GMFrameTypeName::MouldingWithCorners) {
            QImage corner(30, 30, QImage::Format_ARGB32);
            corner.fill(QColor(90, 60, 160));
            frame->addPicture(GMFrameAttribute::TopLeftCorner, corner);
        }
    }
    auto layer = GMFrameLayer::frameLayerFromFrame(frame);
    layer->setDropShadow(true);
    if (auto* mat = dynamic_cast<GMColorMatLayer*>(layer.get()))
        mat->setBevelWidth(0.05);
    return layer;
}

GMTemplatePtr framedDesign(const QString& kind)
{
    auto design = GMTemplate::create();
    auto photo = std::make_shared<GMImageLayer>();
    photo->setImage(QMImage::initWithBitmapContext(ramp(600, 400)));
    design->insertLayer(photo, 0);
    design->addTopmostFrameLayer(frameOfKind(kind));
    design->setDrawShadows(true);
    design->setShadowOffset(0.6); // a long shadow, so bands cut through it
    return design;
}

QImage transparentBitmap(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

struct KindCase {
    const char* kind;
    const char* name;
};

} // namespace

class GMBandRendererKinds : public testing::TestWithParam<KindCase> {};

// Bands of 16, 23 and 64 rows (edges through the mitres, the corners and the
// shadows) give exactly the pixels of the design drawn in one piece, with
// shadows and without.
TEST_P(GMBandRendererKinds, BandsEqualTheWholePicture)
{
    for (bool shadows : {true, false}) {
        auto design = framedDesign(QString::fromLatin1(GetParam().kind));
        design->setDrawShadows(shadows);
        const QSize size(700, 500);
        auto snapshot = design->renderSnapshot();
        QImage whole = transparentBitmap(size);
        {
            DrawingContext context(whole);
            context.setTargetColorSpace(whole.colorSpace());
            snapshot->drawSnapshotToRect(context, QRectF(0, 0, size.width(), size.height()), GMRenderOptions{});
        }
        // The frame and its shadow are there at all.
        EXPECT_GT(qAlpha(whole.pixel(3, size.height() / 2)), 0);
        for (int rows : {16, 23, 64}) {
            QImage banded = transparentBitmap(size);
            GMBandRenderer renderer(design->renderSnapshot(), size, banded.colorSpace());
            renderer.setBandHeight(rows);
            ASSERT_TRUE(renderer.drawInto(banded));
            EXPECT_TRUE(GoldenImage::matches(banded, whole,
                                             QStringLiteral("%1-bands-of-%2-%3")
                                                 .arg(GetParam().name)
                                                 .arg(rows)
                                                 .arg(shadows ? "shadows" : "no-shadows")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFrameKind, GMBandRendererKinds,
                         testing::Values(KindCase{"Full frame", "FullFrame"}, KindCase{"Moulding", "Moulding"},
                                         KindCase{"Moulding with corners", "Corners"},
                                         KindCase{"Color Mat", "ColorMat"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A streamed export of many bands reports one rising sequence from the first
// band's layers to 100, and its file equals the whole picture encoded.
TEST(GMBandRenderer, StreamedExportProgressRisesToAHundredAndMatchesTheBitmap)
{
    auto design = framedDesign(GMFrameTypeName::Moulding);
    const QSizeF size(900, 700);
    std::vector<double> progress;
    auto image = design->newDataProvidedCGImageOfSize(
        size, [&](GMTemplate*, double p) { progress.push_back(p); }, [](GMTemplate*) { return false; });
    ASSERT_TRUE(image);
    EXPECT_GT(image->bandCount(), 1);
    const QString path = TestFiles::newFolder() + "/framed.png";
    QString error;
    ASSERT_TRUE(design->writeToURL(QUrl::fromLocalFile(path), "public.png", *image, &error)) << error.toStdString();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress.front(), 50);
    EXPECT_DOUBLE_EQ(progress.back(), 100);
    const QImage written = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage bitmap = design->imageWithSize(size);
    ASSERT_EQ(written.size(), bitmap.size());
    // Straight alpha in the file.
    EXPECT_TRUE(GoldenImage::matches(written, bitmap, QStringLiteral("written"), {.channel = 1}));
}

// A cancel while the encoder reads stops drawing within a band: no file, and
// far fewer bands drawn than the picture has. The picture is tall enough for
// many bands on any number of cores (a band holds at most about 2 MiB).
TEST(GMBandRenderer, CancelStopsWithinABand)
{
    auto design = framedDesign(GMFrameTypeName::ColorMat);
    std::atomic<int> calls = 0;
    double last = 0;
    auto image = design->newDataProvidedCGImageOfSize(
        {1200, 8000}, [&](GMTemplate*, double p) { last = p; },
        [&](GMTemplate*) {
            ++calls;
            return last > 55;
        });
    ASSERT_TRUE(image);
    const int bands = image->bandCount();
    ASSERT_GT(bands, 8);
    const QString path = TestFiles::newFolder() + "/framed.jpg";
    EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile(path), "public.jpeg", *image));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(image->wasCancelled());
    EXPECT_LT(last, 62);
}

// The size estimate counts the encoding as it goes: it equals the size of the
// file written (JPEG and PNG exactly; TIFF, whose metadata is measured apart,
// within a few hundred bytes).
TEST(GMBandRenderer, SizeEstimateEqualsTheFileWritten)
{
    auto design = framedDesign(GMFrameTypeName::Moulding);
    design->setExportQuality(0.8);
    const QString folder = TestFiles::newFolder();
    for (const char* uti : {"public.jpeg", "public.png", "public.tiff"}) {
        auto estimateImage = design->newDataProvidedCGImageOfSize({640, 480}, [](GMTemplate*, double) {},
                                                                  [](GMTemplate*) { return false; });
        const auto estimate = design->estimatedDataSizeOfUti(uti, *estimateImage);
        ASSERT_TRUE(estimate) << uti;
        const QString path = folder + "/framed-" + QString::fromLatin1(uti).section('.', 1);
        // The image estimated can be written afterwards (a second read draws its bands again).
        ASSERT_TRUE(design->writeToURL(QUrl::fromLocalFile(path), uti, *estimateImage)) << uti;
        const qint64 size = QFile(path).size();
        if (QString(uti) == "public.tiff")
            EXPECT_NEAR(double(*estimate), double(size), 512) << uti;
        else
            EXPECT_EQ(*estimate, size) << uti;
    }
}

// An export right after a photo is opened draws and encodes while the
// photo's pixels are decoded on workers: the file is the one an export of
// the photo opened at once writes. A photo whose data turns out damaged
// fails the export with the reason, and no file is left.
namespace {

// A render copy of the design with its photo's pixels, taken as a save takes
// it: the snapshot on the design's thread, the wait on a worker. Null when
// the photo could not be decoded.
std::shared_ptr<GMTemplate> photoPixelsOnAWorker(const GMTemplate& live)
{
    const auto snapshot = GMDesignSnapshot::take(live);
    bool arrived = false;
    std::thread([&] { arrived = snapshot->waitForPhotoPixels(); }).join();
    return arrived ? snapshot->design() : nullptr;
}

} // namespace

TEST(GMBandRenderer, ExportWhileThePhotoIsDecodedEqualsTheExportOfTheOpenedPhoto)
{
    const QString folder = TestFiles::newFolder();
    const QString photo = folder + "/photo.jpg";
    QImage pixels = ramp(900, 1300);
    ASSERT_TRUE(pixels.convertToFormat(QImage::Format_RGB32).save(photo, "JPEG", 92));
    QByteArray written[2];
    for (int background : {0, 1}) {
        auto live = GMTemplate::create();
        ASSERT_TRUE(background ? live->importPhoto(photo, QSize(200, 200)) : live->importImage(photo));
        live->addTopmostFrameLayer(frameOfKind(GMFrameTypeName::Moulding));
        live->setDrawShadows(true);
        const std::shared_ptr<GMTemplate> design = photoPixelsOnAWorker(*live);
        ASSERT_TRUE(design);
        auto image = design->newDataProvidedCGImageOfSize(design->sizeFromOriginal(), [](GMTemplate*, double) {},
                                                          [](GMTemplate*) { return false; });
        ASSERT_TRUE(image);
        EXPECT_GT(image->bandCount(), 4);
        const QString path = folder + QStringLiteral("/framed-%1.png").arg(background);
        QString error;
        ASSERT_TRUE(design->writeToURL(QUrl::fromLocalFile(path), "public.png", *image, &error)) << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written[background] = file.readAll();
    }
    EXPECT_EQ(written[1], written[0]);

    QFile whole(photo);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = folder + "/cut.jpg";
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() * 2 / 3));
    out.close();
    auto live = GMTemplate::create();
    ASSERT_TRUE(live->importPhoto(cut, QSize(200, 200)));
    const std::shared_ptr<GMTemplate> design = photoPixelsOnAWorker(*live);
    ASSERT_TRUE(design) << "a JPEG's rows are drawn as they arrive; the missing ones fail the drawing";
    auto image = design->newDataProvidedCGImageOfSize(design->sizeFromOriginal(), [](GMTemplate*, double) {},
                                                      [](GMTemplate*) { return false; });
    ASSERT_TRUE(image);
    const QString target = folder + "/framed-cut.jpg";
    QString error;
    EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile(target), "public.jpeg", *image, &error));
    EXPECT_TRUE(error.contains("ends early")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}
