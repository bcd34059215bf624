#pragma once

#include "GMTrackingAreas.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class GMDesignViewController;
class GMLayersPaletteView;
class GMPauseView;
class QMimeData;
class QTimer;

// The canvas: the background colour, the design drawn into a zoomed rectangle
// above the layers palette (which lies along the bottom edge), the palette's
// soft shadow on the design area, and the busy overlay on request.
//
// The design is drawn in two stages: a change of zoom or background, or a
// resize, draws at preview quality first and again at full quality 0.06 s
// after the last preview. The design is drawn as one group into a transparent
// picture and composited over the background, so frames that erase (masks)
// erase only the design, never the background; while the busy overlay shows,
// the canvas paints that picture again instead of drawing the design.
//
// While the design's photo is still being decoded, the canvas draws the
// photo's rendition and a small turning mark in the bottom-right corner of the
// design area; the mark turns by repainting only itself.
//
// Widget coordinates are y down; the design and its layers are y up, with the
// origin at the canvas's bottom-left corner. The canvas converts at its edge.
class GMDesignView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFullQualityDelayMilliseconds = 60;
    static constexpr int kLiveResizeEndMilliseconds = 200;

    explicit GMDesignView(GMDesignViewController* controller, QWidget* parent = nullptr);
    ~GMDesignView() override;

    GMDesignViewController* controller() const;
    GMLayersPaletteView* layersPaletteView() const;
    void setLayersPaletteView(GMLayersPaletteView* palette);

    // The part of the canvas above the palette, y up (as of the last draw).
    QRectF lastDesignDrawRect() const { return m_lastDesignDrawRect; }
    // The same in widget coordinates (y down).
    QRect lastDesignDrawRectInWidget() const;
    bool drawHighQuality() const { return m_drawHighQuality; }
    void setDrawHighQuality(bool value) { m_drawHighQuality = value; }
    bool inLiveResize() const { return m_inLiveResize; }

    // The area above the palette (y up) for the canvas's current size.
    QRectF designAreaRect() const;
    // The largest the canvas grows to on its window's screen, in device
    // pixels: the window filling the screen's available area, the window's
    // other parts keeping their sizes (the palette hidden). Before the
    // window is shown and laid out, the whole screen.
    QSize largestSizeOnScreen() const;
    // The design's rectangle in an area at a zoom: the area inset by
    // (1 - zoom) / 2 of its width and height on each side, then x, y, width and
    // height each rounded halves away from zero. Any y direction.
    static QRectF designRectForArea(const QRectF& area, double zoom);

    // y-up canvas point for a widget point, and back.
    QPointF toDesign(const QPointF& widgetPoint) const;
    QPointF toWidget(const QPointF& designPoint) const;
    QRectF toWidget(const QRectF& designRect) const;

    // The delayed full-quality redraw.
    void timerRoutine();
    void viewDidEndLiveResize();

    GMTrackingAreas& trackingAreas() { return m_trackingAreas; }
    void removeAllTrackingAreas();

    void showPause();
    void hidePause();
    GMPauseView* pauseView() const;

    // The busy mark's place (widget coordinates) and whether it shows.
    QRect busyMarkRect() const;
    bool showsBusyMark() const { return m_busyShown; }

    // What a Ctrl-press starts (the drag-out); without one the press is a plain click.
    void setDragOutHandler(std::function<void(QMouseEvent*)> handler) { m_dragOutHandler = std::move(handler); }
    // What the canvas asks about a drag over it: the action it would take
    // (Qt::IgnoreAction refuses), and whether it took the drop. Without them
    // the canvas takes no drops.
    using DragEnteredHandler =
        std::function<Qt::DropAction(const QMimeData* data, Qt::DropActions possibleActions, bool fromInsideApplication)>;
    using DropHandler = std::function<bool(const QMimeData* data)>;
    void setDropHandlers(DragEnteredHandler entered, DropHandler perform);

    // The picture of the design from the last draw (device pixels, transparent
    // around the design); null before the first draw.
    const QImage& lastDesignPicture() const { return m_designPicture; }

signals:
    // A design draw ended (preview or full quality).
    void designDrawn(bool highQuality);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void layoutChildren();
    void drawDesign(QPainter& painter, const QRectF& area, bool highQuality);
    void paintPaletteShadow(QPainter& painter);
    void paintBusyMark(QPainter& painter);
    void turnBusyMark();
    void scheduleTrackingAreaRebuild();

    QPointer<GMDesignViewController> m_controller;
    QPointer<GMLayersPaletteView> m_palette;
    QPointer<GMPauseView> m_pauseView;
    QRectF m_lastDesignDrawRect;
    bool m_drawHighQuality = true;
    bool m_inLiveResize = false;
    bool m_trackingRebuildPending = false;
    double m_magnification = 0; // of the pinch under way
    QTimer* m_qualityTimer = nullptr;
    QTimer* m_liveResizeTimer = nullptr;
    QTimer* m_busyTimer = nullptr;
    int m_busyPhase = 0;
    bool m_busyShown = false;
    bool m_busyTurnPending = false; // the next paint may repaint just the mark
    QImage m_designPicture;
    QRectF m_designPictureArea; // widget coordinates of the picture
    GMTrackingAreas m_trackingAreas;
    std::function<void(QMouseEvent*)> m_dragOutHandler;
    DragEnteredHandler m_dragEnteredHandler;
    DropHandler m_dropHandler;
    Qt::DropAction m_dragAction = Qt::IgnoreAction;
};
