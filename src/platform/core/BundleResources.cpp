/*
 * Finds the resource folder and files in it, looking afresh on each call; an override, if set,
 * comes before the folders near the executable.
 */
#include "BundleResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {
// Guards g_override, and is released before the slower disk lookups.
QMutex g_mutex;
QString g_override;
} // namespace

QString BundleResources::directory()
{
    {
        QMutexLocker lock(&g_mutex);
        // Returned as given, without checking that it exists.
        if (!g_override.isEmpty())
            return g_override;
    }
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {bin.absoluteFilePath(QStringLiteral("../share/gildmark")),
                                     bin.absoluteFilePath(QStringLiteral("share/gildmark"))}) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString BundleResources::pathForResource(const QString& name)
{
    const QString dir = directory();
    // Refuses ".." anywhere, even in "a..b", so names cannot climb out of the folder.
    if (dir.isEmpty() || name.isEmpty() || name.contains(QLatin1String("..")))
        return {};
    const QString path = QDir(dir).absoluteFilePath(name);
    return QFileInfo::exists(path) ? path : QString();
}

void BundleResources::setDirectoryOverride(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_override = path;
}
