/*
 * Runs a grid of stored design snapshots: it creates, applies, exports and deletes them. The
 * records live in a managed object context, which m_arrayController lists as rows for the grid;
 * selection is shared through the array controller too. The context is looked up once, on first
 * need. Menu, keyboard and double click end in the same few methods, which work on the current
 * selection. While there are no rows, an overlay view drawn by drawRect() shows instructions.
 */
#include "GMVariationsViewController.h"

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "DrawingContext.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMTemplate.h"
#include "GMTemplatesViewController.h"
#include "GMVariationItemDelegate.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsCollectionView.h"
#include "ManagedObjectContext.h"
#include "NamedImages.h"
#include "QMRAnalytics.h"
#include "Variation.h"
#include "XSDocumentWindowController.h"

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
    QImage icon(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
    icon.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn over
    // it.
    icon.fill(Qt::transparent);
    const auto snapshot = design.renderSnapshot();
    DrawingContext context(icon);
    GMRenderOptions options;
    options.hideSelection = true;
    options.fullQuality = false;
    // The device pixel ratio of 2 lets this draw in points: a rectangle of side 92 fills all 184
    // pixels.
    snapshot->drawSnapshotToRect(context, QRectF(0, 0, side, side), options);
    return icon;
}

} // namespace

GMVariationsViewController::GMVariationsViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
    m_arrayController = new GMVariationsArrayController(this);
    // Inserted and removed rows bring the instructions up to date, whoever changed the model.
    // managedObjectContext() calls updateInstructions() itself after setting new content.
    connect(m_arrayController, &QAbstractItemModel::rowsInserted, this, &GMVariationsViewController::updateInstructions);
    connect(m_arrayController, &QAbstractItemModel::rowsRemoved, this, &GMVariationsViewController::updateInstructions);
    // Asked whenever the action is validated, so it must look at the selection of that moment.
    const auto hasSelection = [this] { return !m_arrayController->selectionIndexes().isEmpty(); };
    setActionHandler(QStringLiteral("delete"), [this](QObject* sender) { deleteSelection(sender); }, hasSelection);
}

GMVariationsViewController::~GMVariationsViewController()
{
    // The overlay draws through its target, so it must not keep a pointer to a controller that is
    // going away. The pointer is null if the overlay was removed earlier.
    if (m_instructionView)
        m_instructionView->setTarget(nullptr);
}

// ---- The store ----

ManagedObjectContext* GMVariationsViewController::managedObjectContext()
{
    if (!m_contextResolved) {
        // Set before the content is loaded, so a nested call does not start the lookup again. It
        // stays set when no context was found: null is then the answer until
        // setManagedObjectContext() is called.
        m_contextResolved = true;
        if (!m_context && AppDelegate::shared())
            m_context = AppDelegate::shared()->variationsManagedObjectContext();
        m_arrayController->setContent(m_context);
        updateInstructions();
    }
    return m_context;
}

void GMVariationsViewController::setManagedObjectContext(ManagedObjectContext* context)
{
    // Passing null does not leave the browser without a store: the lookup that follows falls back
    // on the application's context.
    m_context = context;
    m_contextResolved = false;
    managedObjectContext();
}

GMMainLayoutViewController* GMVariationsViewController::mainLayout() const
{
    // Null when the window belongs to another kind of controller; callers have to test for it.
    auto* window = qobject_cast<XSDocumentWindowController*>(windowController());
    return window ? window->mainLayoutViewController() : nullptr;
}

void GMVariationsViewController::activateViewController()
{
    // Called for its side effect: the first call fills the grid.
    managedObjectContext();
}

// ---- View ----

QWidget* GMVariationsViewController::loadView()
{
    // If no builder is registered for the nib name, a plain view holding just the grid is made by
    // hand.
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
    m_collectionView->setModel(m_arrayController);
    // Has to follow setModel(): Qt's item views make a new selection model there and accept only
    // one that belongs to their current model.
    m_collectionView->setSelectionModel(m_arrayController->selectionModel());
    // The grid gets the key presses first; eventFilter() picks out those meant for this
    // controller.
    m_collectionView->installEventFilter(this);
    connect(m_collectionView, &GMVariationsCollectionView::itemDoubleClicked, this, [this] { doubleClick(this); });
    connect(m_collectionView, &GMVariationsCollectionView::contextMenuRequested, this,
            [this](const QModelIndex&, const QPoint& position) {
                if (QMenu* menu = libraryPopUpMenu())
                    menu->popup(position);
            });
    buildPopUpMenu();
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
    // The delete entry is checked each time the menu opens, since the selection may have changed.
    connect(m_popupmenu, &QMenu::aboutToShow, this, &GMVariationsViewController::validatePopUpMenu);
}

void GMVariationsViewController::validatePopUpMenu()
{
    // Only deleting needs a selection; the other entries do nothing without one.
    m_deleteItem->setEnabled(!m_arrayController->selectionIndexes().isEmpty());
}

