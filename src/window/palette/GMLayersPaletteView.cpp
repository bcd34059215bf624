/*
 * Shows the palette and turns mouse, keys, menu requests and resizes into changes of the model.
 * The model changes and lays out first; sync then hands the new positions to the motions, which a
 * timer carries on until they arrive. Painting places entries by the motions, while hit tests and
 * drops read the model. Selection changes come back through selectionDidChange, which also tells
 * the delegate. A drag runs from press through move to release and shares hitItem, isDragging and
 * isDraggingOut in the model; the delegate can refuse both the removal and the reorder it ends in.
 */
#include "GMLayersPaletteView.h"

#include "Animations.h"
#include "AppStyle.h"
#include "GMLayersPaletteDelegate.h"
#include "NamedImages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kTickMilliseconds = 16;
// How far the selection's well reaches past a selected icon.
constexpr double kSelectionMargin = 4;

// Speeds up to the middle and slows down after it: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives
// 0.875.
double easeInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

QCursor dragOutCursor()
{
    const QImage picture = NamedImages::imageNamed(QStringLiteral("poof_cursor"));
    if (picture.isNull())
        return QCursor(Qt::ForbiddenCursor);
    // A hot spot of -1, -1 lies at the picture's centre.
    return QCursor(QPixmap::fromImage(picture), -1, -1);
}

} // namespace

// ---- Presentation ----

void GMLayersPaletteView::Motion::retarget(double target, qint64 now, int milliseconds)
{
    // sync may pass the target already set. A motion still on its way there goes on undisturbed,
    // as starting over at each call would keep stretching it.
    if (target == to && (duration == 0 || current == to || now - start < duration))
        return;
    // Starting from the value now shown avoids a jump when the target changes halfway.
    from = current;
    to = target;
    start = now;
    duration = std::max(0, milliseconds);
    if (duration == 0)
        current = target;
}

// Tells whether another tick is needed. On arrival current is set to exactly the target, because
// isAnimating compares the two for equality.
bool GMLayersPaletteView::Motion::step(qint64 now)
{
    if (duration <= 0 || current == to) {
        current = to;
        return false;
    }
    const double t = double(now - start) / duration;
    if (t >= 1) {
        current = to;
        return false;
    }
    current = from + (to - from) * easeInOut(std::max(0.0, t));
    return true;
}

GMLayersPaletteView::GMLayersPaletteView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that paintEvent covers the whole widget, which its first fillRect does; without
    // that fill, stale pixels would show.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_clock.start();
    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickMilliseconds);
    connect(m_ticker, &QTimer::timeout, this, &GMLayersPaletteView::tick);
    m_liveResizeTimer = new QTimer(this);
    m_liveResizeTimer->setSingleShot(true);
    m_liveResizeTimer->setInterval(kLiveResizeEndMilliseconds);
    connect(m_liveResizeTimer, &QTimer::timeout, this, &GMLayersPaletteView::liveResizeDidEnd);
    m_model.setViewSize(QSizeF(width(), height()));
    // Selection changes the model makes by itself, as during a removal, reach the view and the
    // delegate only through this.
    m_model.selectionDidChange = [this](qsizetype index) { selectionDidChange(index); };
    ActionResponder::attach(this, this);
    setActionHandler(
        QStringLiteral("delete"), [this](QObject*) { deleteSelected(); },
        [this] { return m_model.selectedIndex() >= 0 && !m_model.isDragging; });
}

GMLayersPaletteView::~GMLayersPaletteView()
{
    // The callback captures this view, and the model member outlives the destructor's body, so it
    // is cut first.
    m_model.selectionDidChange = nullptr;
    // The override cursor belongs to the application and would stay on screen if the view went
    // away during a drag out.
    if (m_cursorPushed)
        QGuiApplication::restoreOverrideCursor();
    ActionResponder::attach(this, nullptr);
}

QSize GMLayersPaletteView::sizeHint() const
{
    return QSize(400, kPreferredHeight);
}

QSize GMLayersPaletteView::minimumSizeHint() const
{
    return QSize(100, kPreferredHeight);
}

