/*
 * Runs a browser of stored templates: a grid with a search field above and a keyword field below,
 * plus applying, renaming, deleting, undo and redo. managedObjectContext() finds the store on
 * first need and gives it to the array controller, from which the grid, the selection and the
 * search filter all work. Selection and store changes both lead to refreshKeywordField(), which
 * fills the keyword field from the selected records; tokenFieldFinishedEditing() carries edits the
 * other way, into the store. The widgets come from loadView() and are wired in awakeFromNib(), so
 * methods that need them call view() first.
 */
#include "GMTemplatesViewController.h"

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "DrawingContext.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "GMVariationsBrowser.h"
#include "GMVariationItemDelegate.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsCollectionView.h"
#include "ManagedObjectContext.h"
#include "NamedImages.h"
#include "QMBlocksAdditions.h"
#include "QMRAnalytics.h"
#include "SearchField.h"
#include "Tag.h"
#include "TextMatching.h"
#include "TokenField.h"
#include "UndoManager.h"
#include "Variation.h"
#include "GMDocumentWindowProtocol.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const QString kTemplatesEvent = QStringLiteral("Templates");
const QString kAction = QStringLiteral("Action");

// The design's icon as the templates show it: frames and overlays around a
// white stand-in for the photo, drawn from a snapshot at twice the 92-point
// size so that it stays sharp on dense screens.
QImage templateIcon(const GMTemplate& design)
{
    const int side = GMVariationItemDelegate::kIconSide;
    QImage icon = GMVariationsBrowser::blankIcon();
    // The snapshot is drawn into the blank icon through the context, in a square of kIconSide
    // units, so the layout follows that constant and not the pixel count of the image.
    const auto snapshot = design.renderSnapshot();
    DrawingContext context(icon);
    snapshot->drawSnapshotIconToRect(context, QRectF(0, 0, side, side));
    return icon;
}

QStringList tagNames(const QList<Tag*>& tags)
{
    QStringList names;
    for (const Tag* tag : tags)
        names.append(tag->name());
    return names;
}

} // namespace

// Sets up the array controller and the actions, which need neither view nor store. Both of those
// come later, on demand.
GMTemplatesViewController::GMTemplatesViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                                     QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts),
      m_window(window), m_analytics(window->analytics())
{
    m_arrayController = new GMVariationsArrayController(this);
    // Renaming edits the name in place in the grid, so names have to be editable in the model
    // behind it.
    m_arrayController->setNamesEditable(true);
    // May fire before the view is loaded; refreshKeywordField() returns at once while there is no
    // field.
    connect(m_arrayController, &GMVariationsArrayController::selectionDidChange, this,
            &GMTemplatesViewController::refreshKeywordField);
    registerActions();
}

GMDocumentWindowProtocol* GMTemplatesViewController::documentWindow() const
{
    // Null while the window is being destroyed: the areas go after it.
    return windowController() ? m_window : nullptr;
}

GMTemplatesViewController::~GMTemplatesViewController()
{
    removeObservations();
    // The field may outlive the controller by a moment while the window goes.
    if (m_keywordsTokenField) {
        // Both providers hold this controller's pointer, so they are emptied before it goes; a
        // field still alive then has nothing to call back into.
        m_keywordsTokenField->setCompletionProvider({});
        m_keywordsTokenField->setMenuProvider({});
    }
}

void GMTemplatesViewController::registerActions()
{
    // Handlers are registered together with a condition. This one is shared by deleting and
    // applying, and reads the selection at the time it is asked.
    const auto hasSelection = [this] { return !m_arrayController->selectionIndexes().isEmpty(); };
    setActionHandler(QStringLiteral("delete"), [this](QObject* sender) { deleteSelection(sender); }, hasSelection);
    setActionHandler(QStringLiteral("applyTemplate"), [this](QObject* sender) { applyTemplate(sender); },
                     hasSelection);
    // Deleted templates (and any other change to the store) come back with Edit > Undo.
    setActionHandler(
        QStringLiteral("undo"),
        [this](QObject*) {
            // undoManager() goes through managedObjectContext(), so asking whether undo is
            // possible can be what first opens the store.
            if (UndoManager* undo = undoManager(); undo && undo->canUndo()) {
                undo->undo();
                // The order matters: the store changes first, then the arrangement is rebuilt from
                // it, and last the keyword field reads the selection from that arrangement.
                m_arrayController->rearrangeObjects();
                refreshKeywordField();
            }
        },
        [this] { return undoManager() && undoManager()->canUndo(); });
    setActionHandler(
        QStringLiteral("redo"),
        [this](QObject*) {
            if (UndoManager* undo = undoManager(); undo && undo->canRedo()) {
                undo->redo();
                m_arrayController->rearrangeObjects();
                refreshKeywordField();
            }
        },
        [this] { return undoManager() && undoManager()->canRedo(); });
}

