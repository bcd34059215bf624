/*
 * Keeps a process-wide list of the folders it has created, and removal touches only paths on that
 * list. Making a folder adds its path, and removing one or all of them takes paths off again. The
 * first folder made while an application object exists also connects the full removal to that
 * object's quit signal.
 */
#include "TemporaryFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

namespace {

QStringList& registry()
{
    static QStringList paths;
    return paths;
}

void removeAtQuit()
{
    static bool connected = false;
    // Stays false while there is no application object, so a later makeFolder() tries the
    // connection again.
    if (connected)
        return;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { TemporaryFolders::removeAll(); });
        connected = true;
    }
}

} // namespace

QString TemporaryFolders::makeFolder()
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir(QDir::tempPath()).filePath(name);
    if (!QDir().mkpath(path))
        return {};
    registry().append(path);
    removeAtQuit();
    return path;
}

void TemporaryFolders::removeFolder(const QString& path)
{
    // Only the exact text makeFolder() returned matches; another path, or a second removal, does
    // nothing.
    if (!registry().removeOne(path))
        return;
    QDir(path).removeRecursively();
}

QStringList TemporaryFolders::folders()
{
    QStringList present;
    for (const QString& path : registry()) {
        if (QDir(path).exists())
            present.append(path);
    }
    return present;
}

void TemporaryFolders::removeAll()
{
    const QStringList paths = registry();
    registry().clear();
    for (const QString& path : paths)
        QDir(path).removeRecursively();
}
