#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class AppStores;
class ManagedObjectContext;

// The application's delegate: the one object the rest of the program asks for
// the stores, the frame-graphics folder and the library metadata. The stores
// themselves are AppStores; start-up and shut-down come with the application.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The stores live under `applicationSupportFolder` (the user's data folder
    // by default). The newest delegate becomes the shared one and serves the
    // library records' lookups.
    explicit AppDelegate(QObject* parent = nullptr);
    AppDelegate(const QString& applicationSupportFolder, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* shared(); // null when there is none

    AppStores& stores() { return *m_stores; }

    QString applicationSupportFolder() const;
    QString framesGraphicsFolder() const;
    ManagedObjectContext* managedObjectContext();
    ManagedObjectContext* templatesManagedObjectContext();
    ManagedObjectContext* variationsManagedObjectContext();
    QVariant valueForLibraryMetadataKey(const QString& key);
    void setValue(const QVariant& value, const QString& forLibraryMetadataKey);

    // Menu actions.
    void saveAction();
    void resetLibraryUpdates();

private:
    std::unique_ptr<AppStores> m_stores;
};
