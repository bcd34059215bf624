/*
 * Keeps what a library browser shows: either one level of collections, sets and frames, or the
 * flat list of favourite frames. Each display function fetches records and hands them to
 * setContent, which replaces the arranged list and resets the selection, so anything to be kept
 * must be read before and put back after. m_lastDisplayedObject remembers the owner of the level
 * shown, and refreshLibraryView rebuilds from it. m_barActiveComponent holds the level asked for
 * and m_navigationBarActiveComponent the level reached; selectedComponent makes them agree, by
 * moving on or by putting the bar back.
 */
#include "GMLibraryBrowserState.h"

#include "Frame.h"
#include "FrameCollection.h"
#include "FrameSet.h"
#include "ManagedObjectContext.h"
#include "QMBlocksAdditions.h"
#include "UndoManager.h"

#include <algorithm>

namespace {

bool isEntity(const ManagedObject* record, const QString& entityName)
{
    return record && record->entity().name() == entityName;
}

} // namespace

GMLibraryBrowserState::GMLibraryBrowserState(ManagedObjectContext* moc)
    : m_moc(moc)
{
}

bool GMLibraryBrowserState::isLive(const ManagedObject* record)
{
    return record && !record->isDeleted();
}

// ---- Content and selection ----

void GMLibraryBrowserState::setContent(QList<ManagedObject*> records, Prototype prototype)
{
    // The old indexes mean nothing in the new list, so the selection restarts at the first record,
    // or stays empty when there is none.
    m_arranged = std::move(records);
    m_prototype = prototype;
    ++m_generation;
    m_selection.clear();
    if (!m_arranged.isEmpty())
        m_selection.append(0);
}

QList<ManagedObject*> GMLibraryBrowserState::fetch(const QString& entityName,
                                                   const std::function<bool(const ManagedObject&)>& test) const
{
    if (!m_moc)
        return {};
    // Sorted by name without regard to case. A failed fetch gives an empty list, so callers can't
    // tell it from no matches.
    const auto records = fetchObjectsOfEntityNamed(m_moc, entityName,
                                                   {SortDescriptor::localizedCaseInsensitive(QStringLiteral("name"))},
                                                   [test] { return Predicate(test); });
    return records.value_or(QList<ManagedObject*>{});
}

// Keeps the selection sorted, free of duplicates and within the arranged list, which
// selectedObjects relies on when it indexes unchecked. With five records, {4, 1, 9, 1} becomes {1,
// 4}, and {4} when only one may be selected.
void GMLibraryBrowserState::setSelectionIndexes(QList<qsizetype> indexes)
{
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.removeIf([this](qsizetype i) { return i < 0 || i >= m_arranged.size(); });
    // Runs after the range check, so an index past the end can't displace a valid one.
    if (!m_multipleSelection && indexes.size() > 1)
        indexes = {indexes.last()};
    m_selection = indexes;
}

QList<ManagedObject*> GMLibraryBrowserState::selectedObjects() const
{
    QList<ManagedObject*> objects;
    for (qsizetype i : m_selection)
        objects.append(m_arranged[i]);
    return objects;
}

// Last means the highest index, not the record clicked most recently.
ManagedObject* GMLibraryBrowserState::lastSelectedObject() const
{
    return m_selection.isEmpty() ? nullptr : m_arranged.value(m_selection.last());
}

Frame* GMLibraryBrowserState::lastSelectedFrame() const
{
    ManagedObject* record = lastSelectedObject();
    // The entity name is what makes the cast below valid, as the list holds collections or sets at
    // the other levels.
    if (!isLive(record) || !isEntity(record, Frame::entityName()))
        return nullptr;
    return static_cast<Frame*>(record);
}

FrameSet* GMLibraryBrowserState::currentSet() const
{
    return isLive(m_currentSet) ? m_currentSet : nullptr;
}

// ---- Levels ----

void GMLibraryBrowserState::fetchSortedCollections()
{
    m_sortedCollections.clear();
    for (ManagedObject* record : fetch(FrameCollection::entityName(), {}))
        m_sortedCollections.append(static_cast<FrameCollection*>(record));
}

