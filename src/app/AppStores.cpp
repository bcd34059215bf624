/*
 * Builds each store on demand in a fixed order: check the data folder, put a starter file in place
 * where none stands, open the store, then make a context on it. The in-memory store skips the file
 * steps. A Stack's flags record how far this got, so a failure is reported once, is not retried in
 * the same run, and still yields a storeless context where the run can go on. Changes in a context
 * travel by signal to the scheduler and come back as a save, which the end of the run can bring
 * forward. Cleaning up after an interrupted update alternates between workers and the main thread.
 */
#include "AppStores.h"

#include "AlertPresenter.h"
#include "BundleResources.h"
#include "DistantPast.h"
#include "DownloadedImagesJournal.h"
#include "FrameImage.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "FramesModel.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "SaveScheduler.h"
#include "TemplatesModel.h"
#include "ThreadHelpers.h"
#include "UndoManager.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

// Gives the free functions below the same translation context that the class's own tr uses. Inside
// AppStores members, name lookup finds the class's tr first.
QString tr(const char* text)
{
    return QCoreApplication::translate("AppStores", text);
}


// First-run copies go to a temporary name and are renamed into place, so an
// interrupted copy leaves no half-made store behind: the next start sees the
// store missing and copies again.
QString partialPath(const QString& destination)
{
    return destination + QStringLiteral(".partial");
}

// The caller must make sure that nothing stands at destination, because the final rename does not
// overwrite. On failure, reason holds a sentence for the alert and the temporary file is removed.
bool copyFileIntoPlace(const QString& source, const QString& destination, QString* reason)
{
    const QString partial = partialPath(destination);
    // QFile::copy refuses an existing target, so a temporary file left by an interrupted run would
    // make every later copy fail.
    QFile::remove(partial);
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        *reason = tr("The file does not exist.");
        return false;
    }
    QFile input(source);
    // The copy goes through a QFile object rather than the static function so that errorString()
    // can still say why it failed.
    if (!input.copy(partial)) {
        *reason = input.errorString().isEmpty() ? tr("The file could not be copied.") : input.errorString();
        QFile::remove(partial);
        return false;
    }
    // The temporary file lies in the same folder as the destination, so this is a rename within
    // one folder, and the store's name never stands for a partly written file.
    if (!QFile::rename(partial, destination)) {
        *reason = tr("The copy could not be put in place.");
        QFile::remove(partial);
        return false;
    }
    return true;
}

// The folder version of copyFileIntoPlace: the whole tree is built under the temporary name and
// appears at destination in one rename. A single file that fails abandons the whole copy, so a
// folder at destination is a complete one, apart from symbolic links, which are skipped.
bool copyFolderIntoPlace(const QString& source, const QString& destination, QString* reason)
{
    const QString partial = partialPath(destination);
    QDir(partial).removeRecursively();
    if (source.isEmpty() || !QFileInfo(source).isDir()) {
        *reason = tr("The folder does not exist.");
        return false;
    }
    const QDir from(source);
    if (!QDir().mkpath(partial)) {
        *reason = tr("The folder could not be created.");
        return false;
    }
    // Folders are listed along with files because QFile::copy does not create the folder it writes
    // to; listing them also carries over empty ones.
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path below the source is kept: "a/b.png" under the source becomes "a/b.png" under
        // the ".partial" folder.
        const QString target = QDir(partial).filePath(from.relativeFilePath(path));
        const bool ok = it.fileInfo().isDir() ? QDir().mkpath(target) : QFile::copy(path, target);
        if (!ok) {
            *reason = tr("The file “%1” could not be copied.").arg(from.relativeFilePath(path));
            QDir(partial).removeRecursively();
            return false;
        }
    }
    if (!QDir().rename(partial, destination)) {
        *reason = tr("The copy could not be put in place.");
        QDir(partial).removeRecursively();
        return false;
    }
    return true;
}

// What stands at a store's path before it is opened.
enum class StoreFile {
    Missing,
    Empty,        // a file that holds nothing, with no log or journal beside it that may
    DanglingLink, // a link to something that is not there
    Present,
};

