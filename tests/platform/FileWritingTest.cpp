/*
 * Writes files with WriteFileAtomically and reads them back: a call either puts the whole new
 * content in place or answers false and leaves what was there. Failures are provoked with paths
 * and permissions that rule out a new file.
 */
#include "FileWriting.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so only a comparison with some content proves that
// it is there.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(FileWriting, WritesAndReplacesFiles)
{
    const QString path = TestFiles::newFolder() + "/framed.jpg";
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    EXPECT_EQ(contents(path), "first");
    ASSERT_TRUE(WriteFileAtomically(path, "second, longer"));
    EXPECT_EQ(contents(path), "second, longer");
    // A helper file left beside the target would show up in this list.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"framed.jpg"});
}

TEST(FileWriting, FailsWithoutCreatingAFileWhereNoneCanBeWritten)
{
    const QString folder = TestFiles::newFolder();
    // A plain file in the place of a folder makes the path impossible for each user, the superuser
    // included.
    const QString blocker = folder + "/not-a-folder";
    ASSERT_TRUE(WriteFileAtomically(blocker, "x"));
    QString error;
    EXPECT_FALSE(WriteFileAtomically(blocker + "/framed.jpg", "data", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(blocker), "x");
}

// /proc takes no new files from anyone, the superuser included.
TEST(FileWriting, FolderThatTakesNoFilesAnswersFalse)
{
    QString error;
    EXPECT_FALSE(WriteFileAtomically("/proc/gildmark-framed.jpg", "data", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists("/proc/gildmark-framed.jpg"));
}

TEST(FileWriting, FolderWithoutWritePermissionKeepsItsFileIntact)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    const QString folder = TestFiles::newFolder();
    const QString path = folder + "/framed.jpg";
    ASSERT_TRUE(WriteFileAtomically(path, "original"));
    // The folder takes no new or renamed files now, while the file in it stays writable. A false
    // answer therefore also shows that the writer does not fall back to overwriting in place.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(WriteFileAtomically(path, "replacement"));
    EXPECT_FALSE(WriteFileAtomically(folder + "/new.jpg", "new"));
    // Write access is given back so that the folder can be emptied and removed later.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(contents(path), "original");
    EXPECT_FALSE(QFile::exists(folder + "/new.jpg"));
}
