#include "AppDelegate.h"

#include "AppStores.h"
#include "FrameLayers.h"
#include "FrameLibraryHooks.h"

namespace {
AppDelegate* g_shared = nullptr;
} // namespace

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(AppStores::defaultApplicationSupportFolder(), parent) {}

AppDelegate::AppDelegate(const QString& applicationSupportFolder, QObject* parent)
    : QObject(parent), m_stores(std::make_unique<AppStores>(applicationSupportFolder))
{
    g_shared = this;
    FrameLibraryHooks::setLibraryContextProvider([] { return g_shared ? g_shared->managedObjectContext() : nullptr; });
    FrameLibraryHooks::setFramesGraphicsFolderProvider(
        [] { return g_shared ? g_shared->framesGraphicsFolder() : QString(); });
    InstallFrameLayerHooks();
}

AppDelegate::~AppDelegate()
{
    if (g_shared == this) {
        g_shared = nullptr;
        FrameLibraryHooks::setLibraryContextProvider({});
        FrameLibraryHooks::setFramesGraphicsFolderProvider({});
    }
}

AppDelegate* AppDelegate::shared()
{
    return g_shared;
}

QString AppDelegate::applicationSupportFolder() const
{
    return m_stores->applicationSupportFolder();
}

QString AppDelegate::framesGraphicsFolder() const
{
    return m_stores->framesGraphicsFolder();
}

ManagedObjectContext* AppDelegate::managedObjectContext()
{
    return m_stores->managedObjectContext();
}

ManagedObjectContext* AppDelegate::templatesManagedObjectContext()
{
    return m_stores->templatesManagedObjectContext();
}

ManagedObjectContext* AppDelegate::variationsManagedObjectContext()
{
    return m_stores->variationsManagedObjectContext();
}

QVariant AppDelegate::valueForLibraryMetadataKey(const QString& key)
{
    return m_stores->valueForLibraryMetadataKey(key);
}

void AppDelegate::setValue(const QVariant& value, const QString& forLibraryMetadataKey)
{
    m_stores->setValue(value, forLibraryMetadataKey);
}

void AppDelegate::saveAction()
{
    m_stores->saveAction();
}

void AppDelegate::resetLibraryUpdates()
{
    m_stores->resetLibraryUpdates();
}

// ---- Services: news, newsletter, intro guide, review window, admin tools ----

#include "GuideSupport.h"
#include "QMKitUtils.h"
#include "QMMASReviewWindowController.h"
#include "QMNewsletter.h"
#include "QMNewsletterSubscribeWindowController.h"
#include "QMRAnalytics.h"
#include "QMUpdora.h"
#include "ThreadHelpers.h"
#include "UserDefaults.h"

#include <QPointer>

namespace {

AppDelegate::AdminToolsFactory& adminToolsFactory()
{
    static AppDelegate::AdminToolsFactory factory;
    return factory;
}

} // namespace

void AppDelegate::registerServiceDefaults()
{
    QMUpdora::registerDefaults();
    QMNewsletter::registerDefaults();
    QMMASReviewWindowController::registerDefaults();
}

void AppDelegate::setAdminToolsFactory(AdminToolsFactory factory)
{
    adminToolsFactory() = std::move(factory);
}

bool AppDelegate::isAdminModeOn()
{
    const QVariant value = UserDefaults::standard().objectForKey(QStringLiteral("Admin"));
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("YES");
}

bool AppDelegate::makeAdminToolsIfEnabled()
{
    if (!m_adminController && isAdminModeOn() && adminToolsFactory())
        m_adminController = adminToolsFactory()();
    return m_adminController != nullptr;
}

void AppDelegate::addAdminMenu(QMenuBar* menuBar)
{
    if (m_adminController && menuBar)
        m_adminController->createAdminMenu(menuBar);
}

GuideSupport* AppDelegate::guideSupport()
{
    if (!m_guideSupport)
        m_guideSupport = std::make_shared<GuideSupport>();
    return m_guideSupport.get();
}

void AppDelegate::showIntroGuide()
{
    QMRAnalytics::trackEvent(QStringLiteral("Help"), {{QStringLiteral("Action"), QStringLiteral("Intro guide")}});
    guideSupport()->startGuide(QStringLiteral("IntroGuide"));
}

void AppDelegate::subscribeToNewsletter()
{
    registerServiceDefaults();
    m_newsletterWindow = std::make_shared<QMNewsletterSubscribeWindowController>();
    m_newsletterWindow->setListId(UserDefaults::standard().stringForKey(QMNewsletter::kListIDKey).trimmed());
    m_newsletterWindow->setLargeTitleText(tr("Subscribe to Gildmark newsletter"));
    m_newsletterWindow->showWindow();
    QMRAnalytics::trackEvent(QStringLiteral("Marketing"),
                             {{QStringLiteral("Action"), QStringLiteral("Opened Newsletter Dialog")}});
}

bool AppDelegate::offerNewsletterIfDue(double delaySeconds)
{
    if (QMKitUtils::launchesForFeature(QStringLiteral("SubscribeToNewsletter")) != 3
        || UserDefaults::standard().boolForKey(QStringLiteral("SubscribedToNewsletter")))
        return false;
    QPointer<AppDelegate> self(this);
    RunAfterDelay([self] {
        if (self)
            self->subscribeToNewsletter();
    }, delaySeconds);
    return true;
}

void AppDelegate::showMASReviewDialog()
{
    QMRAnalytics::trackEvent(QStringLiteral("Marketing"),
                             {{QStringLiteral("Action"), QStringLiteral("Opened MAS Review Dialog")}});
    m_reviewWindow = std::make_shared<QMMASReviewWindowController>(QMMASReviewWindowController::reviewPageURL());
    m_reviewWindow->showWindow();
}

void AppDelegate::startNewsCheck(double delaySeconds)
{
    registerServiceDefaults();
    m_updora = std::make_shared<QMUpdora>(UserDefaults::standard().stringForKey(QMUpdora::kServerURLKey), QString(),
                                          QMUpdora::kChannelID);
    std::weak_ptr<QMUpdora> client = m_updora;
    RunAfterDelay([client] {
        if (const auto updora = client.lock())
            updora->checkForUpdates();
    }, delaySeconds);
}

// ---- end of the services block ----
