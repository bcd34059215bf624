/*
 * Assembles the content of a document window and keeps its parts in step with the design and the
 * selected layer. The constructor creates the child controllers, loadView() and awakeFromNib()
 * place their views, and stage2Setup() fills the panels and starts listening to the layers
 * palette, which must be set by then. From there a selection in the palette leads to
 * layerSelected(), which opens the matching panel with an inspector for the layer. Menu actions
 * arrive by name through the handlers from registerActions(), and the design itself is one shared
 * template passed to the controllers.
 */
#include "GMMainLayoutViewController.h"

#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "GMBottomBarViewController.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMDocumentController.h"
#include "GMFrameLayer.h"
#include "GMImageLayer.h"
#include "GMLayerPanels.h"
#include "GMLayerPanelController.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMLibraryViewController.h"
#include "GMMainSplitViewController.h"
#include "GMOverlayControlsViewController.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "GMTemplateControlsViewController.h"
#include "GMTemplatesViewController.h"
#include "GMVariationsViewController.h"
#include "GMViewState.h"
#include "GuideTargets.h"
#include "MouldingShadowSetting.h"
#include "Variation.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The empty layout without margins lets a view added later fill the holder to its edges;
// awakeFromNib() depends on that layout being there.
QWidget* placeholder(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

} // namespace

GMMainLayoutViewController::GMMainLayoutViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                                       QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts),
      m_window(window)
{
    // The controllers created here take this object as owner, so they are destroyed along with it.
    m_viewState = new GMViewState(this);
    m_bottomBar = new GMBottomBarViewController(window, m_alerts, this);
    m_rightAccordion = new GMPanelManagerViewController(windowController(), this);
    m_mainSplit = new GMMainSplitViewController(window, m_alerts, this);
    m_overlaysPanel = new GMPanelViewController(windowController(), this);
    m_layerSettingsPanel = new GMPanelViewController(windowController(), this);
    m_designSettingsPanel = new GMPanelViewController(windowController(), this);
    m_templateControls = new GMTemplateControlsViewController(window, m_alerts, this);
    m_overlayControls = new GMOverlayControlsViewController(windowController(), m_alerts, window->analytics(), this);

    // The order matters: awakeFromNib() pairs the children by position with the split, panel and
    // bottom bar holders.
    addChild(m_mainSplit);
    addChild(m_rightAccordion);
    addChild(m_bottomBar);

    // Views are loaded before content goes into the panels.
    m_layerSettingsPanel->view();
    m_overlaysPanel->view();
    m_designSettingsPanel->view();
    m_templateControls->view();
    m_overlayControls->view();
    // The overlay controls stay in their panel, whereas the content of the layer settings panel is
    // swapped on selection.
    m_overlaysPanel->setCustomViewController(m_overlayControls);

    m_bottomBar->setRepresentedObject(m_viewState.data());
    m_bottomBar->setPlusButtonEnabled(true);
    m_bottomBar->setMinusButtonEnabled(true);
    registerActions();
}

GMMainLayoutViewController::~GMMainLayoutViewController()
{
    // Qt would cut these connections too, but only in the QObject destructor, after the members of
    // this class are gone. Cutting them here keeps a late palette signal from running a handler on
    // a half-destroyed object.
    removeObservations();
}

