/*
 * Checks image decoding, PNG saving and drawing, then the pointer and sheet helpers for widgets.
 * The image tests paint small pictures in known colours and read single pixels back, so a flipped
 * axis or a wrong alpha shows up as a wrong pixel. The saving test also compares the folder's
 * complete file list, which would reveal a partly written or temporary file. The widget tests need
 * a running GUI application.
 */
#include "ImageExtras.h"
#include "TestFiles.h"
#include "TestImages.h"
#include "ViewExtras.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QWidget>

#include <cmath>

namespace {

// Encodes in memory, so the decoding test needs no files. The buffer writes straight into bytes,
// which is therefore declared first and outlives it.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST(ImageExtras, ImagesComeFromFileDataOrNothing)
{
    QImage source(3, 2, QImage::Format_ARGB32);
    source.fill(QColor(10, 20, 30));
    const QImage png = CreateCGImageFromData(encoded(source, "PNG"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(3, 2));
    // Pixel (2, 1) is the far corner of the 3 by 2 picture. PNG keeps colours exactly; JPEG does
    // not, so that result is only tested for being an image.
    EXPECT_EQ(png.pixelColor(2, 1), QColor(10, 20, 30));
    EXPECT_FALSE(CreateCGImageFromData(encoded(source, "JPEG")).isNull());
    EXPECT_TRUE(CreateCGImageFromData(QByteArray("not an image")).isNull());
    EXPECT_TRUE(CreateCGImageFromData(QByteArray()).isNull());

    const QImage copy = newCGImage(png);
    EXPECT_EQ(copy.format(), QImage::Format_ARGB32_Premultiplied);
    // A plain QImage copy shares its pixels with the source. Different addresses show that this
    // copy has pixels of its own.
    EXPECT_NE(copy.constBits(), png.constBits());
    EXPECT_TRUE(newCGImage(QImage()).isNull());
}

TEST(ImageExtras, SaveAsPNGWritesWholeFilesOnly)
{
    const QString folder = TestFiles::newFolder();
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 128, 255, 128));
    const QString path = folder + "/icon.png";
    ASSERT_TRUE(saveAsPNGAtPath(image, path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    // PNG stores colours that are not premultiplied, so the picture is converted back first:
    // images of different formats do not compare equal.
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied), image);

    // A missing folder is not created, and a null image has to be refused without leaving an empty
    // file behind.
    EXPECT_FALSE(saveAsPNGAtPath(image, folder + "/missing/icon.png"));
    EXPECT_FALSE(saveAsPNGAtPath(QImage(), folder + "/empty.png"));
    EXPECT_FALSE(QFile::exists(folder + "/empty.png"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"icon.png"}); // no leftovers

    // A write that stops halfway (as on a full disk) keeps the old file, also
    // when the whole file would fit in a write buffer.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Noise hardly compresses, which takes the PNG far over the 1024-byte limit below. A plain
    // fill might fit under it and the save would succeed.
    const QImage large = TestImages::noise(48, 48); // about 9 kB of PNG
    {
        // The inner block confines the limit to this one save, before the file is read back.
        const TestFiles::FileSizeLimit limit(1024);
        EXPECT_FALSE(saveAsPNGAtPath(large, path));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"icon.png"});
}

TEST(ImageExtras, ImageWithSizeDrawsYUpIntoATransparentImage)
{
    // Fractions are cut off, not rounded: 10.7 by 6.2 gives 10 by 6 pixels.
    const QImage image = imageWithSize(QSizeF(10.7, 6.2), QColorSpace(QColorSpace::SRgb), [](DrawingContext& ctx) {
        ctx.fillRect(QRectF(0, 0, 10, 2), Qt::red); // the bottom two rows
    });
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(10, 6));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Drawing counts y upwards and pixels count downwards, so y 0 to 2 fills rows 5 and 4 of the
    // six, while row 0 stays transparent.
    EXPECT_EQ(image.pixelColor(3, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(3, 0).alpha(), 0);
    EXPECT_TRUE(imageWithSize(QSizeF(10, 10), QColorSpace(), [](DrawingContext&) {}).isNull());
    // A width of 0.5 is cut to 0, which gives a null image even though there is no drawing block
    // to call.
    EXPECT_TRUE(imageWithSize(QSizeF(0.5, 10), QColorSpace(QColorSpace::SRgb), nullptr).isNull());
}

TEST(ImageExtras, BoundsAndCentredDrawing)
{
    QImage picture(4, 2, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    EXPECT_EQ(qm_bounds(picture), QRectF(0, 0, 4, 2));
    QImage hiDpi = picture;
    hiDpi.setDevicePixelRatio(2);
    // Bounds are in device-independent units: 4 by 2 pixels at a ratio of 2 measure 2 by 1.
    EXPECT_EQ(qm_bounds(hiDpi), QRectF(0, 0, 2, 1));

    QImage target(20, 20, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    {
        // The context ends with this block, before the target's pixels are read.
        DrawingContext ctx(target);
        drawCenteredOnPoint(ctx, picture, QPointF(10, 5), DrawingContext::BlendMode::Normal, 0.5);
        EXPECT_EQ(ctx.alpha(), 1.0); // state restored
    }
    // Covers x 8..12 and y-up 4..6 (device rows 14..15) at half opacity.
    EXPECT_NEAR(target.pixelColor(9, 15).alphaF(), 0.5, 0.01);
    EXPECT_NEAR(target.pixelColor(11, 14).alphaF(), 0.5, 0.01);
    // Column 7 and row 13 lie just outside the picture, so being off by one pixel is noticed on
    // either axis.
    EXPECT_EQ(target.pixelColor(7, 15).alpha(), 0);
    EXPECT_EQ(target.pixelColor(9, 13).alpha(), 0);
}

TEST(ViewExtras, MouseInsideFollowsThePointer)
{
    QWidget widget;
    widget.setGeometry(100, 100, 50, 40);
    widget.show();
    // Asked of the widget rather than assumed to be (100, 100), since a window manager may place
    // the window elsewhere.
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    QCursor::setPos(origin + QPoint(10, 5));
    if (QCursor::pos() != origin + QPoint(10, 5))
        GTEST_SKIP() << "this platform does not move the pointer";
    EXPECT_EQ(qm_mouseLocation(&widget), QPointF(10, 5)); // y-down widget coordinates
    EXPECT_TRUE(qm_mouseInside(&widget));
    // The top left corner counts as inside, but x 50 and y 40, equal to the width and height, are
    // already outside.
    QCursor::setPos(origin + QPoint(0, 0));
    EXPECT_TRUE(qm_mouseInside(&widget));
    QCursor::setPos(origin + QPoint(50, 10)); // right edge is outside
    EXPECT_FALSE(qm_mouseInside(&widget));
    QCursor::setPos(origin + QPoint(10, 40));
    EXPECT_FALSE(qm_mouseInside(&widget));
    EXPECT_FALSE(qm_mouseInside(nullptr));
}

TEST(ViewExtras, SheetReportsItsResultOnceWithoutBlocking)
{
    QWidget window;
    window.show();
    auto* sheet = new QDialog(&window);
    QList<int> results;
    beginSheet(sheet, &window, [&results](int code) { results.append(code); });
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(results.isEmpty());
    // The first result uses up the callback. Opening the same dialog again and ending it with 3
    // must add nothing to the list.
    sheet->done(7);
    sheet->open();
    sheet->done(3);
    EXPECT_EQ(results, QList<int>({7}));
    // A null sheet is ignored, and its callback is not called either.
    beginSheet(nullptr, &window, [&results](int code) { results.append(code); });
    EXPECT_EQ(results.size(), 1);
}
