// Palette arithmetic. Positions are x along the strip's content (the same in
// y-up and y-down); y values are the palette's own y-down coordinates.
#include "GMLayersPaletteModel.h"

#include <gtest/gtest.h>

namespace {

// Entries from a pattern: '|' a separator, any other letter a layer item.
GMLayersPaletteModel modelOf(const std::string& pattern, double width = 1000, double height = 110)
{
    GMLayersPaletteModel model;
    model.setViewSize(QSizeF(width, height));
    QList<GMLayersPaletteItemPtr> items;
    for (char c : pattern)
        items.append(c == '|' ? GMLayersPaletteItem::separator()
                              : GMLayersPaletteItem::layerItem(std::make_shared<GMLayer>(), QImage()));
    model.setItems(items);
    return model;
}

std::vector<double> xs(const GMLayersPaletteModel& model)
{
    std::vector<double> result;
    for (qsizetype i = 0; i < model.count(); ++i)
        result.push_back(model.entryAt(i).position.x());
    return result;
}

// Presses on entry i and drags the pointer dx to the side.
void drag(GMLayersPaletteModel& model, qsizetype index, double dx)
{
    model.setSelectedItemIndex(index);
    model.hitItem = model.itemAt(index);
    const QPointF start(model.entryAt(index).position.x(), model.centreY());
    model.lastLeftClickPoint = start;
    model.mousePosition = start + QPointF(dx, 0);
    model.isDragging = std::abs(dx) > GMLayersPaletteModel::kDragThreshold;
    model.updateLayout();
}

} // namespace

TEST(GMLayersPaletteModel, LayoutPlacesSeparatorsAndIconsAtTheirSlots)
{
    struct Case {
        std::string pattern;
        std::vector<double> positions;
        double maxX;
    };
    const Case cases[] = {
        {"", {}, 16},
        {"||", {31, 49}, 52},
        {"||P", {31, 49, 102}, 140},
        {"O|F|P", {66, 119, 172, 225, 278}, 316},
        {"|FF|P", {31, 84, 172, 225, 278}, 316},
    };
    for (const Case& c : cases) {
        const auto model = modelOf(c.pattern);
        EXPECT_EQ(xs(model), c.positions) << c.pattern;
        EXPECT_DOUBLE_EQ(model.maxX(), c.maxX) << c.pattern;
    }
}

TEST(GMLayersPaletteModel, IconsSitOnTheStripCentreBelowTheTopBar)
{
    const auto model = modelOf("|F|P", 1000, 111);
    EXPECT_DOUBLE_EQ(model.centreY(), 11 + 50);
    EXPECT_DOUBLE_EQ(model.entryAt(1).position.y(), 61);
    EXPECT_EQ(model.frameOfEntry(0).size(), QSizeF(6, 76 * 0.8));
    EXPECT_EQ(model.frameOfEntry(1), QRectF(84 - 38, 61 - 38, 76, 76));
}

TEST(GMLayersPaletteModel, DragRangeStopsAtTheSectionSeparators)
{
    const auto model = modelOf("O|F|P");
    EXPECT_DOUBLE_EQ(model.minPositionForIndex(0), 38);
    EXPECT_DOUBLE_EQ(model.maxPositionForIndex(0), 78);
    EXPECT_DOUBLE_EQ(model.minPositionForIndex(2), 160);
    EXPECT_DOUBLE_EQ(model.maxPositionForIndex(2), 184);
    EXPECT_DOUBLE_EQ(model.minPositionForIndex(4), 266);
    EXPECT_DOUBLE_EQ(model.maxPositionForIndex(4), 316);
}

TEST(GMLayersPaletteModel, DraggedIconIsClampedLiftedAndPassedIconsShift)
{
    auto model = modelOf("|FF|P");
    drag(model, 1, 100);
    EXPECT_DOUBLE_EQ(model.entryAt(1).position.x(), 184);
    EXPECT_DOUBLE_EQ(model.entryAt(1).position.y(), model.centreY() - 10); // lifted 10 up
    EXPECT_TRUE(model.entryAt(1).lifted);
    EXPECT_DOUBLE_EQ(model.entryAt(1).opacity, 0.7);
    EXPECT_DOUBLE_EQ(model.entryAt(2).position.x(), 84);
    EXPECT_EQ(model.dropTargetIndex(), 2);

    // Back a little: the neighbour stays where it went (the comparison is with
    // its shifted place), so the drop still lands after it.
    model.mousePosition = model.lastLeftClickPoint + QPointF(20, 0);
    model.updateLayout();
    EXPECT_DOUBLE_EQ(model.entryAt(1).position.x(), 104);
    EXPECT_DOUBLE_EQ(model.entryAt(2).position.x(), 84);
    EXPECT_EQ(model.dropTargetIndex(), 2);

    // Far to the left: clamped at the separator; the neighbour returns.
    model.mousePosition = model.lastLeftClickPoint - QPointF(300, 0);
    model.updateLayout();
    EXPECT_DOUBLE_EQ(model.entryAt(1).position.x(), 72);
    EXPECT_DOUBLE_EQ(model.entryAt(2).position.x(), 172);
    EXPECT_EQ(model.dropTargetIndex(), 1);
}

