/*
 * Paints the design into an off-screen picture, lays that over the background, and passes mouse,
 * wheel and pinch input to the controller as y-up points. A paint asks the controller to draw,
 * saves the picture and its rectangle, and schedules a rebuild of the hover regions once painting
 * is over. Later paints reuse that picture under the busy overlay and under the turning mark.
 * Three timers feed back into painting: one asks for the full-quality draw, one ends a live resize
 * and one turns the mark. Drops go to two handlers set from outside, and the action chosen on
 * entry holds until the drop.
 */
#include "GMDesignView.h"

#include "AppStyle.h"
#include "DrawingContext.h"
#include "GMDesignViewController.h"
#include "GMLayersPaletteView.h"
#include "GMPauseView.h"
#include "GMViewState.h"
#include "Rounding.h"

#include <QDropEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {
const QColor kDefaultBackground(214, 214, 214);
// The mark is 22 pixels square, 12 in from the right and bottom edges of the design area. Twelve
// steps of 90 ms make one turn in 1080 ms.
constexpr int kBusyMarkSide = 22;
constexpr int kBusyMarkInset = 12;
constexpr int kBusyMarkStepMilliseconds = 90;
constexpr int kBusyMarkSteps = 12;
} // namespace

GMDesignView::GMDesignView(GMDesignViewController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    // Qt does not erase the widget before a paint with this set, so paintEvent() has to fill
    // everything it is asked to repaint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and the hover regions
    // would not notice the pointer.
    setMouseTracking(true);
    // Clicks on the canvas leave the keyboard focus where it is (in the
    // palette, say, so Delete still removes the layer just clicked); Tab
    // stops here between the palette and the panels.
    setFocusPolicy(Qt::TabFocus);
    // Single-shot, so each start() on a pending timer puts the full-quality draw off again until
    // changes pause for the whole interval.
    m_qualityTimer = new QTimer(this);
    m_qualityTimer->setSingleShot(true);
    m_qualityTimer->setInterval(kFullQualityDelayMilliseconds);
    connect(m_qualityTimer, &QTimer::timeout, this, &GMDesignView::timerRoutine);
    m_liveResizeTimer = new QTimer(this);
    m_liveResizeTimer->setSingleShot(true);
    m_liveResizeTimer->setInterval(kLiveResizeEndMilliseconds);
    connect(m_liveResizeTimer, &QTimer::timeout, this, &GMDesignView::viewDidEndLiveResize);
    // This one repeats, so it runs until turnBusyMark() or paintEvent() stops it.
    m_busyTimer = new QTimer(this);
    m_busyTimer->setInterval(kBusyMarkStepMilliseconds);
    connect(m_busyTimer, &QTimer::timeout, this, &GMDesignView::turnBusyMark);
}

GMDesignView::~GMDesignView() = default;

GMDesignViewController* GMDesignView::controller() const
{
    return m_controller;
}

GMLayersPaletteView* GMDesignView::layersPaletteView() const
{
    return m_palette;
}

// The palette is made a child because its geometry is set in canvas coordinates. One that is
// already a child is left alone, since setParent() hides a widget.
void GMDesignView::setLayersPaletteView(GMLayersPaletteView* palette)
{
    m_palette = palette;
    if (palette && palette->parentWidget() != this)
        palette->setParent(this);
    layoutChildren();
}

GMPauseView* GMDesignView::pauseView() const
{
    return m_pauseView;
}

// ---- Geometry ----

QRectF GMDesignView::designAreaRect() const
{
    // In y-up space the palette lies at the bottom, so the design area starts at the palette's
    // height: a canvas of 800 x 600 with a palette of 120 gives (0, 120, 800, 480). isVisibleTo()
    // also counts a palette whose window is not shown yet. A canvas lower than the palette gives
    // height 0, not a negative one.
    const double paletteTop = m_palette && m_palette->isVisibleTo(this) ? m_palette->height() : 0;
    return QRectF(0, paletteTop, width(), std::max(0.0, height() - paletteTop));
}