// Decides what prepareStoreFile may do with the path. Only Missing and Empty lead to a starter
// copy, so whatever might hold data, or was put there on purpose, has to come out as one of the
// other two.
StoreFile storeFileAt(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo::exists() follows links, so a link whose target is gone looks missing. It is
    // tested first; otherwise it would be taken for Missing and a starter copy attempted over it.
    if (info.isSymLink() && !info.exists())
        return StoreFile::DanglingLink;
    if (!info.exists())
        return StoreFile::Missing;
    // A link to an existing file counts as Present even when that file is empty, since replacing
    // it would remove the user's link. A folder at the path is Present too, and the open then
    // reports it.
    if (info.isSymLink() || !info.isFile() || info.size() > 0)
        return StoreFile::Present;
    // Saves may still sit in a write-ahead log (or a journal) beside an empty
    // file; SQLite then reads them from there.
    for (const char* beside : {"-wal", "-journal"}) {
        // The size of a file that does not exist is 0, so a missing log needs no test of its own.
        if (QFileInfo(path + QLatin1String(beside)).size() > 0)
            return StoreFile::Present;
    }
    return StoreFile::Empty;
}

// When the bundle has no such resource, this answers the path where it would have been, so that
// the copy-failure alert can name a place instead of an empty string.
QString resourcePath(const QString& name)
{
    const QString found = BundleResources::pathForResource(name);
    return found.isEmpty() ? QDir(BundleResources::directory()).filePath(name) : found;
}

} // namespace

// Nothing is opened or copied here; the first request for a store does that. The default terminate
// handler posts the quit through a zero timer because QCoreApplication::quit has no effect before
// the event loop runs, and a store may be requested during start-up.
AppStores::AppStores(const QString& applicationSupportFolder, AlertPresenter& alerts, QObject* parent)
    : QObject(parent), m_folder(applicationSupportFolder), m_alerts(alerts),
      m_scheduler(SaveScheduler::makeTimerScheduler()),
      m_openURL([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_terminate([] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); })
{
}

AppStores::~AppStores()
{
    m_scheduler.reset(); // no save may fire into contexts that are going away
}

QString AppStores::defaultApplicationSupportFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The generic data location carries no application name, so the application's own folder is
    // added here.
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Gildmark3"));
}

QString AppStores::framesGraphicsFolder() const
{
    // An empty folder has to give an empty path: joining the name to an empty QDir would give a
    // path relative to the working directory. Both database paths follow the same rule.
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(QStringLiteral("Frames"));
}

QString AppStores::libraryDatabasePath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(QStringLiteral("GMLibrary.db"));
}

QUrl AppStores::libraryDatabaseURL() const
{
    return QUrl::fromLocalFile(libraryDatabasePath());
}

QString AppStores::templatesDatabasePath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(QStringLiteral("GMTemplates.db"));
}

QUrl AppStores::templatesDatabaseURL() const
{
    return QUrl::fromLocalFile(templatesDatabasePath());
}

std::shared_ptr<const ObjectModel> AppStores::managedObjectModel() const
{
    return FramesModel();
}

std::shared_ptr<const ObjectModel> AppStores::templatesManagedObjectModel() const
{
    return TemplatesModel();
}

void AppStores::setSaveScheduler(std::unique_ptr<SaveScheduler> scheduler)
{
    // Saves still waiting in the old scheduler go away with it, which the destructor relies on
    // too, so a replacement belongs before the first change to a context.
    m_scheduler = std::move(scheduler);
}

void AppStores::setFatalFailureHandlers(std::function<void(const QUrl&)> openURL, std::function<void()> terminate)
{
    // Both handlers are replaced together, and either may be empty: copyFailed tests each one
    // before calling it.
    m_openURL = std::move(openURL);
    m_terminate = std::move(terminate);
}

// Folders and first-run copies

bool AppStores::checkFolder()
{
    if (m_folder.isEmpty()) {
        // Both problems are set at once because neither file store can work without the folder.
        // Either store may be requested first, and m_folderErrorShown keeps the second request
        // from raising the alert again.
        m_library.problem = m_templates.problem = tr("There is no folder for the application's data.");
        if (!m_folderErrorShown) {
            m_folderErrorShown = true;
            m_alerts.presentError(
                GMError{GMError::kGildmarkDomain, 2, tr("There is no folder for the application's data."),
                        tr("Make sure your home folder exists and can be written, then start Gildmark again.")});
        }
        return false;
    }
    if (!QFileInfo::exists(m_folder))
        QDir().mkpath(m_folder); // a failure shows up when the store opens
    return true;
}

