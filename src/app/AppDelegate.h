#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class AppStores;
class ManagedObjectContext;

// For the services block at the end of the class.
#include "AdminTools.h"
#include <functional>
class GuideSupport;
class QMenuBar;
class QMMASReviewWindowController;
class QMNewsletterSubscribeWindowController;
class QMUpdora;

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

    // ---- Services: news, newsletter, intro guide, review window, admin tools ----
public:
    // Registers the defaults of the network services ("NewsServiceURL",
    // "NewsletterSubscribeURL", "NewsletterListID", "ReviewPageURL").
    static void registerServiceDefaults();

    // The admin tools live in the library layer; main.cpp registers their maker.
    using AdminToolsFactory = std::function<std::unique_ptr<AdminTools>()>;
    static void setAdminToolsFactory(AdminToolsFactory factory);
    // True when the user default "Admin" holds exactly the string "YES".
    static bool isAdminModeOn();
    // Makes the admin tools once when admin mode is on; answers whether they exist.
    bool makeAdminToolsIfEnabled();
    AdminTools* adminController() const { return m_adminController.get(); }
    // Appends the "Admin" menu to a window's menu bar when the admin tools exist.
    void addAdminMenu(QMenuBar* menuBar);

    // Usage event "Help", then the guide "IntroGuide".
    void showIntroGuide();
    GuideSupport* guideSupport();

    // Usage event "Marketing", then a new sign-up window (replacing any earlier one) in front.
    void subscribeToNewsletter();
    QMNewsletterSubscribeWindowController* newsletterWindowController() const { return m_newsletterWindow.get(); }
    // On the third counted launch while not signed up: subscribeToNewsletter()
    // after the delay. Answers whether the offer was scheduled.
    bool offerNewsletterIfDue(double delaySeconds = 5.0);

    // Usage event "Marketing", then a new review window (replacing any earlier one).
    void showMASReviewDialog();
    QMMASReviewWindowController* reviewWindowController() const { return m_reviewWindow.get(); }

    // Makes the news client (address "NewsServiceURL", channel 2) and checks after the delay.
    void startNewsCheck(double delaySeconds = 3.0);
    QMUpdora* updora() const { return m_updora.get(); }

private:
    // Shared pointers, so the services' types need not be complete here.
    std::shared_ptr<AdminTools> m_adminController;
    std::shared_ptr<GuideSupport> m_guideSupport;
    std::shared_ptr<QMNewsletterSubscribeWindowController> m_newsletterWindow;
    std::shared_ptr<QMMASReviewWindowController> m_reviewWindow;
    std::shared_ptr<QMUpdora> m_updora;
    // ---- end of the services block ----
};

