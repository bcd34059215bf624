#pragma once

#include "GMError.h"
#include "LibraryMetadataStore.h"
#include "ObjectModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class AlertPresenter;
class ManagedObjectContext;
class ObjectStore;
class SaveScheduler;

// The application's three stores and the folder they live in:
// - the frame library ("GMLibrary.db" and the frame-graphics folder "Frames"),
// - the saved templates ("GMTemplates.db"),
// - the variations of this run (in memory, same model as the templates).
// Each is made on first use and kept. The library and the templates are copied
// from the bundle's starter files on first run. Every context is saved 5 s
// after its last change. Main thread only.
class AppStores : public QObject, public LibraryMetadataStore {
    Q_OBJECT
public:
    // The stores under the given application-support folder; an empty path
    // means the system offers no place for application data, and every store
    // then reports that as an error. Failures are shown through `alerts`.
    AppStores(const QString& applicationSupportFolder, AlertPresenter& alerts, QObject* parent = nullptr);
    ~AppStores() override;

    // The user's data folder + "/Gildmark3"; empty when there is none.
    static QString defaultApplicationSupportFolder();

    QString applicationSupportFolder() const { return m_folder; }
    QString framesGraphicsFolder() const;
    QString libraryDatabasePath() const;
    QUrl libraryDatabaseURL() const;
    QString templatesDatabasePath() const;
    QUrl templatesDatabaseURL() const;

    std::shared_ptr<const ObjectModel> managedObjectModel() const;
    std::shared_ptr<const ObjectModel> templatesManagedObjectModel() const;
    // The open stores; null before first use of the context, when the store
    // could not be opened, or after a fatal first-run copy failure.
    ObjectStore* persistentStoreCoordinator();
    ObjectStore* templatesPersistentStoreCoordinator();
    ObjectStore* variationsPersistentStoreCoordinator();

    // Null only after a fatal first-run copy failure or without a data folder;
    // a store that would not open gives an empty context (its fetches fail,
    // and are logged without alerts: the opening failure was reported once).
    ManagedObjectContext* managedObjectContext();
    ManagedObjectContext* templatesManagedObjectContext();
    ManagedObjectContext* variationsManagedObjectContext();

    // Reschedules the context's save 5 s from now.
    void mocObjectsDidChangeHandler(ManagedObjectContext* context);
    // Saves the context; a failure is shown and the changes stay for the next try.
    void saveFramesDatabase(ManagedObjectContext* context);
    void saveAction(); // saves the library now

    // Why the library or the saved templates are not available, a sentence
    // for the user (the library browser shows it); empty while they are.
    QString libraryProblem() const { return m_library.problem; }

    // The library store's metadata ("lastUpdateDate", "vantorUpdated", ...).
    QVariant valueForLibraryMetadataKey(const QString& key) override;
    // An invalid value removes the key; other keys stay.
    void setValue(const QVariant& value, const QString& forLibraryMetadataKey) override;

    // Sets lastUpdated of every record of the entity to the distant past.
    void resetLastUpdatedDateForEntity(const QString& entityName);
    // Forgets every library update, so the next update fetches everything again.
    void resetLibraryUpdates();

    // The library and templates contexts when they have been made, else null;
    // the quit path saves only what was made.
    ManagedObjectContext* existingManagedObjectContext() const { return m_library.context.get(); }
    ManagedObjectContext* existingTemplatesManagedObjectContext() const { return m_templates.context.get(); }
    // Saves the library and templates contexts that have changes now instead
    // of after their delay, without alerts (the end of the run). Answers false
    // when one of them failed; the reasons go to the log.
    bool flushPendingSaves();

    // Removes what a library update that was killed left in the frame-graphics
    // folder: its half-written downloads, and the images it listed in its
    // journal whose records never reached the disk. Once per run, at start-up;
    // the files are read and removed on a worker, the records looked up here.
    void removeUpdateLeftovers();
    // Runs `then` once that removal has ended: at once when it has ended or
    // never started, else later from the event loop. A library update starts
    // only then, so no download of its own is taken for a leftover.
    void afterUpdateLeftoversRemoved(std::function<void()> then);

    // Test and tool seams.
    void setSaveScheduler(std::unique_ptr<SaveScheduler> scheduler);
    static constexpr int kSaveDelayMilliseconds = 5000;
    // The support page the copy-failure alert opens (the setting
    // "SupportPageURL", handed in by the context; none when empty).
    void setSupportPage(const QUrl& page) { m_supportPage = page; }
    // What happens after the copy-failure alert: open the support page, then quit.
    void setFatalFailureHandlers(std::function<void(const QUrl&)> openURL, std::function<void()> terminate);

private:
    enum class Kind { Library, Templates };
    struct Stack {
        bool made = false;     // first use has happened
        bool usable = false;   // a context may be made (with or without a store)
        std::shared_ptr<ObjectStore> store;
        std::unique_ptr<ManagedObjectContext> context;
        QString problem;       // why the store is not available (reported once); empty while it is
        bool metadataFailureShown = false;
    };
    // The first-run copies. False when the store is not to be opened: its
    // copy failed (the run ends), or what stands at its path is not a store
    // (reported; the run goes on without it).
    bool prepareLibraryFiles();
    bool prepareTemplatesFile();
    // Puts the bundle's starter store where none is, or where an empty file
    // stands; refuses a link to nothing. False as above.
    bool prepareStoreFile(Stack& stack, Kind kind, const QString& path, const QString& resource,
                          const QString& copyTitle);
    bool checkFolder();
    void copyFailed(const QString& title, const QString& from, const QString& to, const QString& reason);
    void openStack(Stack& stack, Kind kind, const QString& path, const std::shared_ptr<const ObjectModel>& model);
    void reportUnavailable(Stack& stack, Kind kind, const QString& path, const QString& cause);
    ManagedObjectContext* makeContext(Stack& stack, Kind kind, const std::shared_ptr<const ObjectModel>& model);
    // The library's metadata store, or null (logged, shown once per store).
    ObjectStore* metadataStore(GMError* error);
    void seedFrameTypes(ManagedObjectContext* context);

    QString m_folder;
    AlertPresenter& m_alerts;
    Stack m_library, m_templates, m_variations;
    bool m_folderErrorShown = false;
    std::unique_ptr<SaveScheduler> m_scheduler;
    QUrl m_supportPage;
    std::function<void(const QUrl&)> m_openURL;
    std::function<void()> m_terminate;
    enum class Leftovers { NotStarted, Removing, Done };
    Leftovers m_leftovers = Leftovers::NotStarted;
    QList<std::function<void()>> m_afterLeftovers;
};