TEST(GMLayersPaletteModel, DropTargetsByPlace)
{
    struct Case {
        std::string pattern;
        qsizetype dragged;
        double dx;
        qsizetype target;
    };
    const Case cases[] = {
        {"|FFF|P", 1, 400, 3},   // past every frame: last of its section
        {"|FFF|P", 3, -400, 1},  // before every frame: first
        {"|FFF|P", 1, 95, 2},    // just past its neighbour
        {"|FFF|P", 2, 5, 2},     // its own slot
        {"OO|F|P", 0, 200, 1},   // overlays stay among overlays
        {"|F|P", 3, -200, 3},    // the photo has nowhere to go
        {"|F|P", 3, 200, 3},
    };
    for (const Case& c : cases) {
        auto model = modelOf(c.pattern);
        drag(model, c.dragged, c.dx);
        EXPECT_EQ(model.dropTargetIndex(), c.target) << c.pattern << " " << c.dragged << " " << c.dx;
    }
}

TEST(GMLayersPaletteModel, RemovalSelectsTheNeighbourByTheRules)
{
    struct Case {
        std::string pattern;
        qsizetype selected;
        qsizetype removed;
        std::vector<qsizetype> selections; // each selection change, in order
        qsizetype finalSelection;           // after the view's left-neighbour rule
    };
    const Case cases[] = {
        {"O|F|P", 2, 2, {4, 0}, 0},      // only frame, with an overlay: the overlay
        {"|F|P", 1, 1, {3}, 2},          // only frame: the photo (index 2 after removal)
        {"|FF|P", 1, 1, {2}, 1},         // the next frame
        {"OO|F|P", 1, 1, {3, 0}, 0},     // last overlay: the one before
        {"OO|F|P", 0, 0, {1}, 0},        // first overlay: the next overlay
    };
    for (const Case& c : cases) {
        auto model = modelOf(c.pattern);
        model.setSelectedItemIndex(c.selected);
        std::vector<qsizetype> seen;
        model.selectionDidChange = [&seen](qsizetype index) { seen.push_back(index); };
        ASSERT_TRUE(model.forceRemoveItemAtIndex(c.removed));
        // What the view does next: the left neighbour when the place is now
        // the end or a separator.
        if (c.removed == model.count() || model.typeOfItemAtIndex(c.removed) != GMLayersPaletteItem::Layer)
            model.selectIconLeftOf(c.removed);
        EXPECT_EQ(seen, c.selections) << c.pattern << " removing " << c.removed;
        EXPECT_EQ(model.selectedIndex(), c.finalSelection) << c.pattern;
    }
}

TEST(GMLayersPaletteModel, RemovingTheSelectedPhotoLeavesNoStaleSelection)
{
    auto model = modelOf("|F|P");
    model.setSelectedItemIndex(3);
    std::vector<qsizetype> seen;
    model.selectionDidChange = [&seen](qsizetype index) { seen.push_back(index); };
    model.forceRemoveItemAtIndex(3);
    EXPECT_EQ(model.selectedIndex(), -1);
    EXPECT_EQ(model.selectedItem(), nullptr);
    EXPECT_EQ(seen, std::vector<qsizetype>{-1}) << "the end of the selection is told";
}

