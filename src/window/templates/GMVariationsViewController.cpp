/*
 * Keeps an array controller, a grid and a store of design snapshots in step for one panel. The
 * store is looked up on first need and cached, and the view is loaded on demand, so methods that
 * depend on the grid or its menu call view() first. Keys, double clicks and menu entries funnel
 * into a few commands that act on the array controller's current selection. Changes of rows lead
 * to updateInstructions(), which adds or removes the drawn hint by the row count.
 */
#include "GMVariationsViewController.h"

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "DrawingContext.h"
#include "GMDocumentWindowProtocol.h"
#include "GMTemplate.h"
#include "GMTemplatesViewController.h"
#include "GMVariationsBrowser.h"
#include "GMVariationItemDelegate.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsCollectionView.h"
#include "ManagedObjectContext.h"
#include "MouldingShadowSetting.h"
#include "NamedImages.h"
#include "QMRAnalytics.h"
#include "Variation.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString kVariationsEvent = QStringLiteral("Variations");
const QString kAction = QStringLiteral("Action");

// The snapshot's icon: the whole design, photo included, without selection
// marks and at preview quality, drawn from a snapshot at twice the 92-point size.
QImage snapshotIcon(const GMTemplate& design)
{
    const int side = GMVariationItemDelegate::kIconSide;
    QImage icon = GMVariationsBrowser::blankIcon();
    // The picture comes from a render snapshot of the design, with the two options below applied
    // to this drawing alone.
    const auto snapshot = design.renderSnapshot();
    DrawingContext context(icon);
    GMRenderOptions options;
    options.hideSelection = true;
    options.fullQuality = false;
    snapshot->drawSnapshotToRect(context, QRectF(0, 0, side, side), options);
    return icon;
}

} // namespace

GMVariationsViewController::GMVariationsViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                                       QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts),
      m_window(window), m_settings(window->settings()), m_analytics(window->analytics())
{
    // The array controller starts without content; managedObjectContext() attaches the store
    // later.
    m_arrayController = new GMVariationsArrayController(this);
    // The hint follows the model's signals because rows can also come and go through another
    // window that shares the store. A change of the whole content is covered by the explicit call
    // in managedObjectContext().
    connect(m_arrayController, &QAbstractItemModel::rowsInserted, this, &GMVariationsViewController::updateInstructions);
    connect(m_arrayController, &QAbstractItemModel::rowsRemoved, this, &GMVariationsViewController::updateInstructions);
    // The selection is read afresh at each call, not captured once, so the answer is right for the
    // moment it is asked.
    const auto hasSelection = [this] { return !m_arrayController->selectionIndexes().isEmpty(); };
    setActionHandler(QStringLiteral("delete"), [this](QObject* sender) { deleteSelection(sender); }, hasSelection);
}

// Methods go through this function and not m_window, which is a plain pointer that keeps its old
// value while the window closes.
GMDocumentWindowProtocol* GMVariationsViewController::documentWindow() const
{
    // Null while the window is being destroyed: the areas go after it.
    return windowController() ? m_window : nullptr;
}

GMVariationsViewController::~GMVariationsViewController()
{
    // The instruction view belongs to the content widget and can outlive this destructor. Without
    // its target it cannot call drawRect() on a controller that is half gone.
    if (m_instructionView)
        m_instructionView->setTarget(nullptr);
}

// ---- The store ----

ManagedObjectContext* GMVariationsViewController::managedObjectContext()
{
    // The flag, not the pointer, marks the lookup as done. A null result is therefore remembered
    // too, and the application is not asked again until setManagedObjectContext() resets the flag.
    if (!m_contextResolved) {
        m_contextResolved = true;
        GMDocumentWindowProtocol* window = documentWindow();
        if (!m_context && window && window->application())
            m_context = window->application()->variationsManagedObjectContext();
        // Runs for a null store as well, so the array controller drops whatever content it had
        // before.
        m_arrayController->setContent(m_context);
        updateInstructions();
    }
    return m_context;
}

void GMVariationsViewController::setManagedObjectContext(ManagedObjectContext* context)
{
    // A given store wins over the application's because the lookup is skipped while m_context is
    // set; passing null falls back to the application's. Resolving again at once moves the array
    // controller to the new content.
    m_context = context;
    m_contextResolved = false;
    managedObjectContext();
}

void GMVariationsViewController::activateViewController()
{
    managedObjectContext();
}

// ---- View ----

