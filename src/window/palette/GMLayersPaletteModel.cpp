/*
 * Keeps a row of separators and icons and works out, from the entries and the pointer, where an
 * icon stands, where a dragged one lands and how far to scroll. updateLayout is the centre: it
 * writes the positions, the content's end and the scroll button flags, which the drop, scroll and
 * hit test methods then read. Its drag arithmetic also reads positions left by the previous
 * layout, so a drag needs a layout after each pointer move. The selection and the dragged entry
 * are held by item pointer, not by index, and so survive inserts and moves.
 */
#include "GMLayersPaletteModel.h"

#include "ArrayExtras.h"
#include "Rounding.h"

#include <algorithm>

// ---- Entries ----

GMLayersPaletteItemPtr GMLayersPaletteModel::itemAt(qsizetype index) const
{
    // An index outside the list gives null, so callers may pass the -1 that stands for no
    // selection or no hit.
    return index >= 0 && index < m_entries.size() ? m_entries[index].item : nullptr;
}

int GMLayersPaletteModel::typeOfItemAtIndex(qsizetype index) const
{
    const auto item = itemAt(index);
    return item ? item->type : -1;
}

QList<GMLayersPaletteItemPtr> GMLayersPaletteModel::items() const
{
    QList<GMLayersPaletteItemPtr> list;
    list.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        list.append(entry.item);
    return list;
}

GMLayerPtr GMLayersPaletteModel::representedObjectAtIndex(qsizetype index) const
{
    const auto item = itemAt(index);
    return item ? item->representedObject : nullptr;
}

qsizetype GMLayersPaletteModel::indexOfRepresentedObject(const GMLayer* layer) const
{
    // Without this a null layer would match the first separator, whose representedObject is null
    // too.
    if (!layer)
        return -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].item->representedObject.get() == layer)
            return i;
    }
    return -1;
}

qsizetype GMLayersPaletteModel::indexOfItem(const GMLayersPaletteItem* item) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].item.get() == item)
            return i;
    }
    return -1;
}

void GMLayersPaletteModel::setItems(const QList<GMLayersPaletteItemPtr>& items)
{
    m_entries.clear();
    for (const auto& item : items) {
        if (item)
            m_entries.append(Entry{item, {}, false, false, 1.0});
    }
    // The old selection is noted before the reset but reported only after the layout, so the
    // listener finds the new entries in place.
    const bool hadSelection = m_selected != nullptr;
    m_selected.reset();
    endDrag();
    updateLayout();
    if (hadSelection && selectionDidChange)
        selectionDidChange(-1);
}

void GMLayersPaletteModel::insertItem(const GMLayersPaletteItemPtr& item, qsizetype index)
{
    if (!item)
        return;
    index = std::clamp<qsizetype>(index, 0, m_entries.size());
    m_entries.insert(index, Entry{item, {}, false, false, 1.0});
    updateLayout();
}

bool GMLayersPaletteModel::forceRemoveItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_entries.size())
        return false;
    // Runs while the entry is still in the list, so the listener hears the neighbour's old index:
    // removing 1 with an icon at 2 reports 2, and that icon then sits at 1. This happens even when
    // some other entry was selected.
    selectIconRightOf(index);
    const GMLayersPaletteItemPtr removed = m_entries[index].item;
    // No layout follows the removal; positions stay stale until the caller runs updateLayout.
    m_entries.removeAt(index);
    if (hitItem == removed)
        endDrag();
    // Holds only when no icon was found to the right.
    if (m_selected == removed) {
        m_selected.reset();
        if (selectionDidChange)
            selectionDidChange(-1);
    }
    return true;
}

bool GMLayersPaletteModel::takeItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_entries.size())
        return false;
    const GMLayersPaletteItemPtr removed = m_entries[index].item;
    m_entries.removeAt(index);
    if (hitItem == removed)
        endDrag();
    updateLayout();
    if (m_selected == removed) {
        m_selected.reset();
        if (selectionDidChange)
            selectionDidChange(-1);
    }
    return true;
}

