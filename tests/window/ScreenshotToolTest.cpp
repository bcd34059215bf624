// The screenshot tool, run as a user runs it.
#include "GoldenImage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>

namespace {

// The path is fixed at build time from GILDMARK_BINARY_DIR, so each test first checks that an
// executable is there and skips itself otherwise.
const QString kTool = QStringLiteral(GILDMARK_BINARY_DIR "/bin/gm_screenshots");
// The tool needs about 30 s of CPU for every state; on a shared machine its
// wall time is several times that. Just under the test's own time limit.
constexpr int kToolTimeoutMs = 290000;

// Runs the tool with --list and takes the first word of each line that isn't blank as a state
// name. A timeout or a non-zero exit gives an empty list rather than a test failure, so the caller
// has to notice that itself.
QStringList listedStates()
{
    QProcess process;
    process.start(kTool, {QStringLiteral("--list")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    QStringList names;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        // simplified() trims the line and turns each run of whitespace into one space, so "  news
        // some text" splits into "news", "some", "text" and gives "news".
        if (!line.trimmed().isEmpty())
            names << QString::fromUtf8(line.simplified().split(' ').value(0));
    }
    return names;
}

} // namespace

TEST(ScreenshotTool, PicturesEveryStateOfEveryWindow)
{
    if (!QFileInfo(kTool).isExecutable())
        GTEST_SKIP() << "the screenshot tool is not built";
    // With an empty list the loop over the pictures below would check nothing and pass; the names
    // looked up next are what fails in that case.
    const QStringList states = listedStates();
    // A state of each window the tool pictures.
    for (const char* name : {"window-opened", "guide-welcome", "editor-moulding", "update-running", "update-finished",
                             "preferences-export", "news", "newsletter", "review", "admin-export", "admin-import"})
        EXPECT_TRUE(states.contains(QString::fromLatin1(name))) << name;

    const QString output = TestFiles::newFolder(QStringLiteral("shots"));
    QProcess process;
    process.start(kTool, {QStringLiteral("--output"), output, QStringLiteral("--size"), QStringLiteral("1000x760")});
    ASSERT_TRUE(process.waitForFinished(kToolTimeoutMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    for (const QString& state : states) {
        // QImage is null both when the file is missing and when it can't be decoded, so one check
        // covers both.
        const QImage picture(output + QLatin1Char('/') + state + QStringLiteral(".png"));
        EXPECT_FALSE(picture.isNull()) << state.toStdString();
    }
    // The document window at the size asked for, the guide's panel drawn over it.
    const QImage opened(output + QStringLiteral("/window-opened.png"));
    const QImage guide(output + QStringLiteral("/guide-welcome.png"));
    EXPECT_EQ(opened.size(), QSize(1000, 760));
    // This stops the test on a mismatch, because pixel() needs coordinates inside both images. The
    // point (500, 380) is the middle of 1000x760.
    ASSERT_EQ(guide.size(), opened.size());
    EXPECT_NE(guide.pixel(500, 380), opened.pixel(500, 380)) << "the guide's first step is centred over the window";
}

TEST(ScreenshotTool, AStatePicturedAfterOthersLooksAsItDoesAlone)
{
    if (!QFileInfo(kTool).isExecutable())
        GTEST_SKIP() << "the screenshot tool is not built";
    // Each state, after the one that marks favourites, and alone.
    const struct {
        const char* before;
        const char* state;
    } cases[] = {{"library-favorites", "library-favorites-empty"}};
    for (const auto& c : cases) {
        // Each call starts a process of its own and returns the picture of the last state only, so
        // nothing held in memory by one run reaches the next. The checks inside are EXPECT because
        // ASSERT returns without a value, which a lambda returning a QImage can't do.
        const auto picture = [](const QStringList& states) {
            const QString output = TestFiles::newFolder(QStringLiteral("shots"));
            QStringList arguments{QStringLiteral("--output"), output, QStringLiteral("--size"),
                                  QStringLiteral("1000x760")};
            for (const QString& state : states)
                arguments << QStringLiteral("--state") << state;
            QProcess process;
            process.start(kTool, arguments);
            EXPECT_TRUE(process.waitForFinished(kToolTimeoutMs));
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            return QImage(output + QLatin1Char('/') + states.last() + QStringLiteral(".png"));
        };
        // Both states go to a single process, with the one that could leave something behind named
        // first.
        const QImage afterOthers = picture({QString::fromLatin1(c.before), QString::fromLatin1(c.state)});
        const QImage alone = picture({QString::fromLatin1(c.state)});
        ASSERT_FALSE(alone.isNull()) << c.state;
        EXPECT_TRUE(GoldenImage::matches(afterOthers, alone, QString::fromLatin1(c.state)))
            << c.state << " after " << c.before;
    }
}