QMenu* GMVariationsViewController::libraryPopUpMenu()
{
    // Loading the view builds the menu, so m_popupmenu must not be read before this call.
    view();
    validatePopUpMenu();
    return m_popupmenu;
}

// ---- Snapshots ----

void GMVariationsViewController::addVariation(const std::shared_ptr<GMTemplate>& design)
{
    if (!design)
        return;
    // scrollTo() below needs the grid, which exists only once the view is loaded.
    view();
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    Variation* record = Variation::insertInManagedObjectContext(context);
    record->setIcon(snapshotIcon(*design));
    record->setName(QString(""));
    record->setData(design->dataForArchiving());
    // The record joins the list only when icon, name and data are set, so the grid never shows it
    // half filled.
    m_arrayController->addObject(record);
    // The row is looked up because the array controller decides where a record stands; a negative
    // row means it is not listed, and nothing is scrolled.
    const int row = m_arrayController->rowOfObject(record);
    if (row >= 0)
        m_collectionView->scrollTo(m_arrayController->index(row));
    updateInstructions();
    QMRAnalytics::trackEvent(kVariationsEvent, {{kAction, QStringLiteral("Created")}});
}

void GMVariationsViewController::removeSelectedVariations()
{
    m_arrayController->removeObjectsAtArrangedObjectIndexes(m_arrayController->selectionIndexes());
    updateInstructions();
}

void GMVariationsViewController::applyTemplate(QObject*)
{
    // With several variations selected, only the last selected one is applied.
    Variation* record = m_arrayController->lastSelectedObject();
    if (!record)
        return;
    GMMainLayoutViewController* layout = mainLayout();
    // A snapshot whose design cannot be read changes nothing; the layout has told the user.
    if (!layout || !layout->replaceTemplateWithVariation(record))
        return;
    QMRAnalytics::trackEvent(kVariationsEvent, {{kAction, QStringLiteral("Applied")}});
}

void GMVariationsViewController::saveAsTemplate(QObject*)
{
    const QList<Variation*> selected = m_arrayController->selectedObjects();
    GMMainLayoutViewController* layout = mainLayout();
    GMMainSplitViewController* split = layout ? layout->mainSplitViewController() : nullptr;
    if (split) {
        split->openTemplatesPanel();
        GMTemplatesViewController* templates = split->templatesViewController();
        // Unreadable records are skipped and reported together at the end. With three selected and
        // the second unreadable, two templates are added and one alert names one error.
        QStringList unreadable;
        for (const Variation* record : selected) {
            QString error;
            const auto design = GMTemplate::templateFromVariation(record->data(), &error);
            if (!design) {
                unreadable.append(error);
                continue;
            }
            if (templates)
                templates->addVariation(design);
        }
        if (!unreadable.isEmpty()) {
            AlertPresenter::shared().runAlert(tr("Some variations could not be saved as templates."),
                                              tr("Their stored data could not be read: %1")
                                                  .arg(unreadable.join(QStringLiteral("; "))));
        }
    }
    QMRAnalytics::trackEvent(kVariationsEvent, {{kAction, QStringLiteral("Saved as Template")}});
}

// Returns true when the key was used. Return, Enter and Space act like a double click; Backspace
// and Delete remove the selection.
bool GMVariationsViewController::keyDown(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        doubleClick(this);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelection(this);
        return true;
    default:
        if (event->text() == QLatin1String(" ")) {
            doubleClick(this);
            return true;
        }
        return false; // the next responder's
    }
}

bool GMVariationsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_collectionView && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys that the grid keeps for itself, and keys that keyDown() does not use, go on to the
        // normal handling.
        if (QMCollectionView::passesKeyToParent(key) && keyDown(key))
            return true;
    } else if (event->type() == QEvent::Resize && m_instructionView && isViewLoaded() && watched == view()) {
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
    m_instructionView = new QMForwardingView(content);
    // Sized here as well, since the resize handling in eventFilter() acts only on later changes.
    m_instructionView->setGeometry(content->rect());
    m_instructionView->setTarget(this);
    // Clicks go through to the (empty) grid, which keeps the keyboard.
    m_instructionView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_instructionView->raise();
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_instructionView->show();
}

void GMVariationsViewController::removeInstructionsView()
{
    if (!m_instructionView)
        return;
    m_instructionView->setTarget(nullptr);
    // The guarded pointer becomes null by itself, so a later createInstructionsView() makes a new
    // overlay.
    delete m_instructionView.data();
}

// May be called at any time and as often as needed: creating an existing overlay or removing a
// missing one does nothing.
void GMVariationsViewController::updateInstructions()
{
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
        // In a view 400 high, an origin 20 above the lower edge and a picture 100 high put the top
        // at 400 - 20 - 100 = 280.
        painter.drawImage(QPointF(kInstructionsOrigin.x(), height - kInstructionsOrigin.y() - size.height()),
                          instructions);
    }
    const QImage arrow = NamedImages::imageNamed(QStringLiteral("DownArrow"));
    if (!arrow.isNull()) {
        // The arrow is placed by its scaled height, so its lower edge stays at kArrowOrigin
        // whatever the scale.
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
