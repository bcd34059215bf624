#pragma once

#include "GMTemplate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class UserDefaults;

// The application's settings: one typed accessor per key, each key's default
// in one table (kDefaults in AppSettings.cpp). The keys and their stored forms
// are those the program has always written, so an existing settings file
// reads the same. The values live in a UserDefaults store, which keeps them in
// memory and writes changes to the file on a worker.
//
// main() makes the program's one; the application context holds it and hands
// it to whoever needs it. A test makes its own over a file of its own, so no
// case sees another's values. The engine never sees this type: it takes the
// values it needs as parameters.
class AppSettings {
public:
    // Over the program's settings file (organisation and application
    // "Gildmark").
    AppSettings();
    // Over an explicit settings file (tests, tools).
    explicit AppSettings(const QString& iniPath);
    // Over a store someone else keeps (not owned; it must outlive this).
    explicit AppSettings(UserDefaults& store);
    ~AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The defaults registered when the program starts, key and value (the
    // table's entries marked as such; the others are the services' addresses).
    static QVariantMap startupDefaults();
    // Every default of the table.
    static QVariantMap allDefaults();

    // The store under the typed accessors, for what reaches settings by a key
    // it is given (the preferences' bindings, window frames).
    UserDefaults& store() const { return *m_store; }

    // ---- Export ----
    int outputImageQuality() const;                 // "OutputImageQuality", 0–100
    void setOutputImageQuality(int quality);
    int outputImageFormat() const;                  // "OutputImageFormat", the stored format index
    void setOutputImageFormat(int index);
    int outputImageSizeCombo() const;               // "OutputImageSizeCombo"
    int exportSizeModification() const;             // "ExportSizeModification"
    void setExportSizeModification(int mode);
    int exportFixWidth() const;                     // "ExportFixWidth"
    int exportFixHeight() const;                    // "ExportFixHeight"
    int exportFixWidth2() const;                    // "ExportFixWidth2"
    int exportFixHeight2() const;                   // "ExportFixHeight2"
    void setExportFixWidth(int width);
    void setExportFixHeight(int height);
    void setExportFixWidth2(int width);
    void setExportFixHeight2(int height);
    int exportFilenameModification() const;         // "ExportFilenameModification"
    void setExportFilenameModification(int mode);
    QString exportFilenamePrependText() const;      // "ExportFilenamePrependText"
    void setExportFilenamePrependText(const QString& text);
    QString exportFilenameAppendText() const;       // "ExportFilenameAppendText"
    void setExportFilenameAppendText(const QString& text);
    // The five size settings above, as the design takes them.
    GMTemplate::ExportSizePreferences exportSizePreferences() const;
    static GMTemplate::ExportSizePreferences exportSizePreferences(const UserDefaults& store);
    QVariant lastSaveURL() const;                   // "LastSaveURL", as stored (a URL text)
    void setLastSaveURL(const QString& url);

    // ---- The document window ----
    int aspectRatioMenuItemIndex() const;           // "AspectRatioMenuItemIndex"
    void setAspectRatioMenuItemIndex(int index);
    bool mouldingShadowEnabled() const;             // "MoldingFrameLayerShadowEnabled", not registered
    void setMouldingShadowEnabled(bool enabled);
    // A window's saved geometry under its autosave name (empty when none).
    QByteArray windowFrame(const QString& autosaveName) const;
    void setWindowFrame(const QString& autosaveName, const QByteArray& geometry);

    // ---- Start-up ----
    bool libraryCheckAtStartup() const;             // "LibraryCheckAtStartup"
    void setLibraryCheckAtStartup(bool check);
    bool analyticsEnabled() const;                  // "AnalyticsEnabled"
    bool adminModeOn() const;                       // "Admin" holds exactly the text "YES"
    bool hasLaunchedBefore() const;                 // "time1" written
    void setLaunchedBefore();

    // ---- Services ----
    QString newsServiceURL() const;                 // "NewsServiceURL"
    qint64 lastUpdoraID() const;                    // "Last Updora ID"
    void setLastUpdoraID(qint64 id);
    QString newsletterSubscribeURL() const;         // "NewsletterSubscribeURL"
    QString newsletterListID() const;               // "NewsletterListID"
    bool subscribedToNewsletter() const;            // "SubscribedToNewsletter"
    void setSubscribedToNewsletter(bool subscribed);
    QString reviewPageURL() const;                  // "ReviewPageURL"
    QString supportPageURL() const;                 // "SupportPageURL"
    QString softwareUpdateFeedURL() const;          // "SoftwareUpdateFeedURL"
    // The analytics identifiers: "AnalyticsVendorID", "AnalyticsProductID", "AnalyticsAPIKey".
    QString analyticsVendorID() const;
    QString analyticsProductID() const;
    QString analyticsAPIKey() const;
    QString analyticsEndpoint() const;              // "AnalyticsEndpoint", where events are posted

    // ---- The library's tools ----
    QString libraryServiceURL() const;              // "LibraryServiceURL", the library update service
    QString adminExportPath() const;                // "AdminExportPath", the admin and web exports' folder
    void setAdminExportPath(const QString& path);
    // "AdminSinceDate" and "AdminLastExportStamp": dates, invalid unless one is stored.
    QDateTime adminSinceDate() const;
    void setAdminSinceDate(const QDateTime& date);
    QDateTime adminLastExportStamp() const;
    void setAdminLastExportStamp(const QDateTime& stamp);
    QString adminImportCollectionURL() const;       // "AdminImportCollectionURL"

private:
    void registerTable();

    std::unique_ptr<UserDefaults> m_owned;
    UserDefaults* m_store = nullptr;
};
