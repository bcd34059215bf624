/*
 * Builds the frame editor's window, joins its views to the outline, attributes, images and frame
 * type controllers, and draws the preview of the selected frame. A selection in the outline comes
 * back here through displayCollection, displaySet or displayFrame, which fill the attribute table
 * and, for a frame, exchange the frame layer of one preview template kept for the window's
 * lifetime. Changes to the template repaint the preview view, which calls drawRect. Window
 * activation, undo and redo read the images and the outline from the library again. The window
 * must be built before the preview template and the undo connections, since both use its widgets
 * and actions.
 */
#include "GMFEWindowController.h"

#include "AppSettings.h"
#include "AttributedText.h"
#include "BundleResources.h"
#include "DrawingContext.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMEAttributesController.h"
#include "GMEFrameTypesController.h"
#include "GMEImagesController.h"
#include "GMEOutlineController.h"
#include "GMImageLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "ImageBrowserView.h"
#include "ManagedObjectContext.h"
#include "MouldingShadowSetting.h"
#include "ScreenPlacement.h"
#include "ThreadHelpers.h"
#include "UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Each resize of the visible window restarts this wait, so a drag counts as finished once 60 ms
// pass without a new size.
constexpr int kLiveResizeSettleMilliseconds = 60;
// Taken off each side of the view in drawRect: a view 510 wide leaves 482 for the template, and
// the minimum size of 240 by 200 still leaves 212 by 172.
constexpr double kPreviewMargin = 14.0;

// The label has no parent yet; the layout it is added to gives it one, and with that an owner. The
// same holds for smallButton.
QLabel* sectionTitle(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(11);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return label;
}

QToolButton* smallButton(const QString& text, const QString& toolTip)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(false);
    button->setFixedSize(26, 22);
    return button;
}

} // namespace

GMFEWindowController::GMFEWindowController(FrameEditorStores stores, AppSettings& settings, QMRAnalytics& analytics,
                                           QObject* parent)
    : QObject(parent), m_stores(std::move(stores)), m_settings(settings), m_analytics(analytics)
{
    // The order matters: buildPreviewTemplate connects to the preview view, and updateUndoActions
    // writes to the menu actions, all of which buildWindow creates.
    buildWindow();
    buildPreviewTemplate();

    // Without a library there is no undo manager; the window still opens, with Undo and Redo
    // disabled.
    if (UndoManager* undo = windowWillReturnUndoManager()) {
        connect(undo, &UndoManager::didUndoChange, this, &GMFEWindowController::didUndoOrRedo);
        connect(undo, &UndoManager::didRedoChange, this, &GMFEWindowController::didUndoOrRedo);
        connect(undo, &UndoManager::stacksChanged, this, &GMFEWindowController::updateUndoActions);
    }
    if (m_stores.library)
        connect(m_stores.library, &ManagedObjectContext::objectsDidChange, this,
                &GMFEWindowController::updateUndoActions);
    updateUndoActions();
}

GMFEWindowController::~GMFEWindowController()
{
    // The view calls back into this object to paint, so it must forget its target before the
    // members that drawRect reads are destroyed.
    if (m_previewView)
        m_previewView->setTarget(nullptr);
    // The window is destroyed with the members, after this body has run. Events it sends while
    // closing down would otherwise reach eventFilter on a partly destroyed object. For the same
    // reason its geometry is not saved here but when it hides and in cleanupBeforeTermination.
    if (m_window)
        m_window->removeEventFilter(this);
}

QMainWindow* GMFEWindowController::window() const
{
    return m_window.get();
}

// The window