QSize GMDesignView::largestSizeOnScreen() const
{
    const QWidget* top = window();
    QScreen* screen = top->screen();
    if (!screen)
        return {};
    // Worked through: a window frame of 1200 x 900 around a canvas of 900 x 700 leaves 300 x 200
    // for the rest. An available area of 1920 x 1040 then allows 1620 x 840, or 3240 x 1680 device
    // pixels at a ratio of 2. The result is at least the present canvas size, even if the window
    // already reaches beyond the screen.
    QSize largest = screen->size();
    if (top->isVisible() && isVisible() && !size().isEmpty()) {
        // Everything of the window around the canvas (frame, menus, panes, bars).
        const QSize around = (top->frameGeometry().size() - size()).expandedTo(QSize(0, 0));
        largest = (screen->availableGeometry().size() - around).expandedTo(size());
    }
    return (QSizeF(largest) * devicePixelRatioF()).toSize();
}

QRect GMDesignView::lastDesignDrawRectInWidget() const
{
    // Before the first paint there is no saved rectangle, so the current area stands in.
    // toAlignedRect() rounds outwards, so an update of this rectangle covers partly touched pixels
    // too.
    const QRectF area = m_lastDesignDrawRect.isNull() ? designAreaRect() : m_lastDesignDrawRect;
    return toWidget(area).toAlignedRect();
}

QRectF GMDesignView::designRectForArea(const QRectF& area, double zoom)
{
    // For the area (0, 120, 800, 480) at zoom 0.75, dx is 100 and dy is 60, giving (100, 180, 600,
    // 360). A zoom above 1 makes both negative, and the rectangle grows past the area.
    const double dx = (1 - zoom) * area.width() * 0.5;
    const double dy = (1 - zoom) * area.height() * 0.5;
    const QRectF inset = area.adjusted(dx, dy, -dx, -dy);
    return QRectF(RoundHalfAway(inset.x()), RoundHalfAway(inset.y()), RoundHalfAway(inset.width()),
                  RoundHalfAway(inset.height()));
}

// The flip depends on the current height, so a converted point is valid only until the next
// resize. At height 600, y 50 becomes 550, and the same sum takes it back.
QPointF GMDesignView::toDesign(const QPointF& widgetPoint) const
{
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QPointF GMDesignView::toWidget(const QPointF& designPoint) const
{
    return QPointF(designPoint.x(), height() - designPoint.y());
}

// A rectangle's origin moves from its bottom-left to its top-left corner, so its height comes off
// as well: (0, 120, 800, 480) in a canvas 600 high gets y 0.
QRectF GMDesignView::toWidget(const QRectF& designRect) const
{
    return QRectF(designRect.x(), height() - designRect.y() - designRect.height(), designRect.width(),
                  designRect.height());
}

// designAreaRect() reads the height the palette is given here, so this must run after each change
// of size or palette.
void GMDesignView::layoutChildren()
{
    if (m_palette)
        m_palette->setGeometry(0, height() - GMLayersPaletteView::kPreferredHeight, width(),
                               GMLayersPaletteView::kPreferredHeight);
    if (m_pauseView)
        m_pauseView->setGeometry(rect());
}

void GMDesignView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    // Each resize event restarts the timer, so the flag stays set until 200 ms pass without one.
    // Paints in between are held at preview quality.
    m_inLiveResize = true;
    m_liveResizeTimer->start();
}

void GMDesignView::viewDidEndLiveResize()
{
    // Only the flag changes here. If the last paint was a preview, this repaint may be one too,
    // and the quality timer then brings the full draw.
    m_inLiveResize = false;
    update();
}

void GMDesignView::timerRoutine()
{
    // A full draw was already asked for in the meantime, so there is nothing to add. During a live
    // resize paintEvent() sets the flag back to false and re-arms the timer, so this comes round
    // again until the resize ends.
    if (m_drawHighQuality)
        return;
    m_drawHighQuality = true;
    update();
}

// ---- Drawing ----

