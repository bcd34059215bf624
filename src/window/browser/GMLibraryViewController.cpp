/*
 * Joins a browser state object, which holds the level, the selection and the library or favourites
 * mode, to the widgets that show it. Toolbar, bar, tiles, keys and swipes change m_state first,
 * and syncFromState() then copies the result into model, selection, hint, bar and details panel.
 * The grid's own selection flows back through selectionChangedInView(), which m_syncing silences
 * during that copy. awakeFromNib() wires delegates, filters and context connections;
 * removeObservations() takes the connections and the window filter down. Picking a frame leaves
 * this loop: performItemSelection() builds a layer and puts it into the window's design.
 */
#include "GMLibraryViewController.h"

#include "AlertPresenter.h"
#include "Animations.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "AppStores.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FrameCollection.h"
#include "FrameSet.h"
#include "GMDocumentWindowProtocol.h"
#include "GMFrameLayer.h"
#include "GMLayersPaletteController.h"
#include "GMLibraryDetailsPanel.h"
#include "GMLibraryIconLoader.h"
#include "GMLibraryItemView.h"
#include "GMLibraryItemsModel.h"
#include "GMNavigationBarView.h"
#include "GMTemplate.h"
#include "GMToolbarViewController.h"
#include "ManagedObjectContext.h"
#include "MouldingShadowSetting.h"
#include "QMCollectionView.h"
#include "QMRAnalytics.h"
#include "ScreenPlacement.h"
#include "UndoManager.h"
#include "XSDocument.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

// A name for the usage event: never absent, empty when there is none.
QString eventName(const QString& name)
{
    return name.isNull() ? QString(QLatin1String("")) : name;
}

} // namespace

GMLibraryViewController::GMLibraryViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                                 QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts),
      m_window(window)
{
    m_toolbarViewController = new GMToolbarViewController(this->windowController(), this);
    addChild(m_toolbarViewController);
    m_toolbarViewController->addIconWithName(QStringLiteral("Frame icon"), tr("All"));
    m_toolbarViewController->addIconWithName(QStringLiteral("Favorite icon"), tr("Favorites"));
    // The loader is made before the model, whose constructor connects to its iconReady signal.
    // Both exist before the view, so loadView() can hand the model straight to the grid.
    m_iconLoader = new GMLibraryIconLoader(this);
    m_itemsModel = new GMLibraryItemsModel(m_iconLoader, this);
    setActionHandler(
        QStringLiteral("delete"), [this](QObject* sender) { deleteSelection(sender); },
        [this] { return validateDelete(); });
}

GMDocumentWindowProtocol* GMLibraryViewController::documentWindow() const
{
    // Null while the window is being destroyed: the areas go after it.
    return windowController() ? m_window : nullptr;
}

GMLibraryViewController::~GMLibraryViewController()
{
    // Comes first: it cuts the context and update connections and takes the event filter off the
    // window, so that none of them calls into a controller that is half destroyed.
    removeObservations();
    if (m_detailsPanel)
        delete m_detailsPanel.data();
}

AppDelegate* GMLibraryViewController::application() const
{
    GMDocumentWindowProtocol* window = documentWindow();
    return window ? window->application() : nullptr;
}

void GMLibraryViewController::setManagedObjectContext(ManagedObjectContext* context)
{
    m_context = context;
    // Remembers that a context was given, even a null one: managedObjectContext() then answers it
    // as it is and no longer falls back on the application's. awakeFromNib() reads the context
    // once, for the state and the change connection, so it has to be set before that.
    m_contextSet = true;
}

ManagedObjectContext* GMLibraryViewController::managedObjectContext() const
{
    if (m_contextSet)
        return m_context;
    AppDelegate* application = this->application();
    return application ? application->managedObjectContext() : nullptr;
}

GMToolbarViewController* GMLibraryViewController::toolbarViewController() const
{
    return m_toolbarViewController;
}

QWidget* GMLibraryViewController::emptyFavoritesHint() const
{
    return m_emptyFavoritesHint;
}

QString GMLibraryViewController::libraryUnavailableText() const
{
    ManagedObjectContext* moc = managedObjectContext();
    // The reported problem concerns the application's own library, so it is asked for just when no
    // other context was given. A given context is judged by its store alone. With neither a
    // context nor a reported problem the text stays empty, which counts as available.
    if (!m_contextSet) {
        if (AppDelegate* application = this->application()) {
            const QString problem = application->stores().libraryProblem();
            if (!problem.isEmpty())
                return problem;
        }
    }
    if (moc && !moc->store())
        return tr("The frame library is not available.");
    return {};
}

GMNavigationBarView* GMLibraryViewController::navigationBarView() const
{
    return m_navigationBarView;
}

