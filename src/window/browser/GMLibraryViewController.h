#pragma once

#include "GMLibraryBrowserState.h"
#include "GMLibraryItemViewProtocol.h"
#include "GMNavigationBarViewProtocol.h"
#include "GMToolbarViewControllerProtocol.h"
#include "ViewController.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class AlertPresenter;
class GMDocumentWindowProtocol;
class AppDelegate;
class Frame;
class GMFrameLayer;
class GMLibraryDetailsPanel;
class GMLibraryIconLoader;
class GMLibraryItemView;
class GMLibraryItemsModel;
class GMNavigationBarView;
class GMToolbarViewController;
class ManagedObject;
class ManagedObjectContext;
class QGraphicsOpacityEffect;
class QKeyEvent;
class QLabel;
class QMCollectionView;
class QPropertyAnimation;

// The frame library browser in the LIBRARY panel: an icon toolbar ("All",
// "Favorites"), a breadcrumb bar ("Collections", "Sets", "Frames") and a grid
// of tiles showing one level of the library (collections, the sets of one
// collection, the frames of one set) or the favourite frames. Double-clicking
// a tile (or Return, Enter, the space bar) opens it; opening a frame puts it
// around the photo, just under the overlays, and selects it in the layers
// palette. Holding Alt at that moment (or choosing "Replace Outer Frame")
// replaces the design's outermost frame instead, carrying its settings over.
//
// The records come from the application's library store and are fetched
// afresh on every level change, state switch and window activation; a set or
// collection deleted underneath sends the browser back to the collections.
// Tile pictures are drawn in the background (GMLibraryIconLoader).
// Widgets are laid out in the view's coordinates (y down): the toolbar and the
// bar in the top kHeaderHeight pixels, the grid below. Main thread only.
class GMLibraryViewController : public ViewController,
                                public GMToolbarViewControllerProtocol,
                                public GMNavigationBarViewProtocol,
                                public GMLibraryItemViewProtocol {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("LibraryView");
    enum LibraryState { Library = GMLibraryBrowserState::Library, Favorites = GMLibraryBrowserState::Favorites };
    // The tags of the context menu's favourite items.
    enum MenuTag { AddToFavoritesTag = 1, RemoveFromFavoritesTag = 2, ReplaceOuterFrameTag = 3 };

    static constexpr int kHeaderHeight = 100;
    static constexpr int kNavigationBarTop = 71;
    static constexpr int kNavigationBarMargin = 8;
    static constexpr QSize kCollectionSetTileSize{116, 134};
    static constexpr QSize kFrameTileSize{116, 134};
    static constexpr int kBarFadeMilliseconds = 250;

    // The window's alerts are shown through `alerts`, which outlives it.
    GMLibraryViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts, QObject* owner = nullptr);
    ~GMLibraryViewController() override;

    // The window the controller's views are in; null once it is being closed.
    GMDocumentWindowProtocol* documentWindow() const;

    // ---- What the window and the bottom bar ask ----
    // What the browser shows: the library or the favourites. Every change is
    // announced with libraryStateChanged.
    virtual int libraryState() const { return m_state.libraryState(); }
    void setLibraryState(int state);
    // Switches between the library and the favourites.
    virtual void toggleView();
    // Unmarks the selected favourites (only while the favourites show).
    virtual void removeFromFavorites(QObject* sender);
    // Shows the frame's set and selects the frame (null: nothing).
    virtual void showAndSelectFrame(Frame* frame);
    // The menu for the selected tile (the browser keeps it; the items that do
    // not fit the tile and the state are hidden): favourites, replacing the
    // outer frame, details, the frame editor.
    QMenu* libraryPopUpMenu() override;

    // ---- Tiles, toolbar and bar ----
    // Opens the selected tile with the modifier keys held now.
    void doubleClick(QObject* sender);
    void doubleClick(QObject* sender, Qt::KeyboardModifiers modifiers) override;
    void toolbarIconClicked(qsizetype icon, const QString& name) override;
    void selectedComponent(qsizetype component, GMNavigationBarView* bar) override;

    // ---- Actions ----
    // Puts the selected frame into the design; with replaceOuterFrame it takes
    // the place (and settings) of the design's outermost frame. False when
    // nothing was added (no frame selected, no layer for its type, or the
    // design refused because it is being drawn, which the user is told).
    bool performItemSelection(bool replaceOuterFrame);
    void addToFavorites(QObject* sender);
    void replaceOuterFrame(QObject* sender);
    void showDetails(QObject* sender);
    void detailsURLButtonClicked(QObject* sender);
    void showInFrameEditor(QObject* sender);
    // The Delete menu item: removes favourites while they show.
    void deleteSelection(QObject* sender);
    bool validateDelete() const { return m_state.canDelete(); }
    // A key that reached the browser; false when it goes on to the window.
    bool keyDown(QKeyEvent* event);
    // A swipe with the platform's deltas: vertical toggles library and
    // favourites; horizontal -1 opens the selected tile, +1 goes a level up.
    void swipeWithEvent(double deltaX, double deltaY);

    void switchToLibraryView();
    void switchToFavoritesView();
    void refreshLibraryView();
    // The window became active again / stopped being active.
    void windowDidBecomeKey();
    void windowDidResignKey();
    // A library update has ended: the level shown is fetched again, so it
    // shows everything the update stored, the selection kept where it can be.
    void libraryUpdateEnded();

    // ---- View-controller hooks ----
    void performLayout() override;
    void activateViewController() override;
    void removeObservations() override;

    // ---- Parts ----
    const GMLibraryBrowserState& state() const { return m_state; }
    GMToolbarViewController* toolbarViewController() const;
    GMNavigationBarView* navigationBarView() const;
    QMCollectionView* collectionView() const;
    GMLibraryItemsModel* itemsModel() const { return m_itemsModel; }
    GMLibraryItemView* itemView() const { return m_itemView; }
    GMLibraryIconLoader* iconLoader() const { return m_iconLoader; }
    // Made on first use.
    GMLibraryDetailsPanel* detailsPanel();
    // The hint shown over an empty favourites grid; it also carries the one
    // line saying why the library is not available, when it is not.
    QWidget* emptyFavoritesHint() const;
    // Why the library is not available (empty while it is).
    QString libraryUnavailableText() const;
    // The opacity the bar is shown at (0 while the favourites show).
    double navigationBarOpacity() const;

    // The library the browser reads; the application's by default (set
    // before the view loads, or refresh afterwards).
    void setManagedObjectContext(ManagedObjectContext* context);
    ManagedObjectContext* managedObjectContext() const;

    // The application of the document window the browser is in (its library,
    // the frame editor, the desktop); null outside one.
    AppDelegate* application() const;