void GMDesignView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const GMViewState* state = m_controller ? m_controller->viewState() : nullptr;
    const QColor background = state && state->backgroundColor().isValid() ? state->backgroundColor()
                                                                          : kDefaultBackground;
    // Read and cleared at once, so the request covers one paint only, whichever path that paint
    // takes.
    const bool turnOnly = m_busyTurnPending;
    m_busyTurnPending = false;
    // The short path needs a picture that still fits the canvas and a dirty region inside the
    // mark. If Qt merged the turn with another update, the region is larger and the full path
    // runs.
    if (turnOnly && m_busyShown && !m_designPicture.isNull() && designAreaRect() == m_lastDesignDrawRect
        && busyMarkRect().contains(event->region().boundingRect())) {
        // Only the mark turned: the picture of the last draw under it, then the mark.
        const QRect mark = busyMarkRect();
        painter.fillRect(mark, background);
        // The source rectangle counts in the picture's device pixels. A mark at (766, 446) in a
        // picture placed at (0, 0) with ratio 2 is read from (1532, 892), 44 pixels square.
        const double ratio = m_designPicture.devicePixelRatio();
        const QRectF source = QRectF(mark).translated(-m_designPictureArea.topLeft());
        painter.drawImage(QRectF(mark), m_designPicture,
                          QRectF(source.topLeft() * ratio, source.size() * ratio));
        paintBusyMark(painter);
        return;
    }
    // Saved before drawing because drawDesign() takes the palette offset and the zoomed rectangle
    // from it.
    m_lastDesignDrawRect = designAreaRect();
    const QRectF area = toWidget(m_lastDesignDrawRect);
    // A design-only redraw is possible only when nothing outside the design
    // area needs paint (Qt merges pending updates into one region).
    const bool onlyDesign = m_controller && m_controller->redrawOnlyDesign() &&
                            QRegion(area.toAlignedRect()).contains(event->region().boundingRect());
    // onlyDesign is settled before drawDesign() runs, as the controller drops its flag during that
    // call.
    painter.fillRect(onlyDesign ? area : QRectF(rect()), background);

    if (m_pauseView) {
        // Busy: the picture of the last draw stands in for the design.
        if (!m_designPicture.isNull())
            painter.drawImage(m_designPictureArea, m_designPicture);
    } else if (m_controller) {
        // The result is written back so that a preview forced by a live resize also leaves the
        // flag false. Otherwise timerRoutine() would see true and return without asking for the
        // full draw.
        const bool highQuality = m_drawHighQuality && !m_inLiveResize;
        m_drawHighQuality = highQuality;
        if (!highQuality)
            m_qualityTimer->start(); // cancels and re-arms a pending one
        drawDesign(painter, area, highQuality);
        scheduleTrackingAreaRebuild();
        emit designDrawn(highQuality);
    }
    if (!onlyDesign) {
        paintPaletteShadow(painter);
        // The ring shows once the keyboard moves the focus (the window
        // opens with the focus here, unmarked).
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            QPalette onBackground;
            onBackground.setColor(QPalette::Window, background);
            AppStyle::drawFocusRing(&painter, QRectF(rect()).adjusted(1, 1, -1, -1), onBackground, 2);
        }
    }
    // Kept for turnBusyMark(), which has to know whether the last paint put a mark on the canvas.
    m_busyShown = m_controller && m_controller->isPhotoLoading();
    if (m_busyShown) {
        paintBusyMark(painter);
        // Starting a running timer begins its interval again, so frequent repaints would hold the
        // mark still.
        if (!m_busyTimer->isActive())
            m_busyTimer->start();
    } else {
        m_busyTimer->stop();
    }
}

QRect GMDesignView::busyMarkRect() const
{
    const QRect area = toWidget(designAreaRect()).toAlignedRect();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. A design area of 800
    // x 480 at the top left puts the mark at (766, 446).
    return QRect(area.right() + 1 - kBusyMarkInset - kBusyMarkSide, area.bottom() + 1 - kBusyMarkInset - kBusyMarkSide,
                 kBusyMarkSide, kBusyMarkSide);
}

void GMDesignView::turnBusyMark()
{
    // The pending flag stays unset here, so paintEvent() takes its full path and draws the area
    // without the mark.
    if (!m_busyShown || !m_controller || !m_controller->isPhotoLoading()) {
        m_busyTimer->stop();
        update(busyMarkRect()); // a last paint takes the mark away
        return;
    }
    m_busyPhase = (m_busyPhase + 1) % kBusyMarkSteps;
    m_busyTurnPending = true;
    update(busyMarkRect());
}

