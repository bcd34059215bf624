// File names as the system's bytes: every name decodes to a path that names
// the same file again, whatever bytes it holds.
#include "NativeFileNames.h"

#include "FileReading.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST(NativeFileNames, EveryNameComesBackAsItsBytesAndNamesTheFile)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool utf8; // reads as Qt's own decoding reads it
    };
    const Case cases[] = {
        {"plain", "beach.jpg", true},
        {"UTF-8 with a character beyond 16 bits", "Str\xC3\xA4nde \xF0\x9F\x8C\x85.jpg", true},
        {"a newline", "two\nlines.jpg", true},
        {"Latin-1, not UTF-8", "Str\xE4nde.jpg", false},
        {"bytes no UTF-8 has", "a\xFF\xFE.jpg", false},
        {"a stray continuation byte", "a\x80z.jpg", false},
        {"a character cut short at the end", "cut\xC3", false},
        {"an overlong form", "over\xC0\xAFlong.jpg", false},
        {"an encoded surrogate", "sur\xED\xA0\x80.jpg", false},
    };
    const QString folder = TestFiles::newFolder(QStringLiteral("names"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = NativeFileNames::decode(c.bytes);
        EXPECT_EQ(NativeFileNames::encode(name), c.bytes);
        if (c.utf8)
            EXPECT_EQ(name, QFile::decodeName(c.bytes));
        else
            EXPECT_NE(QFile::encodeName(name), c.bytes) << "Qt's own pair loses it";

        // A file of that name, made with the system's bytes, is read through
        // the path, also after the path went through a file URL.
        const QByteArray native = QFile::encodeName(folder) + '/' + c.bytes;
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "picture", 7), 7);
        ::close(fd);
        const QString path = QUrl::fromLocalFile(QFileInfo(folder + QLatin1Char('/') + name).absoluteFilePath()).toLocalFile();
        QString error;
        EXPECT_EQ(ReadRegularFile(path, 1000, &error), QByteArray("picture")) << error.toStdString();
    }
    // Names Qt's decoding gives stay as they are.
    EXPECT_EQ(NativeFileNames::encode(QStringLiteral("\U0001F305 ok")), QByteArray("\xF0\x9F\x8C\x85 ok"));
}