// Builds the presented values anew from the model's entries, so those of removed entries drop out.
// The key is the item's address, which lets an entry keep its motion when its index changes.
void GMLayersPaletteView::sync()
{
    const qint64 now = m_clock.elapsed();
    const int move = Animations::duration(kMoveMilliseconds);
    QHash<const GMLayersPaletteItem*, Presented> kept;
    for (qsizetype i = 0; i < m_model.count(); ++i) {
        const auto& entry = m_model.entryAt(i);
        const GMLayersPaletteItem* key = entry.item.get();
        auto it = m_presented.find(key);
        Presented presented;
        if (it == m_presented.end()) {
            // New entries appear in place.
            presented.x.retarget(entry.position.x(), now, 0);
            presented.y.retarget(entry.position.y(), now, 0);
            presented.opacity.retarget(entry.opacity, now, 0);
        } else {
            presented = it.value();
            // A lifted icon follows the pointer at once after it has been lifted.
            const int duration = entry.lifted && presented.lifted ? 0 : move;
            presented.x.retarget(entry.position.x(), now, duration);
            presented.y.retarget(entry.position.y(), now, duration);
            presented.opacity.retarget(entry.opacity, now, duration);
        }
        presented.lifted = entry.lifted;
        kept.insert(key, presented);
    }
    m_presented = kept;
    m_leftButtonOpacity.retarget(m_model.leftButtonVisible ? 1 : 0, now, move);
    // Kept hidden while the view is being resized; liveResizeDidEnd syncs again to bring it back.
    m_rightButtonOpacity.retarget(m_model.rightButtonVisible && !m_inLiveResize ? 1 : 0, now, move);
    if (isAnimating() && !m_ticker->isActive())
        m_ticker->start();
    update();
}

bool GMLayersPaletteView::isAnimating() const
{
    const auto moving = [](const Motion& m) { return m.duration > 0 && m.current != m.to; };
    if (moving(m_scroll) || moving(m_leftButtonOpacity) || moving(m_rightButtonOpacity))
        return true;
    for (const Presented& p : m_presented) {
        if (moving(p.x) || moving(p.y) || moving(p.opacity))
            return true;
    }
    return false;
}

void GMLayersPaletteView::tick()
{
    const qint64 now = m_clock.elapsed();
    bool moving = m_scroll.step(now);
    // step stands left of the ||, so it runs for each motion; the other way round, one moving
    // value would keep the rest from advancing.
    moving = m_leftButtonOpacity.step(now) || moving;
    moving = m_rightButtonOpacity.step(now) || moving;
    for (Presented& p : m_presented) {
        moving = p.x.step(now) || moving;
        moving = p.y.step(now) || moving;
        moving = p.opacity.step(now) || moving;
    }
    if (!moving)
        m_ticker->stop();
    update();
}

QPointF GMLayersPaletteView::presentedCentreOfEntry(qsizetype index) const
{
    const auto item = m_model.itemAt(index);
    if (!item)
        return {};
    // An entry that sync has not met yet is placed by the model. Either way the scroll now shown
    // is subtracted, not the one being headed for.
    const auto it = m_presented.constFind(item.get());
    if (it == m_presented.constEnd())
        return m_model.entryAt(index).position - QPointF(m_scroll.current, 0);
    return QPointF(it->x.current - m_scroll.current, it->y.current);
}

void GMLayersPaletteView::scrollTo(double origin, int milliseconds)
{
    // The model gets the new origin at once, so hit tests and later scroll targets already count
    // from the destination while the picture still glides there.
    m_model.scrollOriginX = origin;
    m_scroll.retarget(origin, m_clock.elapsed(), Animations::duration(milliseconds));
    // Has to come before sync, which reads the two button flags.
    m_model.updateScrollButtons();
    sync();
}

// ---- Items ----

void GMLayersPaletteView::setItems(const QList<GMLayersPaletteItemPtr>& items)
{
    // The model ends the drag itself but knows nothing of the override cursor.
    stopDraggingOut();
    m_model.setItems(items);
    // With an empty table every entry counts as new and appears in place instead of gliding from
    // an old position.
    m_presented.clear();
    sync();
}

void GMLayersPaletteView::insertItem(const GMLayersPaletteItemPtr& item, qsizetype index)
{
    m_model.insertItem(item, index);
    sync();
}

void GMLayersPaletteView::replaceItemAtIndex(qsizetype index, const GMLayersPaletteItemPtr& item)
{
    // The delegate is neither asked about the old entry nor told that it went; it hears only of
    // the selection, which moves to the next icon on the right if there is one. An index outside
    // the list removes nothing and inserts at the nearer end.
    if (index >= 0 && index < m_model.count())
        forceRemoveItemAtIndex(index);
    insertItem(item, index);
}

