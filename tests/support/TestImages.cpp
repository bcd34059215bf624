/*
 * Makes image files and pictures whose content a test can predict. noise and quadrants compute
 * pixels in memory, writeJpeg puts an image on disk, and writeMetadata then edits the tags of such
 * a file in place.
 */
#include "TestImages.h"

#include <QFile>
#include <QPainter>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace TestImages {

bool writeJpeg(const QString& path, const QImage& image, int quality)
{
    return image.save(path, "JPEG", quality);
}

bool writeMetadata(const QString& path, const QList<QPair<QString, QString>>& entries)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        // The setters below replace whole blocks of metadata, so the existing ones are read first
        // and the new entries are added to them.
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        Exiv2::IptcData iptc = image->iptcData();
        Exiv2::XmpData xmp = image->xmpData();
        for (const auto& [key, value] : entries) {
            const std::string k = key.toStdString();
            const std::string v = value.toStdString();
            if (key.startsWith("Exif.")) {
                exif[k] = v;
            } else if (key.startsWith("Iptc.")) {
                const Exiv2::IptcKey iptcKey(k);
                // The value gets the type the IPTC standard gives this dataset. add() then appends
                // where the Exif and XMP assignments replace, which is how a repeated keyword
                // keeps both values.
                auto data = Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(iptcKey.tag(), iptcKey.record()));
                data->read(v);
                iptc.add(iptcKey, data.get());
            } else if (key.startsWith("Xmp.")) {
                xmp[k] = v;
            }
        }
        image->setExifData(exif);
        image->setIptcData(iptc);
        image->setXmpData(xmp);
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The added 1 keeps seed 0 from starting at zero.
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u; // a plain linear congruential sequence
            // The upper 24 bits become the colour, because the low bits of such a sequence repeat
            // after few steps.
            row[x] = 0xFF000000u | (state >> 8);
        }
    }
    return image;
}

QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // With odd sizes the right and lower parts take the extra pixel: a width of 5 gives 2 and 3.
    const int hw = width / 2;
    const int hh = height / 2;
    painter.fillRect(0, 0, hw, hh, Qt::red);
    painter.fillRect(hw, 0, width - hw, hh, Qt::green);
    painter.fillRect(0, hh, hw, height - hh, Qt::blue);
    painter.fillRect(hw, hh, width - hw, height - hh, Qt::white);
    return image;
}

} // namespace TestImages
