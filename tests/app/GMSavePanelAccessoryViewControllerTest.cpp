/*
 * Checks the export options of a design: format table, unit and size arithmetic, metadata, and the
 * text that estimates the file size. Most tests share a fixture that plugs a fake encoder into the
 * options, so an estimate can be frozen, released and given a chosen length. Setting a size,
 * format or quality restarts the estimate on another thread, and its answer arrives through the
 * event loop, so tests wait for the expected text instead of reading it at once. The last test
 * leaves the fake out and runs the built-in encoder on a small photo.
 */
#include "GMSavePanelAccessoryViewController.h"

#include "AppDelegate.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"
#include "StringPrinting.h"
#include "TestDesigns.h"
#include "TestEventLoop.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using Options = GMSavePanelAccessoryViewController;

// An estimate that answers data of a set length without rendering; it can be
// held until released, reports the progress steps it is given, and stops
// when cancelled.
struct FakeEncoder {
    // Atomic, like the two counters below, because the test writes it while an encoder call may be
    // reading it on another thread.
    std::atomic<bool> hold = false;
    std::atomic<int> calls = 0;
    std::atomic<qsizetype> bytes = 1000;
    // A plain list, so fill it while the encoder is held: the later write to hold makes it visible
    // to the waiting call, which reads it after leaving its loop.
    QList<double> steps;
    // The returned function captures this, so the FakeEncoder must stay at its address and outlive
    // the object that stores the function.
    Options::Encoder function()
    {
        return [this](const GMTemplatePtr& snapshot, const QString&, const QSize&,
                      const std::function<void(double)>& progress,
                      const std::function<bool()>& cancelled) -> std::optional<QByteArray> {
            ++calls;
            // Refusing a live design makes the estimate tests fail unless the options hand over a
            // render snapshot, which the worker can read while the design is being edited.
            if (!snapshot || !snapshot->isRenderSnapshot())
                return std::nullopt;
            // Cancellation is polled along with hold, so a superseded call ends even though the
            // test has not released it.
            while (hold && !cancelled())
                QThread::msleep(1);
            // The loop ends on release or on cancellation; a cancelled call must give no data, or
            // a stale size could be reported.
            if (cancelled())
                return std::nullopt;
            for (double step : steps)
                progress(step);
            // The content is irrelevant, the length is what gets shown. With bytes at 0 this is an
            // empty array, a different answer from nullopt.
            return QByteArray(bytes, 'x');
        };
    }
};

class OptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        options.setEncoder(encoder.function());
    }
    void TearDown() override
    {
        // Release and cancel first, then wait: a call still running after this point would use an
        // encoder that is about to be destroyed.
        encoder.hold = false;
        options.cancelDataOperation();
        options.waitForDataOperation(5000);
    }
    // Declared before options and therefore destroyed after it, since options keeps a function
    // pointing into this object.
    FakeEncoder encoder;
    Options options;
};

} // namespace