bool GMLayersPaletteView::removeItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_model.count())
        return false;
    // Read before the removal, since deletedObject gets the layer after its entry has left the
    // list.
    const GMLayerPtr object = m_model.representedObjectAtIndex(index);
    if (m_delegate && !m_delegate->willDeleteObject(object, index))
        return false;
    forceRemoveItemAtIndex(index);
    // The removal selected the next icon on the right, even beyond a separator. When the gap now
    // holds a separator or the list's end, the nearest icon on the left takes over: with icons A
    // and B, a separator and icon C, removing B selects C and then A. With no icon on the left, C
    // stays selected.
    if (index == m_model.count() || m_model.typeOfItemAtIndex(index) != GMLayersPaletteItem::Layer)
        m_model.selectIconLeftOf(index);
    updateLayout();
    if (m_delegate)
        m_delegate->deletedObject(object, index);
    return true;
}

void GMLayersPaletteView::takeItemAtIndex(qsizetype index)
{
    // The model's own endDrag would clear the drag but leave the drag out cursor showing.
    if (m_model.hitItem && m_model.hitIndex() == index)
        stopDraggingOut();
    m_model.takeItemAtIndex(index);
    sync();
}

void GMLayersPaletteView::forceRemoveItemAtIndex(qsizetype index)
{
    const bool removingDragged = m_model.hitItem && m_model.hitIndex() == index;
    if (removingDragged)
        stopDraggingOut();
    m_model.forceRemoveItemAtIndex(index);
    // The model's forced removal leaves the layout to its caller.
    m_model.updateLayout();
    sync();
}

GMLayersPaletteItemPtr GMLayersPaletteView::itemForRepresentedObject(const GMLayer* object) const
{
    GMLayersPaletteItemPtr found;
    // Runs on to the end, so with several entries for one layer the last is returned, while the
    // model's indexOfRepresentedObject gives the first.
    for (const auto& item : m_model.items()) {
        if (object && item->representedObject.get() == object)
            found = item;
    }
    return found;
}

void GMLayersPaletteView::updateIconForItem(const GMLayersPaletteItemPtr&)
{
    // The icon is read from the item at painting and does not affect the layout, so a repaint is
    // enough.
    update();
}

// ---- Selection ----

void GMLayersPaletteView::setSelectedItemIndex(qsizetype index)
{
    m_model.setSelectedItemIndex(index);
}

GMLayerPtr GMLayersPaletteView::selectedRepresentedObject() const
{
    const auto item = m_model.selectedItem();
    return item ? item->representedObject : nullptr;
}

void GMLayersPaletteView::setSelectedRepresentedObject(const GMLayerPtr& object)
{
    // A null layer or one without an entry gives -1, which leaves the present selection as it is
    // rather than clearing it.
    const qsizetype index = m_model.indexOfRepresentedObject(object.get());
    if (index >= 0)
        m_model.setSelectedItemIndex(index);
}

void GMLayersPaletteView::selectionDidChange(qsizetype index)
{
    // The model calls this before a forced removal takes the old entry out, so the index still
    // fits the list when the layer is looked up below. With -1 the delegate gets a null layer.
    sync();
    if (index >= 0)
        scrollToShowSelectedLayer();
    if (m_delegate)
        m_delegate->selectedObject(m_model.representedObjectAtIndex(index), index);
}

void GMLayersPaletteView::updateLayout()
{
    m_model.updateLayout();
    sync();
}

void GMLayersPaletteView::scrollToShowSelectedLayer()
{
    if (const auto target = m_model.scrollToShowSelectedTarget())
        scrollTo(*target, kScrollMilliseconds);
}

void GMLayersPaletteView::deleteSelected()
{
    if (m_model.isDragging) {
        QApplication::beep();
        return;
    }
    // Without a selection the index is -1 and nothing is removed.
    removeItemAtIndex(m_model.selectedIndex());
}

// ---- Drag ----

void GMLayersPaletteView::startDraggingOut()
{
    // The icon disappears only at the next layout, which the caller runs. Override cursors stack,
    // so m_cursorPushed keeps one push to one restore.
    m_model.isDraggingOut = true;
    if (!m_cursorPushed) {
        QGuiApplication::setOverrideCursor(dragOutCursor());
        m_cursorPushed = true;
    }
}

