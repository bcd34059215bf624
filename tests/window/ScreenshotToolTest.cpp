// The screenshot tool, run as a user runs it.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>

TEST(ScreenshotTool, WritesAPictureOfTheOpenedWindow)
{
    const QString tool = QStringLiteral(GILDMARK_BINARY_DIR "/bin/gm_screenshots");
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "the screenshot tool is not built";
    const QString output = TestFiles::newFolder(QStringLiteral("shots"));
    QProcess process;
    process.start(tool, {QStringLiteral("--state"), QStringLiteral("window-opened"), QStringLiteral("--output"), output,
                         QStringLiteral("--size"), QStringLiteral("1000x760")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage picture(output + QStringLiteral("/window-opened.png"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1000, 760));
}