bool GMLayersPaletteModel::moveItem(qsizetype from, qsizetype to)
{
    // Reorders the list only; a layout has to follow.
    return moveIndex(m_entries, from, to);
}

// ---- Selection ----

qsizetype GMLayersPaletteModel::selectedIndex() const
{
    return m_selected ? indexOfItem(m_selected.get()) : -1;
}

void GMLayersPaletteModel::setSelectedItemIndex(qsizetype index)
{
    if (typeOfItemAtIndex(index) != GMLayersPaletteItem::Layer)
        return;
    // Selecting the selected entry again is not filtered out; the listener is called then too.
    m_selected = m_entries[index].item;
    updateLayout();
    if (selectionDidChange)
        selectionDidChange(index);
}

void GMLayersPaletteModel::clearSelection()
{
    if (!m_selected)
        return;
    m_selected.reset();
    updateLayout();
    if (selectionDidChange)
        selectionDidChange(-1);
}

void GMLayersPaletteModel::selectIconLeftOf(qsizetype index)
{
    if (index < 0)
        return;
    // The clamp admits the index just past the end, as after removing the last entry: with 3
    // entries left, index 3 starts the search at 2.
    for (qsizetype i = std::min(index, m_entries.size()) - 1; i >= 0; --i) {
        if (typeOfItemAtIndex(i) == GMLayersPaletteItem::Layer) {
            setSelectedItemIndex(i);
            return;
        }
    }
}

void GMLayersPaletteModel::selectIconRightOf(qsizetype index)
{
    if (index < 0)
        return;
    for (qsizetype i = index + 1; i < m_entries.size(); ++i) {
        if (typeOfItemAtIndex(i) == GMLayersPaletteItem::Layer) {
            setSelectedItemIndex(i);
            return;
        }
    }
}

qsizetype GMLayersPaletteModel::lastLayerItemIndex() const
{
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (typeOfItemAtIndex(i) == GMLayersPaletteItem::Layer)
            return i;
    }
    return -1;
}

// ---- Drag ----

bool GMLayersPaletteModel::isInsideDragBand(const QPointF& viewPoint) const
{
    // With a bar of 11 and a band of 10, this runs from y 1 to 10 below the view's bottom edge,
    // both included.
    return viewPoint.y() >= kTopBarHeight - kDragOutBand && viewPoint.y() <= m_viewSize.height() + kDragOutBand;
}

qsizetype GMLayersPaletteModel::dropTargetIndex() const
{
    const qsizetype dragged = hitIndex();
    if (dragged < 0)
        return -1;
    // The first other entry standing right of the dragged one marks the place. Taking the dragged
    // entry out moves those behind it down by one, hence i - 1: entry 0 dragged past entry 1 finds
    // entry 2 and lands at 1.
    const double x = m_entries[dragged].position.x();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i != dragged && m_entries[i].position.x() > x)
            return i > dragged ? i - 1 : i;
    }
    return m_entries.size() - 1;
}

void GMLayersPaletteModel::endDrag()
{
    isDragging = false;
    isDraggingOut = false;
    hitItem.reset();
}

// ---- Layout ----