// Returns without waiting for the user's answer. The caller leaves the stack unusable, so its
// store and context stay null until the handler ends the run.
void AppStores::copyFailed(const QString& title, const QString& from, const QString& to, const QString& reason)
{
    // The run cannot go on; it ends once the user has read why.
    QPointer<AppStores> self(this);
    // The arg call with three values fills all the markers in one pass, so a path that itself
    // contains "%2" is not filled in a second time.
    m_alerts.show(title, tr("Couldn't copy from %1\n to\n %2\nError: %3").arg(from, to, reason),
                  {tr("Contact support and Quit")}, AlertPresenter::Style::Critical, [self](int) {
                      if (!self)
                          return;
                      const QUrl support = self->m_supportPage;
                      if (support.isValid() && !support.isEmpty() && self->m_openURL)
                          self->m_openURL(support);
                      if (self->m_terminate)
                          self->m_terminate();
                  });
}

// Answers true when a file is ready to be opened. The two ways to answer false differ in
// stack.usable: a dangling link sets it, so a context without a store is still made, while a
// failed copy leaves it false, so there is no context at all.
bool AppStores::prepareStoreFile(Stack& stack, Kind kind, const QString& path, const QString& resource,
                                 const QString& copyTitle)
{
    switch (storeFileAt(path)) {
    case StoreFile::Present:
        return true;
    case StoreFile::DanglingLink:
        // What the user put there stays; the run goes on without the store.
        stack.usable = true;
        reportUnavailable(stack, kind, path,
                          tr("The file is a link to “%1”, which does not exist.")
                              .arg(QDir::toNativeSeparators(QFileInfo(path).symLinkTarget())));
        return false;
    case StoreFile::Empty:
        // A file that holds nothing is a missing one: nothing is lost by
        // putting the starter store in its place.
        qWarning().noquote() << "The store" << path << "is empty; the starter store is put in its place.";
        // The empty file has to go first because the rename in copyFileIntoPlace does not replace
        // an existing file.
        QFile::remove(path);
        break;
    case StoreFile::Missing:
        break;
    }
    const QString source = resourcePath(resource);
    QString reason;
    if (!copyFileIntoPlace(source, path, &reason)) {
        copyFailed(copyTitle, source, path, reason);
        return false;
    }
    return true;
}

// The database and the graphics folder are checked separately. If the database was copied but the
// folder failed, the next start finds the database present and copies only the folder.
bool AppStores::prepareLibraryFiles()
{
    if (!prepareStoreFile(m_library, Kind::Library, libraryDatabasePath(), QStringLiteral("GMLibrary_trial.db"),
                          tr("Error copying trial database")))
        return false;
    const QString graphics = framesGraphicsFolder();
    // exists() is false for a link whose target is gone, so the second test leaves such a link
    // alone instead of copying the trial graphics to its name.
    if (!QFileInfo::exists(graphics) && !QFileInfo(graphics).isSymLink()) {
        const QString source = resourcePath(QStringLiteral("Frames_trial"));
        QString reason;
        if (!copyFolderIntoPlace(source, graphics, &reason)) {
            copyFailed(tr("Error copying trial frames graphics"), source, graphics, reason);
            return false;
        }
    }
    return true;
}

bool AppStores::prepareTemplatesFile()
{
    return prepareStoreFile(m_templates, Kind::Templates, templatesDatabasePath(), QStringLiteral("GMTemplates.db"),
                            tr("Error copying preset templates database"));
}

// Stacks

void AppStores::openStack(Stack& stack, Kind kind, const QString& path, const std::shared_ptr<const ObjectModel>& model)
{
    // Set before the open and whatever its result, so that a store that will not open still gives
    // a context to work with.
    stack.usable = true;
    GMError error;
    stack.store = ObjectStore::openSQLite(path, model, &error);
    if (!stack.store)
        reportUnavailable(stack, kind, path, error.localizedRecoverySuggestion);
}

// kind only selects the wording. The problem text doubles as the mark that the report was made, so
// a stack reports its first cause and later ones are dropped.
void AppStores::reportUnavailable(Stack& stack, Kind kind, const QString& path, const QString& cause)
{
    if (!stack.problem.isEmpty())
        return; // said once
    const bool library = kind == Kind::Library;
    stack.problem = (library ? tr("The frame library could not be opened. %1") : tr("Your saved templates could not be opened. %1"))
                        .arg(cause.isEmpty() ? tr("The file cannot be read.") : cause);
    qWarning().noquote() << stack.problem << path;
    // One report, with what happens now. The file is never changed or moved:
    // once the cause is mended, the next start opens it again.
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    alert.title = library ? tr("The frame library could not be opened.") : tr("Your saved templates could not be opened.");
    alert.subject = path;
    alert.message = (cause.isEmpty() ? tr("The file cannot be read.") : cause) + QStringLiteral("\n\n")
        + (library ? tr("Gildmark goes on without the frame library: the library browser stays empty. The file is left "
                        "as it is. To start with a fresh library, quit Gildmark, move the file elsewhere and start "
                        "Gildmark again.")
                   : tr("Gildmark goes on without your saved templates, and new ones cannot be saved. The file is left "
                        "as it is. To start afresh, quit Gildmark, move the file elsewhere and start Gildmark again."));
    m_alerts.show(alert);
}

