#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

TestSandbox::TestSandbox()
{
    if (!m_root.isValid())
        return;
    const QString root = m_root.path();
    // One desktop-sized screen (the offscreen platform's own is 800 x 600):
    // windows open at their natural sizes, as they do for users, and are
    // still kept on the screen. A small screen far away from it is there for
    // the tests of windows on a small screen (windows go there only when a
    // test puts them there). The platform makes the screen whose name comes
    // first the primary one.
    QFile screens(root + "/screens.json");
    if (screens.open(QIODevice::WriteOnly)
        && screens.write(R"({"screens": [{"name": "Tests", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                         R"( {"name": "Tests small", "x": 10000, "y": 10000, "width": 1024, "height": 600,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") > 0) {
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    for (const char* sub : {"data", "config", "cache", "work", "tmp"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit());
    qputenv("TMPDIR", (root + "/tmp").toLocal8Bit());
    QDir::setCurrent(root + "/work");
    QCoreApplication::setOrganizationName(QStringLiteral("Gildmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Gildmark"));
}
