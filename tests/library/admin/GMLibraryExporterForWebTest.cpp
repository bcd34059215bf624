/*
 * Runs the export that writes a library's icons as PNG files into a tree of collection and set
 * folders, and tests the file name rules behind it. Each export test fills a fixture library,
 * starts an exporter on a temporary folder and waits for its finished signal, since the work goes
 * on after the start call returns. It then compares the files on disk with the result, the alert
 * and the folder handed to the revealer. Chooser, revealer and clock can be replaced by functions,
 * so no panel opens and the date in the folder's name can be fixed.
 */
#include "GMLibraryExporterForWeb.h"

#include "AppSettings.h"
#include "LibraryFixture.h"
#include "SafeFileNames.h"
#include "ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QImageReader>
#include <QSignalSpy>

namespace {

class GMLibraryExporterForWebTest : public testing::Test {
protected:
    // Runs one export into the target and waits for its end.
    GMLibraryExporterForWeb::Result exportAt(const QDateTime& when)
    {
        GMLibraryExporterForWeb exporter(library.moc(), scriptedAlerts(), settings);
        exporter.setClock([when] { return when; });
        exporter.setRevealer(reveal);
        // The spy is connected before the start, so the signal cannot be missed. Its wait looks
        // for a signal that comes after the call, which is why isRunning is checked first: an
        // export that had already ended would time out here. EXPECT_ is used because a fatal
        // ASSERT_ does not compile in a function that returns a value.
        QSignalSpy finished(&exporter, &GMLibraryExporterForWeb::finished);
        exporter.startExportAtURL(QUrl::fromLocalFile(target));
        EXPECT_TRUE(exporter.isRunning());
        EXPECT_TRUE(finished.wait(20000));
        return exporter.result();
    }
    // Every file below the folder, relative to it.
    static QStringList tree(const QString& folder)
    {
        QStringList files;
        // Hidden is included so that a file with a leading dot shows up in the list; without it a
        // badly cleaned name would go unseen. Folders are not listed.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        files.sort();
        return files;
    }
    // Builds two collections that lead to four files: icons for the collection Wood, its set
    // Classic, and the frames Oak and Black. The frame No Icon never gets buildIcon and so has no
    // file; Plain and Simple have no icon of their own.
    void woodLibrary()
    {
        FrameImage* woodIcon = library.image(QStringLiteral("1C000000-0000-0000-0000-000000000001.png"), QStringLiteral("w"), QSize(40, 30));
        // A JPEG, so that writing SetIcon.png takes a conversion and not just a copy.
        FrameImage* setIcon = library.image(QStringLiteral("1C000000-0000-0000-0000-000000000002.jpg"), QStringLiteral("s"), QSize(20, 20));
        FrameCollection* wood = library.collection(QStringLiteral("Wood"), QStringLiteral("C1"), now);
        wood->setIcon(woodIcon);
        FrameSet* classic = library.set(wood, QStringLiteral("Classic"), QStringLiteral("S1"), now);
        classic->setIcon(setIcon);
        Frame* oak = library.frame(classic, QStringLiteral("Oak"), QStringLiteral("Color Mat"), QStringLiteral("F1"), now);
        oak->buildIcon();
        library.frame(classic, QStringLiteral("No Icon"), QStringLiteral("Color Mat"), QStringLiteral("F2"), now);
        // A collection without an icon still gets its folder and its sets.
        FrameCollection* plain = library.collection(QStringLiteral("Plain"), QStringLiteral("C2"), now);
        FrameSet* simple = library.set(plain, QStringLiteral("Simple"), QStringLiteral("S2"), now);
        library.frame(simple, QStringLiteral("Black"), QStringLiteral("Color Mat"), QStringLiteral("F3"), now)->buildIcon();
    }

    LibraryFixture library;
    AppSettings settings{TestFiles::newFolder() + QStringLiteral("/settings.ini")};
    QString target = TestFiles::newFolder(QStringLiteral("web"));
    QStringList revealed;
    // Shows the finished folder: here it is only noted.
    const std::function<void(const QString&)> reveal = [this](const QString& folder) { revealed.append(folder); };
    const QDateTime now = QDateTime(QDate(2013, 5, 7), QTime(9, 30));
};

} // namespace

