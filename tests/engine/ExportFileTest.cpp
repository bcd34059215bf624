// bench/ExportFile, the program's export of a photo file as the comparison
// script times it: what it logs is what it wrote.
#include "TestFiles.h"
#include "TestImages.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The size logged is the pixel size of the file written (the framed size
// of a 1000 x 700 photo ends in more than half a pixel, which the export
// drops: 1208 x 908 written, 1209 x 909 the rounded framed size).
TEST(ExportFile, LogsThePixelSizeOfTheFileItWrites)
{
    const QString program = QStringLiteral(GILDMARK_BINARY_DIR "/bin/ExportFile");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the benchmarks are not built";
    const QString folder = TestFiles::newFolder();
    const QString photo = folder + "/photo.jpg";
    ASSERT_TRUE(TestImages::writeJpeg(photo, TestImages::noise(1000, 700)));
    const QString output = folder + "/framed.jpg";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GILDMARK_EXPORT_VERBOSE", "1");
    run.setProcessEnvironment(environment);
    run.start(program, {photo, output, "jpeg"});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QString log = QString::fromUtf8(run.readAllStandardError());
    const auto match = QRegularExpression(QStringLiteral("public\\.jpeg (\\d+) x (\\d+):")).match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    const QSize written = QImageReader(output).size();
    EXPECT_EQ(QSize(match.captured(1).toInt(), match.captured(2).toInt()), written) << log.toStdString();
}