QMCollectionView* GMLibraryViewController::collectionView() const
{
    return m_collectionView;
}

// ---- View ----

QWidget* GMLibraryViewController::loadView()
{
    // A builder registered under this name takes the place of the code below. It has to provide
    // the same widgets, since awakeFromNib() uses the container, the bar, the grid and the hint
    // without testing for null.
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    auto* view = new QWidget;
    view->setObjectName(kNibName);
    m_toolbarContainerView = new QWidget(view);
    m_navigationBarView = new GMNavigationBarView(view);
    m_collectionView = new QMCollectionView(view);
    QMCollectionView* grid = m_collectionView;
    // Tiles stay fixed in wrapped rows from left to right. With uniform item sizes the list
    // measures one tile and takes the others to be the same.
    grid->setViewMode(QListView::IconMode);
    grid->setMovement(QListView::Static);
    grid->setResizeMode(QListView::Adjust);
    grid->setFlow(QListView::LeftToRight);
    grid->setWrapping(true);
    grid->setUniformItemSizes(true);
    grid->setSpacing(0);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->verticalScrollBar()->setSingleStep(24);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setDragEnabled(false);
    grid->setSelectionRectVisible(false);
    grid->setFocusPolicy(Qt::StrongFocus);
    QPalette colors = grid->palette();
    colors.setColor(QPalette::Base, QColor(74, 74, 74));
    colors.setColor(QPalette::Window, QColor(74, 74, 74));
    grid->setPalette(colors);
    grid->setAutoFillBackground(true);
    grid->viewport()->setAutoFillBackground(true);
    // The model goes in before awakeFromNib() connects to selectionModel(): setModel() gives the
    // view a new selection model, so a later call would leave that connection on the old one.
    grid->setModel(m_itemsModel);
    m_itemView = new GMLibraryItemView(grid, this);
    // A child of the viewport, so that it lies over the tile area. performLayout() places it;
    // syncFromState() sets its text and shows or hides it.
    m_emptyFavoritesHint = new QLabel(grid->viewport());
    m_emptyFavoritesHint->setTextFormat(Qt::PlainText);
    m_emptyFavoritesHint->setWordWrap(true);
    m_emptyFavoritesHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette hintColors = m_emptyFavoritesHint->palette();
    hintColors.setColor(QPalette::WindowText, QColor(190, 190, 190));
    hintColors.setColor(QPalette::Text, QColor(190, 190, 190));
    m_emptyFavoritesHint->setPalette(hintColors);
    m_emptyFavoritesHint->hide();
    // The panel's focus goes to the grid (the keys act on its tiles).
    view->setFocusProxy(grid);
    return view;
}

void GMLibraryViewController::awakeFromNib()
{
    QWidget* view = this->view();

    // The toolbar fills its container's width.
    QWidget* toolbar = m_toolbarViewController->view();
    toolbar->setParent(m_toolbarContainerView);
    toolbar->setGeometry(m_toolbarContainerView->rect());
    toolbar->show();
    m_toolbarViewController->displayToolbar();
    m_toolbarViewController->setSelectedIcon(0); // no delegate yet: nothing is told

    m_navigationBarView->addComponent(tr("Collections"));
    m_navigationBarView->addComponent(tr("Sets"));
    m_navigationBarView->addComponent(tr("Frames"));
    m_navigationBarView->setActiveComponent(0);
    m_navigationBarView->setDelegate(this);
    m_toolbarViewController->setDelegate(this);
    m_barOpacity = new QGraphicsOpacityEffect(m_navigationBarView);
    m_barOpacity->setOpacity(1.0);
    m_barOpacity->setEnabled(false); // drawn directly while fully shown
    m_navigationBarView->setGraphicsEffect(m_barOpacity);

    view->installEventFilter(this);
    m_collectionViewport = m_collectionView->viewport();
    m_collectionViewport->installEventFilter(this);
    connect(m_collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GMLibraryViewController::selectionChangedInView);

    // From here the order counts: mode and context go into the state first, displayCollections()
    // then sets up the first level, and syncFromState() copies it into widgets that are all in
    // place by now.
    setLibraryState(Library);
    ManagedObjectContext* context = managedObjectContext();
    m_state.setManagedObjectContext(context);
    if (context) {
        m_contextConnection = connect(context, &ManagedObjectContext::objectsDidChange, this,
                                      [this](const ManagedObjectContext::Changes& changes) {
                                          // Inserted records count as touched like updated ones: a
                                          // new frame changes the fans of its set and collection
                                          // too.
                                          QSet<ManagedObject*> touched = changes.updated;
                                          touched.unite(changes.inserted);
                                          libraryChanged(changes.deleted, touched);
                                      });
    }
    if (AppDelegate* application = this->application())
        m_updateConnection = connect(&application->actions(), &AppActions::libraryUpdateEnded, this,
                                     &GMLibraryViewController::libraryUpdateEnded);
    m_state.displayCollections();
    syncFromState();
    performLayout();
}