// ---- The store ----

ManagedObjectContext* GMTemplatesViewController::managedObjectContext()
{
    // The flag, not the pointer, says whether the search for a store is over. A null result is
    // therefore remembered as well, and the application is not asked again on later calls.
    if (!m_contextResolved) {
        m_contextResolved = true;
        // The application's store is opened when the browser is first used,
        // not when the window opens.
        GMDocumentWindowProtocol* window = documentWindow();
        // A context handed in through setManagedObjectContext() takes precedence; the
        // application's store is the fallback.
        if (!m_context && window && window->application())
            m_context = window->application()->templatesManagedObjectContext();
        m_arrayController->setContent(m_context);
        if (m_context) {
            // The connection is kept so that it can be cut when the store is replaced or the
            // window closes. Without that, a replaced store would go on refreshing the keyword
            // field.
            m_storeChanges = connect(m_context, &ManagedObjectContext::objectsDidChange, this,
                                     [this] { refreshKeywordField(); });
        }
    }
    return m_context;
}

// Replaces the store and runs the set-up again by clearing the resolved flag. Passing null does
// not mean "no store": managedObjectContext() then falls back to the application's.
// emptyTemplates() is the way to have none.
void GMTemplatesViewController::setManagedObjectContext(ManagedObjectContext* context)
{
    disconnect(m_storeChanges);
    m_context = context;
    m_contextResolved = false;
    managedObjectContext();
    refreshKeywordField();
}

// The undo history is that of the templates store, and null when there is no store, so callers
// check the result.
UndoManager* GMTemplatesViewController::undoManager()
{
    ManagedObjectContext* context = managedObjectContext();
    return context ? context->undoManager() : nullptr;
}

void GMTemplatesViewController::activateViewController()
{
    // Panels are activated while the window is being set up; the store opens
    // only once the browser is seen (or asked to keep a design).
    if (isViewLoaded() && view()->isVisible())
        managedObjectContext();
}

// Called by both emptyTemplates() and the destructor; cutting a connection that is already cut
// does nothing.
void GMTemplatesViewController::removeObservations()
{
    disconnect(m_storeChanges);
}

// ---- View ----

QWidget* GMTemplatesViewController::loadView()
{
    // A builder registered for this nib name takes over the whole view. Either way the search
    // field, the grid and the keyword field must be set by the time awakeFromNib() runs, as it
    // uses them unchecked.
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QWidget(view);
    top->setFixedHeight(kTopMargin);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(10, 0, 10, 0);
    m_searchField = new SearchField(top);
    m_searchField->setPlaceholderText(tr("Search"));
    topLayout->addWidget(m_searchField, 0, Qt::AlignVCenter);
    layout->addWidget(top);

    m_collectionView = new GMVariationsCollectionView(true, view);
    // The one stretching row: the strips above and below have fixed heights, so the grid takes all
    // height that is left.
    layout->addWidget(m_collectionView, 1);

    auto* bottom = new QWidget(view);
    bottom->setFixedHeight(kBottomMargin);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(10, 8, 10, 10);
    bottomLayout->setSpacing(4);
    auto* label = new QLabel(tr("Keywords"), bottom);
    QPalette light = label->palette();
    light.setColor(QPalette::WindowText, QColor(220, 220, 220));
    label->setPalette(light);
    bottomLayout->addWidget(label);
    m_keywordsTokenField = new TokenField(bottom);
    bottomLayout->addWidget(m_keywordsTokenField, 1);
    layout->addWidget(bottom);
    return view;
}