void GMLibraryBrowserState::displayCollections()
{
    // Null stands for the collections level when refreshLibraryView decides what to rebuild.
    m_lastDisplayedObject = nullptr;
    fetchSortedCollections();
    QList<ManagedObject*> records;
    for (FrameCollection* collection : std::as_const(m_sortedCollections))
        records.append(collection);
    setContent(records, Prototype::CollectionSetItem);
}

void GMLibraryBrowserState::displaySetsInCollection(FrameCollection* collection)
{
    if (!isLive(collection)) {
        fallBackToCollections();
        return;
    }
    m_lastDisplayedObject = collection;
    setContent(fetch(FrameSet::entityName(),
                     [collection](const ManagedObject& record) {
                         return static_cast<const FrameSet&>(record).framecollection() == collection;
                     }),
               Prototype::CollectionSetItem);
}

void GMLibraryBrowserState::displaySetsInCollectionIndex(qsizetype index)
{
    // Also catches -1, which showAndSelectFrame stores when the collection isn't found.
    if (index < 0 || index >= m_sortedCollections.size()) {
        fallBackToCollections();
        return;
    }
    displaySetsInCollection(m_sortedCollections[index]);
}

void GMLibraryBrowserState::displayItemsInSet(FrameSet* set)
{
    if (!isLive(set)) {
        fallBackToCollections();
        return;
    }
    m_lastDisplayedObject = set;
    setContent(fetch(Frame::entityName(),
                     [set](const ManagedObject& record) { return static_cast<const Frame&>(record).frameset() == set; }),
               Prototype::FrameItem);
}

// Leaves m_lastDisplayedObject alone, so the library view can return to the level it showed
// before.
void GMLibraryBrowserState::refreshFavoritesContent()
{
    setContent(fetch(Frame::entityName(),
                     [](const ManagedObject& record) { return static_cast<const Frame&>(record).isFavoriteValue(); }),
               Prototype::FrameItem);
}

void GMLibraryBrowserState::refreshLibraryView()
{
    if (m_libraryState == Favorites) {
        refreshFavoritesContent();
        return;
    }
    // Dropped here so that no later step takes a deleted set for the current one.
    if (m_currentSet && m_currentSet->isDeleted())
        m_currentSet = nullptr;
    // A remembered record that has been deleted is caught by the display functions, which fall
    // back to the collections.
    if (!m_lastDisplayedObject)
        displayCollections();
    else if (isEntity(m_lastDisplayedObject, FrameCollection::entityName()))
        displaySetsInCollection(static_cast<FrameCollection*>(m_lastDisplayedObject));
    else
        displayItemsInSet(static_cast<FrameSet*>(m_lastDisplayedObject));
}

// Follows the records rather than their positions: a record that moved from index 2 to 5 is
// selected at 5. When none of them is left, the first record stays selected, as setContent chose
// it.
void GMLibraryBrowserState::refreshKeepingSelection()
{
    const QList<ManagedObject*> kept = selectedObjects();
    refreshLibraryView();
    QList<qsizetype> indexes;
    for (ManagedObject* record : kept) {
        const qsizetype index = m_arranged.indexOf(record);
        if (index >= 0)
            indexes.append(index);
    }
    if (!indexes.isEmpty())
        setSelectionIndexes(indexes);
}

// Used when the record to display is gone. Both level fields move together, since the content no
// longer matches the level that was asked for.
void GMLibraryBrowserState::fallBackToCollections()
{
    if (m_currentSet && m_currentSet->isDeleted())
        m_currentSet = nullptr;
    displayCollections();
    m_navigationBarActiveComponent = CollectionsLevel;
    m_barActiveComponent = CollectionsLevel;
}

// Doesn't switch m_libraryState itself; refreshLibraryView reads it, so it must already say
// Library or the favourites are shown again.
void GMLibraryBrowserState::applyLibraryView()
{
    m_barEnabled = true;
    m_multipleSelection = false;
    setSelectionIndexes(m_selection);
    refreshLibraryView();
}

void GMLibraryBrowserState::applyFavoritesView()
{
    m_barEnabled = false;
    m_multipleSelection = true;
    refreshFavoritesContent();
}