ObjectStore* AppStores::persistentStoreCoordinator()
{
    if (!m_library.made) {
        // Set before the work starts, so a failure is not tried again in this run, and a nested
        // request gets the null store instead of starting a second copy or open.
        m_library.made = true;
        if (checkFolder() && prepareLibraryFiles())
            openStack(m_library, Kind::Library, libraryDatabasePath(), FramesModel());
    }
    return m_library.store.get();
}

ObjectStore* AppStores::templatesPersistentStoreCoordinator()
{
    if (!m_templates.made) {
        m_templates.made = true;
        if (checkFolder() && prepareTemplatesFile())
            openStack(m_templates, Kind::Templates, templatesDatabasePath(), TemplatesModel());
    }
    return m_templates.store.get();
}

ObjectStore* AppStores::variationsPersistentStoreCoordinator()
{
    if (!m_variations.made) {
        m_variations.made = true;
        m_variations.usable = true;
        // The variations use the templates model, so the same kinds of objects fit both stores. No
        // file is involved, so there is no folder check and no starter copy.
        m_variations.store = ObjectStore::inMemory(TemplatesModel());
    }
    return m_variations.store.get();
}

// Makes the context once and returns the same one afterwards; null means the stack never became
// usable. The caller must have requested the store first, since that is what sets usable. The
// context is never replaced, which lets the scheduler and the signal handlers below keep its plain
// pointer.
ManagedObjectContext* AppStores::makeContext(Stack& stack, Kind kind, const std::shared_ptr<const ObjectModel>& model)
{
    if (!stack.context && stack.usable) {
        stack.context = std::make_unique<ManagedObjectContext>(model, stack.store);
        ManagedObjectContext* context = stack.context.get();
        // A store that opened but whose records could not be read is reported
        // as one that did not open; either way the fetches stay quiet.
        if (stack.store && !context->store() && context->storeError())
            reportUnavailable(stack, kind, stack.store->path(), context->storeError()->localizedRecoverySuggestion);
        // Without a store the fetches are bound to fail, and reportUnavailable has already told
        // the user why, so the context's own failure alert is marked as given.
        if (!context->store())
            context->markFetchFailureShown();
        connect(context, &ManagedObjectContext::fetchFailureToShow, this,
                [this](const GMError& error) { m_alerts.presentError(error); });
        connect(context, &ManagedObjectContext::objectsDidChange, this,
                [this, context] { mocObjectsDidChangeHandler(context); });
    }
    return stack.context.get();
}

ManagedObjectContext* AppStores::managedObjectContext()
{
    // This test makes the folder setting and the seeding happen once, right after the context is
    // made. After a fatal failure the block runs again on each call, but made and usable turn it
    // into a cheap null answer.
    if (!m_library.context) {
        persistentStoreCoordinator();
        if (ManagedObjectContext* context = makeContext(m_library, Kind::Library, FramesModel())) {
            // The library's records keep their pictures in the frame-graphics folder.
            context->setFilesFolder(framesGraphicsFolder());
            seedFrameTypes(context);
        }
    }
    return m_library.context.get();
}

ManagedObjectContext* AppStores::templatesManagedObjectContext()
{
    if (!m_templates.context)
        templatesPersistentStoreCoordinator();
    return makeContext(m_templates, Kind::Templates, TemplatesModel());
}

ManagedObjectContext* AppStores::variationsManagedObjectContext()
{
    if (!m_variations.context)
        variationsPersistentStoreCoordinator();
    return makeContext(m_variations, Kind::Templates, TemplatesModel());
}

// Gives a library without any frame types the built-in names. One existing type is enough to skip
// this, so names the user removed or changed are not brought back while any type remains.
void AppStores::seedFrameTypes(ManagedObjectContext* context)
{
    const auto existing = fetchObjectsOfEntityNamed(context, FrameType::entityName(), {});
    if (!existing || !existing->isEmpty())
        return; // a failed fetch has been shown
    // Holds until the end of the function, so the user's first Undo does not take away the seeded
    // types.
    UndoManager::RegistrationDisabled quiet(context->undoManager());
    for (const QString& name : FrameTypes::shared().typeNames())
        FrameType::insertInManagedObjectContext(context)->setName(name);
}

