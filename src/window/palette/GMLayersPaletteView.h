#pragma once

#include "ActionResponder.h"
#include "GMLayersPaletteModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QWidget>

class GMLayersPaletteDelegate;
class QMenu;
class QTimer;

// The strip of layer icons along the bottom of the canvas: separators and
// 76 x 76 icons, a selected icon with a white border (and a glow while the
// strip has the keyboard focus), scroll buttons at both ends. Icons are
// selected by click or the Left and Right keys, reordered within their section
// by dragging sideways, and removed by dragging them up or down out of the
// strip, by Delete or Backspace, or from the context menu.
//
// The arithmetic lives in GMLayersPaletteModel; this widget paints it, turns
// input into model changes and the delegate's calls, and animates icons and
// scrolling towards their model values (instant with Animations::setInstant).
class GMLayersPaletteView : public QWidget, public ActionResponder {
    Q_OBJECT
public:
    static constexpr int kPreferredHeight = 110;
    static constexpr int kMoveMilliseconds = 250;
    static constexpr int kScrollMilliseconds = 800;
    static constexpr int kLiveResizeEndMilliseconds = 200;

    explicit GMLayersPaletteView(QWidget* parent = nullptr);
    ~GMLayersPaletteView() override;

    GMLayersPaletteDelegate* delegate() const { return m_delegate; }
    void setDelegate(GMLayersPaletteDelegate* delegate) { m_delegate = delegate; }
    const GMLayersPaletteModel& model() const { return m_model; }

    QList<GMLayersPaletteItemPtr> items() const { return m_model.items(); }
    void setItems(const QList<GMLayersPaletteItemPtr>& items);
    void insertItem(const GMLayersPaletteItemPtr& item, qsizetype index);
    // Removes the entry at the index (when inside the list) and inserts the new one there.
    void replaceItemAtIndex(qsizetype index, const GMLayersPaletteItemPtr& item);
    // Asks the delegate, removes, selects a neighbour and tells the delegate.
    // False when refused or outside the list.
    bool removeItemAtIndex(qsizetype index);
    void forceRemoveItemAtIndex(qsizetype index);
    // Removes the entry at the index without selecting another.
    void takeItemAtIndex(qsizetype index);

    qsizetype selectedItemIndex() const { return m_model.selectedIndex(); }
    void setSelectedItemIndex(qsizetype index);
    GMLayerPtr selectedRepresentedObject() const;
    // Selects the first entry holding the layer; nothing when none does.
    void setSelectedRepresentedObject(const GMLayerPtr& object);
    // Selects the nearest layer icon left of the index (see GMLayersPaletteModel).
    void selectIconLeftOf(qsizetype index) { m_model.selectIconLeftOf(index); }
    // Selects nothing.
    void clearSelection() { m_model.clearSelection(); }
    GMLayerPtr representedObjectAtIndex(qsizetype index) const { return m_model.representedObjectAtIndex(index); }
    // The last entry holding the layer, or null.
    GMLayersPaletteItemPtr itemForRepresentedObject(const GMLayer* object) const;
    qsizetype indexOfRepresentedObject(const GMLayer* object) const { return m_model.indexOfRepresentedObject(object); }
    int typeOfItemAtIndex(qsizetype index) const { return m_model.typeOfItemAtIndex(index); }
    void updateIconForItem(const GMLayersPaletteItemPtr& item);

    void updateLayout();
    void scrollToShowSelectedLayer();
    // Removes the selected entry; beeps during a reordering drag.
    void deleteSelected();
    // The context menu for a view point (selecting the icon under it); null for none.
    QMenu* menuForPoint(const QPointF& viewPoint);
    // The context menu of the selected icon; null for none.
    QMenu* menuForSelection();

    // The presented (possibly animating) centre of an entry, view coordinates.
    QPointF presentedCentreOfEntry(qsizetype index) const;
    double presentedScrollOriginX() const { return m_scroll.current; }
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The live resize ended; the palette has settled its scrolling.
    void liveResizeEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Motion {
        double from = 0;
        double to = 0;
        double current = 0;
        qint64 start = 0;
        int duration = 0;
        void retarget(double target, qint64 now, int milliseconds);
        bool step(qint64 now); // true while still moving
    };
    struct Presented {
        Motion x, y, opacity;
        bool lifted = false;
    };

    // Brings the presentation in line with the model after a change.
    void sync();
    void scrollTo(double origin, int milliseconds);
    void tick();
    void startDraggingOut();
    void stopDraggingOut();
    void drop();
    void selectionDidChange(qsizetype index);
    void liveResizeDidEnd();
    void paintEntry(QPainter& painter, qsizetype index);

    GMLayersPaletteModel m_model;
    GMLayersPaletteDelegate* m_delegate = nullptr;
    QHash<const GMLayersPaletteItem*, Presented> m_presented;
    Motion m_scroll;
    Motion m_leftButtonOpacity;
    Motion m_rightButtonOpacity;
    QElapsedTimer m_clock;
    QTimer* m_ticker = nullptr;
    QTimer* m_liveResizeTimer = nullptr;
    bool m_inLiveResize = false;
    bool m_cursorPushed = false;
};