void GMLayersPaletteModel::updateLayout()
{
    const double y = centreY();
    const double iconWidth = iconSize.width();
    const double step = iconWidth + iconsDistance;
    const qsizetype dragged = isDragging ? hitIndex() : -1;
    // The cursor is the content x where the last placed entry ends. By default a first icon is
    // centred at 16 + 38 + 12 = 66 and ends at 104; a separator after it is centred at 104 + 12 +
    // 3 = 119 and ends at 122.
    double cursor = kLeftMargin;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (entry.item->type == GMLayersPaletteItem::Separator) {
            cursor += separatorDistance + kSeparatorWidth / 2;
            entry.position = QPointF(cursor, y);
            cursor += kSeparatorWidth / 2;
            continue;
        }
        const bool isHit = hitItem && entry.item == hitItem;
        entry.hidden = isHit && isDraggingOut;
        const double c = cursor + iconWidth / 2 + iconsDistance;
        if (dragged >= 0 && i == dragged) {
            // Follows the pointer by its distance from the press, held inside the section. The
            // right bound uses the previous layout, as the entries behind are not placed yet in
            // this pass. One icon alone between separators at 119 and 225 can move from 160 to
            // 184.
            double x = c + (mousePosition.x() - lastLeftClickPoint.x());
            const double minimum = minPositionForIndex(i);
            const double maximum = maxPositionForIndex(i);
            if (!(x > minimum))
                x = minimum;
            if (x > maximum)
                x = maximum;
            entry.lifted = true;
            entry.opacity = 0.7;
            entry.position = QPointF(x, y - kLiftHeight);
        } else if (!isDraggingOut) {
            // A passed icon steps aside by one place. The test uses its present, perhaps shifted,
            // position: with icons at 66 and 154, dragging the second left of 66 sends the first
            // to 154, and it returns only once the dragged one is back at 154.
            double shift = 0;
            if (dragged >= 0) {
                const double draggedX = m_entries[dragged].position.x();
                if (i < dragged && draggedX < entry.position.x())
                    shift = step;
                else if (i > dragged && draggedX > entry.position.x())
                    shift = -step;
            }
            entry.lifted = false;
            entry.opacity = 1.0;
            entry.position = QPointF(c + shift, y);
        }
        // Advances from the unshifted place, so a drag changes neither where later entries belong
        // nor the content's end.
        cursor = c + iconWidth / 2;
    }
    m_maxX = cursor;
    updateScrollButtons();
}

double GMLayersPaletteModel::minPositionForIndex(qsizetype index) const
{
    for (qsizetype i = index - 1; i >= 0; --i) {
        if (m_entries[i].item->type == GMLayersPaletteItem::Separator)
            return m_entries[i].position.x() + kSeparatorWidth / 2 + iconSize.width() / 2;
    }
    return iconSize.width() / 2;
}

double GMLayersPaletteModel::maxPositionForIndex(qsizetype index) const
{
    for (qsizetype i = index + 1; i < m_entries.size(); ++i) {
        if (m_entries[i].item->type == GMLayersPaletteItem::Separator)
            return m_entries[i].position.x() - kSeparatorWidth / 2 - iconSize.width() / 2;
    }
    return m_maxX;
}

QRectF GMLayersPaletteModel::frameOfEntry(qsizetype index) const
{
    // The index is not checked and must be inside the list.
    const Entry& entry = m_entries[index];
    QSizeF size = iconSize;
    if (entry.item->type == GMLayersPaletteItem::Separator)
        size = QSizeF(kSeparatorWidth, iconSize.height() * kSeparatorHeightFactor);
    return QRectF(entry.position.x() - size.width() / 2, entry.position.y() - size.height() / 2, size.width(),
                  size.height());
}

// ---- Scrolling ----

void GMLayersPaletteModel::updateScrollButtons()
{
    leftButtonVisible = scrollOriginX > 0;
    rightButtonVisible = visibleWidth() > 0 && m_maxX > scrollOriginX + visibleWidth();
}

double GMLayersPaletteModel::scrollRightTarget() const
{
    const double width = visibleWidth();
    // Stops with kScrollMargin of room past the content's end: with a width of 400, an end at 600
    // and origin 0, the step of 320 is cut to 600 - 384 = 216.
    const double room = m_maxX - (scrollOriginX + width - kScrollMargin);
    return scrollOriginX + std::max(0.0, std::min(kScrollStepFactor * width, room));
}

double GMLayersPaletteModel::scrollLeftTarget() const
{
    return scrollOriginX - std::max(0.0, std::min(kScrollStepFactor * visibleWidth(), scrollOriginX));
}

