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
