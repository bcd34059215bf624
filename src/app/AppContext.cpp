/*
 * Builds the application's shared parts and lends them out by reference. The alert presenter comes
 * first because the stores are constructed with it, and the settings are ready before the
 * constructor body reads the support page from them.
 */
#include "AppContext.h"

#include "AlertPresenter.h"
#include "AppSettings.h"
#include "AppStores.h"
#include "GMDocumentController.h"
#include "GuideTargets.h"
#include "QMRAnalytics.h"

#include <QDesktopServices>
#include <QDir>

AppContext::AppContext(const QString& applicationSupportFolder, std::shared_ptr<AlertPresenter> alerts,
                       Factories factories, std::shared_ptr<AppSettings> settings)
    : m_alerts(std::move(alerts)),
      m_settings(settings ? std::move(settings)
                          : std::make_shared<AppSettings>(
                                QDir(applicationSupportFolder).filePath(QStringLiteral("settings.ini")))),
      m_stores(std::make_unique<AppStores>(applicationSupportFolder, *m_alerts)),
      m_documentController(GMDocumentController::sharedDocumentController()),
      m_guideTargets(std::make_unique<GuideTargets>()), m_factories(std::move(factories))
{
    // Read once, here: a later change of the setting does not reach the stores through this class.
    // A value of only spaces gives an empty URL.
    m_stores->setSupportPage(QUrl(m_settings->supportPageURL().trimmed()));
}

AppContext::~AppContext() = default;

AlertPresenter& AppContext::alerts() const
{
    return *m_alerts;
}

QMRAnalytics& AppContext::analytics() const
{
    return QMRAnalytics::sharedAnalytics();
}

bool AppContext::openURL(const QUrl& url) const
{
    // The maker's result is returned as it is; a false does not fall back to the desktop.
    return m_factories.openURL ? m_factories.openURL(url) : QDesktopServices::openUrl(url);
}
