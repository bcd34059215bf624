// The table of export formats: the names every reader takes from it, and
// what each row promises of its encoder.
#include "DataProvidedImage.h"
#include "ExportFormat.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

// The stored format index reads as it always has (the OutputImageFormat
// setting, the export options, the drag-out save): an index no row has is
// JPEG without an extension of its own.
TEST(ExportFormat, IndexesReadAsTheStoredSettingAlwaysHas)
{
    const struct {
        qint64 index;
        const char* identifier;
        const char* name;
        const char* preferred;
        QStringList extensions;
        bool quality;
        bool alpha;
        int position;
    } cases[] = {
        {0, "public.jpeg", "JPEG", "jpg", {"jpg", "jpeg"}, true, false, 0},
        {1, "public.png", "PNG", "png", {"png"}, false, true, 1},
        {2, "public.tiff", "TIFF", "tiff", {"tiff", "tif"}, false, true, 2},
        {3, "public.jpeg", "JPEG", "", {"jpg", "jpeg"}, true, false, 2},
        {-1, "public.jpeg", "JPEG", "", {"jpg", "jpeg"}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const ExportFormat& row = ExportFormat::forIndex(c.index);
        EXPECT_EQ(row.typeIdentifier, QLatin1String(c.identifier));
        EXPECT_EQ(row.name, QLatin1String(c.name));
        EXPECT_EQ(row.extensions, c.extensions);
        EXPECT_EQ(row.hasQuality, c.quality);
        EXPECT_EQ(row.hasAlpha, c.alpha);
        EXPECT_EQ(ExportFormat::preferredExtensionForIndex(c.index), QLatin1String(c.preferred));
        EXPECT_EQ(ExportFormat::positionForIndex(c.index), c.position);
        EXPECT_EQ(ExportFormat::forStoredIndex(c.index) != nullptr, *c.preferred != 0);
    }
    ASSERT_EQ(ExportFormat::all().size(), 3);
    for (qsizetype position = 0; position < ExportFormat::all().size(); ++position)
        EXPECT_EQ(ExportFormat::all()[position].storedIndex, position) << "a list's position is the stored index";
}

TEST(ExportFormat, RowsAreFoundByIdentifierExtensionAndEncoder)
{
    for (const ExportFormat& row : ExportFormat::all()) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(ExportFormat::forTypeIdentifier(row.typeIdentifier.toUpper()), &row);
        EXPECT_EQ(ImageFormatForTypeIdentifier(row.typeIdentifier), row.format);
        EXPECT_EQ(TypeIdentifierForImageFormat(row.format), row.typeIdentifier);
        EXPECT_EQ(&ExportFormat::forFormat(row.format), &row);
        for (const QString& extension : row.extensions) {
            EXPECT_EQ(ExportFormat::forExtension(extension), &row);
            EXPECT_EQ(ExportFormat::forExtension(extension.toUpper()), &row);
            EXPECT_TRUE(ExportFormat::allExtensions().contains(extension));
        }
    }
    EXPECT_FALSE(ExportFormat::forExtension(QStringLiteral("bmp")));
    EXPECT_FALSE(ExportFormat::forExtension(QString()));
    EXPECT_FALSE(ExportFormat::forTypeIdentifier(QStringLiteral("com.adobe.pdf")));
}

// Each row's encoder writes what the row says: the format an independent
// reader recognises, transparency kept or dropped, and no picture beyond the
// row's size limit (an empty answer, not a broken file).
TEST(ExportFormat, EachRowsEncoderKeepsTheRowsPromises)
{
    const QHash<ImageFormat, QByteArray> readerName{
        {ImageFormat::JPEG, "jpeg"}, {ImageFormat::PNG, "png"}, {ImageFormat::TIFF, "tiff"}};
    for (const ExportFormat& row : ExportFormat::all()) {
        SCOPED_TRACE(row.name.toStdString());
        QImage picture(8, 6, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(30, 90, 200));
        picture.setPixelColor(0, 0, Qt::transparent);
        DataProvidedImage image(picture);
        const auto bytes = EncodeImage(image, row.format, {});
        ASSERT_TRUE(bytes);
        QBuffer buffer;
        buffer.setData(*bytes);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), readerName.value(row.format));
        const QImage read = reader.read();
        ASSERT_EQ(read.size(), QSize(8, 6));
        EXPECT_EQ(read.hasAlphaChannel(), row.hasAlpha);
        if (row.maximumDimension > 0) {
            QImage wide(row.maximumDimension + 1, 1, QImage::Format_ARGB32_Premultiplied);
            wide.fill(Qt::black);
            DataProvidedImage tooWide(wide);
            EXPECT_FALSE(EncodeImage(tooWide, row.format, {}));
            QImage widest(row.maximumDimension, 1, QImage::Format_ARGB32_Premultiplied);
            widest.fill(Qt::black);
            DataProvidedImage atTheLimit(widest);
            EXPECT_TRUE(EncodeImage(atTheLimit, row.format, {}));
        }
    }
}