void GMLibraryViewController::performLayout()
{
    if (!isViewLoaded())
        return;
    const QSize size = view()->size();
    m_toolbarContainerView->setGeometry(0, 0, size.width(), GMToolbarViewController::kPreferredHeight);
    if (m_toolbarViewController->isViewLoaded())
        m_toolbarViewController->view()->setGeometry(m_toolbarContainerView->rect());
    m_navigationBarView->setGeometry(kNavigationBarMargin, kNavigationBarTop,
                                     std::max(0, size.width() - 2 * kNavigationBarMargin),
                                     GMNavigationBarView::kPreferredHeight);
    m_collectionView->setGeometry(0, kHeaderHeight, size.width(), std::max(0, size.height() - kHeaderHeight));

    // The tiles share the width evenly; the scroll bar's room is always kept,
    // so its coming and going never changes the columns.
    const QSize tile = m_itemView->tileSize();
    // (A row is wrapped when its cells fill the viewport exactly: keep a
    // pixel or two spare.)
    const int available =
        std::max(tile.width(), m_collectionView->width() -
                                   m_collectionView->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 2);
    const int columns = std::max(1, available / tile.width());
    const QSize cell(available / columns, tile.height());
    // A new grid size makes the list lay out its items again. The comparison also lets the nested
    // call end quickly when the geometry set above resizes the viewport and eventFilter() comes
    // back here.
    if (m_collectionView->gridSize() != cell)
        m_collectionView->setGridSize(cell);
    // Inset by 20 at the sides and 28 from the top. The intersection cuts it off at y = 120, so
    // the hint is at most 92 high, however tall the grid is.
    m_emptyFavoritesHint->setGeometry(
        m_collectionView->viewport()->rect().adjusted(20, 28, -20, 0).intersected(QRect(0, 0, 100000, 120)));
}

void GMLibraryViewController::activateViewController()
{
    // loadView() sets this proxy just for the view it makes in code; here it is also set for one
    // that came from a builder.
    if (isViewLoaded())
        view()->setFocusProxy(m_collectionView);
}

void GMLibraryViewController::removeObservations()
{
    if (m_contextConnection)
        disconnect(m_contextConnection);
    if (m_updateConnection)
        disconnect(m_updateConnection);
    watchWindow(nullptr);
    if (m_detailsPanel)
        m_detailsPanel->hide();
}