// Joins the finished widgets to the controller. The closing refresh gives the keyword field its
// first state, which with nothing selected is empty and not editable.
void GMTemplatesViewController::awakeFromNib()
{
    QWidget* content = view();
    // Lets eventFilter() see the view being shown, which is one of the moments that open the
    // store.
    content->installEventFilter(this);

    GMVariationsBrowser::connectCollectionView(
        m_collectionView, m_arrayController, this, [this] { doubleClick(this); }, [this] { return libraryPopUpMenu(); });

    buildSearchMenu();
    m_searchField->setMenuButtonIcon(QIcon(QPixmap::fromImage(NamedImages::imageNamed(QStringLiteral("SearchMenu")))));
    connect(m_searchField, &SearchField::searchTextChanged, this, &GMTemplatesViewController::searchTextChanged);

    m_keywordsTokenField->setCompletionProvider([this](const QString& typed) { return completionsForSubstring(typed); });
    m_keywordsTokenField->setMenuProvider([this](const QString& keyword) { return menuForKeyword(keyword); });
    connect(m_keywordsTokenField, &TokenField::editingFinished, this,
            &GMTemplatesViewController::tokenFieldFinishedEditing);

    buildPopUpMenu();
    refreshKeywordField();
}

void GMTemplatesViewController::buildSearchMenu()
{
    m_searchMenu = new QMenu(view());
    // The tag of an entry is also the search category: setSearchCategoryFrom() reads it back from
    // the chosen item. QT_TR_NOOP marks the titles for translation, and tr() in the loop looks
    // them up.
    const struct {
        const char* title;
        int tag;
    } entries[] = {
        {QT_TR_NOOP("Name and tags"), NameAndTags},
        {QT_TR_NOOP("Name only"), NameOnly},
        {QT_TR_NOOP("Tags only"), TagsOnly},
    };
    for (const auto& entry : entries) {
        QAction* item = m_searchMenu->addAction(tr(entry.title));
        SearchField::setTag(item, entry.tag);
        item->setCheckable(true);
        item->setChecked(entry.tag == NameAndTags);
        connect(item, &QAction::triggered, this, [this, item] { setSearchCategoryFrom(item); });
    }
    // The rows from here on carry tags for the recent searches instead of a category. The heading
    // is disabled because it is a title, not a choice.
    SearchField::setTag(m_searchMenu->addSeparator(), 0);
    SearchField::setTag(m_searchMenu->addAction(tr("Clear recent searches")), SearchField::kClearRecentsTag);
    SearchField::setTag(m_searchMenu->addSeparator(), SearchField::kRecentsTitleTag);
    QAction* title = m_searchMenu->addAction(tr("Recent Searches"));
    title->setEnabled(false);
    SearchField::setTag(title, SearchField::kRecentsTitleTag);
    SearchField::setTag(m_searchMenu->addAction(tr("Recents")), SearchField::kRecentsListTag);
    m_searchField->setSearchMenuTemplate(m_searchMenu);
}

void GMTemplatesViewController::buildPopUpMenu()
{
    m_popupmenu = new QMenu(view());
    m_applyItem = m_popupmenu->addAction(tr("Apply Template"), this, [this] { applyTemplate(this); });
    m_renameItem = m_popupmenu->addAction(tr("Rename"), this, [this] { renameTemplate(this); });
    m_popupmenu->addSeparator();
    m_deleteItem = m_popupmenu->addAction(tr("Delete Template"), this, [this] { deleteSelection(this); });
    // The selection can change between two openings of the menu, so the items are enabled afresh
    // just before it shows.
    connect(m_popupmenu, &QMenu::aboutToShow, this, &GMTemplatesViewController::validatePopUpMenu);
}

void GMTemplatesViewController::validatePopUpMenu()
{
    // One rule serves all three: Rename works on the last selected record and Delete on the whole
    // selection, so one or more selected is enough for either.
    const int selected = int(m_arrayController->selectionIndexes().size());
    m_applyItem->setEnabled(selected > 0);
    m_renameItem->setEnabled(selected > 0);
    m_deleteItem->setEnabled(selected > 0);
}

QMenu* GMTemplatesViewController::libraryPopUpMenu()
{
    // Called for its effect: the menu and its items are made in awakeFromNib(), and
    // validatePopUpMenu() uses them unchecked.
    view();
    validatePopUpMenu();
    return m_popupmenu;
}

// ---- Adding, deleting, applying ----

