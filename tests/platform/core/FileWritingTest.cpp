/*
 * Writes files through WriteFileAtomically and then looks at the disk to see what is left. A
 * success replaces the whole content; a failure returns false, leaves the earlier file as it was
 * and adds no new one. Listing the folder afterwards also catches temporary files left behind. The
 * failures are brought about by paths that cannot work, by permissions and by a limit on file
 * size.
 */
#include "FileWriting.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// A file that cannot be opened also reads as empty, so the tests compare against text that is not
// empty.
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
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"framed.jpg"});
}

TEST(FileWriting, FailsWithoutCreatingAFileWhereNoneCanBeWritten)
{
    const QString folder = TestFiles::newFolder();
    const QString blocker = folder + "/not-a-folder";
    ASSERT_TRUE(WriteFileAtomically(blocker, "x"));
    QString error;
    // The parent in this path is a regular file, so no file can be created under it, and the
    // parent itself must keep its content.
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

TEST(FileWriting, ReplacementThatCannotBeWrittenKeepsTheFileIntact)
{
    // Ways a replacement fails after the file exists. Permissions do not bind
    // the superuser (CI runs as one); the file size limit (a write that stops
    // halfway, as on a full disk) binds everyone.
    struct Case {
        const char* name;
        // The returned pointer serves as a scope guard: the obstacle lasts as long as the pointer
        // is held.
        std::function<std::shared_ptr<void>(const QString& folder)> block; // unblocks when released
        bool bindsTheSuperuser;
    };
    static constexpr qint64 kLimit = 1024;
    const Case cases[] = {
        {"folder without write permission",
         [](const QString& folder) {
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
             // A shared_ptr built with a deleter runs it even for a null pointer, so write
             // permission comes back on release.
             return std::shared_ptr<void>(nullptr, [folder](void*) {
                 QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             });
         },
         false},
        {"file size limit below the new content",
         [](const QString&) { return std::shared_ptr<void>(std::make_shared<TestFiles::FileSizeLimit>(kLimit)); },
         true},
    };
    // At 4096 bytes against a limit of 1024, the write cannot complete, while the original of 8
    // bytes is written before the limit is set.
    const QByteArray replacement(4 * kLimit, 'r');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bindsTheSuperuser && geteuid() == 0)
            continue;
        const QString folder = TestFiles::newFolder();
        const QString path = folder + "/framed.jpg";
        ASSERT_TRUE(WriteFileAtomically(path, "original"));
        QString error;
        // Both flags start as true, so the checks pass only if the calls really answered false.
        bool replaced = true;
        bool created = true;
        {
            // The obstacle covers just the two writes. It has to be gone before the folder is
            // examined and before the next case runs.
            const auto blocked = c.block(folder);
            replaced = WriteFileAtomically(path, replacement, &error);
            created = WriteFileAtomically(folder + "/new.jpg", replacement);
        }
        EXPECT_FALSE(replaced);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(created);
        EXPECT_EQ(contents(path), "original");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"framed.jpg"});
    }

    // A folder where the file should be stays a folder.
    const QString folder = TestFiles::newFolder();
    // The inner folder makes the target non-empty, and its survival shows that nothing was cleared
    // away to make room.
    ASSERT_TRUE(QDir(folder).mkpath("framed.jpg/inside"));
    EXPECT_FALSE(WriteFileAtomically(folder + "/framed.jpg", "data"));
    EXPECT_TRUE(QFileInfo(folder + "/framed.jpg/inside").isDir());
}