signals:
    // The browser switched between the library and the favourites.
    void libraryStateChanged(int state);

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AlertPresenter& m_alerts;
    GMDocumentWindowProtocol* m_window = nullptr;
    // Mirrors the state into the widgets; with reveal the grid scrolls to the
    // selection.
    void syncFromState(bool reveal = true);
    void syncSelectionToView(bool reveal);
    void selectionChangedInView();
    void fadeNavigationBar(bool visible);
    void watchWindow(QWidget* window);
    void libraryChanged(const QSet<ManagedObject*>& deleted, const QSet<ManagedObject*>& updated);
    void tellPickRefused();

    GMLibraryBrowserState m_state;
    QPointer<GMToolbarViewController> m_toolbarViewController;
    QPointer<QWidget> m_toolbarContainerView;
    QPointer<GMNavigationBarView> m_navigationBarView;
    QPointer<QMCollectionView> m_collectionView;
    QPointer<QWidget> m_collectionViewport; // watched: resizes and swipes
    GMLibraryItemView* m_itemView = nullptr;
    GMLibraryItemsModel* m_itemsModel = nullptr;
    GMLibraryIconLoader* m_iconLoader = nullptr;
    QPointer<GMLibraryDetailsPanel> m_detailsPanel;
    QPointer<QMenu> m_popUpMenu;
    QPointer<QAction> m_addToFavoritesItem;
    QPointer<QAction> m_removeFromFavoritesItem;
    QPointer<QAction> m_replaceOuterFrameItem;
    QPointer<QLabel> m_emptyFavoritesHint;
    QGraphicsOpacityEffect* m_barOpacity = nullptr;
    QPointer<QPropertyAnimation> m_barFade;
    QPointer<QWidget> m_watchedWindow;
    QPointer<ManagedObjectContext> m_context;
    QMetaObject::Connection m_contextConnection;
    QMetaObject::Connection m_updateConnection;
    quint64 m_shownGeneration = 0;
    bool m_contextSet = false;
    bool m_syncing = false;
};