void GMTemplatesViewController::addVariation(const std::shared_ptr<GMTemplate>& design)
{
    if (!design)
        return;
    // Loads the view, as a design can be kept before the browser was ever seen and the search
    // field and grid are needed below.
    view();
    ManagedObjectContext* context = managedObjectContext();
    // A context can exist and still report an error from its store. Both cases end with the alert,
    // before a record is made.
    if (!context || context->storeError()) {
        m_alerts.show(tr("The template could not be saved."), tr("The templates store is not available."));
        return;
    }
    Variation* record = GMVariationsBrowser::insertVariation(context, m_arrayController, templateIcon(*design),
                                                             tr("New Template"), design->dataForArchiving());
    m_searchField->setText(QString()); // the filter went with the insertion
    // Done after the filter is gone, since a new record that did not match the search would have
    // no row to scroll to.
    GMVariationsBrowser::scrollToObject(m_collectionView, m_arrayController, record);
    m_analytics.track(kTemplatesEvent, {{kAction, QStringLiteral("Created")}});
}

void GMTemplatesViewController::removeSelectedVariations()
{
    const QList<Variation*> doomed = m_arrayController->selectedObjects();
    if (doomed.isEmpty())
        return;
    // Gathered before the records are removed, while their keywords can still be read. A keyword
    // shared by two of the templates is in the list twice.
    QList<Tag*> tags;
    for (const Variation* record : doomed)
        tags += record->tags();
    m_arrayController->removeObjectsAtArrangedObjectIndexes(m_arrayController->selectionIndexes());
    // A keyword that no template carries any more goes with them (and comes back with them on undo).
    Tag::deleteUnusedTags(tags);
    if (UndoManager* undo = undoManager())
        undo->setActionName(doomed.size() == 1 ? tr("Delete Template") : tr("Delete Templates"));
}

// Lets go of the store in order: first the change notices, then the array controller's content,
// then the pointer. Afterwards managedObjectContext() returns null, so addVariation() shows its
// alert and finished keyword edits are dropped.
void GMTemplatesViewController::emptyTemplates()
{
    removeObservations();
    m_arrayController->setContent(nullptr);
    m_context = nullptr;
    m_contextResolved = true; // the window is closing: the store is not opened again
}

void GMTemplatesViewController::applyTemplate(QObject*)
{
    // A template whose design cannot be read changes nothing; the layout has told the user.
    if (!GMVariationsBrowser::applyLastSelected(m_arrayController, documentWindow()))
        return;
    m_analytics.track(kTemplatesEvent, {{kAction, QStringLiteral("Applied")}});
}

void GMTemplatesViewController::renameTemplate(QObject*)
{
    // With several templates selected, the last selected one is renamed. A negative row means that
    // there is no cell to edit.
    const int row = m_arrayController->rowOfObject(m_arrayController->lastSelectedObject());
    if (row < 0)
        return;
    const QModelIndex index = m_arrayController->index(row);
    // Scrolled into view first, so that the editor opens on a visible cell.
    m_collectionView->scrollTo(index);
    m_collectionView->setCurrentIndex(index);
    m_collectionView->edit(index);
}

// Returns whether the key was used; eventFilter() then keeps it from the grid.
bool GMTemplatesViewController::keyDown(QKeyEvent* event)
{
    return GMVariationsBrowser::keyDown(
        event, [this] { doubleClick(this); }, [this] { deleteSelection(this); });
}

bool GMTemplatesViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && isViewLoaded() && watched == view()) {
        // A view shown inside an inactive panel does not open the store. With no panel as parent
        // there is no such state to ask about, and showing is enough.
        auto* panel = qobject_cast<GMPanelViewController*>(parentViewController());
        if (!panel || panel->isActive())
            managedObjectContext();
    }
    // The grid leaves these keys to the browser; an edit in place keeps its own.
    // The event first: the grid may be half destroyed when it sends its last
    // events, and is compared with only for keys, which it then no longer gets.
    if (event->type() == QEvent::KeyPress && watched == m_collectionView && !m_collectionView->isEditing()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Two tests in turn: the key must be one that the grid gives away, and keyDown() must use
        // it. A key that fails either goes on to the base class.
        if (QMCollectionView::passesKeyToParent(key) && keyDown(key))
            return true;
    }
    return ViewController::eventFilter(watched, event);
}

// ---- Search ----