void GMDesignView::paintBusyMark(QPainter& painter)
{
    // A quiet mark: a pale disc with a thin turning arc.
    const QRectF mark = QRectF(busyMarkRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawEllipse(mark);
    const QRectF ring = mark.adjusted(5, 5, -5, -5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(0, 0, 0, 130), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at twelve o'clock (1440) and loses 480, or 30 degrees, with each step, so it
    // turns clockwise; phase 3 starts at 0, three o'clock.
    const int start = 90 * 16 - m_busyPhase * (360 * 16 / kBusyMarkSteps);
    painter.drawArc(ring, start, 100 * 16);
    painter.restore();
}

void GMDesignView::drawDesign(QPainter& painter, const QRectF& area, bool highQuality)
{
    const double ratio = devicePixelRatioF();
    // Rounded up so that a fractional ratio loses no edge: 801 wide at 1.25 is 1001.25, so 1002
    // pixels.
    const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    if (pixels.isEmpty()) {
        // An area without pixels leaves a null picture, which the paths in paintEvent() that reuse
        // the picture test for.
        m_designPicture = QImage();
        return;
    }
    if (m_designPicture.size() != pixels || m_designPicture.devicePixelRatio() != ratio) {
        m_designPicture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_designPicture.setDevicePixelRatio(ratio);
    }
    // The picture is reused while size and ratio stay the same, so the last frame has to be wiped
    // before the new one is drawn.
    m_designPicture.fill(Qt::transparent);
    m_designPictureArea = area;
    const double paletteTop = m_lastDesignDrawRect.y();
    {
        // The design is drawn as one group into the picture; its y-up space is
        // the canvas's, moved down by the palette's height.
        DrawingContext context(m_designPicture);
        // With a palette of 120, a design rectangle starting at y 180 lands 60 above the picture's
        // bottom edge. The enclosing block ends the context before the picture is painted to the
        // canvas.
        context.translate(0, -paletteTop);
        const double zoom = m_controller->viewState() ? m_controller->viewState()->zoom() : GMViewState::kDefaultZoom;
        m_controller->drawDesignHighQuality(highQuality, designRectForArea(m_lastDesignDrawRect, zoom), context);
    }
    painter.drawImage(area, m_designPicture);
}

void GMDesignView::paintPaletteShadow(QPainter& painter)
{
    if (!m_palette || !m_palette->isVisibleTo(this))
        return;
    // The palette's shadow (offset 4 down, blur 10) shows as a soft dark
    // edge on the design area just above the palette.
    const double top = m_palette->geometry().top();
    // The band ends at the palette's top edge and runs 10 past both sides. The gradient goes from
    // its bottom up, so it is darkest next to the palette and gone 8 pixels higher.
    const QRectF band(-10, top - 8, width() + 20, 8);
    QLinearGradient gradient(band.bottomLeft(), band.topLeft());
    gradient.setColorAt(0, QColor(0, 0, 0, 34));
    gradient.setColorAt(0.5, QColor(0, 0, 0, 10));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(band, gradient);
}

void GMDesignView::scheduleTrackingAreaRebuild()
{
    // Several paints before the event loop runs again share one rebuild.
    if (m_trackingRebuildPending)
        return;
    m_trackingRebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call, so a draw that follows from the rebuild can schedule the next
        // one. With the canvas as context object, the call is dropped if the canvas is destroyed
        // first.
        m_trackingRebuildPending = false;
        if (m_controller)
            m_controller->rebuildTrackingAreas();
    });
}

void GMDesignView::removeAllTrackingAreas()
{
    m_trackingAreas.removeAll();
}

// ---- Busy overlay ----

void GMDesignView::showPause()
{
    // A second call while the overlay shows does nothing, so calls do not nest: one hidePause()
    // ends it.
    if (m_pauseView)
        return;
    auto* pause = new GMPauseView(this);
    m_pauseView = pause;
    pause->setGeometry(rect());
    pause->raise();
    pause->show();
    update();
}

void GMDesignView::hidePause()
{
    if (!m_pauseView)
        return;
    // The QPointer turns null with the delete, so the paint asked for next draws the design afresh
    // instead of the saved picture.
    delete m_pauseView.data();
    update();
}

// ---- Input ----

void GMDesignView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A Ctrl-press with a handler goes to the drag-out alone, and the controller gets no
    // mouseDown() for it. The 1 in GMMouseEvent below is the click count.
    if ((event->modifiers() & Qt::ControlModifier) && m_dragOutHandler) {
        m_dragOutHandler(event);
        return;
    }
    if (m_controller)
        m_controller->mouseDown(toDesign(event->position()), GMMouseEvent{event->modifiers(), 1});
}