TEST(GMLayersPaletteModel, ArrowsSkipSeparatorsAndStopAtTheEnds)
{
    auto model = modelOf("O|F|P");
    model.setSelectedItemIndex(2);
    model.selectIconLeftOf(model.selectedIndex());
    EXPECT_EQ(model.selectedIndex(), 0);
    model.selectIconLeftOf(model.selectedIndex());
    EXPECT_EQ(model.selectedIndex(), 0);
    model.selectIconRightOf(0);
    model.selectIconRightOf(model.selectedIndex());
    EXPECT_EQ(model.selectedIndex(), 4);
    model.selectIconRightOf(model.selectedIndex());
    EXPECT_EQ(model.selectedIndex(), 4);
    // Nothing to the side of "nothing selected", and separators are never selected.
    auto fresh = modelOf("|F|P");
    fresh.selectIconRightOf(-1);
    fresh.setSelectedItemIndex(0);
    EXPECT_EQ(fresh.selectedIndex(), -1);
    EXPECT_EQ(modelOf("||").lastLayerItemIndex(), -1);
}

TEST(GMLayersPaletteModel, HitTestFindsIconsSeparatorsAndNothingElse)
{
    auto model = modelOf("|F|P", 1000, 110);
    const double y = model.centreY();
    EXPECT_EQ(model.hitTest({84, y}).index, 1);
    EXPECT_EQ(model.hitTest({31, y}).index, 0);
    EXPECT_EQ(model.hitTest({20, y}).kind, GMLayersPaletteModel::HitKind::None);
    EXPECT_EQ(model.hitTest({84, 5}).kind, GMLayersPaletteModel::HitKind::None); // the top bar
    EXPECT_EQ(model.hitTest({500, y}).kind, GMLayersPaletteModel::HitKind::None);
    // Scrolled: view points are shifted by the origin.
    model.scrollOriginX = 50;
    EXPECT_EQ(model.hitTest({34, y}).index, 1);
}

TEST(GMLayersPaletteModel, DragBandReachesTenPixelsBeyondTheStrip)
{
    const auto model = modelOf("|F|P", 1000, 110);
    EXPECT_TRUE(model.isInsideDragBand({0, 1}));
    EXPECT_FALSE(model.isInsideDragBand({0, 0.5}));
    EXPECT_TRUE(model.isInsideDragBand({0, 120}));
    EXPECT_FALSE(model.isInsideDragBand({0, 120.5}));
}

TEST(GMLayersPaletteModel, ScrollButtonsAndTargets)
{
    // Content narrower than the view: no buttons, clicks scroll nowhere.
    auto narrow = modelOf("|F|P", 1000);
    EXPECT_FALSE(narrow.leftButtonVisible);
    EXPECT_FALSE(narrow.rightButtonVisible);
    EXPECT_DOUBLE_EQ(narrow.scrollRightTarget(), 0);

    // Ten frames: maxX = 34 + 10 x 88 + 6 + 100 = 1020 in a 300-wide view.
    auto wide = modelOf("|FFFFFFFFFF|P", 300);
    EXPECT_DOUBLE_EQ(wide.maxX(), 1020);
    EXPECT_FALSE(wide.leftButtonVisible);
    EXPECT_TRUE(wide.rightButtonVisible);
    EXPECT_DOUBLE_EQ(wide.scrollRightTarget(), 240);
    wide.scrollOriginX = 700;
    wide.updateScrollButtons();
    EXPECT_TRUE(wide.leftButtonVisible);
    EXPECT_TRUE(wide.rightButtonVisible);
    EXPECT_DOUBLE_EQ(wide.scrollRightTarget(), 736);  // only up to 16 past the end
    EXPECT_DOUBLE_EQ(wide.scrollLeftTarget(), 460);
    wide.scrollOriginX = 100;
    EXPECT_DOUBLE_EQ(wide.scrollLeftTarget(), 0);

    // Centring keeps the content inside the view.
    EXPECT_DOUBLE_EQ(wide.scrollMiddleTarget(50), 0);
    EXPECT_DOUBLE_EQ(wide.scrollMiddleTarget(500), 350);
    EXPECT_DOUBLE_EQ(wide.scrollMiddleTarget(2000), 736);

    // The photo is beyond the right edge: selecting it centres it (at the end).
    wide.scrollOriginX = 0;
    wide.setSelectedItemIndex(12);
    ASSERT_TRUE(wide.scrollToShowSelectedTarget().has_value());
    EXPECT_DOUBLE_EQ(*wide.scrollToShowSelectedTarget(), 736);
    wide.setSelectedItemIndex(1);
    EXPECT_FALSE(wide.scrollToShowSelectedTarget().has_value());

    // A wider view after a resize pulls the content back.
    wide.setViewSize({600, 110});
    EXPECT_DOUBLE_EQ(*wide.scrollBackAfterResizeTarget(736), 436);
    EXPECT_FALSE(wide.scrollBackAfterResizeTarget(100).has_value());
}
