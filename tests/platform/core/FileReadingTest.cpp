/*
 * Reads files through two functions that share their checks: one returns the whole content, the
 * other only its head. Both return an optional, so an empty file differs from a failure, and a
 * failure fills in the error text. The limit applies to the size of the file, and anything but a
 * regular file is refused without blocking.
 */
#include "FileReading.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves only this helper, not the test that called it.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(FileReading, ReadsRegularFilesWholeUpToTheLimit)
{
    const QString folder = TestFiles::newFolder();
    // The explicit length keeps the zero byte, at which a plain C string would end. Eight bytes
    // repeated 1000 times give the 8000 that the limits below are set around.
    const QByteArray bytes = QByteArray("\xFF\xD8\x00photo", 8).repeated(1000);
    write(folder + "/photo.jpg", bytes);
    write(folder + "/empty.jpg", {});
    EXPECT_EQ(ReadRegularFile(folder + "/photo.jpg", 8000), bytes);
    // An empty file is a success holding an empty array, not a missing value.
    EXPECT_EQ(ReadRegularFile(folder + "/empty.jpg", 8000), QByteArray());

    QString error;
    // One byte below the file's size is enough to refuse it; nothing is cut to fit.
    EXPECT_FALSE(ReadRegularFile(folder + "/photo.jpg", 7999, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FileReading, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    const QString folder = TestFiles::newFolder();
    const QString pipe = folder + "/pipe.jpg";
    ASSERT_TRUE(TestFiles::makeNamedPipe(pipe));
    QDir(folder).mkdir("folder.jpg");
    QLocalServer server;
    ASSERT_TRUE(server.listen(folder + "/socket.jpg"));
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"named pipe", pipe},
        {"folder", folder + "/folder.jpg"},
        {"socket", folder + "/socket.jpg"},
        {"device that never ends", QStringLiteral("/dev/zero")},
        {"empty device", QStringLiteral("/dev/null")},
        {"missing file", folder + "/missing.jpg"},
        {"no name", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QByteArray> data;
        QString error;
        // Opening a pipe for reading can wait forever for a writer. The time limit turns such a
        // hang into a failed check, and the second function is there to let a stuck reader go.
        const bool ended = TestFiles::endsWithin(
            5000, [&] { data = ReadRegularFile(c.path, 1 << 20, &error); },
            [&] { TestFiles::releasePipeReader(c.path); });
        EXPECT_TRUE(ended);
        EXPECT_FALSE(data);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(FileReading, ReadsTheHeadOfAFileWithTheSameChecks)
{
    const QString folder = TestFiles::newFolder();
    const QByteArray bytes = QByteArray("\xFF\xD8\x00photo", 8).repeated(1000);
    write(folder + "/photo.jpg", bytes);
    struct Case {
        const char* name;
        QString path;
        qint64 maxBytes;
        qint64 head;
        std::optional<QByteArray> expected;
    };
    // A head of 100000 on a file of 8000 bytes gives all 8000. A head of 100 still fails under a
    // limit of 7999, because the whole file is measured.
    const Case cases[] = {
        {"the first bytes", folder + "/photo.jpg", 8000, 100, bytes.left(100)},
        {"more than the file holds", folder + "/photo.jpg", 8000, 100000, bytes},
        {"a file over the limit", folder + "/photo.jpg", 7999, 100, std::nullopt},
        {"a device", QStringLiteral("/dev/zero"), 8000, 100, std::nullopt},
        {"a missing file", folder + "/missing.jpg", 8000, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto head = ReadRegularFileHead(c.path, c.maxBytes, c.head, &error);
        EXPECT_EQ(head, c.expected);
        // The error text must be empty exactly when data is returned.
        EXPECT_EQ(error.isEmpty(), bool(c.expected)) << error.toStdString();
    }
}