void GMLibraryViewController::watchWindow(QWidget* window)
{
    // Moves this controller's event filter from the former window to the new one; null just takes
    // it off. Through this filter the window's activation reaches windowDidBecomeKey() and
    // windowDidResignKey().
    if (window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

bool GMLibraryViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Three objects are watched: this view, its window and the grid's viewport. A key press that
    // was used and a swipe end here; other events go on to the base class.
    if (isViewLoaded() && watched == view()) {
        switch (event->type()) {
        case QEvent::Resize:
            performLayout();
            break;
        // The window is known once the view is shown, and it can change when the view gets another
        // parent. Both cases end in watchWindow(), which does nothing when the window is the same.
        case QEvent::Show:
        case QEvent::ParentChange:
            if (view()->isVisible())
                watchWindow(view()->window());
            break;
        case QEvent::KeyPress:
            // The focus goes to the grid, so a press arrives here when the grid left it unaccepted
            // and Qt offers it to the parent. Answering true ends it here.
            if (keyDown(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    } else if (watched == m_watchedWindow) {
        if (event->type() == QEvent::WindowActivate)
            windowDidBecomeKey();
        else if (event->type() == QEvent::WindowDeactivate)
            windowDidResignKey();
    } else if ((event->type() == QEvent::Resize || event->type() == QEvent::NativeGesture) &&
               watched == m_collectionViewport) {
        // Compared with the viewport kept when the filter went on: the grid
        // itself may be half destroyed when its children send their last events.
        if (event->type() == QEvent::Resize) {
            performLayout();
        } else if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::SwipeNativeGesture) {
                // The gesture gives its direction as an angle (0 to the right,
                // 90 up). A swipe to the right goes back up a level (+1), one
                // to the left opens the selected tile (-1), as in a browser.
                const double radians = gesture->value() * M_PI / 180.0;
                // Rounding turns the angle into whole steps: 0 gives (1, 0), 90 gives (0, 1) and
                // 180 gives (-1, 0). A slanted 45 gives (1, 1), since both parts are about 0.71.
                swipeWithEvent(std::round(std::cos(radians)), std::round(std::sin(radians)));
                return true;
            }
        }
    }
    return ViewController::eventFilter(watched, event);
}

// ---- Mirroring the state into the widgets ----

void GMLibraryViewController::syncFromState(bool reveal)
{
    // The widgets below exist once the view is loaded. Until then the state may change alone;
    // awakeFromNib() catches up with its own call.
    if (!isViewLoaded())
        return;
    // Selecting tiles below makes the selection model signal. Without this flag
    // selectionChangedInView() would write the half-copied selection back into m_state. A return
    // added between here and the reset at the end would leave the grid's selection unheard from
    // then on.
    m_syncing = true;
    // Size and pixel ratio are given before prefetch() asks for pictures, and again on each sync,
    // so that a move to a screen of another density is noticed at the next one.
    m_iconLoader->setIconSize(QSize(GMLibraryItemView::kIconSide, GMLibraryItemView::kIconSide),
                              m_collectionView->devicePixelRatioF());
    const bool frames = m_state.itemPrototype() == GMLibraryBrowserState::Prototype::FrameItem;
    const QSize tile = frames ? kFrameTileSize : kCollectionSetTileSize;
    // Frames have a tile size of their own. A new size can change the number of columns, so the
    // layout is done again before the grid gets its records. Names may take two lines in both
    // sizes.
    if (m_itemView->tileSize() != tile) {
        m_itemView->setTileSize(tile, 2);
        performLayout();
    }
    m_collectionView->setSelectionMode(m_state.allowsMultipleSelection() ? QAbstractItemView::ExtendedSelection
                                                                         : QAbstractItemView::SingleSelection);
    bool replaced = false;
    // Another generation means that the state has set its content anew since the last sync, not
    // that the records differ; hence the second comparison below, which goes by pointer and order.
    if (m_state.contentGeneration() != m_shownGeneration) {
        m_shownGeneration = m_state.contentGeneration();
        // The same records again (a refresh that found nothing new) keep the
        // grid as it is, scrolled where the user left it.
        if (m_itemsModel->records() != m_state.arrangedObjects()) {
            // Pictures still queued for the former level are dropped first, so that the new
            // level's do not wait behind them.
            m_iconLoader->cancelQueued();
            m_itemsModel->setRecords(m_state.arrangedObjects());
            m_iconLoader->prefetch(m_state.arrangedObjects());
            replaced = true;
        }
    }
    // A replaced list has lost its selection in the model reset, and the old scroll position
    // belonged to other tiles. The selected tile is therefore brought into sight even when the
    // caller passed false.
    syncSelectionToView(reveal || replaced);
    // A library that could not be opened is said so in one line, in place of the tiles.
    const QString unavailable = libraryUnavailableText();
    if (unavailable.isEmpty())
        m_emptyFavoritesHint->setText(tr(
            "No favorites yet.\n\nRight-click a frame in the library and choose “Add to Favorites” to keep it here."));
    else
        m_emptyFavoritesHint->setText(unavailable);
    // The trouble text shows in either mode and whatever tiles there are; the favourites text just
    // when that list is empty.
    m_emptyFavoritesHint->setVisible(!unavailable.isEmpty()
                                     || (m_state.libraryState() == Favorites && m_state.arrangedObjects().isEmpty()));
    m_navigationBarView->setActiveComponent(m_state.barActiveComponent());
    // The fade starts on a change of the enabled state; without the comparison each sync would
    // start it anew.
    if (m_navigationBarView->isEnabled() != m_state.barEnabled()) {
        m_navigationBarView->setEnabled(m_state.barEnabled());
        fadeNavigationBar(m_state.barEnabled());
    }
    if (m_detailsPanel && m_detailsPanel->isVisible())
        m_detailsPanel->showRecord(m_state.lastSelectedObject());
    m_syncing = false;
}

void GMLibraryViewController::syncSelectionToView(bool reveal)
{
    QItemSelectionModel* selection = m_collectionView->selectionModel();
    QItemSelection items;
    for (qsizetype row : m_state.selectionIndexes()) {
        const QModelIndex index = m_itemsModel->index(int(row));
        items.select(index, index);
    }
    // ClearAndSelect puts the state's rows in place of the old selection in one step; an empty
    // list simply clears it.
    selection->select(items, QItemSelectionModel::ClearAndSelect);
    if (!m_state.selectionIndexes().isEmpty()) {
        const QModelIndex last = m_itemsModel->index(int(m_state.selectionIndexes().last()));
        // NoUpdate moves the keyboard's current tile without touching the selection just made. The
        // last row in the state's list becomes current; with an empty list the current tile is
        // left alone.
        selection->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
        if (reveal)
            m_collectionView->scrollTo(last);
    }
}

void GMLibraryViewController::selectionChangedInView()
{
    if (m_syncing)
        return;
    // The rows replace the state's selection as a whole, in the order the selection model lists
    // them. No full sync follows, since the grid already shows this selection; just an open
    // details panel has to be told.
    QList<qsizetype> rows;
    for (const QModelIndex& index : m_collectionView->selectionModel()->selectedIndexes())
        rows.append(index.row());
    m_state.setSelectionIndexes(rows);
    if (m_detailsPanel && m_detailsPanel->isVisible())
        m_detailsPanel->showRecord(m_state.lastSelectedObject());
}

void GMLibraryViewController::fadeNavigationBar(bool visible)
{
    if (!m_barOpacity)
        return;
    // stop() ends a running fade without its finished signal, so the old handler cannot switch the
    // effect under the new fade. The new one starts at the opacity reached: a fade-out stopped at
    // 0.4 goes from 0.4 back to 1.0.
    if (m_barFade)
        m_barFade->stop();
    const double target = visible ? 1.0 : 0.0;
    const int duration = Animations::duration(kBarFadeMilliseconds);
    m_barOpacity->setEnabled(true);
    if (duration <= 0) {
        m_barOpacity->setOpacity(target);
        // The effect stays enabled while the bar is hidden, where opacity 0 keeps it out of sight,
        // and is disabled once the bar is fully shown. The animated way ends in the same two
        // states.
        m_barOpacity->setEnabled(!visible);
        return;
    }
    m_barFade = new QPropertyAnimation(m_barOpacity, "opacity", this);
    m_barFade->setDuration(duration);
    m_barFade->setStartValue(m_barOpacity->opacity());
    m_barFade->setEndValue(target);
    connect(m_barFade, &QPropertyAnimation::finished, this, [this, visible] {
        if (m_barOpacity)
            m_barOpacity->setEnabled(!visible);
    });
    m_barFade->start(QAbstractAnimation::DeleteWhenStopped);
}

double GMLibraryViewController::navigationBarOpacity() const
{
    if (!m_barOpacity)
        return 1.0;
    // A disabled effect leaves the bar drawn as it is, so the bar then counts as fully opaque
    // whatever value the effect last had.
    return m_barOpacity->isEnabled() ? m_barOpacity->opacity() : 1.0;
}

void GMLibraryViewController::libraryChanged(const QSet<ManagedObject*>& deleted, const QSet<ManagedObject*>& touched)
{
    // Pictures made from changed records are drawn again: a frame's own, and
    // the fans of its set and collection.
    QList<ManagedObject*> stale;
    // Example: a changed frame puts itself, its set and its collection in the list. Two changed
    // frames of one set list that set twice, which merely repeats the work. The casts rest on the
    // entity name tested just before them.
    for (ManagedObject* record : touched) {
        stale.append(record);
        if (record->entity().name() == Frame::entityName()) {
            if (FrameSet* set = static_cast<Frame*>(record)->frameset()) {
                stale.append(set);
                if (ManagedObject* collection = set->framecollection())
                    stale.append(collection);
            }
        } else if (record->entity().name() == FrameSet::entityName()) {
            if (ManagedObject* collection = static_cast<FrameSet*>(record)->framecollection())
                stale.append(collection);
        }
    }
    // The loader has to forget the old pictures before the tiles are told to repaint, because a
    // repaint asks the model, and through it the loader, for the picture again.
    m_iconLoader->forget(stale);
    // When the deletions affect the state, a full sync takes the place of the single tile updates.
    // Otherwise recordChanged() picks out the tiles on the shown level and ignores records that
    // have no row there.
    if (m_state.recordsDeleted(deleted)) {
        syncFromState();
        return;
    }
    for (ManagedObject* record : std::as_const(stale))
        m_itemsModel->recordChanged(record);
}

// ---- Library and favourites ----

void GMLibraryViewController::setLibraryState(int state)
{
    // Compares the state's mode before and after, so that listeners hear of real changes and not
    // of a second call with the same mode. toggleView() relies on this: the toolbar's callback
    // sets the mode once more.
    const int before = m_state.libraryState();
    m_state.setLibraryState(state);
    if (m_state.libraryState() != before)
        emit libraryStateChanged(m_state.libraryState());
}

void GMLibraryViewController::toolbarIconClicked(qsizetype icon, const QString&)
{
    // The numbers follow the order in which the constructor added the icons: 1 is the favourites,
    // and any other number shows the library.
    if (icon == 1) {
        setLibraryState(Favorites);
        m_state.applyFavoritesView();
    } else {
        setLibraryState(Library);
        m_state.applyLibraryView();
    }
    syncFromState();
}

void GMLibraryViewController::switchToLibraryView()
{
    // With a delegate in place the toolbar's callback does the whole switch, and returning keeps
    // it from being done twice. The direct way serves when the icon is already selected or there
    // is no delegate. It does not call setLibraryState() itself; toggleView() and
    // showAndSelectFrame() do so beforehand.
    if (m_toolbarViewController->selectedIcon() != 0 && m_toolbarViewController->delegate()) {
        m_toolbarViewController->setSelectedIcon(0); // the toolbar calls back toolbarIconClicked
        return;
    }
    m_state.applyLibraryView();
    syncFromState();
}

void GMLibraryViewController::switchToFavoritesView()
{
    // Works like switchToLibraryView(), with icon 1: either the toolbar's callback does the switch
    // or the two calls below do.
    if (m_toolbarViewController->selectedIcon() != 1 && m_toolbarViewController->delegate()) {
        m_toolbarViewController->setSelectedIcon(1);
        return;
    }
    m_state.applyFavoritesView();
    syncFromState();
}

void GMLibraryViewController::toggleView()
{
    if (m_state.libraryState() == Favorites) {
        setLibraryState(Library);
        switchToLibraryView();
    } else {
        setLibraryState(Favorites);
        switchToFavoritesView();
    }
}

void GMLibraryViewController::refreshLibraryView()
{
    m_state.refreshLibraryView();
    syncFromState();
}

void GMLibraryViewController::windowDidBecomeKey()
{
    m_state.windowDidBecomeKey();
    // The grid stays scrolled where the user left it.
    syncFromState(false);
}

void GMLibraryViewController::windowDidResignKey()
{
    m_state.windowDidResignKey();
}

void GMLibraryViewController::libraryUpdateEnded()
{
    // As in windowDidBecomeKey(), false leaves the scroll position alone unless the records differ
    // from those shown; then syncFromState() scrolls to the selection.
    m_state.refreshKeepingSelection();
    syncFromState(false);
}

// ---- Levels ----

void GMLibraryViewController::selectedComponent(qsizetype component, GMNavigationBarView*)
{
    // The state learns the clicked component first and then moves to its level. The sync
    // afterwards reads barActiveComponent() back, so the bar shows the level the state settled on,
    // even if that is another one.
    m_state.setBarActiveComponent(component);
    m_state.selectedComponent(component);
    syncFromState();
}

void GMLibraryViewController::doubleClick(QObject* sender)
{
    // There is no event here to take the modifiers from, as after a swipe, so the keyboard is
    // asked for the keys held at this moment.
    doubleClick(sender, QGuiApplication::queryKeyboardModifiers());
}

void GMLibraryViewController::doubleClick(QObject*, Qt::KeyboardModifiers modifiers)
{
    // A true answer asks for the selected frame to be added to the design, and Alt makes it take
    // the outer frame's place. The sync comes first in either case, so a newly opened level shows
    // although nothing is picked.
    const bool pick = m_state.doubleClick();
    syncFromState();
    if (pick)
        performItemSelection(modifiers & Qt::AltModifier);
}

void GMLibraryViewController::showAndSelectFrame(Frame* frame)
{
    if (!frame || frame->isDeleted())
        return;
    // The frame need not be among the favourites, so the library is brought up first. The state
    // then goes to the frame, and the last sync shows it selected.
    if (m_state.libraryState() == Favorites) {
        setLibraryState(Library);
        switchToLibraryView();
    }
    m_state.showAndSelectFrame(frame);
    syncFromState();
}

void GMLibraryViewController::swipeWithEvent(double deltaX, double deltaY)
{
    switch (GMLibraryBrowserState::actionForSwipe(deltaX, deltaY, m_state.libraryState(),
                                                  m_state.barActiveComponent())) {
    case GMLibraryBrowserState::SwipeAction::ToggleView:
        toggleView();
        break;
    case GMLibraryBrowserState::SwipeAction::Open:
        doubleClick(this);
        break;
    case GMLibraryBrowserState::SwipeAction::LevelUp: {
        // One level up is one component less: from Frames (2) to Sets (1), from Sets to
        // Collections (0). The rest is the same pair of calls as for a click in the bar.
        const qsizetype component = m_state.barActiveComponent() - 1;
        m_state.setBarActiveComponent(component);
        m_state.selectedComponent(component);
        syncFromState();
        break;
    }
    case GMLibraryBrowserState::SwipeAction::Nothing:
        break;
    }
}

bool GMLibraryViewController::keyDown(QKeyEvent* event)
{
    // The answer tells eventFilter() whether the key is used up. Drop answers true without doing
    // anything, which keeps the key from going further; PassOn lets it go on.
    switch (GMLibraryBrowserState::actionForKey(event->key(), event->text(), m_state.libraryState())) {
    case GMLibraryBrowserState::KeyAction::Open:
        doubleClick(this, event->modifiers());
        return true;
    case GMLibraryBrowserState::KeyAction::RemoveFavorites:
        removeFromFavorites(this);
        return true;
    case GMLibraryBrowserState::KeyAction::Drop:
        return true;
    case GMLibraryBrowserState::KeyAction::PassOn:
        break;
    }
    return false;
}

// ---- Picking a frame ----

void GMLibraryViewController::tellPickRefused()
{
    // Told once the current event is over: the refusal may come while the
    // design is being drawn.
    QTimer::singleShot(0, qApp, [alerts = &m_alerts] {
        // The timer hangs on qApp and the lambda holds the presenter, not this controller, so the
        // message still comes when the controller is gone by then. The presenter has to outlive
        // it.
        alerts->show(
            tr("The frame could not be added."),
            tr("The design is being drawn just now. Try again when it has finished."), {},
            AlertPresenter::Style::Informational);
    });
}

bool GMLibraryViewController::performItemSelection(bool replaceOuterFrame)
{
    GMDocumentWindowProtocol* window = documentWindow();
    GMTemplatePtr design;
    // An open document's design goes first; a window without a document offers its layout
    // template. Without a window there is no design, so past the next test window is not null.
    if (window && window->document())
        design = window->document()->docTemplate();
    else if (window)
        design = window->layoutTemplate();
    GMLayersPaletteController* palette = window ? window->layersPaletteController() : nullptr;
    Frame* frame = m_state.lastSelectedFrame();
    if (!frame || !design)
        return false;
    // Tested before anything is changed, so this refusal leaves both the frame and the design as
    // they were.
    if (design->isDrawing()) {
        tellPickRefused();
        return false;
    }

    {
        // The time of use is written with undo registration off, so that it makes no undo step of
        // its own. The braces end that before the design is touched.
        UndoManager::RegistrationDisabled quiet(frame->managedObjectContext()->undoManager());
        frame->setLastUsed(QDateTime::currentDateTimeUtc());
    }
    const std::shared_ptr<GMFrameLayer> layer = FrameLayerFromFrame(frame);
    if (!layer)
        return false;
    // A design to add to comes from the window, which holds the user's settings.
    MouldingShadowSetting::startNewLayer(*layer, window->settings());
    const GMLibraryFramePtr picked = layer->theFrame();
    window->analytics().track(
        QStringLiteral("Added Layer"),
        {{QStringLiteral("Collection"), eventName(picked ? picked->frameCollectionName() : QString())},
         {QStringLiteral("Set"), eventName(picked ? picked->frameSetName() : QString())},
         {QStringLiteral("Frame"), eventName(picked ? picked->frameName() : QString())}});

    if (replaceOuterFrame) {
        // The outer layer may be missing, or may not be a GMFrameLayer; outerFrame is null in both
        // cases, and the shadow setting is then left alone. The settings are taken over while the
        // old layer is still in the design.
        const GMLayerPtr outer = design->topmostFrameLayer();
        const auto* outerFrame = dynamic_cast<const GMFrameLayer*>(outer.get());
        layer->applySettingsFromLayer(outerFrame);
        if (outerFrame) // the new layer took the outer frame's shadow
            MouldingShadowSetting::shadowWasSet(*layer, window->settings());
        if (outer) {
            bool removed = false;
            // The palette answers whether it removed the layer; for the design's own call the list
            // of layers is looked at instead. The new layer goes in after the old one is out, so a
            // refused removal does not leave two frames.
            if (palette) {
                removed = palette->removeLayer(outer);
            } else {
                design->removeLayer(outer);
                removed = !design->layers().contains(outer);
            }
            if (!removed) {
                tellPickRefused();
                return false;
            }
        }
    }
    design->addTopmostFrameLayer(layer);
    // Whether the design took the layer is read from its list. The palette is told afterwards, so
    // that it selects a layer that is really there.
    if (!design->layers().contains(layer)) {
        tellPickRefused();
        return false;
    }
    if (palette)
        palette->selectLayer(layer);
    return true;
}

void GMLibraryViewController::replaceOuterFrame(QObject*)
{
    performItemSelection(true);
}

// ---- Favourites, details, editor ----

void GMLibraryViewController::addToFavorites(QObject*)
{
    m_state.addToFavorites();
    syncFromState();
}

void GMLibraryViewController::removeFromFavorites(QObject*)
{
    m_state.removeFromFavorites();
    syncFromState();
}

void GMLibraryViewController::deleteSelection(QObject* sender)
{
    // In the library mode the command does nothing; among the favourites it means taking the
    // selection out of them.
    if (m_state.libraryState() == Favorites)
        removeFromFavorites(sender);
}

GMLibraryDetailsPanel* GMLibraryViewController::detailsPanel()
{
    if (!m_detailsPanel) {
        // Made on first use, with the view's window if there is one, and kept for later calls. The
        // button's signal is handled without a record: detailsURLButtonClicked() reads the
        // selection at the time of the click.
        m_detailsPanel = new GMLibraryDetailsPanel(isViewLoaded() ? view()->window() : nullptr);
        connect(m_detailsPanel, &GMLibraryDetailsPanel::urlButtonClicked, this,
                [this] { detailsURLButtonClicked(m_detailsPanel); });
    }
    return m_detailsPanel;
}

void GMLibraryViewController::showDetails(QObject*)
{
    GMLibraryDetailsPanel* panel = detailsPanel();
    // Filled before it is sized, since adjustSize() goes by the content. A panel that is already
    // open is neither resized nor moved, so it stays where the user put it.
    panel->showRecord(m_state.lastSelectedObject());
    if (!panel->isVisible()) {
        panel->adjustSize();
        ScreenPlacement::keepOnScreen(panel);
    }
    panel->show();
    panel->raise();
    panel->activateWindow(); // Escape and Ctrl+W close it at once
}

void GMLibraryViewController::detailsURLButtonClicked(QObject*)
{
    ManagedObject* record = m_state.lastSelectedObject();
    if (!record || record->isDeleted())
        return;
    const QString text = record->valueForKey(QStringLiteral("url")).toString();
    if (text.isEmpty())
        return;
    // The address comes from the library's files: only web pages are opened,
    // never a local file or another program's address.
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing turns down a malformed address instead of mending it. Text without a scheme,
    // such as a bare host name, has an empty one here and ends in the alert, as do file and
    // mailto. An empty field has already returned without a message.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_alerts.show(tr("The web page cannot be opened."), tr("“%1” is not the address of a web page.").arg(text));
        return;
    }
    // The application's own way of opening a page goes first; the desktop's service stands in when
    // no application can be reached.
    if (AppDelegate* application = this->application())
        application->context().openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void GMLibraryViewController::showInFrameEditor(QObject*)
{
    ManagedObject* record = m_state.lastSelectedObject();
    if (!record || record->isDeleted())
        return;
    if (AppDelegate* application = this->application())
        application->actions().showInFrameEditor(record);
}

// ---- Context menu ----

QMenu* GMLibraryViewController::libraryPopUpMenu()
{
    if (!m_popUpMenu) {
        // Made once, with the view (which owns it), like the other browsers' menus.
        m_popUpMenu = new QMenu(view());
        QMenu* menu = m_popUpMenu;
        // Each item keeps its tag as data and calls its method with a null sender, so the methods
        // used here must not rely on one.
        const auto add = [this, menu](const QString& title, int tag,
                                      void (GMLibraryViewController::*action)(QObject*)) {
            QAction* item = menu->addAction(title);
            item->setData(tag);
            connect(item, &QAction::triggered, this, [this, action] { (this->*action)(nullptr); });
            return item;
        };
        m_addToFavoritesItem = add(tr("Add to Favorites"), AddToFavoritesTag, &GMLibraryViewController::addToFavorites);
        m_removeFromFavoritesItem =
            add(tr("Remove from Favorites"), RemoveFromFavoritesTag, &GMLibraryViewController::removeFromFavorites);
        menu->addSeparator();
        // Alt with a double click may belong to the window manager: the same
        // replacement is offered here.
        m_replaceOuterFrameItem =
            add(tr("Replace Outer Frame"), ReplaceOuterFrameTag, &GMLibraryViewController::replaceOuterFrame);
        menu->addSeparator();
        add(tr("Show Details…"), 0, &GMLibraryViewController::showDetails);
        add(tr("Show in Frame Editor"), 0, &GMLibraryViewController::showInFrameEditor);
    }
    // The menu is the same object at each call, so its offer is matched to the selection here.
    // Items are hidden and not removed, which keeps the three item pointers valid for the next
    // call.
    m_addToFavoritesItem->setVisible(m_state.offersAddToFavorites());
    m_removeFromFavoritesItem->setVisible(m_state.offersRemoveFromFavorites());
    m_replaceOuterFrameItem->setVisible(m_state.offersFramePick());
    return m_popUpMenu;
}