// Puts the bar back on the level still displayed; content and selection stay as they are.
void GMLibraryBrowserState::refuse()
{
    m_barActiveComponent = m_navigationBarActiveComponent;
}

// The caller sets m_barActiveComponent to the component first, as doubleClick does, because the
// last line copies that field, not the argument. Going deeper needs a selection to go into; going
// up doesn't. A refused move returns before the copy.
void GMLibraryBrowserState::selectedComponent(qsizetype component)
{
    if (m_libraryState == Favorites)
        return;
    const qsizetype active = m_navigationBarActiveComponent;
    if (component == CollectionsLevel) {
        displayCollections();
        // Back on the collection the user came from, while it is still there.
        if (m_currentCollectionIndex >= 0 && m_currentCollectionIndex < m_arranged.size())
            m_selection = {m_currentCollectionIndex};
    } else if (m_selection.isEmpty() && active < component) {
        refuse();
        return;
    } else if (component == FramesLevel) {
        if (active == SetsLevel) {
            ManagedObject* record = lastSelectedObject();
            if (!isLive(record) || !isEntity(record, FrameSet::entityName())) {
                refuse();
                return;
            }
            // Remembered so that going back up can select this set again, and so that a later jump
            // from collections to frames has a set to open.
            m_currentSet = static_cast<FrameSet*>(record);
            displayItemsInSet(m_currentSet);
        } else if (active == CollectionsLevel) {
            // A jump over the sets level opens the remembered set, whichever collection is
            // selected.
            FrameSet* set = currentSet();
            if (!set) {
                refuse();
                return;
            }
            displayItemsInSet(set);
        }
    } else if (component == SetsLevel) {
        // Only a move down takes the collection from the selection. Coming up from the frames, the
        // selection indexes frames, so the stored collection index is used instead.
        if (active == CollectionsLevel) {
            const qsizetype index = m_selection.first();
            if (index >= m_sortedCollections.size()) {
                refuse();
                return;
            }
            m_currentCollectionIndex = index;
        }
        displaySetsInCollectionIndex(m_currentCollectionIndex);
        // Null means the display fell back to the collections, where there is no set to select.
        if (m_lastDisplayedObject) {
            const qsizetype index = m_arranged.indexOf(currentSet());
            if (currentSet() && index >= 0)
                m_selection = {index};
        }
    } else {
        refuse();
        return;
    }
    m_navigationBarActiveComponent = m_barActiveComponent;
}

// Returns true when the double click doesn't navigate, in the favourites or at the frames level,
// and false once a move one level deeper was tried, even if it was refused.
bool GMLibraryBrowserState::doubleClick()
{
    if (m_libraryState == Favorites || m_navigationBarActiveComponent == FramesLevel)
        return true;
    m_barActiveComponent = m_barActiveComponent + 1;
    selectedComponent(m_barActiveComponent);
    return false;
}

bool GMLibraryBrowserState::showAndSelectFrame(Frame* frame)
{
    // Checked before anything changes, so a false return leaves the browser as it was.
    if (!isLive(frame) || !isLive(frame->frameset()))
        return false;
    FrameSet* set = frame->frameset();
    displayItemsInSet(set);
    const qsizetype index = m_arranged.indexOf(frame);
    if (index >= 0)
        m_selection = {index};
    m_currentSet = set;
    // The collections are fetched again, so the index names the set's
    // collection even when collections came or went since they last showed.
    fetchSortedCollections();
    m_currentCollectionIndex = m_sortedCollections.indexOf(set->framecollection());
    // Set directly, because this jump doesn't pass through selectedComponent.
    m_navigationBarActiveComponent = FramesLevel;
    m_barActiveComponent = FramesLevel;
    return true;
}

// ---- Window focus and changes underneath ----

void GMLibraryBrowserState::windowDidResignKey()
{
    // Saves positions, not records.
    m_lastSelectedIndexes = m_selection;
}