double GMLayersPaletteModel::scrollMiddleTarget(double x) const
{
    const double half = visibleWidth() / 2;
    // The lower bound is applied last, so content shorter than the view gives origin 0. With a
    // width of 400 and an end at 600, the centre stays between 200 and 416 and the origin between
    // 0 and 216.
    double centre = std::min(x, m_maxX + kScrollMargin - half);
    centre = std::max(centre, half);
    return centre - half;
}

std::optional<double> GMLayersPaletteModel::scrollToShowSelectedTarget() const
{
    const qsizetype index = selectedIndex();
    if (index < 0)
        return std::nullopt;
    const QRectF frame = frameOfEntry(index);
    if (frame.right() > scrollOriginX + visibleWidth() || frame.left() < scrollOriginX)
        return scrollMiddleTarget(frame.center().x());
    return std::nullopt;
}

std::optional<double> GMLayersPaletteModel::scrollToShowDraggedTarget() const
{
    const qsizetype index = hitIndex();
    if (index < 0)
        return std::nullopt;
    const double room = iconSize.width() / 2;
    const QRectF frame = frameOfEntry(index).adjusted(-room, 0, room, 0);
    const double width = visibleWidth();
    if (frame.left() >= scrollOriginX && frame.right() <= scrollOriginX + width)
        return std::nullopt;
    // The left edge is checked last and wins when the view is narrower than the icon with its
    // room. An icon centred at 400 reaches to 476 with its room, so a view of 400 at origin 0 goes
    // to 76.
    double origin = scrollOriginX;
    if (frame.right() > origin + width)
        origin = frame.right() - width;
    if (frame.left() < origin)
        origin = frame.left();
    origin = std::max(0.0, origin);
    return origin == scrollOriginX ? std::nullopt : std::optional<double>(origin);
}

std::optional<double> GMLayersPaletteModel::scrollBackAfterResizeTarget(double origin) const
{
    const double width = visibleWidth();
    // With origin 216, a width grown to 500 and an end at 600, the view reaches 716 where 616 is
    // the limit, so the origin goes back by 100 to 116. It cannot fall below 0.
    if (origin > 0 && origin + width > m_maxX + kScrollMargin)
        return origin - std::min(origin, origin + width - m_maxX - kScrollMargin);
    return std::nullopt;
}

// ---- Hit testing ----

QRectF GMLayersPaletteModel::leftButtonFrame() const
{
    return QRectF(0, kTopBarHeight + 1, kScrollButtonWidth, std::max(0.0, scrollAreaHeight() - 2));
}

QRectF GMLayersPaletteModel::rightButtonFrame() const
{
    return QRectF(visibleWidth() - kScrollButtonWidth, kTopBarHeight + 1, kScrollButtonWidth,
                  std::max(0.0, scrollAreaHeight() - 2));
}

GMLayersPaletteModel::Hit GMLayersPaletteModel::hitTest(const QPointF& viewPoint) const
{
    // The buttons lie over the strip, so they are tested before the icons beneath them.
    if (leftButtonVisible && PointInRect(viewPoint, leftButtonFrame()))
        return {HitKind::LeftButton, -1};
    if (rightButtonVisible && PointInRect(viewPoint, rightButtonFrame()))
        return {HitKind::RightButton, -1};
    if (viewPoint.y() < kTopBarHeight)
        return {};
    const QPointF content(viewPoint.x() + scrollOriginX, viewPoint.y());
    // A lifted icon lies above the others.
    for (int pass = 0; pass < 2; ++pass) {
        // Goes backwards, so that of two overlapping entries the later one is hit.
        for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
            const Entry& entry = m_entries[i];
            if (entry.hidden || entry.lifted != (pass == 0))
                continue;
            if (PointInRect(content, frameOfEntry(i)))
                return {HitKind::Entry, i};
        }
    }
    return {};
}
