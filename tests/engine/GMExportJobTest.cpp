// The export job: it draws the design as it was when its snapshot was taken,
// and every way an export can fail comes back as a failure of its kind with
// a reason, no file written and nothing shown by the engine.
#include "GMExportJob.h"

#include "DataProvidedImage.h"
#include "GMColorMatLayer.h"
#include "GMDesignSnapshot.h"
#include "GMExportResult.h"
#include "GMFrameLayer.h"
#include "GMTemplate.h"
#include "StubLayers.h"
#include "TestFiles.h"

#include "FakeLibraryFrame.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

GMLayerPtr mat(const QColor& color)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat);
    frame->setColor(GMFrameAttribute::MatColor, color);
    auto layer = GMFrameLayer::frameLayerFromFrame(frame);
    layer->setDropShadow(false);
    return layer;
}

GMTemplatePtr photoWithMat()
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(120, 80, QColor(30, 90, 160)), 0);
    design->addTopmostFrameLayer(mat(QColor(230, 220, 200)));
    return design;
}

} // namespace

// Edits made after the snapshot was taken never reach the job's picture.
TEST(GMExportJob, DrawsTheDesignAsItWasWhenTheSnapshotWasTaken)
{
    auto design = photoWithMat();
    const auto before = GMDesignSnapshot::take(*design);
    const QImage expected = GMExportJob(GMDesignSnapshot::take(*design), {300, 200}).renderBitmap();
    design->addTopmostFrameLayer(mat(QColor(200, 20, 20)));
    design->setDrawShadows(!design->drawShadows());
    const QImage after = GMExportJob(GMDesignSnapshot::take(*design), {300, 200}).renderBitmap();
    const QImage drawn = GMExportJob(before, {300, 200}).renderBitmap();
    ASSERT_FALSE(expected.isNull());
    EXPECT_NE(after, expected) << "the edit should change the picture";
    EXPECT_EQ(drawn, expected);
}

// Each way to fail, with the file it would have written.
TEST(GMExportJob, FailuresSayTheirKindAndWriteNoFile)
{
    const QString folder = TestFiles::newFolder();
    const QString blocker = folder + "/plain-file";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    using Failure = GMExportResult::Failure;
    struct Case {
        const char* name;
        QSizeF size;
        qint64 unallocatable; // bytes a layer asks for in vain; 0: no such layer
        bool cancel;
        QString path;
        Failure failure;
        const char* reasonHolds;
    };
    const Case cases[] = {
        {"done", {300, 200}, 0, false, folder + "/done.png", Failure::None, ""},
        {"no size", {0.9, 200}, 0, false, folder + "/nosize.png", Failure::NoSize, "no size"},
        {"too large", {30000, 20000}, 0, false, folder + "/large.png", Failure::TooLarge, "2400000000 bytes"},
        {"out of memory", {300, 200}, 123456789, false, folder + "/memory.png", Failure::OutOfMemory, "123456789 bytes"},
        {"cancelled", {300, 200}, 0, true, folder + "/cancelled.png", Failure::Cancelled, "cancelled"},
        {"unwritable", {300, 200}, 0, false, blocker + "/framed.png", Failure::WriteFailed, ""},
    };
    for (const Case& c : cases) {
        auto design = photoWithMat();
        if (c.unallocatable > 0)
            design->addTopmostLayer(std::make_shared<UnallocatableLayer>(c.unallocatable));
        GMExportJob job(GMDesignSnapshot::take(*design), c.size);
        const GMExportResult result =
            job.exportToFile(c.path, ImageFormat::PNG, {}, [&c] { return c.cancel; });
        EXPECT_EQ(result.failure(), c.failure) << c.name << ": " << result.reason().toStdString();
        EXPECT_EQ(result.ok(), c.failure == Failure::None) << c.name;
        EXPECT_EQ(result.reason().isEmpty(), result.ok()) << c.name;
        EXPECT_TRUE(result.reason().contains(QLatin1String(c.reasonHolds))) << c.name << ": "
                                                                            << result.reason().toStdString();
        if (result.ok())
            EXPECT_EQ(QImageReader(c.path).size(), QSize(300, 200));
        else
            EXPECT_FALSE(QFile::exists(c.path)) << c.name;
    }
}
