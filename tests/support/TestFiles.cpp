#include "TestFiles.h"

#include <QDir>
#include <QUuid>

namespace TestFiles {

QString newFolder(const QString& prefix)
{
    const QString path = QDir::current().absoluteFilePath(
        prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(path);
    return path;
}

QString sourceDir()
{
#ifdef GILDMARK_SOURCE_DIR
    return QStringLiteral(GILDMARK_SOURCE_DIR);
#else
    return QDir::currentPath();
#endif
}

} // namespace TestFiles