void GMDesignView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this event in place of the second press, so it is passed on as a mouse-down with
    // click count 2. The first press has already arrived with count 1.
    if (event->button() == Qt::LeftButton && m_controller)
        m_controller->mouseDown(toDesign(event->position()), GMMouseEvent{event->modifiers(), 2});
}

void GMDesignView::mouseMoveEvent(QMouseEvent* event)
{
    // For a move, button() is always Qt::NoButton, so the held buttons are asked instead. A left
    // drag goes to the controller and leaves the hover regions alone.
    if (event->buttons() & Qt::LeftButton) {
        if (m_controller)
            m_controller->mouseDragged(toDesign(event->position()), GMMouseEvent{event->modifiers(), 1});
        return;
    }
    // Hover regions work only in the active window.
    if (window()->isActiveWindow())
        m_trackingAreas.mouseMoved(toDesign(event->position()));
}

void GMDesignView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_controller)
        m_controller->mouseUp(toDesign(event->position()), GMMouseEvent{event->modifiers(), 1});
}

void GMDesignView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_trackingAreas.mouseLeft();
}

void GMDesignView::wheelEvent(QWheelEvent* event)
{
    // One notch (120) is one line; positive turns away from the user.
    const double deltaY = event->angleDelta().y() / 120.0;
    // A purely sideways scroll has no vertical part and is skipped. Finer wheels give fractions of
    // a line: an angle of 30 is 0.25.
    if (m_controller && deltaY != 0)
        m_controller->scrollWheel(toDesign(event->position()), deltaY, event->modifiers());
    // Accepted even when nothing was done with it, so the scroll does not move on to a parent
    // widget.
    event->accept();
}

bool GMDesignView::event(QEvent* event)
{
    // The focus ring is part of the full paint, so gaining or losing the focus needs one. The
    // event still goes on to QWidget below.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    if (event->type() == QEvent::NativeGesture && m_controller) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_magnification = 0;
            m_controller->handleMagnification(GMDesignViewController::GestureState::Began, 0);
            return true;
        case Qt::ZoomNativeGesture:
            // Qt reports each pinch step as a change, while the controller expects the total since
            // the start: steps of 0.1 and 0.05 are passed on as 0.1 and 0.15.
            m_magnification += gesture->value();
            m_controller->handleMagnification(GMDesignViewController::GestureState::Changed, m_magnification);
            return true;
        case Qt::EndNativeGesture:
            m_controller->handleMagnification(GMDesignViewController::GestureState::Ended, m_magnification);
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

// ---- Drops ----

void GMDesignView::setDropHandlers(DragEnteredHandler entered, DropHandler perform)
{
    m_dragEnteredHandler = std::move(entered);
    m_dropHandler = std::move(perform);
    // Both handlers are needed; with either one empty, Qt offers the canvas no drags.
    setAcceptDrops(m_dragEnteredHandler && m_dropHandler);
}

void GMDesignView::dragEnterEvent(QDragEnterEvent* event)
{
    // The handler is asked once, on entry, and its answer is kept for the moves and the drop.
    // source() is non-null only for a drag begun in this application.
    m_dragAction = m_dragEnteredHandler
                       ? m_dragEnteredHandler(event->mimeData(), event->possibleActions(), event->source() != nullptr)
                       : Qt::IgnoreAction;
    if (m_dragAction == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(m_dragAction);
    event->accept();
}

void GMDesignView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_dragAction == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(m_dragAction);
    event->accept();
}

void GMDesignView::dropEvent(QDropEvent* event)
{
    // A drag from inside the application was refused on entry; a drop
    // delivered anyway is refused here too.
    if (!m_dropHandler || m_dragAction == Qt::IgnoreAction || event->source() != nullptr) {
        event->ignore();
        return;
    }
    // The handler may still refuse the data, and the drag's source then learns that nothing was
    // taken.
    if (m_dropHandler(event->mimeData())) {
        event->setDropAction(m_dragAction);
        event->accept();
    } else {
        event->ignore();
    }
    // The answer belonged to this drag only; the next one has to be asked about on entry.
    m_dragAction = Qt::IgnoreAction;
}
