#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reads a file's tags with exiftool, an independent reader: keys are
// "Group1:Tag" ("IFD0:Orientation", "XMP-tiff:Orientation"), values numeric
// where the tag is a number. Empty when exiftool cannot read the file.
namespace ExifTool {

QJsonObject readFile(const QString& path);
// Writes the bytes to a new temporary file with the suffix and reads it.
QJsonObject readData(const QByteArray& data, const QString& suffix);

} // namespace ExifTool
