#pragma once

#include "GMLayersPaletteItem.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

// What the layers palette knows without painting: its entries (separators and
// layer icons), the selection, the positions the layout gives each entry, the
// state of a drag, the drop place and the scrolling arithmetic.
//
// Coordinates are the palette's own, y down: the 11-pixel top bar is at y 0,
// the scrolling strip below it. Entry positions are centres in the strip's
// content (x from the content's start, before scrolling); scrollOriginX is the
// content x shown at the view's left edge.
//
// A position is the value last set for an entry (the model value); the widget
// animates towards it, and every decision (shifts, drop place) reads the model
// value, never the animated one.
class GMLayersPaletteModel {
public:
    static constexpr double kTopBarHeight = 11;
    static constexpr double kLeftMargin = 16;
    static constexpr double kSeparatorWidth = 6;
    static constexpr double kSeparatorHeightFactor = 0.8;
    static constexpr double kSeparatorRadius = 3;
    static constexpr double kDragThreshold = 10;
    static constexpr double kDragOutBand = 10;
    static constexpr double kLiftHeight = 10;
    static constexpr double kScrollButtonWidth = 12;
    static constexpr double kScrollMargin = 16;
    static constexpr double kScrollStepFactor = 0.8;

    struct Entry {
        GMLayersPaletteItemPtr item;
        QPointF position;  // centre, model value
        bool lifted = false;
        bool hidden = false;
        double opacity = 1.0;
    };

    QSizeF iconSize{76, 76};
    double iconsDistance = 12;
    double separatorDistance = 12;

    // ---- Geometry of the view ----
    void setViewSize(const QSizeF& size) { m_viewSize = size; }
    QSizeF viewSize() const { return m_viewSize; }
    double scrollAreaHeight() const { return std::max(0.0, m_viewSize.height() - kTopBarHeight); }
    // The strip's vertical centre (y down, in the view).
    double centreY() const { return kTopBarHeight + scrollAreaHeight() / 2; }

    // ---- Entries ----
    qsizetype count() const { return m_entries.size(); }
    const Entry& entryAt(qsizetype index) const { return m_entries[index]; }
    GMLayersPaletteItemPtr itemAt(qsizetype index) const;
    // -1 outside the list.
    int typeOfItemAtIndex(qsizetype index) const;
    QList<GMLayersPaletteItemPtr> items() const;
    GMLayerPtr representedObjectAtIndex(qsizetype index) const;
    // The first index holding the layer; -1 when none.
    qsizetype indexOfRepresentedObject(const GMLayer* layer) const;
    qsizetype indexOfItem(const GMLayersPaletteItem* item) const;

    // Replaces everything; clears the selection (telling selectionDidChange
    // with -1 when there was one) and any drag; lays out.
    void setItems(const QList<GMLayersPaletteItemPtr>& items);
    // Inserts at the index (clamped into the list) and lays out.
    void insertItem(const GMLayersPaletteItemPtr& item, qsizetype index);
    // Selects the nearest layer item right of the index (on the list as it
    // is), then takes the entry out. False outside the list. When the removed
    // entry is still the selected one, nothing is selected afterwards and
    // selectionDidChange hears -1.
    bool forceRemoveItemAtIndex(qsizetype index);
    // Takes the entry out without selecting another; when it was the
    // selected one, nothing is selected afterwards (selectionDidChange hears
    // -1). False outside the list.
    bool takeItemAtIndex(qsizetype index);
    // Moves the entry (the elements between shift by one). False when nothing moved.
    bool moveItem(qsizetype from, qsizetype to);

    // ---- Selection ----
    // -1 when nothing is selected.
    qsizetype selectedIndex() const;
    GMLayersPaletteItemPtr selectedItem() const { return m_selected; }
    // Selects the entry, lays out and tells selectionDidChange. Ignored outside the list.
    void setSelectedItemIndex(qsizetype index);
    // Selects nothing (telling selectionDidChange with -1 when there was a selection).
    void clearSelection();
    // The nearest layer item strictly left (right) of the index; nothing when
    // there is none or the index is -1.
    void selectIconLeftOf(qsizetype index);
    void selectIconRightOf(qsizetype index);
    // The last layer item; -1 when the palette holds none.
    qsizetype lastLayerItemIndex() const;
    // Called after every change of the selection with the selected index (-1: none).
    std::function<void(qsizetype index)> selectionDidChange;

    bool hasFocus = false;

    // ---- Drag ----
    GMLayersPaletteItemPtr hitItem;
    QPointF lastLeftClickPoint;  // view coordinates
    QPointF mousePosition;       // view coordinates
    bool isDragging = false;
    bool isDraggingOut = false;
    qsizetype hitIndex() const { return hitItem ? indexOfItem(hitItem.get()) : -1; }
    // Whether a pointer at this view point is close enough to the strip for
    // the dragged icon to stay (10 pixels beyond the strip's top and bottom).
    bool isInsideDragBand(const QPointF& viewPoint) const;
    // Where the dragged entry lands when released now (its own index when nowhere else).
    qsizetype dropTargetIndex() const;
    void endDrag();

    // ---- Layout ----
    // Sets every entry's position, look and visibility from the entries, the
    // selection and the drag; then maxX and the scroll buttons.
    void updateLayout();
    // Content x just past the last entry.
    double maxX() const { return m_maxX; }
    // The range a dragged icon's centre may take: between the separators that
    // bound its section.
    double minPositionForIndex(qsizetype index) const;
    double maxPositionForIndex(qsizetype index) const;
    // The entry's frame in content coordinates.
    QRectF frameOfEntry(qsizetype index) const;

    // ---- Scrolling ----
    double scrollOriginX = 0;
    bool leftButtonVisible = false;
    bool rightButtonVisible = false;
    double visibleWidth() const { return m_viewSize.width(); }
    void updateScrollButtons();
    // The origin a click on the right (left) scroll button scrolls to.
    double scrollRightTarget() const;
    double scrollLeftTarget() const;
    // The origin that centres content x in the view, kept inside the content.
    double scrollMiddleTarget(double x) const;
    // The origin that shows the selected icon when it lies outside the view.
    std::optional<double> scrollToShowSelectedTarget() const;
    // The origin that shows the dragged icon with half an icon of room, when needed.
    std::optional<double> scrollToShowDraggedTarget() const;
    // After a resize: the origin that pulls the content back when the view
    // shows empty room beyond its end (applied after scrolling to the selection).
    std::optional<double> scrollBackAfterResizeTarget(double origin) const;

    // ---- Hit testing (view coordinates) ----
    enum class HitKind { None, LeftButton, RightButton, Entry };
    struct Hit {
        HitKind kind = HitKind::None;
        qsizetype index = -1;
    };
    Hit hitTest(const QPointF& viewPoint) const;
    QRectF leftButtonFrame() const;
    QRectF rightButtonFrame() const;

private:
    QList<Entry> m_entries;
    GMLayersPaletteItemPtr m_selected;
    QSizeF m_viewSize{400, 110};
    double m_maxX = kLeftMargin;
};