QWidget* GMVariationsViewController::loadView()
{
    // A builder registered for the nib name takes precedence; the plain layout below is used when
    // there is none.
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_collectionView = new GMVariationsCollectionView(false, view);
    layout->addWidget(m_collectionView);
    return view;
}

void GMVariationsViewController::awakeFromNib()
{
    QWidget* content = view();
    content->installEventFilter(this); // the instructions follow the view's size
    // The callbacks run on later user input, which is why the menu can be built after they are
    // connected.
    GMVariationsBrowser::connectCollectionView(
        m_collectionView, m_arrayController, this, [this] { doubleClick(this); }, [this] { return libraryPopUpMenu(); });
    buildPopUpMenu();
    // The instructions are created outright; the update that follows takes them away if the view
    // counts as loaded and the grid already has rows.
    createInstructionsView();
    updateInstructions();
}

void GMVariationsViewController::buildPopUpMenu()
{
    m_popupmenu = new QMenu(view());
    m_applyItem = m_popupmenu->addAction(tr("Apply Variation"), this, [this] { applyTemplate(this); });
    m_saveItem = m_popupmenu->addAction(tr("Save as Template"), this, [this] { saveAsTemplate(this); });
    m_popupmenu->addSeparator();
    m_deleteItem = m_popupmenu->addAction(tr("Delete Variation"), this, [this] { deleteSelection(this); });
    connect(m_popupmenu, &QMenu::aboutToShow, this, &GMVariationsViewController::validatePopUpMenu);
}

void GMVariationsViewController::validatePopUpMenu()
{
    // Only deleting needs a selection; the other entries do nothing without one.
    m_deleteItem->setEnabled(!m_arrayController->selectionIndexes().isEmpty());
}

QMenu* GMVariationsViewController::libraryPopUpMenu()
{
    // The menu is made in awakeFromNib(), so the view has to be loaded before m_popupmenu is
    // returned.
    view();
    // Checked here as well as in aboutToShow, since a caller may offer the entries in a menu of
    // its own without showing this one.
    validatePopUpMenu();
    return m_popupmenu;
}

// ---- Snapshots ----

void GMVariationsViewController::addVariation(const std::shared_ptr<GMTemplate>& design)
{
    if (!design)
        return;
    // Scrolling to the new tile needs the grid, even if the panel has not been shown yet.
    view();
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    // The record receives a rendered icon and archived data, not the shared design itself, so the
    // snapshot does not keep the design object alive.
    const Variation* record = GMVariationsBrowser::insertVariation(context, m_arrayController, snapshotIcon(*design),
                                                                   QString(""), design->dataForArchiving());
    GMVariationsBrowser::scrollToObject(m_collectionView, m_arrayController, record);
    updateInstructions();
    m_analytics.track(kVariationsEvent, {{kAction, QStringLiteral("Created")}});
}

void GMVariationsViewController::removeSelectedVariations()
{
    // The delete action, the menu entry and the delete key all end here, and no confirmation is
    // asked. Indexes are positions in the arranged order, the same order the selection uses.
    m_arrayController->removeObjectsAtArrangedObjectIndexes(m_arrayController->selectionIndexes());
    updateInstructions();
}

void GMVariationsViewController::applyTemplate(QObject*)
{
    // A snapshot whose design cannot be read changes nothing; the layout has told the user.
    if (!GMVariationsBrowser::applyLastSelected(m_arrayController, documentWindow()))
        return;
    m_analytics.track(kVariationsEvent, {{kAction, QStringLiteral("Applied")}});
}

void GMVariationsViewController::saveAsTemplate(QObject*)
{
    // The selection is taken before the templates panel opens, so nothing that opening does to
    // this grid can change which records are saved.
    const QList<Variation*> selected = m_arrayController->selectedObjects();
    GMDocumentWindowProtocol* window = documentWindow();
    if (GMTemplatesViewController* templates = window ? window->openTemplatesPanel() : nullptr) {
        // Failures are gathered so that one alert covers them all. With three snapshots selected
        // and the second unreadable, the first and third are still saved and the alert quotes one
        // error.
        QStringList unreadable;
        for (const Variation* record : selected) {
            QString error;
            const auto design =
                GMTemplate::templateFromVariation(record->data(), &error, window->libraryFrameLookup());
            if (!design) {
                unreadable.append(error);
                continue;
            }
            MouldingShadowSetting::designWasRead(*design, m_settings);
            templates->addVariation(design);
        }
        if (!unreadable.isEmpty()) {
            m_alerts.show(tr("Some variations could not be saved as templates."),
                          tr("Their stored data could not be read: %1").arg(unreadable.join(QStringLiteral("; "))));
        }
    }
    m_analytics.track(kVariationsEvent, {{kAction, QStringLiteral("Saved as Template")}});
}

