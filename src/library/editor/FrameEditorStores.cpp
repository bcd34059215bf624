/*
 * Wires the frame editor to the application's stores, taking the library context at once and
 * wrapping the other two in callbacks.
 */
#include "FrameEditorStores.h"

#include "AppStores.h"
#include "GMTemplate.h"

#include <QPointer>

QList<std::shared_ptr<GMTemplate>> FrameEditorStores::openDocumentDesigns() const
{
    return openDesigns ? openDesigns() : QList<std::shared_ptr<GMTemplate>>();
}

FrameEditorStores FrameEditorStores::fromStores(AppStores& stores, AlertPresenter& alerts, DesignsProvider openDesigns)
{
    FrameEditorStores editorStores;
    // The callbacks may outlive the stores: the guard turns null when the AppStores object is
    // destroyed, and they then answer null.
    QPointer<AppStores> guard(&stores);
    editorStores.library = stores.managedObjectContext();
    editorStores.templates = [guard] { return guard ? guard->templatesManagedObjectContext() : nullptr; };
    editorStores.variations = [guard] { return guard ? guard->variationsManagedObjectContext() : nullptr; };
    editorStores.openDesigns = std::move(openDesigns);
    editorStores.alerts = &alerts;
    return editorStores;
}
