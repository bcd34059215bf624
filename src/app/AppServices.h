#pragma once

#include "AdminTools.h"

#include <QObject>

#include <memory>

class AppContext;
class AppDelegate;
class GMPreferencesController;
class GuideSupport;
class QMenuBar;
class QMMASReviewWindowController;
class QMNewsletterSubscribeWindowController;
class QMUpdora;

// The application's services: preferences, news, newsletter, intro guide,
// review window and the admin tools (made by the application context's maker).
// Main thread.
class AppServices : public QObject {
    Q_OBJECT
public:
    AppServices(AppContext& context, AppDelegate& application, QObject* parent = nullptr);
    ~AppServices() override;

    // Usage event "Usage", then the preferences window.
    void showPreferences();
    // The one preferences window, over the context's settings, made on first use.
    GMPreferencesController* preferencesController();
    // Makes the admin tools once when admin mode is on; answers whether they exist.
    bool makeAdminToolsIfEnabled();
    AdminTools* adminController() const { return m_adminController.get(); }
    // Appends the "Admin" menu to a window's menu bar when the admin tools exist.
    void addAdminMenu(QMenuBar* menuBar);

    // Usage event "Help", then the guide "IntroGuide".
    void showIntroGuide();
    GuideSupport* guideSupport();
    // The guide's support when it has been made, else null.
    GuideSupport* existingGuideSupport() const { return m_guideSupport.get(); }

    // Usage event "Marketing", then a new sign-up window (replacing any earlier one) in front.
    void subscribeToNewsletter();
    QMNewsletterSubscribeWindowController* newsletterWindowController() const { return m_newsletterWindow.get(); }

    // Usage event "Marketing", then a new review window (replacing any earlier one).
    void showMASReviewDialog();
    QMMASReviewWindowController* reviewWindowController() const { return m_reviewWindow.get(); }

    // Makes the news client (address "NewsServiceURL", channel 2) and checks after the delay.
    void startNewsCheck(double delaySeconds = 3.0);
    QMUpdora* updora() const { return m_updora.get(); }

private:
    AppContext& m_context;
    AppDelegate& m_application;
    // Shared pointers, so the services' types need not be complete here.
    std::shared_ptr<AdminTools> m_adminController;
    std::shared_ptr<GMPreferencesController> m_preferences;
    std::shared_ptr<GuideSupport> m_guideSupport;
    std::shared_ptr<QMNewsletterSubscribeWindowController> m_newsletterWindow;
    std::shared_ptr<QMMASReviewWindowController> m_reviewWindow;
    std::shared_ptr<QMUpdora> m_updora;
};