TEST_F(OptionsTest, DefaultsAndTheFormatTable)
{
    EXPECT_EQ(options.fileFormatIndex(), 1);
    EXPECT_EQ(options.quality(), 0.9);
    EXPECT_EQ(options.dpi(), 72.0);
    EXPECT_EQ(options.imageSizePopUpIndex(), 0);
    EXPECT_EQ(options.unitsPopUpIndex(), 0);
    struct Case {
        qint64 format;
        bool showQuality;
        QStringList extensions;
        const char* uti;
    };
    // Formats 0 and 3 share extensions and type identifier and differ in the quality control, so
    // the index, not the extension, has to decide whether it shows.
    const Case cases[] = {{0, true, {"jpg", "jpeg"}, "public.jpeg"},
                          {1, false, {"png"}, "public.png"},
                          {2, false, {"tiff", "tif"}, "public.tiff"},
                          {3, false, {"jpg", "jpeg"}, "public.jpeg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        options.setFileFormatIndex(c.format);
        EXPECT_EQ(options.showQuality(), c.showQuality);
        EXPECT_EQ(options.formatExtensions(), c.extensions);
        EXPECT_EQ(options.formatUTI(), QLatin1String(c.uti));
    }
    for (qint64 mode : {0, 1, 2}) {
        options.setImageSizePopUpIndex(mode);
        EXPECT_EQ(options.enableWidthHeight(), mode != 0);
    }
}

TEST_F(OptionsTest, UnitConversions)
{
    // The resolution links pixels to lengths: 4 in x 300 = 1200 px, and 1200 / 300 x 2.54 = 10.16
    // cm. Going to pixels floors, while going from pixels keeps the fraction.
    options.setDpi(300);
    EXPECT_DOUBLE_EQ(options.convertToPixelsFrom(4, Options::Inches), 1200);
    EXPECT_DOUBLE_EQ(options.convertFromPixelsTo(1200, Options::Centimetres), 10.16);
    EXPECT_DOUBLE_EQ(options.convertFromPixelsTo(1200, Options::Millimetres), 101.6);
    EXPECT_DOUBLE_EQ(options.convertToPixelsFrom(101.6, Options::Millimetres), 1200);
    EXPECT_DOUBLE_EQ(options.convertToPixelsFrom(10.1, Options::Centimetres), 1192); // 1192.9 floored
    EXPECT_DOUBLE_EQ(options.convertToPixelsFrom(99.9, Options::Pixels), 99);
    EXPECT_DOUBLE_EQ(options.convertFromPixelsTo(1201, Options::Pixels), 1201);
    // A round trip through any unit keeps every whole pixel.
    for (double dpi : {72.0, 96.0, 150.0, 300.0, 313.0}) {
        // Dividing and multiplying back can land a hair under the whole number, where a bare floor
        // would lose a pixel. 313 dpi is there as a divisor that leaves awkward fractions.
        options.setDpi(dpi);
        for (int pixels = 1; pixels < 3000; pixels += 7)
            for (qint64 units : {Options::Inches, Options::Centimetres, Options::Millimetres})
                ASSERT_EQ(options.convertToPixelsFrom(options.convertFromPixelsTo(pixels, units), units), pixels)
                    << pixels << " px at " << dpi << " dpi, units " << units;
    }
}

TEST_F(OptionsTest, ProportionalAndFreeSizes)
{
    auto design = TestDesigns::photoOfSize(1500, 1000);
    options.setTheTemplate(design);
    options.setPreFramedImageSize(design->sizeOfPreFramedImage());
    EXPECT_EQ(options.aspectRatio(), 1.5);
    EXPECT_EQ(options.exportImageSize(), QSize(1500, 1000));

    options.setImageSizePopUpIndex(Options::CustomProportional);
    // In proportional mode the edited side drives the other through the ratio 1.5: 1000 / 1.5 =
    // 666.67 is floored to 666, and a height of 100 gives 100 x 1.5 = 150.
    options.setWidth(1000);
    EXPECT_EQ(options.height(), 666);
    EXPECT_EQ(options.exportImageSize(), QSize(1000, 666));
    options.setHeight(100);
    EXPECT_EQ(options.width(), 150);

    options.setImageSizePopUpIndex(Options::Custom);
    // In free mode the height stays at the 100 left by the previous mode; switching modes does not
    // reset the fields.
    options.setWidth(640);
    EXPECT_EQ(options.height(), 100);
    EXPECT_EQ(options.exportImageSize(), QSize(640, 100));

    // Inches at 300 dpi, proportional: 4 in wide is 1200 px; in centimetres 10.16.
    options.setImageSizePopUpIndex(Options::CustomProportional);
    options.setDpi(300);
    options.setUnitsPopUpIndex(Options::Inches);
    options.setWidth(4);
    EXPECT_EQ(options.pixelWidth(), 1200);
    EXPECT_EQ(options.pixelHeight(), 800);
    // Changing the unit rewrites the field values and leaves the pixel size alone, so 4 in becomes
    // 10.16 cm and the export stays at 1200 x 800.
    options.setUnitsPopUpIndex(Options::Centimetres);
    EXPECT_DOUBLE_EQ(options.width(), 10.16);
    EXPECT_EQ(options.exportImageSize(), QSize(1200, 800));
    // Back to the original size.
    options.setImageSizePopUpIndex(Options::OriginalSize);
    EXPECT_EQ(options.exportImageSize(), QSize(1500, 1000));
}

// 1201 x 801 in "original size" stays 1201 x 801 (a floor after the division
// would make it 800), also after a trip through the units.
TEST_F(OptionsTest, OriginalSizeKeepsTheFramedSize)
{
    auto design = TestDesigns::photoOfSize(1201, 801);
    options.setTheTemplate(design);
    options.setPreFramedImageSize(design->sizeOfPreFramedImage());
    EXPECT_EQ(options.sizeBasedOnOriginal(), QSizeF(1201, 801));
    EXPECT_EQ(options.pixelHeight(), 801);
    EXPECT_EQ(options.exportImageSize(), QSize(1201, 801));
    // At the default 72 dpi the width passes through about 423.69 mm; coming back must not cost a
    // pixel.
    options.setUnitsPopUpIndex(Options::Millimetres);
    options.setUnitsPopUpIndex(Options::Pixels);
    EXPECT_EQ(options.exportImageSize(), QSize(1201, 801));
    EXPECT_EQ(options.width(), 1201);
    EXPECT_EQ(options.height(), 801);
}

TEST_F(OptionsTest, EmptyAndInvalidFields)
{
    // Free mode keeps the sides independent, so each 16 below comes from clearing that field and
    // not from the ratio.
    options.setImageSizePopUpIndex(Options::Custom);
    options.setNilValueForKey(QStringLiteral("width"));
    EXPECT_EQ(options.width(), 16.0);
    options.setNilValueForKey(QStringLiteral("height"));
    EXPECT_EQ(options.height(), 16.0);
    options.setDpi(300);
    options.setNilValueForKey(QStringLiteral("dpi"));
    EXPECT_EQ(options.dpi(), 72.0);
    options.setNilValueForKey(QStringLiteral("quality")); // ignored
    EXPECT_EQ(options.quality(), 0.9);
    // Validation has a lower floor than clearing: too small a value is raised to 1, whereas an
    // empty field becomes 16. Fractions above 1 pass, as lengths in inches need them.
    EXPECT_EQ(Options::validateWidth(-5), 1.0);
    EXPECT_EQ(Options::validateWidth(0.5), 1.0);
    EXPECT_EQ(Options::validateHeight(12.5), 12.5);

}

TEST_F(OptionsTest, QualityAndResolutionGoIntoTheExportMetadata)
{
    auto design = TestDesigns::photoOfSize(100, 100);
    options.setTheTemplate(design);
    options.setQuality(0.5);
    options.setDpi(240);
    // The resolution is readable from the design as soon as it is set; the quality is looked up in
    // the metadata prepared for export.
    EXPECT_EQ(design->exportMetadataForKey(ImageProperties::kDPIWidth).toDouble(), 240);
    EXPECT_EQ(design->exportMetadataForKey(ImageProperties::kDPIHeight).toDouble(), 240);
    EXPECT_EQ(design->prepareMetadataForExport().value(ImageMetadataWriter::kLossyCompressionQuality)
                  .toDouble(),
              0.5);
}

// Which sizes are estimated: at most 67,108,864 pixels, each side at least 16.
TEST_F(OptionsTest, SkippedAndTooSmallSizes)
{
    auto design = TestDesigns::photoOfSize(100, 100);
    options.setTheTemplate(design);
    options.setImageSizePopUpIndex(Options::Custom);
    // Held, so that a size accepted for estimating stays at "Calculating..." and cannot finish
    // before the checks.
    encoder.hold = true;
    struct Case {
        int width;
        int height;
        const char* text;
    };
    // 8192 x 8192 is exactly the limit and still accepted, while 8200 x 8200 = 67,240,000 is over
    // it. 100000 x 100000 is ten thousand million pixels, more than 32 bits can hold.
    const Case cases[] = {
        {8000, 8000, "Calculating..."}, {8192, 8192, "Calculating..."}, {8200, 8200, "Skipped."},
        {20000, 20000, "Skipped."},     {100000, 100000, "Skipped."},   {15, 800, "-"},
        {800, 15, "-"},                 {16, 16, "Calculating..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.width).arg(c.height).toStdString());
        options.setWidth(c.width);
        options.setHeight(c.height);
        EXPECT_EQ(options.fileSize(), QLatin1String(c.text));
        EXPECT_EQ(options.isEstimating(), QLatin1String(c.text) == QLatin1String("Calculating..."));
    }
}

// Only the last of several restarts reports; progress moves in steps of more
// than 2 percent; the text is the size of the data.
TEST_F(OptionsTest, OnlyTheLastEstimateReports)
{
    auto design = TestDesigns::photoOfSize(400, 300);
    options.setTheTemplate(design);
    // Held before the three setters below, so the estimates they start cannot finish between one
    // restart and the next.
    encoder.hold = true;
    options.setPreFramedImageSize(design->sizeOfPreFramedImage());
    options.setFileFormatIndex(0);
    options.setQuality(0.7);
    QSignalSpy texts(&options, &Options::fileSizeChanged);
    QList<double> shown;
    QObject::connect(&options, &Options::estimateChanged, [&](bool estimating, double percent) {
        if (estimating)
            shown << percent;
    });
    // Each step is compared with the last one shown, starting from 0: 2 is not more than 2 away,
    // 2.5 is; 4 is 1.5 past 2.5 and dropped, 5.5 is shown; 51 is dropped after 50.
    encoder.steps = {1, 2, 2.5, 3, 4, 5.5, 6, 9, 50, 51, 100};
    encoder.bytes = 1023;
    encoder.hold = false;
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !options.isDataOperationInProgress(); }));
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return options.fileSize() == QStringLiteral("1 KB"); }));
    EXPECT_EQ(texts.size(), 1); // "Calculating..." was shown before; one result
    EXPECT_FALSE(options.isEstimating());
    EXPECT_EQ(shown, (QList<double>{2.5, 5.5, 9, 50, 100}));

    struct Case {
        qsizetype bytes;
        const char* text;
    };
    // Units change at 1023, not 1024: 1023 bytes already read "1 KB", and 1047552 = 1023 x 1024
    // reads "1.0 MB". Neighbouring cases expect different texts, so a leftover text cannot end a
    // wait early.
    for (const Case& c : {Case{1022, "1022 bytes"}, Case{1047552, "1.0 MB"}, Case{0, "-"}}) {
        encoder.bytes = c.bytes;
        // Changing the fake's length tells the options nothing, so the restart is asked for
        // explicitly.
        options.restartDataOperation();
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return options.fileSize() == QLatin1String(c.text); })) << c.text;
    }
}

// The real estimate renders and encodes a snapshot.
TEST(OptionsRealEstimate, EstimatesTheEncodedSize)
{
    Options options;
    auto design = TestDesigns::photoOfSize(300, 200);
    options.setTheTemplate(design);
    options.setPreFramedImageSize(design->sizeOfPreFramedImage());
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !options.isEstimating(); }));
    // The exact size depends on the image encoder, so just the unit is checked; "-" and "Skipped."
    // would both fail.
    EXPECT_TRUE(options.fileSize().endsWith(QStringLiteral("bytes")) || options.fileSize().endsWith(QStringLiteral("KB")))
        << options.fileSize().toStdString();
}
