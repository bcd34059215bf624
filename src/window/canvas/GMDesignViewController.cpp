/*
 * Links one design and its view state to the canvas and the layers palette. Changes in either come
 * in as signals and become canvas updates; the canvas then calls back from its paint to have the
 * design drawn. Mouse input goes to the layer selected in the palette, after a press has settled
 * which one that is, while the wheel acts on the layer under the pointer. The canvas exists only
 * after loadView(), so the handlers that may run earlier test for it.
 */
#include "GMDesignViewController.h"

#include "DrawingContext.h"
#include "GMColorMatLayer.h"
#include "GMDesignView.h"
#include "GMDesignViewDragAndDrop.h"
#include "GMImageLayer.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GuideTargets.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "GMDocumentWindowProtocol.h"
#include "GMViewState.h"
#include "QMImage.h"
#include "QMRAnalytics.h"

GMDesignViewController::GMDesignViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                               QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts),
      m_window(window)
{
}

// The base class's window controller serves as the sign that the window is still there. The
// callers here test the result each time and do not keep it.
GMDocumentWindowProtocol* GMDesignViewController::documentWindow() const
{
    // Null while the window is being destroyed: the areas go after it.
    return windowController() ? m_window : nullptr;
}

GMDesignViewController::~GMDesignViewController()
{
    // The connected lambdas use members of this object, so they are cut before those members are
    // destroyed. QObject's own disconnection would come only after that.
    removeObservations();
}

QWidget* GMDesignViewController::loadView()
{
    auto* canvas = new GMDesignView(this);
    auto* palette = new GMLayersPaletteView(canvas);
    canvas->setLayersPaletteView(palette);
    m_designView = canvas;
    m_paletteView = palette;
    // What the intro guide points at.
    if (GMDocumentWindowProtocol* window = documentWindow()) {
        window->guideTargets().registerControl(QStringLiteral("designCanvas"), canvas);
        window->guideTargets().registerControl(QStringLiteral("layersPalette"), palette);
    }
    m_ownPaletteController = new GMLayersPaletteController(palette, this);
    // A design set before the view was loaded could not reach this controller, so it is handed
    // over now.
    m_ownPaletteController->setDocTemplate(m_template);
    // A palette controller set from outside before loading stays in charge of the selection.
    if (!m_paletteController)
        m_paletteController = m_ownPaletteController;
    return canvas;
}

// Relies on loadView() having run, since that makes the palette controller handed over here.
void GMDesignViewController::awakeFromNib()
{
    // The palette made with the canvas becomes the window's.
    if (GMDocumentWindowProtocol* window = documentWindow())
        window->setLayersPaletteController(m_ownPaletteController);
    m_dragAndDrop = new GMDesignViewDragAndDrop(this, m_alerts);
}

GMDesignViewDragAndDrop* GMDesignViewController::dragAndDrop() const
{
    return m_dragAndDrop;
}

GMViewState* GMDesignViewController::viewState() const
{
    return m_viewState;
}

void GMDesignViewController::setViewState(GMViewState* state)
{
    // The old state must be let go first, or its changes would go on redrawing this canvas. A null
    // state leaves no connection.
    if (m_viewStateConnection)
        disconnect(m_viewStateConnection);
    m_viewState = state;
    if (state)
        m_viewStateConnection = connect(state, &GMViewState::viewStateChanged, this,
                                        [this] { redrawWithHighQuality(false); });
}

GMLayersPaletteController* GMDesignViewController::layersPaletteController() const
{
    return m_paletteController;
}

void GMDesignViewController::setLayersPaletteController(GMLayersPaletteController* controller)
{
    m_paletteController = controller;
}

GMLayersPaletteController* GMDesignViewController::ownLayersPaletteController() const
{
    return m_ownPaletteController;
}

GMLayersPaletteView* GMDesignViewController::layersPaletteView() const
{
    return m_paletteView;
}

// Calls view() first because m_designView is set in loadView(). The redraw methods test the member
// instead and do nothing without a canvas.
GMDesignView* GMDesignViewController::designView()
{
    view();
    return m_designView;
}

