#pragma once

#include <QList>

#include <functional>
#include <memory>

class AlertPresenter;
class AppStores;
class GMTemplate;
class ManagedObjectContext;

// Where the frame editor finds its records: the library it edits, and the
// designs it looks through before a frame is deleted (saved templates, the
// variations of this run and the designs of open documents). The stores are
// asked for on use, since they open lazily; any answer may be null or empty.
struct FrameEditorStores {
    using ContextProvider = std::function<ManagedObjectContext*()>;
    using DesignsProvider = std::function<QList<std::shared_ptr<GMTemplate>>()>;

    ManagedObjectContext* library = nullptr;
    ContextProvider templates;
    ContextProvider variations;
    DesignsProvider openDesigns;
    // Where the editor asks its questions (the application's alert presenter).
    AlertPresenter* alerts = nullptr;

    ManagedObjectContext* templatesContext() const { return templates ? templates() : nullptr; }
    ManagedObjectContext* variationsContext() const { return variations ? variations() : nullptr; }
    QList<std::shared_ptr<GMTemplate>> openDocumentDesigns() const;

    // The application's stores and alert presenter, with the open documents'
    // designs from the provider (whoever keeps the open documents).
    static FrameEditorStores fromStores(AppStores& stores, AlertPresenter& alerts, DesignsProvider openDesigns);
};