void GMLayersPaletteView::stopDraggingOut()
{
    m_model.isDraggingOut = false;
    if (m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
}

void GMLayersPaletteView::drop()
{
    const qsizetype from = m_model.hitIndex();
    const qsizetype to = m_model.dropTargetIndex();
    if (from < 0 || to < 0 || from == to)
        return;
    // Both are read before the move, because the delegate is told which layers stood at the two
    // indexes beforehand.
    const GMLayerPtr object = m_model.representedObjectAtIndex(from);
    const GMLayerPtr toObject = m_model.representedObjectAtIndex(to);
    // The palette moves first and takes the move back on a refusal; swapping the indexes is the
    // exact reverse, as 0 to 2 is undone by 2 to 0. The caller ends the drag and lays out.
    m_model.moveItem(from, to);
    const bool accepted = !m_delegate || m_delegate->moveItemFromIndex(from, to, object, toObject);
    if (!accepted)
        m_model.moveItem(to, from);
}

void GMLayersPaletteView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF point = event->position();
    m_model.lastLeftClickPoint = point;
    m_model.mousePosition = point;
    m_model.isDragging = false;
    const auto hit = m_model.hitTest(point);
    if (hit.kind == GMLayersPaletteModel::HitKind::LeftButton)
        scrollTo(m_model.scrollLeftTarget(), kScrollMilliseconds);
    else if (hit.kind == GMLayersPaletteModel::HitKind::RightButton)
        scrollTo(m_model.scrollRightTarget(), kScrollMilliseconds);
    const bool onIcon = hit.kind == GMLayersPaletteModel::HitKind::Entry &&
                        m_model.typeOfItemAtIndex(hit.index) == GMLayersPaletteItem::Layer;
    // A separator, a button or bare strip leaves hitItem null, and mouseMoveEvent then starts no
    // drag.
    m_model.hitItem = onIcon ? m_model.itemAt(hit.index) : nullptr;
    // Dragging out relies on this: the move and release handlers ask about and remove the selected
    // entry, not hitItem.
    if (onIcon)
        setSelectedItemIndex(hit.index);
    event->accept();
}

void GMLayersPaletteView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_model.hitItem || m_model.hitIndex() < 0) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF point = event->position();
    m_model.mousePosition = point;
    const double dx = point.x() - m_model.lastLeftClickPoint.x();
    const bool inside = m_model.isInsideDragBand(point);
    if (m_model.isDraggingOut) {
        if (inside) {
            stopDraggingOut();
            updateLayout();
            return;
        }
    } else if (!inside) {
        const qsizetype selected = m_model.selectedIndex();
        // While the delegate refuses, a further move outside the band comes here again and asks
        // again, and the icon stays in the strip.
        if (selected >= 0 && m_delegate &&
            m_delegate->willDeleteObject(m_model.representedObjectAtIndex(selected), selected))
            startDraggingOut();
        updateLayout();
        return;
    }
    // Only the sideways distance counts, and it must exceed the threshold: 10 pixels start
    // nothing, 11 do. Coming back closer does not end the drag.
    if (std::abs(dx) > GMLayersPaletteModel::kDragThreshold)
        m_model.isDragging = true;
    if (m_model.isDragging) {
        // Judged by the icon's place in the last layout; the layout below then moves the icon
        // itself.
        if (const auto target = m_model.scrollToShowDraggedTarget())
            scrollTo(*target, 0);
    }
    updateLayout();
}

void GMLayersPaletteView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (m_model.isDraggingOut) {
        // Must come before the removal, as updateLayout leaves the other icons where they are
        // while isDraggingOut is set. Should the delegate refuse now, the layout below shows the
        // icon again.
        stopDraggingOut();
        removeItemAtIndex(m_model.selectedIndex());
        m_model.endDrag();
        updateLayout();
    } else if (m_model.isDragging) {
        // drop needs hitItem and the shifted positions, so endDrag follows it; the layout then
        // sets the icon down.
        drop();
        m_model.endDrag();
        updateLayout();
    } else {
        m_model.hitItem.reset();
    }
}

// ---- Menu, keys, focus ----