QWidget* GMMainLayoutViewController::loadView()
{
    // A registered builder takes precedence; the grid below is the layout used without one.
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    auto* view = new QWidget;
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_splitView = placeholder(view);
    m_panelView = placeholder(view);
    m_bottomBarView = placeholder(view);
    m_panelView->setFixedWidth(kRightPaneWidth);
    m_bottomBarView->setFixedHeight(GMBottomBarViewController::kPreferredHeight);
    grid->addWidget(m_splitView, 0, 0);
    grid->addWidget(m_panelView, 0, 1);
    // Row 1 spans both columns, so the bar runs under the right panels as well. The stretch
    // factors below give extra space to the split view, as the panel column has a fixed width and
    // the bar a fixed height.
    grid->addWidget(m_bottomBarView, 1, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    return view;
}

void GMMainLayoutViewController::awakeFromNib()
{
    const QList<ViewController*> list = children();
    const QWidget* holders[] = {m_splitView, m_panelView, m_bottomBarView};
    // Stops at the shorter of the two lists, and skips a holder that was not set. The pairing is
    // by index: child 0 goes to the split holder, 1 to the panel holder, 2 to the bar holder.
    for (int i = 0; i < 3 && i < list.size(); ++i) {
        if (QWidget* holder = const_cast<QWidget*>(holders[i]))
            holder->layout()->addWidget(list[i]->view());
    }
}

void GMMainLayoutViewController::registerActions()
{
    // Binds an action name to a member function, with an optional test for whether the action is
    // available now. The names must match those in the menu table of GMDocumentMenus, since the
    // name is the link between a menu item and its handler.
    const auto route = [this](const QString& action, void (GMMainLayoutViewController::*method)(QObject*),
                              std::function<bool()> enabled = {}) {
        setActionHandler(action, [this, method](QObject* sender) { (this->*method)(sender); }, std::move(enabled));
    };
    route(QStringLiteral("replaceImage"), &GMMainLayoutViewController::replaceImage);
    route(QStringLiteral("openLibraryPanel"), &GMMainLayoutViewController::openLibraryPanel);
    route(QStringLiteral("openTemplatesPanel"), &GMMainLayoutViewController::openTemplatesPanel);
    route(QStringLiteral("openVariationsPanel"), &GMMainLayoutViewController::openVariationsPanel);
    route(QStringLiteral("openDesignSettingsPanel"), &GMMainLayoutViewController::openDesignSettingsPanel);
    route(QStringLiteral("openLayerSettingsPanel"), &GMMainLayoutViewController::openLayerSettingsPanel);
    route(QStringLiteral("openOverlaysPanel"), &GMMainLayoutViewController::openOverlaysPanel);
    route(QStringLiteral("focusOnLayers"), &GMMainLayoutViewController::focusOnLayers);
    // Unavailable while a share is already under way, so a second one cannot be started from the
    // menu.
    route(QStringLiteral("shareDesign"), &GMMainLayoutViewController::shareDesign,
          [this] { return m_bottomBar && !m_bottomBar->isSharing(); });
    route(QStringLiteral("addButtonPressed"), &GMMainLayoutViewController::addButtonPressed,
          [this] { return addButtonEnabled(); });
    route(QStringLiteral("removeButtonPressed"), &GMMainLayoutViewController::removeButtonPressed,
          [this] { return removeButtonEnabled(); });
}

// ---- Accessors ----

XSDocument* GMMainLayoutViewController::document() const
{
    // The document is this controller's represented object. It can be null, in which case the
    // methods that change the design work on m_template directly.
    return representedObjectAs<XSDocument*>();
}

GMViewState* GMMainLayoutViewController::viewState() const
{
    return m_viewState;
}

GMLayersPaletteController* GMMainLayoutViewController::layersPaletteController() const
{
    return m_layersPaletteController;
}

void GMMainLayoutViewController::setLayersPaletteController(GMLayersPaletteController* controller)
{
    m_layersPaletteController = controller;
}

GMMainSplitViewController* GMMainLayoutViewController::mainSplitViewController() const
{
    return m_mainSplit;
}

GMBottomBarViewController* GMMainLayoutViewController::bottomBarViewController() const
{
    return m_bottomBar;
}

GMDesignView* GMMainLayoutViewController::designView() const
{
    return m_designView;
}

GMPanelManagerViewController* GMMainLayoutViewController::panelManagerViewController() const
{
    return m_rightAccordion;
}

GMPanelViewController* GMMainLayoutViewController::designSettingsPanel() const
{
    return m_designSettingsPanel;
}

GMPanelViewController* GMMainLayoutViewController::layerSettingsPanel() const
{
    return m_layerSettingsPanel;
}

GMPanelViewController* GMMainLayoutViewController::overlaysPanel() const
{
    return m_overlaysPanel;
}

GMTemplateControlsViewController* GMMainLayoutViewController::templateControlsViewController() const
{
    return m_templateControls;
}

GMOverlayControlsViewController* GMMainLayoutViewController::overlayControlsViewController() const
{
    return m_overlayControls;
}

// ---- Set-up ----

void GMMainLayoutViewController::setDocTemplate(const std::shared_ptr<GMTemplate>& design)
{
    // Each receiver gets the same shared object, so an edit made through one is seen by the
    // others. The canvas and the palette may not exist yet; stage2Setup() hands the template to
    // the palette again for that case.
    m_template = design;
    m_templateControls->setRepresentedObject(design);
    m_bottomBar->setTemplate(design);
    m_overlayControls->setDocTemplate(design);
    if (GMDesignViewController* canvas = m_mainSplit->designViewController())
        canvas->setDocTemplate(design);
    if (m_layersPaletteController)
        m_layersPaletteController->setDocTemplate(design);
}

// Second half of the set-up, to be run after setLayersPaletteController(): without a palette the
// selection connections below are not made, and selecting a layer would open no panel.
void GMMainLayoutViewController::stage2Setup()
{
    m_designSettingsPanel->setPanelName(tr("DESIGN SETTINGS"));
    m_overlaysPanel->setPanelName(tr("OVERLAYS"));
    m_layerSettingsPanel->setPanelName(tr("LAYER SETTINGS"));
    m_rightAccordion->addPanel(m_designSettingsPanel);
    m_rightAccordion->addPanel(m_layerSettingsPanel);
    m_rightAccordion->addPanel(m_overlaysPanel);
    // The intro guide points at the panels (title bar and content) and the bar.
    if (auto* documentWindow = qobject_cast<XSDocumentWindowController*>(windowController())) {
        GuideTargets& targets = documentWindow->guideTargets();
        targets.registerControl(QStringLiteral("designSettingsPanel"), m_designSettingsPanel->view());
        targets.registerControl(QStringLiteral("layerSettingsPanel"), m_layerSettingsPanel->view());
        targets.registerControl(QStringLiteral("overlaysPanel"), m_overlaysPanel->view());
        targets.registerControl(QStringLiteral("bottomBar"), m_bottomBar->view());
    }
    m_rightAccordion->openPanel(m_designSettingsPanel, false);
    m_designSettingsPanel->setCustomViewController(m_templateControls);
    m_mainSplit->stage2Setup();
    // The canvas is asked for its view after the split has finished its own second stage. Until
    // m_designView is set, no tracking areas are defined for the selected layer.
    if (GMDesignViewController* canvas = m_mainSplit->designViewController())
        m_designView = canvas->designView();
    m_overlayControls->setLayersPaletteController(m_layersPaletteController);
    if (m_layersPaletteController) {
        m_layersPaletteController->setDocTemplate(m_template);
        // The handle is kept so that removeObservations() can cut this one connection and leave
        // others to the palette alone.
        m_selectionConnection = connect(m_layersPaletteController, &GMLayersPaletteController::layerSelected, this,
                                        [this] { layerSelected(); });
        m_showFrameConnection =
            connect(m_layersPaletteController, &GMLayersPaletteController::showFrameInLibraryRequested, this,
                    [this](const std::shared_ptr<GMFrameLayer>& layer) {
                        // The panel is opened before the frame is selected in it. A request
                        // without a layer passes a null frame, which selects nothing.
                        m_mainSplit->openLibraryPanel();
                        if (GMLibraryViewController* library = m_mainSplit->libraryViewController())
                            library->showAndSelectFrame(layer ? FrameRecordOfLayer(*layer) : nullptr);
                    });
    }
}

void GMMainLayoutViewController::removeObservations()
{
    // A connection handle tests false when it was never made or is already cut, so this can run
    // early and again from the destructor.
    if (m_selectionConnection)
        disconnect(m_selectionConnection);
    if (m_showFrameConnection)
        disconnect(m_showFrameConnection);
}

// ---- Selection ----

void GMMainLayoutViewController::clearLayerSettings()
{
    if (ViewController* previous = m_layerSettingsPanel->setCustomViewController(nullptr)) {
        // The parent check limits deletion to inspectors this controller made. deleteLater() waits
        // for the event loop, because the inspector may be further up the call stack, for example
        // when one of its widgets caused the change.
        if (previous->parent() == this)
            previous->deleteLater();
    }
}

void GMMainLayoutViewController::layerSelected()
{
    // Opening a panel activates its inspector, which selects its layer in the palette and can
    // bring the signal back here. Such a nested call just leaves a note; the outer call below then
    // runs another pass, so panels are never swapped inside a swap.
    if (m_showingSelection) {
        m_selectionChangedMeanwhile = true;
        return;
    }
    m_showingSelection = true;
    // A few passes at most: each one settles the focus the one before moved.
    constexpr int kMostPasses = 4;
    int passes = 0;
    // If the first pass alone disturbs the selection, two passes run. If each pass does, the
    // counter reaches 1, 2 and 3 and the loop goes on, then 4 ends it after the fourth pass, so
    // two layers that keep selecting each other cannot hang the window.
    do {
        m_selectionChangedMeanwhile = false;
        showPanelOfSelectedLayer();
    } while (m_selectionChangedMeanwhile && ++passes < kMostPasses);
    if (m_selectionChangedMeanwhile)
        qWarning("The layer panels kept changing the selection; showing the last one shown");
    m_showingSelection = false;
}

void GMMainLayoutViewController::showPanelOfSelectedLayer()
{
    // Reads the selection from the palette at this moment, so a repeated pass shows the newest
    // layer and not the one that started the first pass.
    const GMLayerPtr layer = m_layersPaletteController ? m_layersPaletteController->selectedRepresentedObject() : nullptr;
    if (GMDesignViewController* canvas = m_mainSplit->designViewController()) {
        // Cleared before the early returns below, so the areas of the layer selected before do not
        // stay active when nothing is selected now.
        canvas->removeAllTrackingAreas();
        if (layer && m_designView)
            layer->defineTrackingAreasInView(m_designView->trackingAreas());
    }
    // No layer selected (a palette without layers took the focus): nothing to inspect.
    if (!layer) {
        clearLayerSettings();
        return;
    }
    // Matches the exact class. A layer class without a row leaves the panel empty, so the
    // inspector of the previous layer cannot be mistaken for this one's.
    const GMLayerPanels::Row* row = GMLayerPanels::rowForLayer(*layer);
    if (!row) {
        qWarning("Could not find suitable View Controller class for layer %s", qPrintable(layer->className()));
        clearLayerSettings();
        return;
    }
    // The panel that opens for the layer never takes the keys: a selection
    // made in the palette, or a frame picked in the library, keeps its focus
    // (unless the focus was inside the inspector being replaced).
    QWidget* focus = QApplication::focusWidget();
    // isAncestorOf() is false for the widget itself, so this is about focus on something within
    // the two panels' views.
    const bool focusInInspectors =
        focus && ((m_layerSettingsPanel && m_layerSettingsPanel->view()->isAncestorOf(focus)) ||
                  (m_overlaysPanel && m_overlaysPanel->view()->isAncestorOf(focus)));
    // A QPointer, because swapping the panel content may destroy the widget before the focus is
    // given back. Focus outside this controller's view, such as in another window, is left alone.
    const QPointer<QWidget> keepFocus = focus && view()->isAncestorOf(focus) && !focusInInspectors ? focus : nullptr;
    if (row->panel == GMLayerPanels::Panel::Overlays) {
        // The clicked overlay becomes the controls' overlay before the type
        // changes, so switching the type never selects the overlay edited before.
        if (row->overlayType == GMOverlayControlsViewController::ImageOverlay)
            m_overlayControls->setImageOverlayLayer(layer);
        else
            m_overlayControls->setTextOverlayLayer(layer);
        m_overlayControls->setCurrentOverlayType(row->overlayType);
        m_rightAccordion->openPanel(m_overlaysPanel, true);
    } else {
        // Passing this as owner is what later allows clearLayerSettings() and
        // substituteControlsPanelWith() to delete the inspector.
        GMLayerPanelController* inspector = row->makeInspector(layer, m_window, this);
        // Must come before the panel opens, since activating an inspector without a palette
        // selects nothing.
        inspector->setLayersPaletteController(m_layersPaletteController);
        substituteControlsPanelWith(inspector, layer);
        m_rightAccordion->openPanel(m_layerSettingsPanel, true);
    }
    // Skipped when the widget still has the focus, which spares it a needless focus change.
    if (keepFocus && !keepFocus->hasFocus())
        keepFocus->setFocus(Qt::OtherFocusReason);
}

void GMMainLayoutViewController::substituteControlsPanelWith(GMLayerPanelController* inspector, const GMLayerPtr& layer)
{
    if (!inspector)
        return;
    // Asking for the view first means it is loaded by the time the layer arrives as the
    // represented object.
    inspector->view()->update();
    inspector->setRepresentedObject(layer);
    if (ViewController* previous = m_layerSettingsPanel->setCustomViewController(inspector)) {
        // The old inspector is deleted after the new one has taken its place, and not at all when
        // the panel already held this same inspector.
        if (previous != inspector && previous->parent() == this)
            previous->deleteLater();
    }
}

// ---- Saved designs ----

bool GMMainLayoutViewController::replaceTemplateWithVariation(const Variation* variation)
{
    // A null record is refused quietly; unreadable data in a record is reported to the user
    // further down.
    if (!variation)
        return false;
    return replaceTemplateWithData(variation->data());
}

bool GMMainLayoutViewController::replaceTemplateWithData(const QByteArray& archive)
{
    QString error;
    // The whole archive is read into a separate design first. If that fails, the user sees the
    // reason and the current design is untouched.
    const auto design = GMTemplate::templateFromVariation(archive, &error, libraryFrameLookup());
    if (!design) {
        m_alerts.show(tr("The design could not be applied."), tr("Its stored data could not be read: %1").arg(error));
        return false;
    }
    if (m_window)
        MouldingShadowSetting::designWasRead(*design, m_window->settings());
    // With a document the change goes through it; otherwise the held template takes over the new
    // design in place. m_template itself is not reassigned here, so the controllers that received
    // it from setDocTemplate() need no new pointer.
    if (XSDocument* doc = document()) {
        doc->replaceTemplateWith(design);
    } else if (m_template) {
        m_template->replaceDesignWith(design);
    }
    // Set to itself: every observer of the view state redraws.
    m_viewState->setZoom(m_viewState->zoom());
    // Read after the replacement, so this is the image layer of the template as it now stands.
    if (m_layersPaletteController && m_template)
        m_layersPaletteController->selectLayer(m_template->imageLayer());
    return true;
}

GMLibraryFrameLookup GMMainLayoutViewController::libraryFrameLookup() const
{
    auto* documentWindow = qobject_cast<XSDocumentWindowController*>(windowController());
    QPointer<AppDelegate> application = documentWindow ? documentWindow->application() : nullptr;
    // Outside a document window, or without an application, the result is an empty function and
    // not one that finds nothing; whoever calls it must test it first.
    if (!application)
        return {};
    // Captures the application and not this controller, so the lookup can outlive the controller.
    // The QPointer is tested again on each call, and a null context is passed once the application
    // is gone.
    return [application](const QString& guid) {
        return LibraryFrameForRecord(
            Frame::frameWithGUID(guid, application ? application->managedObjectContext() : nullptr));
    };
}

// ---- Plus and minus ----

bool GMMainLayoutViewController::addButtonEnabled() const
{
    // Plus saves the current design as a template or variation, which has no meaning in the frame
    // library.
    return !m_mainSplit->libraryPanelViewController()->isActive();
}

bool GMMainLayoutViewController::removeButtonEnabled() const
{
    // In the library, minus applies to favourites: it is off while the library itself is shown and
    // on after toggleView() has switched to the favourites.
    if (m_mainSplit->libraryPanelViewController()->isActive()) {
        const GMLibraryViewController* library = m_mainSplit->libraryViewController();
        return library && library->libraryState() == GMLibraryViewController::Favorites;
    }
    return true;
}

// The active left panel decides where the design is added. With neither of the two active the
// press has no effect, in line with addButtonEnabled().
void GMMainLayoutViewController::addButtonPressed(QObject*)
{
    if (m_mainSplit->templatesPanelViewController()->isActive())
        m_mainSplit->templatesViewController()->addVariation(m_template);
    else if (m_mainSplit->variationsPanelViewController()->isActive())
        m_mainSplit->variationsViewController()->addVariation(m_template);
}

void GMMainLayoutViewController::removeButtonPressed(QObject*)
{
    if (m_mainSplit->templatesPanelViewController()->isActive()) {
        m_mainSplit->templatesViewController()->removeSelectedVariations();
    } else if (m_mainSplit->variationsPanelViewController()->isActive()) {
        m_mainSplit->variationsViewController()->removeSelectedVariations();
    } else if (m_mainSplit->libraryPanelViewController()->isActive()) {
        GMLibraryViewController* library = m_mainSplit->libraryViewController();
        // The state is tested again here although removeButtonEnabled() does so too, so a call
        // that bypasses the action's enabled test cannot remove anything in the library view.
        if (library && library->libraryState() == GMLibraryViewController::Favorites)
            library->removeFromFavorites(this);
    }
}

// ---- Photo ----

void GMMainLayoutViewController::replaceImage(QObject*)
{
    // view() would load the view as a side effect, so it is asked only when already loaded;
    // otherwise the dialog opens without a parent.
    QWidget* parentWindow = isViewLoaded() ? view()->window() : nullptr;
    auto* dialog = new QFileDialog(parentWindow, tr("Replace Image"));
    // The dialog outlives this method and deletes itself when closed, so no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(GMDocumentController::openPanelNameFilters());
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<GMMainLayoutViewController> self = this;
    // The file is handled here once the user accepts. Cancelling emits no fileSelected, and the
    // design stays as it was.
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty())
            self->replaceImageWithFile(path);
    });
    // open() returns at once, and window modality blocks just the parent window meanwhile.
    dialog->open();
}