// Saving

void AppStores::mocObjectsDidChangeHandler(ManagedObjectContext* context)
{
    // Without a scheduler nothing is saved automatically; changes then wait for an explicit save.
    if (!context || !m_scheduler)
        return;
    // The context is the key, so each has its own delay, and a new change starts it over: changes
    // at 0 s and 3 s give one save at 8 s. The plain pointers in the callback hold because the
    // destructor drops the scheduler before the contexts.
    m_scheduler->schedule(context, std::chrono::milliseconds(kSaveDelayMilliseconds),
                          [this, context] { saveFramesDatabase(context); });
}

// Serves whichever context it is given, not just the library's: the delayed saves of all three
// stacks come through here. A call from another thread is passed to the main thread, where the
// contexts belong.
void AppStores::saveFramesDatabase(ManagedObjectContext* context)
{
    if (!context)
        return;
    auto save = [context, alerts = &m_alerts] {
        GMError error;
        if (!context->save(&error))
            alerts->presentError(error);
    };
    if (QThread::currentThread() == qApp->thread())
        save();
    else
        RunOnMainThread(false, save);
}

bool AppStores::flushPendingSaves()
{
    bool ok = true;
    // The variations are left out because their store is in memory and ends with the run. The
    // contexts are read from the stacks directly, so quitting does not open a store that was never
    // used.
    for (ManagedObjectContext* context : {m_library.context.get(), m_templates.context.get()}) {
        if (!context)
            continue;
        // Cancelled even when there is nothing to save, so that no delayed save fires after this
        // one.
        if (m_scheduler)
            m_scheduler->cancel(context);
        if (!context->hasChanges())
            continue;
        GMError error;
        if (!context->save(&error)) {
            qWarning().noquote() << "Changes could not be saved at the end of the run:" << error.localizedDescription;
            // The loop goes on after a failure, so a library that cannot be saved does not keep
            // the templates from being saved.
            ok = false;
        }
    }
    return ok;
}

void AppStores::saveAction()
{
    // Unlike flushPendingSaves, this opens the library if it has not been used yet, and it shows a
    // failure to the user.
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    GMError error;
    if (!context->save(&error))
        m_alerts.presentError(error);
}

// What a killed library update left

void AppStores::removeUpdateLeftovers()
{
    const QString folder = framesGraphicsFolder();
    if (m_leftovers != Leftovers::NotStarted)
        return;
    if (folder.isEmpty()) {
        m_leftovers = Leftovers::Done;
        return;
    }
    m_leftovers = Leftovers::Removing;
    // The workers only copy this pointer. It is tested and used on the main thread, where the
    // object lives and may have been destroyed meanwhile.
    QPointer<AppStores> self(this);
    // Every step ends in done(), on the main thread, whatever happens.
    auto done = [self] {
        RunOnMainThread(false, [self] {
            if (!self)
                return;
            // The state changes and the list is emptied before any callback runs. A callback that
            // calls afterUpdateLeftoversRemoved is therefore served at once and does not alter the
            // list being walked.
            self->m_leftovers = Leftovers::Done;
            const QList<std::function<void()>> waiting = std::exchange(self->m_afterLeftovers, {});
            for (const std::function<void()>& then : waiting)
                then();
        });
    };
    auto remove = [folder, done](const std::optional<QSet<QString>>& withRecords) {
        WorkerGuard::start("Removing what an interrupted library update left", [folder, withRecords, done] {
            DownloadedImagesJournal journal(folder);
            // Without knowing which images have records, only the half-written
            // downloads go.
            const QStringList removed = journal.removeLeftovers([&withRecords](const QStringList& guids) {
                // The answer names the images to keep. If the journal lists A, B and C and only A
                // and C have records, B's image goes. With no set at all, every listed image is
                // answered as recorded, so none of them is removed.
                return withRecords ? *withRecords : QSet<QString>(guids.begin(), guids.end());
            });
            if (!removed.isEmpty())
                qInfo().noquote() << "Removed" << removed.size()
                                  << "image files an interrupted library update left without their records";
            done();
        }, [done](const QString&) { done(); });
    };
    WorkerGuard::start("Reading what an interrupted library update left", [self, folder, done, remove] {
        const QStringList listed = DownloadedImagesJournal(folder).guids();
        if (listed.isEmpty()) {
            // An empty journal needs no record lookup, but the second worker still runs to clear
            // half-written downloads.
            remove(QSet<QString>());
            return;
        }
        // The records are the library context's, on the main thread.
        RunOnMainThread(false, [self, listed, done, remove] {
            if (!self) {
                done();
                return;
            }
            std::optional<QSet<QString>> withRecords;
            const QSet<QString> wanted(listed.begin(), listed.end());
            if (ManagedObjectContext* context = self->managedObjectContext()) {
                if (const auto images = fetchObjectsOfEntityNamed(context, FrameImage::entityName(), {})) {
                    // An empty set and no set mean different things: empty says that no listed
                    // image has a record, so all may go, while no set says the records could not
                    // be read, so all stay. The set is therefore created only after the fetch has
                    // succeeded.
                    withRecords.emplace();
                    for (ManagedObject* image : *images) {
                        const QString guid = static_cast<FrameImage*>(image)->guid();
                        if (wanted.contains(guid))
                            withRecords->insert(guid);
                    }
                }
            }
            remove(withRecords);
        });
    }, [done](const QString&) { done(); });
}

