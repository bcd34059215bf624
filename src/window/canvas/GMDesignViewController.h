#pragma once

#include "GMFrameComposites.h"
#include "GMLayer.h"
#include "ViewController.h"

#include <QMetaObject>
#include <QPointer>
#include <QRectF>

#include <memory>

class AlertPresenter;
class GMDocumentWindowProtocol;
class DrawingContext;
class GMDesignViewDragAndDrop;
class GMDesignView;
class GMLayersPaletteController;
class GMLayersPaletteView;
class GMTemplate;
class GMViewState;

// The canvas's controller: draws the window's design into the canvas, redraws
// when the design or the view state changes, and routes the pointer, the
// scroll wheel and pinches to the design's layers. Its view (the canvas) holds
// the layers palette along its bottom edge; the palette's controller is made
// with the view and handed to the window controller.
class GMDesignViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("DesignView");
    enum class GestureState { Began = 1, Changed = 2, Ended = 3 };

    // The window's alerts are shown through `alerts`, which outlives it.
    GMDesignViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts, QObject* owner = nullptr);
    ~GMDesignViewController() override;

    // The window the controller's views are in; null once it is being closed.
    GMDocumentWindowProtocol* documentWindow() const;

    // Set before the view loads (the window's view state).
    GMViewState* viewState() const;
    void setViewState(GMViewState* state);
    // The palette whose selection the canvas follows (the window's).
    GMLayersPaletteController* layersPaletteController() const;
    void setLayersPaletteController(GMLayersPaletteController* controller);
    // The palette controller and view made with the canvas.
    GMLayersPaletteController* ownLayersPaletteController() const;
    GMLayersPaletteView* layersPaletteView() const;

    std::shared_ptr<GMTemplate> docTemplate() const { return m_template; }
    void setDocTemplate(const std::shared_ptr<GMTemplate>& design);

    GMDesignView* designView();
    // On from a change inside one layer until the next design draw.
    bool redrawOnlyDesign() const { return m_redrawOnlyDesign; }
    // Where the framed design ended up in the last draw (y up); zero without a design.
    QRectF lastDrawRect() const { return m_lastDrawRect; }
    void setLastDrawRect(const QRectF& rect) { m_lastDrawRect = rect; }
    QSizeF lastDrawnSize() const { return m_lastDrawRect.size(); }
    double startingZoom() const { return m_startingZoom; }

    // Redraw triggers.
    void redrawWithHighQuality(bool highQuality);
    void modelChangedHandler();
    void layerChangedHandler();

    // Draws the design into the rectangle (y up in the canvas); the context's
    // user space is the canvas's y-up space. The frames come from the
    // pictures kept of them while they still show them (frameComposites).
    void drawDesignHighQuality(bool highQuality, const QRectF& rect, DrawingContext& context);
    GMFrameComposites& frameComposites() { return m_frameComposites; }
    // True while the design's photo is still being decoded (the canvas shows
    // a rendition and a busy mark meanwhile).
    bool isPhotoLoading() const;

    // Pointer input at canvas points (y up).
    void mouseDown(const QPointF& point, const GMMouseEvent& event);
    void mouseDragged(const QPointF& point, const GMMouseEvent& event);
    void mouseUp(const QPointF& point, const GMMouseEvent& event);
    // deltaY as one line per wheel notch, positive away from the user. Edits
    // the widths of the frame under the pointer; the selection stays.
    void scrollWheel(const QPointF& point, double deltaY, Qt::KeyboardModifiers modifiers);
    // Pinch: the zoom follows the magnification since the pinch began.
    void handleMagnification(GestureState state, double magnification);

    void showPause();
    void hidePause();
    // Rebuilds the canvas's hover regions from the selected layer.
    void rebuildTrackingAreas();
    void removeAllTrackingAreas();
    // A sharing service reported that it shared the framed picture.
    void sharingServiceDidShare(const QString& serviceTitle);
    // Photos dropped on the canvas and the framed picture dragged out of it.
    GMDesignViewDragAndDrop* dragAndDrop() const;

    void removeObservations() override;

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    AlertPresenter& m_alerts;
    GMDocumentWindowProtocol* m_window = nullptr;
    GMLayerPtr selectedLayer() const;

    QPointer<GMViewState> m_viewState;
    QPointer<GMLayersPaletteController> m_paletteController;
    QPointer<GMLayersPaletteController> m_ownPaletteController;
    QPointer<GMLayersPaletteView> m_paletteView;
    QPointer<GMDesignView> m_designView;
    QPointer<GMDesignViewDragAndDrop> m_dragAndDrop;
    std::shared_ptr<GMTemplate> m_template;
    QMetaObject::Connection m_viewStateConnection;
    QMetaObject::Connection m_modelConnection;
    QMetaObject::Connection m_layerConnection;
    QMetaObject::Connection m_pixelsConnection;
    GMFrameComposites m_frameComposites;
    bool m_redrawOnlyDesign = false;
    QRectF m_lastDrawRect;
    double m_startingZoom = 0;
};
