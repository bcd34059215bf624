#pragma once

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

// Image fixtures made by the tests themselves.
namespace TestImages {

// Saves the image as a JPEG; false when it could not be written.
bool writeJpeg(const QString& path, const QImage& image, int quality = 95);

// Sets metadata with exiv2 and writes it into the file. Keys are exiv2 keys
// ("Exif.Image.Orientation", "Iptc.Application2.Keywords", "Xmp.dc.title"),
// values exiv2's text form ("1/250", "2013:07:04 18:30:00"); an IPTC key given
// twice gets two values. False (never an exception) when writing fails.
bool writeMetadata(const QString& path, const QList<QPair<QString, QString>>& entries);

// An image of random opaque pixels (the same for the same seed), where any
// pixel that lands in the wrong place shows.
QImage noise(int width, int height, quint32 seed = 1);

// An image of four flat quadrants, red top-left, green top-right, blue
// bottom-left, white bottom-right (y down), for checking turns and mirrors.
QImage quadrants(int width, int height);

} // namespace TestImages