// Waits only while a removal is running. Before removeUpdateLeftovers has been called the callback
// runs at once, so start-up has to begin the removal before anything that should wait for it.
void AppStores::afterUpdateLeftoversRemoved(std::function<void()> then)
{
    if (!then)
        return;
    if (m_leftovers == Leftovers::Removing)
        m_afterLeftovers.append(std::move(then));
    else
        then();
}

// Library metadata

ObjectStore* AppStores::metadataStore(GMError* error)
{
    ObjectStore* store = persistentStoreCoordinator();
    if (!store || (m_library.context && !m_library.context->store())) {
        // Not available: that was reported when the store was opened.
        qWarning().noquote() << "The library's metadata is not available:" << m_library.problem;
        return nullptr;
    }
    *error = GMError{GMError::kGildmarkDomain, 3, tr("The library is not available."), {}};
    return store;
}

QVariant AppStores::valueForLibraryMetadataKey(const QString& key)
{
    GMError error;
    ObjectStore* store = metadataStore(&error);
    const auto metadata = store ? store->metadata(&error) : std::nullopt;
    if (!metadata) {
        // std::exchange answers the old flag and sets it, so the first failure is shown and later
        // ones are silent. Reading and writing share the flag. The caller gets an invalid value
        // both for a failure and for a key that is not there.
        if (store && !std::exchange(m_library.metadataFailureShown, true))
            m_alerts.presentError(error);
        return {};
    }
    return metadata->value(key);
}

void AppStores::setValue(const QVariant& value, const QString& forLibraryMetadataKey)
{
    GMError error;
    ObjectStore* store = metadataStore(&error);
    // The whole map is read, one key is changed and the map is written back, which keeps the other
    // keys. If the read fails nothing is written, since writing a map with only this key would
    // lose them.
    auto metadata = store ? store->metadata(&error) : std::nullopt;
    if (metadata) {
        if (value.isValid())
            metadata->insert(forLibraryMetadataKey, value);
        else
            metadata->remove(forLibraryMetadataKey);
        if (store->setMetadata(*metadata, &error))
            return;
    }
    if (store && !std::exchange(m_library.metadataFailureShown, true))
        m_alerts.presentError(error);
}

// Only changes the records in the context; saving is left to the delayed save or to the caller. If
// the fetch fails, nothing is changed.
void AppStores::resetLastUpdatedDateForEntity(const QString& entityName)
{
    ManagedObjectContext* context = managedObjectContext();
    const auto records = fetchObjectsOfEntityNamed(context, entityName, {});
    if (!records)
        return;
    // Library updates are not the user's edits: they never enter the undo stack.
    UndoManager::RegistrationDisabled quiet(context->undoManager());
    for (ManagedObject* record : *records)
        record->setValueForKey(DistantPast(), QStringLiteral("lastUpdated"));
}

void AppStores::resetLibraryUpdates()
{
    // The invalid value removes the key. These two changes go straight to the store's metadata,
    // while the record dates below go through the context and need the save at the end.
    setValue(QVariant(), QStringLiteral("lastUpdateDate"));
    setValue(QVariant(), QStringLiteral("vantorUpdated"));
    for (const char* entity : {"Frame", "FrameSet", "FrameCollection"})
        resetLastUpdatedDateForEntity(QString::fromLatin1(entity));
    // One save covers all three entities and does not wait for the delay.
    saveFramesDatabase(managedObjectContext());
}
