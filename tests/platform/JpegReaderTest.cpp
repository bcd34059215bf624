#include "JpegReader.h"

#include "TestFiles.h"
#include "TestImages.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

int maxChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST(JpegReader, DecodesTheSamePixelsAsQtsReaderIntoPremultipliedArgb)
{
    const QString folder = TestFiles::newFolder();
    QImage colour = TestImages::quadrants(37, 23);
    colour.setColorSpace(QColorSpace::AdobeRgb);
    QImage gray = TestImages::quadrants(16, 9).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_TRUE(TestImages::writeJpeg(folder + "/c.jpg", colour));
    ASSERT_TRUE(TestImages::writeJpeg(folder + "/g.jpg", gray));

    for (const QString name : {"c.jpg", "g.jpg"}) {
        QImage decoded;
        ASSERT_EQ(JpegReader::read(folder + "/" + name, &decoded, 100), JpegReader::Result::Decoded) << name.toStdString();
        EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
        QImageReader reference(folder + "/" + name);
        const QImage expected = reference.read();
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_LE(maxChannelDifference(decoded, expected), 2) << name.toStdString();
    }
    QImage decoded;
    JpegReader::read(folder + "/c.jpg", &decoded, 0);
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
}

TEST(JpegReader, SortsOutWhatItCannotDecode)
{
    const QString folder = TestFiles::newFolder();
    QImage image;
    EXPECT_EQ(JpegReader::read(folder + "/missing.jpg", &image, 0), JpegReader::Result::Failed);

    ASSERT_TRUE(TestImages::quadrants(8, 8).save(folder + "/p.png"));
    EXPECT_EQ(JpegReader::read(folder + "/p.png", &image, 0), JpegReader::Result::NotJpeg);

    QFile broken(folder + "/broken.jpg");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray("\xFF\xD8\xFF\xDB\x00\x02garbage", 13));
    broken.close();
    EXPECT_EQ(JpegReader::read(broken.fileName(), &image, 0), JpegReader::Result::Failed);

    ASSERT_TRUE(TestImages::writeJpeg(folder + "/big.jpg", TestImages::quadrants(1024, 1024)));
    EXPECT_EQ(JpegReader::read(folder + "/big.jpg", &image, 3), JpegReader::Result::TooLarge); // 4 MB of pixels
    EXPECT_TRUE(image.isNull());
}