bool GMMainLayoutViewController::replaceImageWithFile(const QString& path)
{
    // Stays false when there is neither a document nor a template, so that case also ends in the
    // alert, with the general message because no reason was filled in.
    bool imported = false;
    QString reason;
    if (XSDocument* doc = document())
        imported = doc->importImage(QUrl::fromLocalFile(path), &reason);
    else if (m_template)
        imported = m_template->importImage(path, &reason);
    if (!imported) {
        AlertPresenter::Alert alert;
        alert.title = tr("Image could not be opened");
        alert.message = reason.isEmpty() ? tr("It is not a picture this application can read.") : reason;
        alert.subject = path;
        alert.window = isViewLoaded() ? view()->window() : nullptr;
        m_alerts.show(alert);
        return false;
    }
    // Brings the replaced photo's layer, and with it the photo's inspector, to the front after a
    // successful import.
    if (m_layersPaletteController && m_template)
        m_layersPaletteController->selectLayer(m_template->imageLayer());
    return true;
}

// ---- Panels and focus ----

void GMMainLayoutViewController::openLibraryPanel(QObject*)
{
    GMPanelManagerViewController* left = m_mainSplit->libraryPanelManagerViewController();
    // The action does double duty: the first use opens the library panel, and using it again while
    // the panel is open switches between the library and the favourites.
    if (left->currentOpenPanel() == m_mainSplit->libraryPanelViewController())
        m_mainSplit->libraryViewController()->toggleView();
    else
        m_mainSplit->openLibraryPanel();
}

