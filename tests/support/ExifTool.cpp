/*
 * Runs the exiftool program on a file and returns the first object of its JSON output; bytes in
 * memory go through a temporary file first.
 */
#include "ExifTool.h"

#include "TestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace ExifTool {

QJsonObject readFile(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("exiftool"), {"-j", "-a", "-G1", "-n", path});
    if (!process.waitForFinished(60000))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(process.readAllStandardOutput());
    // Output that is not a JSON array gives an empty array here, and so an empty object.
    return doc.array().isEmpty() ? QJsonObject() : doc.array().first().toObject();
}

QJsonObject readData(const QByteArray& data, const QString& suffix)
{
    const QString path = TestFiles::newFolder(QStringLiteral("exiftool")) + "/image." + suffix;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    file.close();
    return readFile(path);
}

} // namespace ExifTool
