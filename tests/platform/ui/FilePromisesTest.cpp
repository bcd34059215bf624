// Files handed to other programs: the temporary folders, the promised file of
// a drag and the poller that waits for a file another program is writing.
#include "PromisedFileMimeData.h"
#include "StableFilePoller.h"
#include "TemporaryFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Creates the file if needed, but not its folder. Without append, earlier content is replaced. A
// file that cannot be opened and a short write both give false. The file closes on return, so its
// bytes are there for the next reader.
bool writeText(const QString& path, const QByteArray& text, bool append = false)
{
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly))
        return false;
    return file.write(text) == text.size();
}

} // namespace

TEST(TemporaryFolders, EachUseGetsAFreshFolderUnderTheTemporaryDirectoryAndAllGoAtTheEnd)
{
    const QString first = TemporaryFolders::makeFolder();
    const QString second = TemporaryFolders::makeFolder();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    // absolutePath() of the folder is its parent, while absoluteFilePath() of the temporary
    // directory is that directory itself, so this says the folder lies directly in it.
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The file makes the folder non-empty, so removeFolder() has to delete the contents too.
    EXPECT_TRUE(writeText(QDir(first).filePath(QStringLiteral("a.txt")), "a"));
    TemporaryFolders::removeFolder(first);
    EXPECT_FALSE(QFileInfo::exists(first));
    // The list is shared by the whole process. This exact comparison holds only if the tests run
    // before have left no folder behind.
    EXPECT_EQ(TemporaryFolders::folders(), QStringList{second});

    // Only folders made here are removed.
    QTemporaryDir other;
    // This folder is in the temporary directory as well, so its place alone must not be enough to
    // get it removed.
    TemporaryFolders::removeFolder(other.path());
    EXPECT_TRUE(QFileInfo::exists(other.path()));
    TemporaryFolders::removeAll();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(TemporaryFolders::folders().isEmpty());
}

TEST(PromisedFileMimeData, TheFileIsWrittenOnceWhenATargetFirstAsksForTheURL)
{
    int names = 0, writes = 0;
    // The first callback gives the name, the second writes the file at the path it is handed. Both
    // count their calls in locals declared before the data, which they capture by reference.
    PromisedFileMimeData data(
        [&] {
            ++names;
            return QStringLiteral("../sub/framed photo.jpg"); // only the file name counts
        },
        [&](const QString& path) {
            ++writes;
            return writeText(path, "pixels");
        });
    EXPECT_TRUE(data.hasUrls());
    EXPECT_EQ(writes, 0) << "offering the URL writes nothing";
    EXPECT_FALSE(data.wasRequested());

    // This first request is what runs both callbacks.
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls.first().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("framed photo.jpg"));
    EXPECT_TRUE(TemporaryFolders::folders().contains(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("pixels"));

    // Asked again (as bytes): the same file, not written again.
    EXPECT_EQ(data.data(QStringLiteral("text/uri-list")).trimmed(), urls.first().toEncoded());
    // The counts cover both ways of asking, urls() and data(), so the result of the first request
    // must be kept.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(names, 1);
    // The promised file outlives the request, as a target may read it later. Clearing it here also
    // keeps the shared folder list empty for other tests.
    TemporaryFolders::removeAll();
}

TEST(PromisedFileMimeData, AFailedWriteOffersNoURLAndLeavesNoFolder)
{
    QString attempted;
    // An empty name falls back to "Untitled", and the writer notes the path before it fails, so
    // the test can look for the folder afterwards.
    PromisedFileMimeData data([] { return QString(); },
                              [&](const QString& path) {
                                  attempted = path;
                                  return false;
                              });
    EXPECT_TRUE(data.urls().isEmpty());
    EXPECT_EQ(QFileInfo(attempted).fileName(), QStringLiteral("Untitled"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(attempted).absolutePath()));
    EXPECT_TRUE(data.urls().isEmpty()) << "not tried again";
}

TEST(PromisedFileMimeData, ATargetTakingPromisesNamesItsOwnFolder)
{
    QTemporaryDir folder;
    PromisedFileMimeData data([] { return QStringLiteral("out.png"); },
                              [](const QString& path) { return writeText(path, "png"); });
    EXPECT_TRUE(data.hasFormat(PromisedFileMimeData::kFilePromiseMimeType));
    // This call writes at once into the given folder and returns bare file names, not paths.
    EXPECT_EQ(data.namesOfPromisedFilesDroppedAtDestination(folder.path()), QStringList{QStringLiteral("out.png")});
    EXPECT_TRUE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("out.png"))));
}

TEST(StableFilePoller, AFileIsStableOnlyOnceTwoReadingsAgree)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("arriving.jpg"));
    StableFilePoller poller(path);
    poller.setInterval(40);
    poller.setTimeLimit(5000);
    QSignalSpy stable(&poller, &StableFilePoller::fileIsStable);
    QSignalSpy gaveUp(&poller, &StableFilePoller::gaveUp);
    // Written in three steps, each right after a reading and so before the
    // next one, however slowly the readings come.
    auto* readings = poller.findChild<QTimer*>();
    ASSERT_TRUE(readings);
    int step = 0;
    QObject::connect(readings, &QTimer::timeout, &poller, [&] {
        // After three writes the file rests at 300 bytes, so the next two readings can agree.
        // Before that, each reading finds a new size: no file, 100, then 200.
        if (step == 3)
            return;
        EXPECT_EQ(stable.count(), 0) << "still being written, step " << step;
        ASSERT_TRUE(writeText(path, QByteArray(100, char('a' + step)), true));
        ++step;
    });
    poller.start();
    QTRY_COMPARE_WITH_TIMEOUT(stable.count(), 1, 2000);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(stable.first().first().toString(), path);
    EXPECT_EQ(QFileInfo(path).size(), 300);
    EXPECT_EQ(gaveUp.count(), 0);
    // Reporting the file also ends the polling, with no call to stop it.
    EXPECT_FALSE(poller.isActive());
}

TEST(StableFilePoller, AFileThatNeverArrivesIsGivenUpAfterTheLimit)
{
    QTemporaryDir folder;
    StableFilePoller poller(QDir(folder.path()).filePath(QStringLiteral("never.jpg")));
    // About five readings fit into the limit. The 2000 ms below only bound the wait, which ends as
    // soon as the signal comes.
    poller.setInterval(20);
    poller.setTimeLimit(100);
    QSignalSpy stable(&poller, &StableFilePoller::fileIsStable);
    QSignalSpy gaveUp(&poller, &StableFilePoller::gaveUp);
    poller.start();
    QTRY_COMPARE_WITH_TIMEOUT(gaveUp.count(), 1, 2000);
    EXPECT_EQ(stable.count(), 0);
}

TEST(StableFilePoller, PollingEndsWithItsOwner)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("late.jpg"));
    bool reported = false;
    {
        auto* owner = new QObject;
        auto* poller = new StableFilePoller(path, owner);
        poller->setInterval(20);
        // No context object is given, so the connection lasts as long as the poller. The flag is
        // declared outside the block because the lambda refers to it.
        QObject::connect(poller, &StableFilePoller::fileIsStable, [&] { reported = true; });
        poller->start();
        // Deleting the owner deletes its child, the poller.
        delete owner;
    }
    // The file appears only now. A poller still running would have about six intervals of 20 ms to
    // read it twice and report it.
    ASSERT_TRUE(writeText(path, "done"));
    QTest::qWait(120);
    EXPECT_FALSE(reported);
}