void GMTemplatesViewController::searchTextChanged(const QString& text)
{
    // An empty search removes the filter rather than matching everything, and is not counted as a
    // search.
    if (text.isEmpty()) {
        m_arrayController->setFilterPredicate(nullptr);
        return;
    }
    // Matched in memory, folding case and accents on both sides.
    const QString folded = FoldedForMatching(text);
    // The folded text is captured by value because the array controller keeps the predicate after
    // this call has returned. The match may be anywhere in the name: "cafe" finds "Grand Café".
    const auto nameMatches = [folded](const Variation& record) {
        return FoldedForMatching(record.name()).contains(folded);
    };
    const auto tagMatches = [folded](const Variation& record) {
        // One matching keyword is enough. A template without keywords never matches here, so "Tags
        // only" hides it.
        for (const Tag* tag : record.tags()) {
            if (FoldedForMatching(tag->name()).contains(folded))
                return true;
        }
        return false;
    };
    switch (m_searchCategoryTag) {
    case NameOnly:
        m_arrayController->setFilterPredicate(nameMatches);
        break;
    case TagsOnly:
        m_arrayController->setFilterPredicate(tagMatches);
        break;
    // Name and tags together, and also the outcome for a tag that is neither of the two above.
    // Keywords are looked at when the name has not matched.
    default:
        m_arrayController->setFilterPredicate(
            [nameMatches, tagMatches](const Variation& record) { return nameMatches(record) || tagMatches(record); });
    }
    // Runs for each non-empty change of the text and each change of category. The category is
    // sent, not the text.
    m_analytics.track(kTemplatesEvent, {{kAction, QStringLiteral("Search")},
                                        {QStringLiteral("Search Category"), m_searchCategoryTag}});
}

void GMTemplatesViewController::setSearchCategoryFrom(QAction* entry)
{
    if (!entry)
        return;
    m_searchCategoryTag = SearchField::tagOf(entry);
    if (m_searchMenu) {
        for (QAction* item : m_searchMenu->actions()) {
            const int tag = SearchField::tagOf(item);
            // The menu also holds separators and the rows for recent searches; the range picks out
            // the categories, so their tags must stay next to each other.
            if (tag >= NameAndTags && tag <= TagsOnly)
                item->setChecked(false);
        }
    }
    // Qt has already toggled the clicked item, so choosing the current category again would leave
    // it unchecked. Checking it last keeps exactly one category marked.
    entry->setChecked(true);
    // Filters again with the text already typed, so the new category takes effect at once.
    searchTextChanged(m_searchField ? m_searchField->text() : QString());
}

// ---- Keywords ----

void GMTemplatesViewController::refreshKeywordField()
{
    if (!m_keywordsTokenField)
        return;
    // Shows the stored keywords of the selection. The tokens are left as they are just when they
    // already equal the stored names and the field has focus; in any other case they are replaced.
    const QList<Variation*> selected = m_arrayController->selectedObjects();
    QStringList names;
    if (selected.size() >= 2) {
        // The union, read-only: editing it would give each template the others' keywords.
        QList<Tag*> tags;
        // Keywords keep the order in which they are first met: templates with red, blue and blue,
        // round show red, blue, round.
        for (const Variation* record : selected) {
            for (Tag* tag : record->tags()) {
                if (!tags.contains(tag))
                    tags.append(tag);
            }
        }
        names = tagNames(tags);
    } else if (selected.size() == 1) {
        names = tagNames(selected.first()->tags());
    }
    // With nothing selected there is no template to give a keyword to.
    m_keywordsTokenField->setEditable(selected.size() == 1);
    // A change elsewhere in the store leaves a keyword being typed alone.
    if (names != m_keywordsTokenField->tokens() || !m_keywordsTokenField->lineEdit()->hasFocus())
        m_keywordsTokenField->setTokens(names);
}

// Makes the keywords of the selection equal to the tokens in the field. An empty field is a valid
// edit and takes all keywords off.
void GMTemplatesViewController::tokenFieldFinishedEditing()
{
    ManagedObjectContext* context = managedObjectContext();
    const QList<Variation*> selected = m_arrayController->selectedObjects();
    if (!context || selected.isEmpty())
        return;
    // Only now do typed keywords become tags; a keyword that exists in any
    // case is reused.
    QList<Tag*> wanted;
    for (const QString& keyword : m_keywordsTokenField->tokens()) {
        Tag* tag = Tag::tagForKeyword(keyword, context);
        if (!tag) {
            tag = Tag::insertInManagedObjectContext(context);
            tag->setName(keyword);
        }
        // Two tokens that differ in case can lead to the same tag, which is then wanted once.
        if (!wanted.contains(tag))
            wanted.append(tag);
    }
    QList<Tag*> dropped;
    // Only differences are written: with A and B stored and B and C wanted, A is removed, C is
    // added and B is not touched.
    for (Variation* record : selected) {
        for (Tag* tag : record->tags()) {
            if (!wanted.contains(tag)) {
                record->tagsSet().remove(tag);
                dropped.append(tag);
            }
        }
        for (Tag* tag : wanted) {
            if (!record->tagsSet().contains(tag))
                record->tagsSet().add(tag);
        }
    }
    // Comes after all the records are updated, because a tag can count as unused only once the
    // last template has let go of it.
    Tag::deleteUnusedTags(dropped);
    // Shows the stored spelling: a typed "RED" that found the tag "red" now reads "red".
    refreshKeywordField();
}

