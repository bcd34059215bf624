/*
 * Decodes one large JPEG before and after raising Qt's process-wide allocation limit, so the order
 * of the steps matters.
 */
#include "ImageDecoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

TEST(ImageDecoding, StartUpRaisesTheLimitForPicturesMadeFromData)
{
    // 36 megapixels: above Qt's own limit of 128 MB of pixels.
    QByteArray jpeg;
    {
        // At 4 bytes a pixel this takes 144,000,000 bytes, about 137 MB.
        QImage large(6000, 6000, QImage::Format_RGB32);
        ASSERT_FALSE(large.isNull());
        large.fill(Qt::darkCyan);
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(large.save(&buffer, "JPEG", 50));
    }
    // Skipped if something earlier in the process has already raised the limit.
    if (QImageReader::allocationLimit() < ImageDecoding::kAllocationLimitMB)
        EXPECT_TRUE(QImage::fromData(jpeg).isNull()) << "Qt's own limit refuses it";

    ImageDecoding::raiseAllocationLimit();
    ImageDecoding::raiseAllocationLimit();
    EXPECT_EQ(QImageReader::allocationLimit(), ImageDecoding::kAllocationLimitMB);
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(6000, 6000));
}