void GMFEWindowController::buildWindow()
{
    // The unique_ptr owns the window, and the widgets created below become its children through
    // layouts and splitters. The controllers are children of this object instead, so they are
    // deleted after the window and its views.
    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(tr("Frame Editor"));
    m_window->setObjectName(QStringLiteral("FrameEditorWindow"));
    m_window->resize(1200, 800);
    m_window->installEventFilter(this);

    // Outline side: search, tree, add and delete buttons.
    m_framesSearchField = new QLineEdit;
    m_framesSearchField->setPlaceholderText(tr("Search frames"));
    m_framesSearchField->setClearButtonEnabled(true);
    m_outlineView = new QTreeView;
    // Lets the tree measure one row and use its height for the others, which holds only while rows
    // are equally high.
    m_outlineView->setUniformRowHeights(true);
    m_addButton = smallButton(QStringLiteral("+"), tr("Add a collection, set or frame"));
    // A press opens the menu at once; the button has no click action of its own.
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_addButton->setFixedSize(34, 22);
    m_deleteButton = smallButton(QStringLiteral("\u2212"), tr("Delete the selected records"));
    auto* outlineButtons = new QHBoxLayout;
    outlineButtons->setSpacing(4);
    outlineButtons->addWidget(m_addButton);
    outlineButtons->addWidget(m_deleteButton);
    outlineButtons->addStretch();
    auto* outlinePanel = new QWidget;
    auto* outlineLayout = new QVBoxLayout(outlinePanel);
    outlineLayout->setContentsMargins(8, 8, 4, 8);
    outlineLayout->setSpacing(6);
    outlineLayout->addWidget(sectionTitle(tr("LIBRARY")));
    outlineLayout->addWidget(m_framesSearchField);
    outlineLayout->addWidget(m_outlineView, 1);
    outlineLayout->addLayout(outlineButtons);

    // Preview.
    m_previewView = new QMForwardingView;
    m_previewView->setMinimumSize(240, 200);
    // From here on the view may ask for painting, although the template does not exist yet;
    // drawRect then paints only the grey background.
    m_previewView->setTarget(this);
    auto* previewPanel = new QWidget;
    auto* previewLayout = new QVBoxLayout(previewPanel);
    previewLayout->setContentsMargins(4, 8, 4, 8);
    previewLayout->setSpacing(6);
    previewLayout->addWidget(sectionTitle(tr("PREVIEW")));
    previewLayout->addWidget(m_previewView, 1);

    // Attribute table with the frame-type pop-up above it.
    m_frameTypePopUpButton = new QComboBox;
    m_frameTypePopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_frameTypeRow = new QWidget;
    auto* typeLayout = new QHBoxLayout(m_frameTypeRow);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->addWidget(new QLabel(tr("Frame type:")));
    typeLayout->addWidget(m_frameTypePopUpButton);
    typeLayout->addStretch();
    // Hidden until displayFrame shows it, since collections and sets have no frame type.
    m_frameTypeRow->setVisible(false);
    m_attributesTableView = new QTableView;
    auto* attributesPanel = new QWidget;
    auto* attributesLayout = new QVBoxLayout(attributesPanel);
    attributesLayout->setContentsMargins(4, 8, 8, 8);
    attributesLayout->setSpacing(6);
    attributesLayout->addWidget(sectionTitle(tr("ATTRIBUTES")));
    attributesLayout->addWidget(m_frameTypeRow);
    attributesLayout->addWidget(m_attributesTableView, 1);

    // Frame graphics.
    m_imageBrowserView = new ImageBrowserView;
    m_imagesSearchField = new QLineEdit;
    m_imagesSearchField->setPlaceholderText(tr("Search graphics"));
    m_imagesSearchField->setClearButtonEnabled(true);
    m_imagesSearchField->setMaximumWidth(220);
    auto* addImagesButton = smallButton(QStringLiteral("+"), tr("Add frame graphics"));
    auto* removeImagesButton = smallButton(QStringLiteral("\u2212"), tr("Remove the selected graphics"));
    m_groupByUsageBox = new QCheckBox(tr("Group by usage"));
    m_sortByTimeBox = new QCheckBox(tr("Newest first"));
    m_zoomSlider = new QSlider(Qt::Horizontal);
    m_zoomSlider->setRange(0, 100);
    m_zoomSlider->setFixedWidth(120);
    m_zoomSlider->setToolTip(tr("Thumbnail size"));
    auto* imagesBar = new QHBoxLayout;
    imagesBar->setSpacing(8);
    imagesBar->addWidget(sectionTitle(tr("FRAME GRAPHICS")));
    imagesBar->addSpacing(8);
    imagesBar->addWidget(addImagesButton);
    imagesBar->addWidget(removeImagesButton);
    imagesBar->addSpacing(12);
    imagesBar->addWidget(m_groupByUsageBox);
    imagesBar->addWidget(m_sortByTimeBox);
    imagesBar->addStretch();
    imagesBar->addWidget(m_zoomSlider);
    imagesBar->addWidget(m_imagesSearchField);
    auto* imagesPanel = new QWidget;
    auto* imagesLayout = new QVBoxLayout(imagesPanel);
    imagesLayout->setContentsMargins(8, 6, 8, 8);
    imagesLayout->setSpacing(6);
    imagesLayout->addLayout(imagesBar);
    imagesLayout->addWidget(m_imageBrowserView, 1);

    auto* top = new QSplitter(Qt::Horizontal);
    top->addWidget(outlinePanel);
    top->addWidget(previewPanel);
    top->addWidget(attributesPanel);
    // Extra width goes to the preview alone; the outline and the attributes keep theirs. The
    // starting sizes 270, 510 and 420 add up to the window's 1200.
    top->setStretchFactor(0, 0);
    top->setStretchFactor(1, 1);
    top->setStretchFactor(2, 0);
    top->setSizes({270, 510, 420});
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(top);
    split->addWidget(imagesPanel);
    // Likewise in height: the upper part grows and the graphics keep theirs, starting from 500 and
    // 300 of the window's 800.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({500, 300});
    m_window->setCentralWidget(split);
    m_window->setFocusProxy(m_outlineView);
    m_outlineView->setFocus();

    // Controllers.
    m_frameTypes = new GMEFrameTypesController(m_stores.library, this);
    m_outlineController = new GMEOutlineController(m_stores, m_analytics, m_outlineView, this);
    m_outlineController->setWindowController(this);
    m_outlineController->setFrameTypesController(m_frameTypes);
    m_imagesController = new GMEImagesController(m_stores.library, m_imageBrowserView, this);
    m_attributesController = new GMEAttributesController(m_attributesTableView, this);
    m_attributesController->setWindowController(this);
    m_attributesController->setOutlineController(m_outlineController);
    m_attributesController->setImagesController(m_imagesController);
    m_attributesController->setImageBrowser(m_imageBrowserView);
    m_attributesController->setFrameTypesController(m_frameTypes);
    m_imagesController->setAttributesController(m_attributesController);

    // The menu belongs to the outline controller, which also enables its entries as it opens, so
    // it can be attached only after that controller is created.
    m_addButton->setMenu(m_outlineController->addMenu());
    connect(m_deleteButton, &QToolButton::clicked, m_outlineController, &GMEOutlineController::deleteFromOutlineView);
    connect(m_framesSearchField, &QLineEdit::textChanged, m_outlineController,
            &GMEOutlineController::frameSearchFieldChanged);
    connect(m_imagesSearchField, &QLineEdit::textChanged, m_imagesController, &GMEImagesController::filterFrames);
    connect(addImagesButton, &QToolButton::clicked, m_imagesController, &GMEImagesController::addFrames);
    connect(removeImagesButton, &QToolButton::clicked, m_imagesController, &GMEImagesController::removeSelectedImages);
    // The boxes and the slider take the controller's values before their signals are connected, so
    // setting them up does not write anything back.
    m_groupByUsageBox->setChecked(m_imagesController->groupByUsage());
    m_sortByTimeBox->setChecked(m_imagesController->sortByTimeAdded());
    // Adding 0.5 rounds to the nearest step. A zoom of 0.57 times 100 comes out just below 57 in
    // floating point, and plain truncation would put the slider at 56.
    m_zoomSlider->setValue(int(m_imagesController->zoom() * 100.0 + 0.5));
    connect(m_groupByUsageBox, &QCheckBox::toggled, m_imagesController, &GMEImagesController::setGroupByUsage);
    connect(m_sortByTimeBox, &QCheckBox::toggled, m_imagesController, &GMEImagesController::setSortByTimeAdded);
    connect(m_zoomSlider, &QSlider::valueChanged, m_imagesController,
            [this](int value) { m_imagesController->setZoom(value / 100.0); });
    // Box and controller follow each other. This does not go round in circles, because a check box
    // emits toggled only when its state really changes.
    connect(m_imagesController, &GMEImagesController::groupByUsageChanged, m_groupByUsageBox, &QCheckBox::setChecked);
    connect(m_imagesController, &GMEImagesController::sortByTimeAddedChanged, m_sortByTimeBox, &QCheckBox::setChecked);
    connect(m_imagesController, &GMEImagesController::zoomChanged, m_zoomSlider, [this](double zoom) {
        // The slider knows whole steps only. Unblocked, a zoom of 0.333 would move it to 33, and
        // its valueChanged would then set the controller's zoom to 0.33.
        const QSignalBlocker blocker(m_zoomSlider);
        m_zoomSlider->setValue(int(zoom * 100.0 + 0.5));
    });
    // Fills the pop-up at once and captures the controllers, so both the frame types and the
    // attributes controller must exist by now.
    connectFrameTypes();
    // The type menu changes the frame the table shows, so it works only while one is shown.
    m_frameTypePopUpButton->setEnabled(false);
    connect(m_attributesController, &GMEAttributesController::recordShown, this,
            [this] { m_frameTypePopUpButton->setEnabled(m_attributesController->showsFrame()); });

    // Edit menu of the window's own menu bar.
    QMenu* fileMenu = m_window->menuBar()->addMenu(tr("File"));
    QAction* close = fileMenu->addAction(tr("Close"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, m_window.get(), &QWidget::close);
    QMenu* editMenu = m_window->menuBar()->addMenu(tr("Edit"));
    m_undoAction = editMenu->addAction(tr("Undo"));
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = editMenu->addAction(tr("Redo"));
    m_redoAction->setShortcut(QKeySequence::Redo);
    connect(m_undoAction, &QAction::triggered, this, [this] {
        if (UndoManager* undo = windowWillReturnUndoManager())
            undo->undo();
    });
    connect(m_redoAction, &QAction::triggered, this, [this] {
        if (UndoManager* undo = windowWillReturnUndoManager())
            undo->redo();
    });
    // Brings names and enabled states up to date each time the menu opens, in addition to the undo
    // manager's own signals.
    connect(editMenu, &QMenu::aboutToShow, this, &GMFEWindowController::updateUndoActions);

    m_liveResizeTimer = new QTimer(this);
    m_liveResizeTimer->setSingleShot(true);
    m_liveResizeTimer->setInterval(kLiveResizeSettleMilliseconds);
    connect(m_liveResizeTimer, &QTimer::timeout, this, [this] {
        // The flag is cleared before the repaint is asked for, so that drawRect passes the settled
        // state to the template.
        m_inLiveResize = false;
        m_previewView->update();
    });
}

void GMFEWindowController::connectFrameTypes()
{
    // Rebuilds the whole list whenever the types change. Rows stand in the order of
    // arrangedObjects, so a row number here is also an index for setSelectionIndex.
    auto fill = [this] {
        // Clearing and refilling moves the current index several times; listeners of the pop-up
        // are spared these passing states.
        const QSignalBlocker blocker(m_frameTypePopUpButton);
        m_frameTypePopUpButton->clear();
        for (FrameType* type : m_frameTypes->arrangedObjects())
            m_frameTypePopUpButton->addItem(type->name());
        m_frameTypePopUpButton->setCurrentIndex(m_frameTypes->selectionIndex());
    };
    fill();
    connect(m_frameTypes, &GMEFrameTypesController::contentChanged, this, fill);
    connect(m_frameTypes, &GMEFrameTypesController::selectionChanged, this, [this] {
        const QSignalBlocker blocker(m_frameTypePopUpButton);
        m_frameTypePopUpButton->setCurrentIndex(m_frameTypes->selectionIndex());
    });
    // Only the user's choice changes a frame's type; following the shown frame does not.
    connect(m_frameTypePopUpButton, &QComboBox::activated, this, [this](int index) {
        // changeFrameType is given no type, so the choice has to be in the frame types controller
        // before it is called.
        m_frameTypes->setSelectionIndex(index);
        m_attributesController->changeFrameType();
    });
}

void GMFEWindowController::buildPreviewTemplate()
{
    m_previewTemplate = GMTemplate::create();
    m_previewTemplate->setUsedForIconGeneration(true);
    const QString photo = BundleResources::pathForResource(kPreviewImageResource);
    // A missing photo is not fatal: the editor works on, but displayPreviewWithFrame finds no
    // image layer and adds no frame.
    if (photo.isEmpty() || !m_previewTemplate->importImage(photo))
        qWarning("Frame editor: the preview photo %s could not be loaded", qPrintable(kPreviewImageResource));
    m_previewTemplate->setDrawShadows(false);

    TextFont font;
    font.pixelSize = 12;
    auto caption = std::make_shared<GMTextOverlayLayer>();
    caption->setOverlayText(AttributedText(tr("Frame preview"), font, QColor::fromRgbF(1.0, 1.0, 1.0, 0.6)));
    caption->setScale(0.6);
    caption->setPosition(QPointF(0.5, 0.5));
    // Being topmost, the caption stays above the frame layer that is later put over the photo.
    // displayPreviewWithFrame counts on this order.
    m_previewTemplate->addTopmostLayer(caption);

    // Repaints when the template reports a change, including one that arrives after
    // displayPreviewWithFrame has returned.
    connect(m_previewTemplate.get(), &GMTemplate::modelChanged, m_previewView, qOverload<>(&QWidget::update));
    connect(m_previewTemplate.get(), &GMTemplate::layerChanged, m_previewView, qOverload<>(&QWidget::update));
}

void GMFEWindowController::showWindow()
{
    // The saved geometry is restored on the first showing only; later ones keep the window where
    // the user left it. The screen check follows the restoring, as a saved position may lie on a
    // screen that is no longer connected.
    if (!m_shownBefore) {
        m_shownBefore = true;
        const QByteArray frame = m_settings.windowFrame(kFrameAutosaveName);
        if (!frame.isEmpty())
            m_window->restoreGeometry(frame);
        ScreenPlacement::keepOnScreen(m_window.get());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void GMFEWindowController::saveWindowFrame() const
{
    // A window not yet shown still has its default size, and saving that would overwrite the
    // geometry stored by an earlier session.
    if (m_shownBefore && m_window)
        m_settings.setWindowFrame(kFrameAutosaveName, m_window->saveGeometry());
}

// Watches the window without consuming anything: each event goes on to its normal handling.
bool GMFEWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            windowDidBecomeKeyHandler();
            break;
        case QEvent::Resize:
            // Sizes set while the window is hidden are not a drag. This also keeps the timer,
            // created at the end of buildWindow, from being used before it exists.
            if (m_window->isVisible()) {
                m_inLiveResize = true;
                m_liveResizeTimer->start();
            }
            break;
        case QEvent::Hide:
            saveWindowFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Routing

void GMFEWindowController::displayCollection(FrameCollection* collection)
{
    // The preview is left alone, here and in displaySet, so it goes on showing the last frame.
    m_frameTypeRow->setVisible(false);
    m_attributesController->showAttributesFor(collection);
}

void GMFEWindowController::displaySet(FrameSet* set)
{
    m_frameTypeRow->setVisible(false);
    m_attributesController->showAttributesFor(set);
}

void GMFEWindowController::displayFrame(Frame* frame)
{
    m_frameTypeRow->setVisible(true);
    m_attributesController->showAttributesFor(frame);
    displayPreviewWithFrame(frame);
}

void GMFEWindowController::displayPreviewWithFrame(Frame* frame)
{
    // Returning early, here or below, leaves the previous preview standing instead of emptying it.
    if (!frame || frame->isDeleted())
        return;
    const auto photo = m_previewTemplate->imageLayer();
    if (!photo)
        return; // without its photo the preview has nothing to frame
    const std::shared_ptr<GMFrameLayer> layer = FrameLayerFromFrame(frame);
    if (!layer)
        return;
    MouldingShadowSetting::startNewLayer(*layer, m_settings);
    // Photo and caption make two layers, so the first frame is added over the photo and makes
    // three. From then on the count is no longer below 3, and the frame at index 1, between photo
    // and caption, is replaced. Adding each time would pile up frames.
    if (m_previewTemplate->layers().size() < 3)
        m_previewTemplate->addLayer(layer, photo);
    else
        m_previewTemplate->replaceLayer(m_previewTemplate->layerAtIndex(1), layer);
    if (auto moulding = std::dynamic_pointer_cast<GMMoldingFrameLayer>(layer))
        moulding->setFrameOverImage(1.0);
    m_previewView->update();
}

void GMFEWindowController::displayObject(ManagedObject* record)
{
    if (!record)
        return;
    // A record that arrived since the outline last read the store (the window
    // may not have been activated yet) is read in first.
    if (!m_outlineController->indexForItem(record).isValid())
        m_outlineController->reloadFromDB();
    // Only the branch leading to the record is opened again. This must come before selectItem,
    // which selects nothing when the record has no visible row, as with a frame that belongs to no
    // set. The selection then shows the record through the outline's own handler.
    m_outlineController->collapseAll();
    if (auto* frame = dynamic_cast<Frame*>(record)) {
        if (FrameSet* set = frame->frameset()) {
            m_outlineController->expandItem(set->framecollection());
            m_outlineController->expandItem(set);
        }
    } else if (auto* set = dynamic_cast<FrameSet*>(record)) {
        m_outlineController->expandItem(set->framecollection());
    }
    m_outlineController->selectItem(record);
}

void GMFEWindowController::drawRect(QPainter& painter, const QRect& rect, QMForwardingView* inView)
{
    painter.fillRect(rect, QColor(128, 128, 128));
    if (!inView || !m_previewTemplate)
        return;
    // Drawn into an image of the view's size first: a drawing context made on a
    // widget painter places its transparency layers by the widget's own
    // bounds, which are not where the window paints the widget. A small
    // margin keeps the frame off the view's edges.
    const QRectF bounds(0, 0, inView->width(), inView->height());
    const QRectF designArea = bounds.adjusted(kPreviewMargin, kPreviewMargin, -kPreviewMargin, -kPreviewMargin);
    const qreal ratio = inView->devicePixelRatioF();
    // The canvas is measured in device pixels and rounded up so that no partly covered pixel is
    // lost: 501 by 300 at a ratio of 1.5 gives 752 by 450.
    QImage canvas(QSize(int(std::ceil(bounds.width() * ratio)), int(std::ceil(bounds.height() * ratio))),
                  QImage::Format_ARGB32_Premultiplied);
    // A view without width or height gives a null image, which cannot be drawn on.
    if (canvas.isNull())
        return;
    // With the ratio set, drawing on the canvas uses the view's own coordinates, so bounds and
    // designArea need no scaling.
    canvas.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels; clearing them lets the grey background show around the
    // template.
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the drawing context before the canvas is painted into the view.
        DrawingContext context(canvas);
        WithTransparencyLayer(context, [&] {
            m_previewTemplate->drawToRect(context, designArea, !m_inLiveResize, false);
        });
    }
    painter.drawImage(QPointF(0, 0), canvas);
}

// Undo and reloading

UndoManager* GMFEWindowController::windowWillReturnUndoManager() const
{
    // The undo manager is the library's own, so undo here covers changes made to that library from
    // elsewhere too. Callers must expect null.
    return m_stores.library ? m_stores.library->undoManager() : nullptr;
}

void GMFEWindowController::updateUndoActions()
{
    UndoManager* undo = windowWillReturnUndoManager();
    const bool canUndo = undo && undo->canUndo();
    const bool canRedo = undo && undo->canRedo();
    m_undoAction->setEnabled(canUndo);
    m_redoAction->setEnabled(canRedo);
    // A name is asked for only when there is a step to name. A step called Move gives "Undo Move";
    // an unnamed one gives plain "Undo".
    const QString undoName = canUndo ? undo->undoActionName() : QString();
    const QString redoName = canRedo ? undo->redoActionName() : QString();
    m_undoAction->setText(undoName.isEmpty() ? tr("Undo") : tr("Undo %1").arg(undoName));
    m_redoAction->setText(redoName.isEmpty() ? tr("Redo") : tr("Redo %1").arg(redoName));
}

void GMFEWindowController::windowDidBecomeKeyHandler()
{
    // Picks up what changed in the library while another window was active; the outline keeps its
    // selected record.
    m_imagesController->reloadImages();
    m_outlineController->reloadFromDB();
}

void GMFEWindowController::didUndoOrRedo()
{
    // Both lists are read again before the selection is looked up, because the undone step may
    // have removed the selected record or brought one back.
    m_imagesController->reloadImages();
    m_outlineController->reloadFromDB();
    // The table shows the record selected now (it may be gone, or back); with
    // none selected it shows nothing, so nothing edits a record out of sight.
    ManagedObject* selected = m_outlineController->itemAtSelectedRow();
    if (auto* collection = dynamic_cast<FrameCollection*>(selected))
        displayCollection(collection);
    else if (auto* set = dynamic_cast<FrameSet*>(selected))
        displaySet(set);
    else if (auto* frame = dynamic_cast<Frame*>(selected))
        displayFrame(frame);
    else
        m_attributesController->showAttributesFor(nullptr);
    // Runs last so that the menu matches the stacks as they stand after the step and the
    // reloading.
    updateUndoActions();
}

void GMFEWindowController::cleanupBeforeTermination()
{
    // The geometry does not depend on the library, so it is saved even when the graphics below are
    // kept.
    saveWindowFrame();
    // When the last save failed the removed graphics still have records in the
    // store on disk; their files must stay.
    if (m_stores.library && m_stores.library->hasChanges()) {
        qWarning("Frame editor: the library has unsaved changes; removed frame graphics are kept");
        return;
    }
    m_imagesController->deleteRemovedFrameImages();
}