void GMLibraryBrowserState::windowDidBecomeKey()
{
    refreshLibraryView();
    // The saved indexes are sorted, so checking the last one covers them all. With {3} saved and
    // three records left, the first record stays selected.
    if (!m_lastSelectedIndexes.isEmpty() && m_lastSelectedIndexes.last() < m_arranged.size())
        setSelectionIndexes(m_lastSelectedIndexes);
}

// Returns true when the content was rebuilt. Deletions that touch neither the arranged records,
// the displayed owner nor the current set leave the view and its selection alone.
bool GMLibraryBrowserState::recordsDeleted(const QSet<ManagedObject*>& deleted)
{
    if (deleted.isEmpty())
        return false;
    bool touched = deleted.contains(m_lastDisplayedObject) || deleted.contains(m_currentSet);
    for (qsizetype i = 0; !touched && i < m_arranged.size(); ++i)
        touched = deleted.contains(m_arranged[i]);
    if (!touched)
        return false;
    // Taken before the refresh, which replaces the list these indexes point into.
    QList<ManagedObject*> kept = selectedObjects();
    kept.removeIf([&deleted](ManagedObject* record) { return deleted.contains(record); });
    refreshLibraryView();
    QList<qsizetype> indexes;
    for (ManagedObject* record : std::as_const(kept)) {
        const qsizetype index = m_arranged.indexOf(record);
        if (index >= 0)
            indexes.append(index);
    }
    if (!indexes.isEmpty())
        setSelectionIndexes(indexes);
    return true;
}

// ---- Favourites ----

void GMLibraryBrowserState::addToFavorites()
{
    Frame* frame = lastSelectedFrame();
    if (!frame)
        return;
    // Marks made while browsing are not edits of the library: the frame
    // editor's undo never sees them.
    UndoManager::RegistrationDisabled quiet(frame->managedObjectContext()->undoManager());
    frame->setIsFavoriteValue(true);
}

void GMLibraryBrowserState::removeFromFavorites()
{
    if (m_libraryState != Favorites)
        return;
    // Works on a copy of the selected records, and the list is fetched again only after the loop,
    // so the indexes hold while the marks are cleared.
    for (ManagedObject* record : selectedObjects()) {
        if (!isLive(record) || !isEntity(record, Frame::entityName()))
            continue;
        UndoManager::RegistrationDisabled quiet(record->managedObjectContext()->undoManager());
        static_cast<Frame*>(record)->setIsFavoriteValue(false);
    }
    refreshFavoritesContent();
}

// ---- Menus and keys ----

bool GMLibraryBrowserState::offersAddToFavorites() const
{
    const Frame* frame = lastSelectedFrame();
    return frame && m_libraryState == Library && !frame->isFavoriteValue();
}

bool GMLibraryBrowserState::offersRemoveFromFavorites() const
{
    return lastSelectedFrame() && m_libraryState == Favorites;
}

bool GMLibraryBrowserState::offersFramePick() const
{
    return lastSelectedFrame() != nullptr;
}

bool GMLibraryBrowserState::canDelete() const
{
    return m_libraryState == Favorites && !m_selection.isEmpty();
}

// Opening is tested first and so works in both views. In the library other keys are passed on; in
// the favourites the delete keys remove and the rest are dropped.
GMLibraryBrowserState::KeyAction GMLibraryBrowserState::actionForKey(int key, const QString& text, int libraryState)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter || text == QLatin1String(" "))
        return KeyAction::Open;
    if (libraryState == Library)
        return KeyAction::PassOn;
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return KeyAction::RemoveFavorites;
    return KeyAction::Drop;
}

// Any vertical movement wins over a horizontal one. The horizontal values are compared exactly, so
// 0.5 does nothing. A deltaX of 1 in the library goes up from component 1, but does nothing at
// component 0.
GMLibraryBrowserState::SwipeAction GMLibraryBrowserState::actionForSwipe(double deltaX, double deltaY,
                                                                         int libraryState, qsizetype barComponent)
{
    if (deltaY != 0)
        return SwipeAction::ToggleView;
    if (deltaX == -1)
        return SwipeAction::Open;
    if (deltaX == 1 && libraryState == Library && barComponent > 0)
        return SwipeAction::LevelUp;
    return SwipeAction::Nothing;
}