bool GMVariationsViewController::keyDown(QKeyEvent* event)
{
    // The result tells eventFilter() whether to swallow the key.
    return GMVariationsBrowser::keyDown(
        event, [this] { doubleClick(this); }, [this] { deleteSelection(this); });
}

bool GMVariationsViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The event first: the grid may be half destroyed when it sends its last
    // events, and is compared with only for keys, which it then no longer gets.
    if (event->type() == QEvent::KeyPress && watched == m_collectionView) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A key is stopped here only when keyDown() took it; otherwise it goes on to the base
        // class, as a resize does.
        if (QMCollectionView::passesKeyToParent(key) && keyDown(key))
            return true;
    } else if (event->type() == QEvent::Resize && m_instructionView && isViewLoaded() && watched == view()) {
        // The instruction view is in no layout, so its size has to be copied by hand.
        // isViewLoaded() is tested ahead of view(), which could otherwise load the view from
        // inside an event filter.
        m_instructionView->setGeometry(view()->rect());
    }
    return ViewController::eventFilter(watched, event);
}

// ---- Instructions ----

void GMVariationsViewController::createInstructionsView()
{
    if (m_instructionView)
        return;
    QWidget* content = view();
    // The content widget owns the view; if it is destroyed first, the QPointer becomes null and no
    // stale pointer is left.
    m_instructionView = new QMForwardingView(content);
    m_instructionView->setGeometry(content->rect());
    m_instructionView->setTarget(this);
    // Clicks go through to the (empty) grid, which keeps the keyboard.
    m_instructionView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_instructionView->raise();
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    m_instructionView->show();
}

void GMVariationsViewController::removeInstructionsView()
{
    if (!m_instructionView)
        return;
    m_instructionView->setTarget(nullptr);
    // Deleting at once clears the QPointer, so createInstructionsView() can make a new view as
    // soon as the last row goes.
    delete m_instructionView.data();
}

void GMVariationsViewController::updateInstructions()
{
    // Rows may change before the panel has been opened. Stopping here keeps
    // createInstructionsView() from loading the view just for that; awakeFromNib() catches up
    // later.
    if (!isViewLoaded())
        return;
    if (m_arrayController->rowCount() == 0)
        createInstructionsView();
    else
        removeInstructionsView();
}

void GMVariationsViewController::drawRect(QPainter& painter, const QRect&, QMForwardingView* inView)
{
    // The numbers are y-up from the view's lower edge; Qt counts down from the top.
    const double height = inView ? inView->height() : 0;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage instructions = NamedImages::imageNamed(QStringLiteral("VariationsInstructions"));
    if (!instructions.isNull()) {
        const QSizeF size = instructions.deviceIndependentSize();
        painter.setOpacity(1.0);
        // The picture's height is subtracted because Qt places it by its top edge. In a view 200
        // high, a picture 50 high with origin y 68 starts at 200 - 68 - 50 = 82 and ends at 132,
        // which is 68 above the lower edge.
        painter.drawImage(QPointF(kInstructionsOrigin.x(), height - kInstructionsOrigin.y() - size.height()),
                          instructions);
    }
    const QImage arrow = NamedImages::imageNamed(QStringLiteral("DownArrow"));
    if (!arrow.isNull()) {
        // The scaled height must go into the flip as well: an arrow 40 high becomes 32, and in a
        // view 200 high its top is 200 - 8 - 32 = 160.
        const QSizeF size = arrow.deviceIndependentSize() * kArrowScale;
        painter.setOpacity(kArrowOpacity);
        painter.drawImage(QRectF(QPointF(kArrowOrigin.x(), height - kArrowOrigin.y() - size.height()), size), arrow);
    }
    painter.restore();
}

// ---- Parts ----

GMVariationsArrayController* GMVariationsViewController::variationsArrayController() const
{
    return m_arrayController;
}

GMVariationsCollectionView* GMVariationsViewController::collectionView() const
{
    return m_collectionView;
}

QMForwardingView* GMVariationsViewController::instructionView() const
{
    return m_instructionView;
}
