#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

// Points the program's data, settings and caches at folders of a temporary
// home that lasts the run, so a benchmark neither reads nor changes the
// user's.
inline void useHomeOfItsOwn()
{
    static QTemporaryDir home;
    for (const char* sub : {"data", "config", "cache"}) {
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
        qputenv((QByteArray("XDG_") + QByteArray(sub).toUpper() + "_HOME").constData(),
                QDir(home.path()).filePath(QString::fromLatin1(sub)).toLocal8Bit());
    }
}
