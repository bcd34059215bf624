/*
 * Joins the life cycle, the actions and the services into one object and passes calls on to them
 * or to the context's stores. The life cycle knows nothing of the other two parts: it calls hooks,
 * which are filled in once all three exist. At start-up and at quit, control therefore runs from
 * the life cycle through a hook into the actions or services.
 */
#include "AppDelegate.h"

#include "AppContext.h"
#include "AppStores.h"
#include "SaveScheduler.h"

#include <QTimer>

AppDelegate::AppDelegate(const QString& applicationSupportFolder, std::shared_ptr<AlertPresenter> alerts,
                         QObject* parent)
    : AppDelegate(*new AppContext(applicationSupportFolder, std::move(alerts)), parent)
{
    // Ownership is taken only after the other constructor has run. With a caller's context this
    // pointer stays null, so the delegate never deletes what it was lent. As the first member it
    // is destroyed last, after the parts that use the context.
    m_ownContext.reset(&m_context);
}

AppDelegate::AppDelegate(AppContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_lifecycle(std::make_unique<AppLifecycle>(context, *this)),
      m_actions(std::make_unique<AppActions>(context, *this)),
      m_services(std::make_unique<AppServices>(context, *this))
{
    wireSteps();
}

AppDelegate::~AppDelegate()
{
    m_lifecycle->setScheduler(nullptr); // no start-up step may fire into a delegate that is going away
    m_services.reset();
    m_actions.reset();
    m_lifecycle.reset();
}

void AppDelegate::wireSteps()
{
    AppLifecycle::Hooks& hooks = m_lifecycle->hooks();
    // The hooks capture these raw pointers, so neither part may be replaced after wiring without
    // setting the hooks again.
    AppActions* actions = m_actions.get();
    AppServices* services = m_services.get();
    hooks.createAdminMenu = [services] { services->makeAdminToolsIfEnabled(); };
    hooks.checkForLibraryUpdates = [actions] { actions->checkForLibraryUpdates(false); };
    // The guide points at the document window's controls: it starts once that window shows.
    hooks.showIntroGuide = [services] { QTimer::singleShot(0, services, &AppServices::showIntroGuide); };
    hooks.subscribeToNewsletter = [services] { services->subscribeToNewsletter(); };
    // The life cycle has already waited its delay.
    hooks.checkForNews = [services] { services->startNewsCheck(0); };
    // Copied as it stands: when the context has no such maker the hook is empty, and the life
    // cycle then saves without asking for a commit.
    hooks.commitEditing = m_context.factories().commitEditing;
    hooks.isLibraryUpdating = [actions] { return actions->isUpdatingLibrary(); };
    hooks.stopLibraryUpdating = [actions] { actions->stopLibraryUpdateForQuit(); };
    hooks.cleanupBeforeTermination = m_context.factories().cleanupBeforeTermination;
}

AppStores& AppDelegate::stores()
{
    return m_context.stores();
}

QString AppDelegate::applicationSupportFolder() const
{
    return m_context.stores().applicationSupportFolder();
}

QString AppDelegate::framesGraphicsFolder() const
{
    return m_context.stores().framesGraphicsFolder();
}

ManagedObjectContext* AppDelegate::managedObjectContext()
{
    return m_context.stores().managedObjectContext();
}

ManagedObjectContext* AppDelegate::templatesManagedObjectContext()
{
    return m_context.stores().templatesManagedObjectContext();
}

ManagedObjectContext* AppDelegate::variationsManagedObjectContext()
{
    return m_context.stores().variationsManagedObjectContext();
}

QVariant AppDelegate::valueForLibraryMetadataKey(const QString& key)
{
    return m_context.stores().valueForLibraryMetadataKey(key);
}

void AppDelegate::setValue(const QVariant& value, const QString& forLibraryMetadataKey)
{
    m_context.stores().setValue(value, forLibraryMetadataKey);
}

void AppDelegate::saveAction()
{
    m_context.stores().saveAction();
}

void AppDelegate::resetLibraryUpdates()
{
    m_context.stores().resetLibraryUpdates();
}

void AppDelegate::applicationShouldTerminate(bool interactive, std::function<void(TerminateReply)> decided)
{
    // With interactive false the reply comes before this call returns; with true it may come
    // later, from the answer to an alert.
    m_lifecycle->applicationShouldTerminate(interactive, std::move(decided));
}

void AppDelegate::terminate()
{
    m_lifecycle->terminate();
}