// Moves every link from the old design to the new one. A null design is allowed: the connections
// stay cut, and the next draw leaves the picture empty.
void GMDesignViewController::setDocTemplate(const std::shared_ptr<GMTemplate>& design)
{
    if (m_modelConnection)
        disconnect(m_modelConnection);
    if (m_layerConnection)
        disconnect(m_layerConnection);
    if (m_pixelsConnection)
        disconnect(m_pixelsConnection);
    m_template = design;
    // The composites are passed to the design at each draw, so those filled by the old design must
    // not reach the new one.
    m_frameComposites.clear();
    if (m_ownPaletteController)
        m_ownPaletteController->setDocTemplate(design);
    if (design) {
        // A model change repaints the whole canvas, while a layer change repaints just the design
        // area.
        m_modelConnection = connect(design.get(), &GMTemplate::modelChanged, this, [this] { modelChangedHandler(); });
        m_layerConnection = connect(design.get(), &GMTemplate::layerChanged, this, [this] { layerChangedHandler(); });
        // More of the photo arrived: the same design, drawn from better pixels.
        m_pixelsConnection = connect(design.get(), &GMTemplate::photoPixelsArrived, this, [this] {
            if (m_designView)
                m_designView->update();
        });
    }
    if (m_designView)
        m_designView->update();
}

void GMDesignViewController::removeObservations()
{
    if (m_viewStateConnection)
        disconnect(m_viewStateConnection);
    if (m_modelConnection)
        disconnect(m_modelConnection);
    if (m_layerConnection)
        disconnect(m_layerConnection);
    if (m_pixelsConnection)
        disconnect(m_pixelsConnection);
}

// ---- Redrawing ----

void GMDesignViewController::redrawWithHighQuality(bool highQuality)
{
    if (!m_designView)
        return;
    // With false, the next paint is a preview and arms the canvas's timer for the full draw. With
    // true, it draws at full quality at once, unless a live resize is under way.
    m_designView->setDrawHighQuality(highQuality);
    m_designView->update();
}

void GMDesignViewController::modelChangedHandler()
{
    if (m_designView)
        m_designView->update();
}

void GMDesignViewController::layerChangedHandler()
{
    // Set before the update so that the paint finds it. It is only a wish: the canvas also checks
    // that the region to repaint lies within the design area, and otherwise paints everything.
    m_redrawOnlyDesign = true;
    if (m_designView)
        m_designView->update(m_designView->lastDesignDrawRectInWidget());
}

void GMDesignViewController::drawDesignHighQuality(bool highQuality, const QRectF& rect, DrawingContext& context)
{
    // The local shared pointer keeps the design alive until the draw ends, even if m_template is
    // replaced meanwhile.
    const auto design = m_template;
    // rect is the area after zoom, in the canvas's y-up space. The framed rectangle fitted to it
    // is kept as the last one drawn, and is empty without a design.
    m_lastDrawRect = design ? design->finalFramedRectFittingStartRect(rect) : QRectF();
    if (design)
        design->drawToScreen(context, rect, highQuality, m_frameComposites);
    // Cleared with or without a design, so the permission lasts for one draw and the next change
    // has to ask again.
    m_redrawOnlyDesign = false;
}

bool GMDesignViewController::isPhotoLoading() const
{
    // No design, no photo layer and a layer without an image all count as not loading, so the busy
    // mark stays away.
    const auto photo = m_template ? m_template->imageLayer() : nullptr;
    return photo && photo->image() && photo->image()->isLoading();
}

// ---- Input ----

GMLayerPtr GMDesignViewController::selectedLayer() const
{
    // The selection is kept by the palette controller alone, so canvas and palette cannot disagree
    // about it.
    return m_paletteController ? m_paletteController->selectedRepresentedObject() : nullptr;
}

void GMDesignViewController::mouseDown(const QPointF& point, const GMMouseEvent& event)
{
    const auto design = m_template;
    if (!design)
        return;
    const GMLayerPtr hit = design->layerAtHitPoint(point);
    const GMLayerPtr selected = selectedLayer();
    // The selected layer comes first: if it reports a hit at the point, it gets the press even
    // where another layer lies on top. If it takes no mouse events, a different layer under the
    // pointer is selected instead. A press that hits nothing keeps the selection.
    if (selected && (hit == selected || selected->isHitAtPoint(point)) && selected->acceptsMouseEvents()) {
        selected->mouseDownAtPoint(point, event);
    } else if (hit && hit != selected) {
        // Selected before it gets the press, because the drags and the release that follow go to
        // whichever layer is selected.
        if (m_paletteController)
            m_paletteController->selectLayer(hit);
        hit->mouseDownAtPoint(point, event);
    }
}

