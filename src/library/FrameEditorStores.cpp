/*
 * Gathers the library context and lazy accessors for the other stores into one value that the
 * frame editor can carry; the open designs come through a process-wide provider set separately.
 */
#include "FrameEditorStores.h"

#include "AppDelegate.h"
#include "GMTemplate.h"

namespace {
FrameEditorStores::DesignsProvider& openDesignsProvider()
{
    static FrameEditorStores::DesignsProvider provider;
    return provider;
}
} // namespace

QList<std::shared_ptr<GMTemplate>> FrameEditorStores::openDocumentDesigns() const
{
    return openDesigns ? openDesigns() : QList<std::shared_ptr<GMTemplate>>();
}

FrameEditorStores FrameEditorStores::fromAppDelegate()
{
    FrameEditorStores stores;
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate)
        return stores;
    stores.library = delegate->managedObjectContext();
    // Asks the delegate at each call, so a delegate gone by then gives nullptr.
    stores.templates = [] { return AppDelegate::shared() ? AppDelegate::shared()->templatesManagedObjectContext() : nullptr; };
    stores.variations = [] { return AppDelegate::shared() ? AppDelegate::shared()->variationsManagedObjectContext() : nullptr; };
    stores.openDesigns = [] {
        // Looked up at call time, so a provider set after fromAppDelegate still counts.
        const DesignsProvider& provider = openDesignsProvider();
        return provider ? provider() : QList<std::shared_ptr<GMTemplate>>();
    };
    return stores;
}

void FrameEditorStores::setOpenDesignsProvider(DesignsProvider provider)
{
    openDesignsProvider() = std::move(provider);
}
