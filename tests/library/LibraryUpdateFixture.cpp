#include "LibraryUpdateFixture.h"

#include "AppSettings.h"
#include "AppStores.h"
#include "FramesModel.h"
#include "LibraryUpdateProtocol.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "ScriptedAlertPresenter.h"
#include "TestFiles.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

void LibraryUpdateFixture::SetUp()
{
    supportFolder = TestFiles::newFolder(QStringLiteral("support"));
    // An empty library: the store exists, so nothing is copied from the bundle.
    ASSERT_TRUE(ObjectStore::openSQLite(QDir(supportFolder).filePath(QStringLiteral("GMLibrary.db")), FramesModel()));
    ASSERT_TRUE(QDir(supportFolder).mkpath(QStringLiteral("Frames")));
    // The case's own settings.
    context = std::make_unique<AppContext>(supportFolder, scriptedAlertsPointer(), contextFactories(),
                                           std::make_shared<AppSettings>(supportFolder + QStringLiteral("/settings.ini")));
    app = std::make_unique<AppDelegate>(*context);
    moc = app->managedObjectContext();
    ASSERT_TRUE(moc);

    published = std::make_unique<PublishedLibrary>(TestFiles::newFolder(QStringLiteral("published")));
    server = std::make_unique<LibraryServer>(LibraryServer::configurationForRoot(published->root()));
    ASSERT_TRUE(server->listen());

    makeController(context->alerts());
}

void LibraryUpdateFixture::makeController(AlertPresenter& alerts)
{
    controller.reset();
    controller = std::make_unique<LibraryUpdateWindowController>(alerts, &context->stores(), context->settings());
    controller->setMoc(moc);
    controller->setServiceURL(server->serviceURL());
    controller->setResizeAnimationDuration(0);
    engine = controller->updateEngine();
    LibraryUpdateEngine::Limits limits;
    limits.idleTimeoutMs = 2000;
    limits.textTotalMs = 4000;
    limits.imageTotalMs = 4000;
    engine->setLimits(limits);
    engine->setApplicationVersion(QStringLiteral("3.0"));
    engine->setSoftwareUpdateAction([] {}, 0.0);
}

void LibraryUpdateFixture::TearDown()
{
    controller.reset();
    server.reset();
    app.reset();
    context.reset();
}

void LibraryUpdateFixture::runUpdate()
{
    QSignalSpy ended(controller.get(), &LibraryUpdateWindowController::updateFinished);
    controller->startUpdating();
    ASSERT_TRUE(ended.wait(30000));
    QCoreApplication::processEvents(); // the window changes queued before
}

QStringList LibraryUpdateFixture::requests() const
{
    QStringList paths;
    for (const QByteArray& path : server->http().requestedPaths())
        paths.append(QString::fromUtf8(path));
    return paths;
}

QStringList LibraryUpdateFixture::requestsStartingWith(const QString& prefix) const
{
    QStringList found;
    for (const QString& path : requests())
        if (path.startsWith(prefix))
            found.append(path);
    return found;
}

QVariant LibraryUpdateFixture::metadata(const QString& key) const
{
    return app->valueForLibraryMetadataKey(key);
}

QStringList LibraryUpdateFixture::logLines() const
{
    QStringList lines;
    for (const QString& line : controller->logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "<date> <time> +0000: <text>"
        const qsizetype colon = line.indexOf(QStringLiteral("+0000: "));
        lines.append(colon >= 0 ? line.mid(colon + 7) : line);
    }
    return lines;
}

QDateTime LibraryUpdateFixture::utc(const QString& stamp)
{
    return *LibraryUpdateProtocol::dateFromStamp(stamp);
}