void GMDesignViewController::mouseDragged(const QPointF& point, const GMMouseEvent& event)
{
    // The point is not tested again, so a drag goes on when the pointer leaves the layer.
    const GMLayerPtr selected = selectedLayer();
    if (selected && selected->acceptsMouseEvents())
        selected->mouseDraggedAtPoint(point, event);
}

void GMDesignViewController::mouseUp(const QPointF& point, const GMMouseEvent& event)
{
    const GMLayerPtr selected = selectedLayer();
    if (selected && selected->acceptsMouseEvents())
        selected->mouseUpAtPoint(point, event);
}

void GMDesignViewController::scrollWheel(const QPointF& point, double deltaY, Qt::KeyboardModifiers modifiers)
{
    const auto design = m_template;
    if (!design)
        return;
    // One notch away from the user (deltaY 1) gives -0.01, and one towards the user gives 0.01, so
    // scrolling towards the user widens.
    const double d = deltaY / -100.0;
    const bool command = modifiers & Qt::ControlModifier;
    const GMLayerPtr layer = design->layerAtHitPoint(point);
    // The cast gives null for a layer of another kind and for no layer at all, so other layers
    // ignore the wheel. The shared pointer above keeps the layer alive during the setters.
    if (auto* moulding = dynamic_cast<GMMoldingFrameLayer*>(layer.get())) {
        if (command)
            moulding->setFrameOverImage(moulding->frameOverImage() + d);
        else
            moulding->setFrameWidth(moulding->frameWidth() + d);
    } else if (auto* mat = dynamic_cast<GMColorMatLayer*>(layer.get())) {
        if (command) {
            mat->setBevelWidth(mat->bevelWidth() + d);
        } else {
            // All four sides get the same step, each from its own width, so a mat with unequal
            // sides is not evened out.
            mat->setBottomWidth(mat->bottomWidth() + d);
            mat->setTopWidth(mat->topWidth() + d);
            mat->setRightWidth(mat->rightWidth() + d);
            mat->setLeftWidth(mat->leftWidth() + d);
        }
    }
}

void GMDesignViewController::handleMagnification(GestureState state, double magnification)
{
    if (!m_viewState)
        return;
    // The magnification is a total since the pinch began, so it is added to the zoom at that
    // moment: from 0.8, a total of 0.15 gives 0.95. Adding it to the current zoom would count
    // earlier steps again. Ended needs nothing, as the last change is already applied.
    if (state == GestureState::Began)
        m_startingZoom = m_viewState->zoom();
    else if (state == GestureState::Changed)
        m_viewState->setZoom(m_startingZoom + magnification);
}

// ---- Overlay, hover regions, sharing ----

void GMDesignViewController::showPause()
{
    // Goes through designView() so that the overlay can be asked for early; hiding it without a
    // canvas has nothing to do.
    if (GMDesignView* canvas = designView())
        canvas->showPause();
}

void GMDesignViewController::hidePause()
{
    if (m_designView)
        m_designView->hidePause();
}

void GMDesignViewController::removeAllTrackingAreas()
{
    if (m_designView)
        m_designView->removeAllTrackingAreas();
}

void GMDesignViewController::rebuildTrackingAreas()
{
    if (!m_designView)
        return;
    // The old regions go first, or they would pile up with each draw. Only the selected layer
    // defines new ones, so without a selection the canvas has none.
    m_designView->removeAllTrackingAreas();
    if (const GMLayerPtr selected = selectedLayer())
        selected->defineTrackingAreasInView(m_designView->trackingAreas());
}

void GMDesignViewController::sharingServiceDidShare(const QString& serviceTitle)
{
    // Shares are offered by the window's bar, so a window is there to count them.
    if (GMDocumentWindowProtocol* window = documentWindow())
        window->analytics().track(QStringLiteral("Sharing"), {{QStringLiteral("Action"), QStringLiteral("Shared")},
                                                              {QStringLiteral("Service"), serviceTitle}});
}
