// The list of downloaded images whose records may not be on disk yet.
#include "DownloadedImagesJournal.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(DownloadedImagesJournalTest, LeftoversWithoutRecordsGoAndEverythingElseStays)
{
    const QString folder = TestFiles::newFolder(QStringLiteral("graphics"));
    const QDir dir(folder);
    DownloadedImagesJournal journal(folder);
    for (const char* guid : {"KEPT.png", "ORPHAN.jpg", "ORPHAN-2.png"}) {
        write(dir.filePath(QString::fromLatin1(guid)), "picture");
        ASSERT_TRUE(journal.add(QString::fromLatin1(guid)));
    }
    // Not the update's: an image whose record the frame editor removed keeps its file.
    write(dir.filePath("EDITOR.png"), "picture");
    // Half-written downloads, and a note cut short by the end of the program.
    write(dir.filePath(DownloadedImagesJournal::kTemporaryPrefix + "a1B2c3.png"), "half");
    QFile note(dir.filePath(DownloadedImagesJournal::kFileName));
    ASSERT_TRUE(note.open(QIODevice::Append));
    note.write("../outside\nPARTI");
    note.close();
    EXPECT_FALSE(journal.add("../escape.png"));

    EXPECT_EQ(journal.guids(), QStringList({"KEPT.png", "ORPHAN.jpg", "ORPHAN-2.png", "PARTI"}));
    QStringList asked;
    const QStringList removed = journal.removeLeftovers([&asked](const QStringList& guids) {
        asked = guids;
        return QSet<QString>{QStringLiteral("KEPT.png")};
    });
    EXPECT_EQ(asked, QStringList({"KEPT.png", "ORPHAN.jpg", "ORPHAN-2.png", "PARTI"}));
    EXPECT_EQ(removed, QStringList({"ORPHAN.jpg", "ORPHAN-2.png", "PARTI"}));
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({DownloadedImagesJournal::kFileName, "EDITOR.png", "KEPT.png"}));
    // An image with its record stays listed until the library is saved.
    EXPECT_EQ(journal.guids(), QStringList{"KEPT.png"});
    journal.clear();
    EXPECT_TRUE(journal.guids().isEmpty());
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"EDITOR.png", "KEPT.png"}));
}