QStringList GMTemplatesViewController::completionsForSubstring(const QString& substring)
{
    // Completions match the start of a keyword, where the search matches anywhere in it. An empty
    // substring is the start of every name, so it offers all keywords.
    const QString folded = FoldedForMatching(substring);
    const auto tags = fetchObjectsOfEntityNamed(managedObjectContext(), Tag::entityName(), [folded] {
        return Predicate(
            [folded](const ManagedObject& o) { return FoldedForMatching(static_cast<const Tag&>(o).name()).startsWith(folded); });
    });
    QStringList names;
    if (!tags)
        return names;
    // The fetch asked for the Tag entity, which is what allows the cast.
    for (ManagedObject* object : *tags) {
        const QString name = static_cast<Tag*>(object)->name();
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QMenu* GMTemplatesViewController::menuForKeyword(const QString& keyword)
{
    const QList<Variation*> selected = m_arrayController->selectedObjects();
    // The removal actions work on the last selected template, which is clear to the user when
    // exactly one is selected.
    if (selected.size() != 1)
        return nullptr;
    Tag* tag = nullptr;
    for (Tag* candidate : selected.first()->tags()) {
        // Compared exactly, as the tokens were filled from these names. A token typed but not yet
        // stored has no tag, and so gets no menu.
        if (candidate->name() == keyword)
            tag = candidate;
    }
    if (!tag)
        return nullptr;
    // Made without a parent, so its lifetime is up to whoever asked for it.
    auto* menu = new QMenu;
    QPointer<GMTemplatesViewController> self = this;
    // The menu is the context of the connection, so the action ends with it; the guarded pointer
    // covers a controller that goes while the menu is still open.
    menu->addAction(tr("Remove keyword %1").arg(tag->name()), menu, [self, tag] {
        if (self)
            self->removeKeywordFromTemplate(tag);
    });
    menu->addAction(tr("Remove keyword %1 from all templates").arg(tag->name()), menu, [self, tag] {
        if (self)
            self->removeKeywordFromAllTemplates(tag);
    });
    return menu;
}

void GMTemplatesViewController::removeKeywordFromTemplate(Tag* tag)
{
    Variation* record = m_arrayController->lastSelectedObject();
    // The tag was picked when the menu was built and may have been deleted before the entry was
    // chosen.
    if (!record || !tag || tag->isDeleted())
        return;
    record->tagsSet().remove(tag);
    // The template lets go first; only then can the tag be found unused and be deleted with it.
    Tag::deleteUnusedTags({tag});
    refreshKeywordField();
}

void GMTemplatesViewController::removeKeywordFromAllTemplates(Tag* tag)
{
    // The selected template serves as a guard here and is not changed directly.
    Variation* record = m_arrayController->lastSelectedObject();
    if (!record || !tag || tag->isDeleted())
        return;
    // Deleting the tag takes it off every template.
    tag->managedObjectContext()->deleteObject(tag);
    refreshKeywordField();
}

// ---- Parts ----

GMVariationsArrayController* GMTemplatesViewController::variationsArrayController() const
{
    // Exists from construction on, but has no content until managedObjectContext() has run.
    return m_arrayController;
}

GMVariationsCollectionView* GMTemplatesViewController::collectionView() const
{
    // Set along with the view, as are the search field, the keyword field and the search menu
    // below; callers need the view loaded first.
    return m_collectionView;
}

SearchField* GMTemplatesViewController::searchField() const
{
    return m_searchField;
}

TokenField* GMTemplatesViewController::keywordsTokenField() const
{
    return m_keywordsTokenField;
}

QMenu* GMTemplatesViewController::searchMenuTemplate() const
{
    return m_searchMenu;
}