TEST(SafeFileNamesTest, NamesStayOneEntryInsideTheirFolderAndNeverCollide)
{
    // Separators and control characters become underscores, a leading dot becomes one too, outer
    // blanks are cut, and a name with nothing left becomes Untitled. In ../../x both slashes and
    // the first dot change, which gives _._.._x. Inner dots stay, and so do letters outside ASCII.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Oak"), QStringLiteral("Oak")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("back\\slash"), QStringLiteral("back_slash")},
        {QStringLiteral("../../x"), QStringLiteral("_._.._x")},
        {QStringLiteral(".."), QStringLiteral("_.")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QString(), QStringLiteral("Untitled")},
        {QStringLiteral("   "), QStringLiteral("Untitled")},
        {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
        {QStringLiteral("  Gilded Oak  "), QStringLiteral("Gilded Oak")},
        {QStringLiteral("Café"), QStringLiteral("Café")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileNames::sanitized(c.in), c.out) << c.in.toStdString();
    // The limit is in UTF-8 bytes, not in characters: 300 times U+00E9 takes 600 bytes, so at most
    // 100 of them fit into 200.
    const QString longName = SafeFileNames::sanitized(QString(300, QChar(0xE9)));
    EXPECT_LE(longName.toUtf8().size(), 200);
    EXPECT_FALSE(longName.isEmpty());

    // The name given to the constructor is taken from the start. Names are compared without regard
    // to case, as many file systems do: after Oak, oak becomes oak 2, and the next Oak becomes Oak
    // 3 because Oak 2 would clash with oak 2. A suffix stays at the end with the number before it,
    // as in Ash 2-icon.png; without one the number follows the whole name.
    SafeFileNames names({QStringLiteral("CollectionIcon.png")});
    EXPECT_EQ(names.uniqueName(QStringLiteral("Oak")), QStringLiteral("Oak"));
    EXPECT_EQ(names.uniqueName(QStringLiteral("oak")), QStringLiteral("oak 2"));
    EXPECT_EQ(names.uniqueName(QStringLiteral("Oak")), QStringLiteral("Oak 3"));
    EXPECT_EQ(names.uniqueName(QStringLiteral("CollectionIcon.png")), QStringLiteral("CollectionIcon.png 2"));
    EXPECT_EQ(names.uniqueName(QStringLiteral("Ash"), QStringLiteral("-icon.png")), QStringLiteral("Ash-icon.png"));
    EXPECT_EQ(names.uniqueName(QStringLiteral("Ash"), QStringLiteral("-icon.png")), QStringLiteral("Ash 2-icon.png"));
}

TEST_F(GMLibraryExporterForWebTest, WritesTheIconTreeIntoADatedFolderAndShowsIt)
{
    // Month and day are written without leading zeros.
    EXPECT_EQ(GMLibraryExporterForWeb::exportFolderName(QDate(2013, 5, 7)), QStringLiteral("Gildmark Library 2013-5-7"));
    EXPECT_EQ(GMLibraryExporterForWeb::exportFolderName(QDate(2024, 12, 31)), QStringLiteral("Gildmark Library 2024-12-31"));
    woodLibrary();
    const auto result = exportAt(now);
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    const QString folder = target + QStringLiteral("/Gildmark Library 2013-5-7");
    EXPECT_EQ(result.folder, folder);
    EXPECT_EQ(tree(folder), (QStringList{QStringLiteral("Plain/Simple/Black-icon.png"),
                                         QStringLiteral("Wood/Classic/Oak-icon.png"),
                                         QStringLiteral("Wood/Classic/SetIcon.png"),
                                         QStringLiteral("Wood/CollectionIcon.png")}));
    EXPECT_TRUE(QDir(folder + QStringLiteral("/Plain")).exists()) << "a collection without an icon keeps its folder";
    EXPECT_EQ(result.files, 4);
    QImageReader icon(folder + QStringLiteral("/Wood/Classic/Oak-icon.png"));
    EXPECT_EQ(icon.format(), QByteArray("png"));
    EXPECT_EQ(icon.size(), QSize(92, 92));
    QImageReader setIcon(folder + QStringLiteral("/Wood/Classic/SetIcon.png"));
    EXPECT_EQ(setIcon.format(), QByteArray("png")) << "the JPEG icon is written as PNG";
    EXPECT_EQ(revealed, QStringList{folder});
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].style, AlertPresenter::Style::Informational);

    // The same day again: the same folder, its files replaced.
    QFile::remove(folder + QStringLiteral("/Wood/CollectionIcon.png"));
    // Only the time of day differs from the first run, so the folder name is the same. The deleted
    // icon has to be written again to bring the tree back to four files.
    const QDateTime evening(QDate(2013, 5, 7), QTime(23, 0));
    EXPECT_EQ(exportAt(evening).folder, folder);
    EXPECT_EQ(tree(folder).size(), 4);
    EXPECT_EQ(QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(GMLibraryExporterForWebTest, HostileNamesStayInsideTheExportAndDoNotOverwriteEachOther)
{
    const QStringList collectionNames = {QStringLiteral("../outside"), QStringLiteral("a/b"), QString(),
                                         QStringLiteral("."), QStringLiteral("Dup"), QStringLiteral("dup")};
    int n = 0;
    for (const QString& name : collectionNames) {
        FrameCollection* c = library.collection(name, QStringLiteral("C%1").arg(++n), now);
        // The first set has the name of a file that the export writes beside it, the collection's
        // icon. A folder and a file cannot share a name, so the set must move to
        // CollectionIcon.png 2.
        FrameSet* s = library.set(c, n == 1 ? QStringLiteral("CollectionIcon.png") : QStringLiteral("Set"),
                                  QStringLiteral("S%1").arg(n), now);
        // The number is padded to two digits, 1 to 01, so every made-up name keeps the same
        // length.
        s->setIcon(library.image(QStringLiteral("1C000000-0000-0000-0000-0000000000%1.png").arg(n, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("i"), QSize(8, 8)));
        c->setIcon(s->icon());
        for (const QString& frame : {QStringLiteral("../../../escape"), QStringLiteral("Twin"), QStringLiteral("twin")})
            library.frame(s, frame, QStringLiteral("Color Mat"), QStringLiteral("F%1-%2").arg(n).arg(frame.size()), now)->buildIcon();
    }
    const auto result = exportAt(now);
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    const QString folder = target + QStringLiteral("/Gildmark Library 2013-5-7");
    // Used as it stands, ../outside would land next to the export folder, so the target must hold
    // that one folder and nothing else.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Gildmark Library 2013-5-7")})
        << "nothing is written beside the export folder";
    const QStringList files = tree(folder);
    // Six collections, each with its own icon, a set icon and three frame icons.
    EXPECT_EQ(files.size(), 6 * 5) << files.join('\n').toStdString();
    EXPECT_EQ(result.files, 30);
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 6);
    // The two checks together cover the start of every part of the path: first the leading one,
    // then those after a slash.
    for (const QString& file : files) {
        EXPECT_FALSE(file.startsWith(QLatin1Char('.'))) << file.toStdString();
        EXPECT_FALSE(file.contains(QStringLiteral("/."))) << file.toStdString();
    }
    EXPECT_TRUE(files.contains(QStringLiteral("_._outside/CollectionIcon.png")));
    EXPECT_TRUE(files.contains(QStringLiteral("_._outside/CollectionIcon.png 2/SetIcon.png")));
    EXPECT_TRUE(files.contains(QStringLiteral("Untitled/Set/Twin-icon.png")));
    EXPECT_TRUE(files.contains(QStringLiteral("Untitled/Set/twin 2-icon.png")));
    EXPECT_TRUE(files.contains(QStringLiteral("dup 2/Set/_._.._.._escape-icon.png")));
}

TEST_F(GMLibraryExporterForWebTest, FailuresAreListedAndTheRestIsStillWritten)
{
    woodLibrary();
    // Only the picture file goes; the collection's icon record stays and still names it, so one of
    // the four icons cannot be written.
    QFile::remove(QDir(library.graphics).filePath(QStringLiteral("1C000000-0000-0000-0000-000000000001.png")));
    const auto result = exportAt(now);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.failures[0].contains(QStringLiteral("CollectionIcon.png")));
    EXPECT_EQ(result.files, 3);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].style, AlertPresenter::Style::Warning);
    EXPECT_TRUE(scriptedAlerts().alerts[0].message.contains(QStringLiteral("CollectionIcon.png")));
}