QMenu* GMLayersPaletteView::menuForPoint(const QPointF& viewPoint)
{
    const auto hit = m_model.hitTest(viewPoint);
    if (hit.kind == GMLayersPaletteModel::HitKind::Entry &&
        m_model.typeOfItemAtIndex(hit.index) == GMLayersPaletteItem::Layer)
        setSelectedItemIndex(hit.index);
    // A point off the icons leaves the selection alone and gives the menu of the entry already
    // selected.
    return menuForSelection();
}

QMenu* GMLayersPaletteView::menuForSelection()
{
    const qsizetype selected = m_model.selectedIndex();
    const GMLayerPtr object = m_model.representedObjectAtIndex(selected);
    if (!object || !m_delegate)
        return nullptr;
    return m_delegate->menuForRepresentedObject(object, selected);
}

void GMLayersPaletteView::contextMenuEvent(QContextMenuEvent* event)
{
    // The Menu key asks for the selected icon's menu, shown over that icon;
    // a click for the menu of the icon under the pointer.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    QMenu* menu = fromKeyboard ? menuForSelection() : menuForPoint(event->pos());
    if (!menu)
        return;
    // The caller owns the menu, so an empty one, which is never shown, is deleted here.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // popup returns while the menu is still open, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPoint at = event->globalPos();
    if (fromKeyboard) {
        // Scrolls first, since that sets scrollOriginX at once and the place is reckoned from it:
        // a centre at content x 500 with origin 300 opens at view x 200. A menu from the keyboard
        // implies a selection, so the index is valid for frameOfEntry.
        scrollToShowSelectedLayer();
        const QRectF frame = m_model.frameOfEntry(m_model.selectedIndex());
        at = mapToGlobal(frame.center().toPoint() - QPoint(qRound(m_model.scrollOriginX), 0));
    }
    menu->popup(at);
}

void GMLayersPaletteView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelected();
        break;
    case Qt::Key_Left:
        // With no selection, or no icon further that way, the arrow keys change nothing, yet the
        // event is still accepted.
        m_model.selectIconLeftOf(m_model.selectedIndex());
        break;
    case Qt::Key_Right:
        m_model.selectIconRightOf(m_model.selectedIndex());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void GMLayersPaletteView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_model.hasFocus = true;
    // Without a selection the focus selects the last layer (the photo); a
    // palette without layers selects nothing.
    if (m_model.selectedIndex() < 0 && m_model.lastLayerItemIndex() >= 0)
        setSelectedItemIndex(m_model.lastLayerItemIndex());
    else
        updateLayout();
}

void GMLayersPaletteView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_model.hasFocus = false;
    updateLayout();
}

// ---- Size ----

void GMLayersPaletteView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_model.setViewSize(QSizeF(width(), height()));
    m_inLiveResize = true;
    // A further resize starts the single-shot timer anew, so liveResizeDidEnd runs only after a
    // pause of the full interval.
    m_liveResizeTimer->start();
    updateLayout();
}

void GMLayersPaletteView::liveResizeDidEnd()
{
    // Cleared first, because sync shows the right button only outside a live resize.
    m_inLiveResize = false;
    scrollToShowSelectedLayer();
    // Comes after the scroll to the selection, whose new origin is already in the model, so the
    // pull back starts from there.
    if (const auto target = m_model.scrollBackAfterResizeTarget(m_model.scrollOriginX))
        scrollTo(*target, kScrollMilliseconds);
    m_model.updateScrollButtons();
    // Needed even when nothing scrolled, to let the hidden right button return.
    sync();
    emit liveResizeEnded();
}

// ---- Painting ----

