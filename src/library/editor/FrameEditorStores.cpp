#include "FrameEditorStores.h"

#include "AppContext.h"
#include "AppDelegate.h"
#include "GMTemplate.h"

#include <QPointer>

QList<std::shared_ptr<GMTemplate>> FrameEditorStores::openDocumentDesigns() const
{
    return openDesigns ? openDesigns() : QList<std::shared_ptr<GMTemplate>>();
}

FrameEditorStores FrameEditorStores::forApplication(AppDelegate& application, DesignsProvider openDesigns)
{
    FrameEditorStores stores;
    QPointer<AppDelegate> guard(&application);
    stores.library = application.managedObjectContext();
    stores.templates = [guard] { return guard ? guard->templatesManagedObjectContext() : nullptr; };
    stores.variations = [guard] { return guard ? guard->variationsManagedObjectContext() : nullptr; };
    stores.openDesigns = std::move(openDesigns);
    stores.alerts = &application.context().alerts();
    return stores;
}
