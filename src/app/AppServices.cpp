/*
 * Makes the program's windows and helpers when they are asked for and keeps them in shared
 * pointers, drawing settings, analytics, alerts and factories from one AppContext. Preferences,
 * guide support and admin tools are made once and then reused, while the newsletter window, review
 * window and news client are replaced at each request. The admin menu depends on order:
 * makeAdminToolsIfEnabled must have made the tools before addAdminMenu has any effect.
 */
#include "AppServices.h"

#include "AdminTools.h"
#include "AppContext.h"
#include "AppSettings.h"
#include "GMPreferencesController.h"
#include "GuideSupport.h"
#include "QMMASReviewWindowController.h"
#include "QMNewsletter.h"
#include "QMNewsletterSubscribeWindowController.h"
#include "QMRAnalytics.h"
#include "QMUpdora.h"
#include "ThreadHelpers.h"

#include <QCoreApplication>

namespace {

// The texts are looked up under the translation context "AppDelegate", not this class's name; with
// another context the existing translations would not match and the source text would be shown.
QString servicesTr(const char* text)
{
    return QCoreApplication::translate("AppDelegate", text);
}

} // namespace

AppServices::AppServices(AppContext& context, AppDelegate& application, QObject* parent)
    : QObject(parent), m_context(context), m_application(application)
{
}

AppServices::~AppServices() = default;

bool AppServices::makeAdminToolsIfEnabled()
{
    // Existing tools are tested first, so switching admin mode off later does not remove them.
    // When the mode is off or no factory is set, the pointer stays null and a later call tries
    // again.
    if (!m_adminController && m_context.settings().adminModeOn() && m_context.factories().adminTools)
        m_adminController = m_context.factories().adminTools(m_application);
    return m_adminController != nullptr;
}

void AppServices::addAdminMenu(QMenuBar* menuBar)
{
    if (m_adminController && menuBar)
        m_adminController->createAdminMenu(menuBar);
}

void AppServices::showPreferences()
{
    m_context.analytics().track(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Showed Preferences")}});
    preferencesController()->showWindow();
}

GMPreferencesController* AppServices::preferencesController()
{
    if (!m_preferences)
        m_preferences = std::make_shared<GMPreferencesController>(m_context.settings());
    return m_preferences.get();
}

GuideSupport* AppServices::guideSupport()
{
    if (!m_guideSupport)
        m_guideSupport = std::make_shared<GuideSupport>(m_context.guideTargets());
    return m_guideSupport.get();
}

void AppServices::showIntroGuide()
{
    m_context.analytics().track(QStringLiteral("Help"), {{QStringLiteral("Action"), QStringLiteral("Intro guide")}});
    guideSupport()->startGuide(QStringLiteral("IntroGuide"));
}

void AppServices::subscribeToNewsletter()
{
    m_newsletterWindow = std::make_shared<QMNewsletterSubscribeWindowController>(
        m_context.settings(), m_context.alerts(), m_context.factories().userCard);
    // The list identifier is trimmed, so blanks around the stored value don't become part of it,
    // and is set before the window shows.
    m_newsletterWindow->setListId(m_context.settings().newsletterListID().trimmed());
    m_newsletterWindow->setLargeTitleText(servicesTr("Subscribe to Gildmark newsletter"));
    m_newsletterWindow->showWindow();
    m_context.analytics().track(QStringLiteral("Marketing"),
                                {{QStringLiteral("Action"), QStringLiteral("Opened Newsletter Dialog")}});
}

void AppServices::showMASReviewDialog()
{
    m_context.analytics().track(QStringLiteral("Marketing"),
                                {{QStringLiteral("Action"), QStringLiteral("Opened MAS Review Dialog")}});
    m_reviewWindow = std::make_shared<QMMASReviewWindowController>(m_context.settings(),
                                                                   m_context.settings().reviewPageURL().trimmed());
    m_reviewWindow->showWindow();
}

void AppServices::startNewsCheck(double delaySeconds)
{
    m_updora = std::make_shared<QMUpdora>(m_context.settings(), m_context.settings().newsServiceURL(), QString(),
                                          QMUpdora::kChannelID);
    // The delayed call holds only a weak pointer, so it does not keep a replaced client alive.
    // With calls at 0 s and 1 s and a delay of 3 s, the first client is released at 1 s unless
    // someone else holds it, its turn at 3 s does nothing, and the second checks at 4 s.
    std::weak_ptr<QMUpdora> client = m_updora;
    RunAfterDelay([client] {
        if (const auto updora = client.lock())
            updora->checkForUpdates();
    }, delaySeconds);
}