TEST_F(GMLibraryExporterForWebTest, TheFolderPanelStartsAtTheAdminFolderAndRemembersTheChoice)
{
    woodLibrary();
    settings.setAdminExportPath(QStringLiteral("/somewhere/earlier"));
    QString started;
    GMLibraryExporterForWeb exporter(library.moc(), scriptedAlerts(), settings);
    exporter.setRevealer(reveal);
    // The chooser notes where the panel would open and answers at once, so the export is started
    // before exportLibrary returns. The spy must therefore be in place before that call.
    exporter.setFolderChooser(
        [&](QWidget*, const QString& start, const QString&, std::function<void(const QString&)> done) {
            started = start;
            done(target);
        });
    QSignalSpy finished(&exporter, &GMLibraryExporterForWeb::finished);
    exporter.exportLibrary();
    EXPECT_EQ(started, QStringLiteral("/somewhere/earlier"));
    EXPECT_EQ(settings.adminExportPath(), target);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(revealed.size(), 1);

    // Here done is never called, as when the panel is cancelled, so no export may start.
    GMLibraryExporterForWeb cancelled(library.moc(), scriptedAlerts(), settings);
    cancelled.setFolderChooser([](QWidget*, const QString&, const QString&, std::function<void(const QString&)>) {});
    cancelled.exportLibrary();
    EXPECT_FALSE(cancelled.isRunning());
}
