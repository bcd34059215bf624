// A frame library file that cannot be opened, met as the program meets it: the
// application's stores over a data folder, and a document window whose
// library browser reads them and comes to the front again and again.
#include "AppDelegate.h"
#include "AppStores.h"
#include "FramesModel.h"
#include "GMLibraryViewController.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "ScriptedAlertPresenter.h"
#include "SqliteDatabase.h"
#include "TemplatesModel.h"
#include "TestDocumentWindow.h"
#include "TestFiles.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>

namespace {

// Every file under the folder with its bytes.
QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        contents.insert(path, it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<dir>"));
    }
    return contents;
}

} // namespace

// Each kind of damage is reported once, with the file, the cause in plain
// words and what happens now; the window is there and works, its library
// browser empty with one line saying why, and coming to the front again and
// again says nothing more. The file is left exactly as it was.
TEST(DamagedLibrary, OneReportAndAUsableWindow)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> damage;
        QString cause;
    };
    const QString store = TestFiles::newFolder(QStringLiteral("good")) + QStringLiteral("/GMLibrary.db");
    {
        ManagedObjectContext library(FramesModel(), ObjectStore::openSQLite(store, FramesModel()));
        for (int i = 0; i < 200; ++i)
            library.insertNewObject(QStringLiteral("Frame"))->setValueForKey(QString(300, QLatin1Char('x')), QStringLiteral("name"));
        ASSERT_TRUE(library.save());
    }
    ASSERT_TRUE(ObjectStore::writeAsSingleFile(store));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        {"cut short", [&](const QString& path) {
             QFile good(store);
             ASSERT_TRUE(good.open(QIODevice::ReadOnly));
             write(path, good.readAll().left(good.size() / 3));
         }, QStringLiteral("The file is damaged.")},
        {"random bytes", [&](const QString& path) {
             QByteArray noise(64 * 1024, '\0');
             for (qsizetype i = 0; i < noise.size(); ++i)
                 noise[i] = char((i * 7919 + 13) % 251);
             write(path, noise);
         }, QStringLiteral("The file is damaged.")},
        {"a folder of that name", [](const QString& path) { QDir().mkpath(path); },
         QStringLiteral("A folder has the file's name.")},
        {"another program's database", [](const QString& path) {
             QString message;
             auto db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWriteCreate, &message);
             ASSERT_TRUE(db);
             db->exec(QStringLiteral("CREATE TABLE mail (id INTEGER PRIMARY KEY, subject TEXT)"));
         }, QStringLiteral("The file is not a Gildmark store")},
        {"a link to a file that is not there", [](const QString& path) {
             ASSERT_TRUE(QFile::link(path + QStringLiteral("-on-a-disk-not-mounted"), path));
         }, QStringLiteral("The file is a link to “")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedAlerts().reset();
        const QString support = TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3");
        QDir().mkpath(support + QStringLiteral("/Frames"));
        ASSERT_TRUE(ManagedObjectContext(TemplatesModel(), ObjectStore::openSQLite(support + "/GMTemplates.db", TemplatesModel()))
                        .save());
        const QString library = support + QStringLiteral("/GMLibrary.db");
        c.damage(library);
        const auto before = contentsOf(support);
        const QString linkedTo = QFileInfo(library).symLinkTarget();

        auto delegate = std::make_unique<AppDelegate>(support, scriptedAlertsPointer());
        TestDocumentWindow w;
        w.application = delegate.get();
        w.open(writeTestPhoto());
        GMLibraryViewController* browser = w.split->libraryViewController();
        for (int i = 0; i < 5; ++i) {
            QApplication::setActiveWindow(nullptr);
            runEventLoop(10);
            QApplication::setActiveWindow(w.window);
            runEventLoop(10);
        }

        ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
        EXPECT_TRUE(scriptedAlerts().errors.isEmpty());
        const AlertPresenter::Alert& report = scriptedAlerts().alerts.first();
        EXPECT_EQ(report.title, QStringLiteral("The frame library could not be opened."));
        EXPECT_EQ(report.subject, library);
        EXPECT_TRUE(report.message.startsWith(c.cause)) << report.message.toStdString();
        EXPECT_TRUE(report.message.contains(QStringLiteral("goes on without the frame library")));
        EXPECT_EQ(browser->libraryUnavailableText(), QStringLiteral("The frame library could not be opened. ") + report.message.section(QLatin1Char('\n'), 0, 0));
        auto* line = qobject_cast<QLabel*>(browser->emptyFavoritesHint());
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), browser->libraryUnavailableText());
        // The window works: the photo is in the design, the library reads as empty.
        EXPECT_TRUE(w.design->imageLayer());
        EXPECT_TRUE(w.window->isVisible());
        EXPECT_FALSE(delegate->valueForLibraryMetadataKey(QStringLiteral("lastUpdateDate")).isValid());
        EXPECT_EQ(scriptedAlerts().alerts.size(), 1);

        w.close();
        delegate.reset();
        EXPECT_EQ(contentsOf(support).value(library), before.value(library)) << "the file is never changed";
        EXPECT_EQ(QFileInfo(library).symLinkTarget(), linkedTo) << "a link stays where it was, to where it was";
        EXPECT_FALSE(QFileInfo::exists(library + QStringLiteral("-wal")));
    }
}