void GMMainLayoutViewController::openTemplatesPanel(QObject*)
{
    m_mainSplit->libraryPanelManagerViewController()->openPanel(m_mainSplit->templatesPanelViewController(), true);
}

void GMMainLayoutViewController::openVariationsPanel(QObject*)
{
    m_mainSplit->libraryPanelManagerViewController()->openPanel(m_mainSplit->variationsPanelViewController(), true);
}

void GMMainLayoutViewController::openDesignSettingsPanel(QObject*)
{
    m_rightAccordion->openPanel(m_designSettingsPanel, true);
}

void GMMainLayoutViewController::openLayerSettingsPanel(QObject*)
{
    m_rightAccordion->openPanel(m_layerSettingsPanel, true);
}

void GMMainLayoutViewController::openOverlaysPanel(QObject* sender)
{
    // Works like openLibraryPanel(): when the panel is already open, the action switches the view
    // of the overlay controls instead.
    if (m_rightAccordion->currentOpenPanel() == m_overlaysPanel)
        m_overlayControls->toggleView(sender);
    else
        m_rightAccordion->openPanel(m_overlaysPanel, true);
}

void GMMainLayoutViewController::focusOnLayers(QObject*)
{
    // Both the controller and its palette widget can be missing, and then the focus stays where it
    // is.
    if (m_layersPaletteController && m_layersPaletteController->layersPalette())
        m_layersPaletteController->layersPalette()->setFocus(Qt::OtherFocusReason);
}

void GMMainLayoutViewController::shareDesign(QObject* sender)
{
    // The sender is passed on, so the bar learns which control or menu item asked for sharing.
    if (m_bottomBar)
        m_bottomBar->shareButtonPressed(sender);
}