void GMLayersPaletteView::paintEntry(QPainter& painter, qsizetype index)
{
    const auto& entry = m_model.entryAt(index);
    if (entry.hidden)
        return;
    const auto it = m_presented.constFind(entry.item.get());
    const QPointF centre = it == m_presented.constEnd() ? entry.position - QPointF(m_scroll.current, 0)
                                                        : QPointF(it->x.current - m_scroll.current, it->y.current);
    const double opacity = it == m_presented.constEnd() ? entry.opacity : it->opacity.current;
    if (entry.item->type == GMLayersPaletteItem::Separator) {
        const double h = m_model.iconSize.height() * GMLayersPaletteModel::kSeparatorHeightFactor;
        const QRectF frame(centre.x() - GMLayersPaletteModel::kSeparatorWidth / 2, centre.y() - h / 2,
                           GMLayersPaletteModel::kSeparatorWidth, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(60, 60, 60));
        painter.drawRoundedRect(frame, GMLayersPaletteModel::kSeparatorRadius, GMLayersPaletteModel::kSeparatorRadius);
        return;
    }
    const QSizeF size = m_model.iconSize;
    // On whole pixels, so the icon's edges stay sharp and square.
    const QRectF frame(std::round(centre.x() - size.width() / 2), std::round(centre.y() - size.height() / 2),
                       size.width(), size.height());
    const bool selected = m_model.selectedItem() == entry.item;
    painter.save();
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    if (entry.lifted) {
        // A soft black shadow below and to the right.
        for (int r = 3; r >= 1; --r) {
            // The widest and faintest layer comes first: alpha 51 at r 3, 68 at 2 and 102 at 1, so
            // the shadow darkens inwards.
            painter.setBrush(QColor(0, 0, 0, int(0.8 * 255 / (r + 1))));
            painter.drawRoundedRect(frame.translated(3, 3).adjusted(-r, -r, r, r), r, r);
        }
    }
    // The selection is the look of every selected item of the window: a lit
    // well around the icon, ringed in the focus colour while the palette has
    // the keyboard focus.
    if (selected)
        AppStyle::drawSelection(&painter, frame.adjusted(-kSelectionMargin, -kSelectionMargin, kSelectionMargin,
                                                         kSelectionMargin),
                                AppStyle::palette(AppStyle::Area::Dark), m_model.hasFocus, kSelectionMargin + 1);
    // An entry whose icon is still null shows just this dark square and its edge.
    painter.fillRect(frame, QColor(0, 0, 0, 128));
    if (!entry.item->icon.isNull())
        painter.drawImage(frame, entry.item->icon);
    // A one-pixel black edge, filled (not stroked) so its corners are whole
    // and nothing of the picture shows at them.
    QPainterPath edge;
    // Under this rule the area inside both rectangles counts as outside, so only the ring between
    // them is filled.
    edge.setFillRule(Qt::OddEvenFill);
    edge.addRect(frame);
    edge.addRect(frame.adjusted(1, 1, -1, -1));
    painter.fillPath(edge, Qt::black);
    painter.restore();
}

void GMLayersPaletteView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    painter.fillRect(bounds, QColor(86, 86, 86));

    const QRectF bar(0, 0, bounds.width(), GMLayersPaletteModel::kTopBarHeight);
    const QImage barPicture = NamedImages::imageNamed(QStringLiteral("layers_bar"));
    if (barPicture.isNull())
        painter.fillRect(bar, QColor(120, 120, 120));
    else
        painter.drawImage(bar, barPicture);

    painter.save();
    // Keeps an icon lifted in a low strip from being painted over the bar.
    painter.setClipRect(QRectF(0, bar.height(), bounds.width(), bounds.height() - bar.height()));
    // Lifted icons come in the second pass and so lie on top, the order hitTest goes by.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < m_model.count(); ++i) {
            if (m_model.entryAt(i).lifted == (pass == 1))
                paintEntry(painter, i);
        }
    }
    painter.restore();
    // Focus with nothing to select (no layers yet) rings the strip itself.
    if (m_model.hasFocus && !m_model.selectedItem())
        AppStyle::drawFocusRing(&painter, QRectF(0, bar.height(), bounds.width(), bounds.height() - bar.height()),
                                AppStyle::palette(AppStyle::Area::Dark), 2);

    const auto paintButton = [&](const QRectF& frame, double opacity, const QString& name) {
        // The opacity follows the fade, so a button is still painted while it fades out, although
        // hitTest no longer answers for it.
        if (opacity <= 0)
            return;
        painter.save();
        painter.setOpacity(opacity);
        painter.fillRect(frame, QColor(66, 66, 66, int(0.8 * 255)));
        const QImage arrow = NamedImages::imageNamed(name);
        if (!arrow.isNull()) {
            QSizeF size = arrow.deviceIndependentSize();
            // Fits the arrow into the button in proportion: 24 by 24 in a frame of 12 by 97
            // becomes 12 by 12.
            size.scale(frame.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size), arrow);
        }
        painter.restore();
    };
    paintButton(m_model.leftButtonFrame(), m_leftButtonOpacity.current, QStringLiteral("arrow-l"));
    paintButton(m_model.rightButtonFrame(), m_rightButtonOpacity.current, QStringLiteral("arrow-r"));
}
