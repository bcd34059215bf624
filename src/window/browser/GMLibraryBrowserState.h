#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class Frame;
class FrameCollection;
class FrameSet;
class ManagedObject;
class ManagedObjectContext;

// What the library browser shows and where it is, without any widget: the
// library one level at a time (collections, the sets of one collection, the
// frames of one set) or the favourite frames, the records of the level shown
// (freshly fetched, sorted by name) with their selection, and the level the
// breadcrumb bar shows. The browser's controller mirrors it into the grid,
// the bar and the toolbar.
//
// Every level change checks what it opens against the records as they are:
// a collection or set deleted underneath (by a library update or the frame
// editor) sends the browser back to the collections, and an index into the
// collections is used only while it still names a live record.
// Main thread only.
class GMLibraryBrowserState {
public:
    enum LibraryState { Library = 0, Favorites = 1 };
    enum Level : qsizetype { CollectionsLevel = 0, SetsLevel = 1, FramesLevel = 2 };
    // The tile a level uses: collections and sets, or frames.
    enum class Prototype { CollectionSetItem, FrameItem };
    static constexpr qsizetype kNotFound = -1;

    // What a key does in the browser.
    enum class KeyAction { Open, RemoveFavorites, PassOn, Drop };
    // What a swipe does.
    enum class SwipeAction { ToggleView, Open, LevelUp, Nothing };

    explicit GMLibraryBrowserState(ManagedObjectContext* moc = nullptr);

    ManagedObjectContext* managedObjectContext() const { return m_moc; }
    void setManagedObjectContext(ManagedObjectContext* moc) { m_moc = moc; }

    // ---- What is shown ----
    const QList<ManagedObject*>& arrangedObjects() const { return m_arranged; }
    Prototype itemPrototype() const { return m_prototype; }
    // Counts every fetch of the shown records (the grid then shows new content).
    quint64 contentGeneration() const { return m_generation; }

    // ---- Selection (indexes into arrangedObjects, ascending) ----
    const QList<qsizetype>& selectionIndexes() const { return m_selection; }
    // Keeps the indexes inside the content; one index (the last) unless
    // multiple selection is allowed.
    void setSelectionIndexes(QList<qsizetype> indexes);
    bool allowsMultipleSelection() const { return m_multipleSelection; }
    QList<ManagedObject*> selectedObjects() const;
    // The selected record with the highest index; null without a selection.
    ManagedObject* lastSelectedObject() const;
    // The last selected record when it is a frame still in the library.
    Frame* lastSelectedFrame() const;

    // ---- Where the browser is ----
    int libraryState() const { return m_libraryState; }
    void setLibraryState(int state) { m_libraryState = state == Favorites ? Favorites : Library; }
    qsizetype navigationBarActiveComponent() const { return m_navigationBarActiveComponent; }
    // The component the bar shows active (the bar may be a step ahead of
    // navigationBarActiveComponent while a level change runs).
    qsizetype barActiveComponent() const { return m_barActiveComponent; }
    void setBarActiveComponent(qsizetype component) { m_barActiveComponent = component; }
    bool barEnabled() const { return m_barEnabled; }
    qsizetype currentCollectionIndex() const { return m_currentCollectionIndex; }
    FrameSet* currentSet() const;
    void setCurrentSet(FrameSet* set) { m_currentSet = set; }
    const QList<FrameCollection*>& sortedCollections() const { return m_sortedCollections; }
    // Null at the collections, the collection while its sets show, the set
    // while its frames show.
    ManagedObject* lastDisplayedObject() const { return m_lastDisplayedObject; }
    const QList<qsizetype>& lastSelectedIndexes() const { return m_lastSelectedIndexes; }

    // ---- Levels ----
    void displayCollections();
    void displaySetsInCollection(FrameCollection* collection);
    void displaySetsInCollectionIndex(qsizetype index);
    void displayItemsInSet(FrameSet* set);
    void refreshFavoritesContent();
    // Fetches the level shown again (the favourites in that state).
    void refreshLibraryView();
    // The same, the selected records staying selected where they still are.
    void refreshKeepingSelection();
    // The library shown again after the favourites: the bar on, one tile at a time.
    void applyLibraryView();
    // The favourites shown: the bar off, several tiles at a time.
    void applyFavoritesView();
    // The bar reports component c (already active in the bar): moves there or
    // refuses by setting the bar back.
    void selectedComponent(qsizetype component);
    // Opens the selected tile: true when that means picking the selected
    // frame (favourites, or the frames level); otherwise the level below opens.
    bool doubleClick();
    // Shows the frame's set with the frame selected (the library state must be
    // on); false for a frame that is not in a live set.
    bool showAndSelectFrame(Frame* frame);

    // ---- Window focus ----
    void windowDidResignKey();
    // Fetches afresh, then brings back the remembered selection when its last
    // index still exists.
    void windowDidBecomeKey();

    // Records were deleted from the store: when any of them is shown or
    // referenced the level is fetched again (falling back as needed) and the
    // surviving selection kept. Answers whether it refreshed.
    bool recordsDeleted(const QSet<ManagedObject*>& deleted);

    // ---- Favourites ----
    // Marks the last selected frame (library state).
    void addToFavorites();
    // Unmarks every selected frame and fetches the favourites again.
    void removeFromFavorites();

    // ---- Menus and keys ----
    bool offersAddToFavorites() const;
    bool offersRemoveFromFavorites() const;
    // A frame is selected that can be put into the design.
    bool offersFramePick() const;
    // The Delete menu item: favourites with a selection.
    bool canDelete() const;
    static KeyAction actionForKey(int key, const QString& text, int libraryState);
    static SwipeAction actionForSwipe(double deltaX, double deltaY, int libraryState, qsizetype barComponent);

private:
    void setContent(QList<ManagedObject*> records, Prototype prototype);
    QList<ManagedObject*> fetch(const QString& entityName, const std::function<bool(const ManagedObject&)>& test) const;
    void fetchSortedCollections();
    void refuse();
    void fallBackToCollections();
    static bool isLive(const ManagedObject* record);

    ManagedObjectContext* m_moc = nullptr;
    QList<ManagedObject*> m_arranged;
    QList<qsizetype> m_selection;
    Prototype m_prototype = Prototype::CollectionSetItem;
    quint64 m_generation = 0;
    bool m_multipleSelection = false;

    int m_libraryState = Library;
    qsizetype m_navigationBarActiveComponent = CollectionsLevel;
    qsizetype m_barActiveComponent = CollectionsLevel;
    bool m_barEnabled = true;
    qsizetype m_currentCollectionIndex = kNotFound;
    FrameSet* m_currentSet = nullptr;
    QList<FrameCollection*> m_sortedCollections;
    ManagedObject* m_lastDisplayedObject = nullptr;
    QList<qsizetype> m_lastSelectedIndexes;
};
