// The one main of every test binary: a QApplication on the offscreen platform,
// with fresh temporary data, config and working folders so no test touches the
// user's files or sees another binary's leftovers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ScriptedAlertPresenter.h"

namespace {

class ResetAlertsListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        scriptedAlerts().reset();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    const QString root = sandbox.path();
    // One desktop-sized screen (the offscreen platform's own is 800 x 600):
    // windows open at their natural sizes, as they do for users, and are
    // still kept on the screen.
    QFile screens(root + "/screens.json");
    if (screens.open(QIODevice::WriteOnly)
        && screens.write(R"({"screens": [{"name": "Tests", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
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

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Gildmark"));
    QApplication::setApplicationName(QStringLiteral("Gildmark"));

    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetAlertsListener);
    return RUN_ALL_TESTS();
}
