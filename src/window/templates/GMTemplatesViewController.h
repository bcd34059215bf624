#pragma once

#include "GMLibraryItemViewProtocol.h"
#include "ViewController.h"

#include <QPointer>

#include <memory>

class AlertPresenter;
class GMDocumentWindowProtocol;
class QMRAnalytics;
class GMTemplate;
class GMVariationsArrayController;
class GMVariationsCollectionView;
class ManagedObjectContext;
class QAction;
class QKeyEvent;
class QMenu;
class SearchField;
class Tag;
class TokenField;
class UndoManager;
class Variation;

// The templates browser in the TEMPLATES panel: the saved designs of the
// templates store (one for the whole application, so every window shows the
// same templates) as a grid of icons with names, a search field above it and
// the keywords of the selection below it.
//
// The user keeps the document's design as a new template (the plus button),
// applies a template to the document (double click, Return, Enter, space, the
// context menu), renames it in place (a click on the name of a selected
// template, F2), deletes templates (Backspace, Delete, the minus button; Edit
// > Undo brings them back), gives them keywords, and filters the grid by name,
// keyword or both. Changes to the store are saved by the application's delayed
// save.
class GMTemplatesViewController : public ViewController, public GMLibraryItemViewProtocol {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("TemplatesView");
    // The strips above and below the grid.
    static constexpr int kTopMargin = 58;
    static constexpr int kBottomMargin = 106;
    // Values of searchCategoryTag (0 until the user picks one; it searches like 1).
    enum SearchCategory { NameAndTags = 1, NameOnly = 2, TagsOnly = 3 };

    // The window's alerts are shown through `alerts`, which outlives it.
    GMTemplatesViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts, QObject* owner = nullptr);
    ~GMTemplatesViewController() override;

    // The window the controller's views are in; null once it is being closed.
    GMDocumentWindowProtocol* documentWindow() const;

    // The templates store: the one given here, else the application's
    // (opened on first use). Null when there is none.
    ManagedObjectContext* managedObjectContext();
    void setManagedObjectContext(ManagedObjectContext* context);

    // Keeps the design as a new template named "New Template", selected, with
    // the search cleared so that it shows.
    virtual void addVariation(const std::shared_ptr<GMTemplate>& design);
    // Deletes the selected templates at once (undoable with Edit > Undo).
    virtual void removeSelectedVariations();
    // The window closes: the browser lets go of the templates it shows.
    virtual void emptyTemplates();
    void removeSelectedVariation(QObject* sender) { Q_UNUSED(sender); removeSelectedVariations(); }
    void deleteSelection(QObject* sender) { Q_UNUSED(sender); removeSelectedVariations(); }
    // Applies the last selected template to the document; nothing without one.
    void applyTemplate(QObject* sender);
    void doubleClick(QObject* sender) { applyTemplate(sender); }
    void doubleClick(QObject* sender, Qt::KeyboardModifiers) override { applyTemplate(sender); }
    // Starts editing the name of the last selected template.
    void renameTemplate(QObject* sender);
    // Keys the grid leaves to the browser; true when taken.
    bool keyDown(QKeyEvent* event);
    // The context menu of the tiles (also offered by the bottom bar's action
    // menu); the browser keeps it.
    QMenu* libraryPopUpMenu() override;

    // ---- Search ----
    qint64 searchCategoryTag() const { return m_searchCategoryTag; }
    // Filters the grid by the text in the current category; an empty text shows all.
    void searchTextChanged(const QString& text);
    // The category of the menu entry (its tag), then the current text searched again.
    void setSearchCategoryFrom(QAction* entry);

    // ---- Keywords ----
    // The token field's edit is done: the selected template's keywords become its tokens.
    void tokenFieldFinishedEditing();
    // Names of the tags beginning with the text, ignoring case and accents.
    QStringList completionsForSubstring(const QString& substring);
    // The menu of a keyword token; none unless exactly one template is selected.
    QMenu* menuForKeyword(const QString& keyword);
    void removeKeywordFromTemplate(Tag* tag);
    void removeKeywordFromAllTemplates(Tag* tag);

    // ---- Parts ----
    GMVariationsArrayController* variationsArrayController() const;
    GMVariationsCollectionView* collectionView() const;
    SearchField* searchField() const;
    TokenField* keywordsTokenField() const;
    QMenu* searchMenuTemplate() const;

    void activateViewController() override;
    void removeObservations() override;

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AlertPresenter& m_alerts;
    GMDocumentWindowProtocol* m_window = nullptr;
    QMRAnalytics& m_analytics;
    void registerActions();
    void buildSearchMenu();
    void buildPopUpMenu();
    void validatePopUpMenu();
    void refreshKeywordField();
    UndoManager* undoManager();

    QPointer<GMVariationsArrayController> m_arrayController;
    QPointer<GMVariationsCollectionView> m_collectionView;
    QPointer<SearchField> m_searchField;
    QPointer<TokenField> m_keywordsTokenField;
    QPointer<QMenu> m_searchMenu;
    QPointer<QMenu> m_popupmenu;
    QPointer<QAction> m_applyItem;
    QPointer<QAction> m_renameItem;
    QPointer<QAction> m_deleteItem;
    QPointer<ManagedObjectContext> m_context;
    bool m_contextResolved = false;
    qint64 m_searchCategoryTag = 0;
    QMetaObject::Connection m_storeChanges;
};
