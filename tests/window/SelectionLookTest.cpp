// One look for a selected item across the document window's grids (library,
// templates, variations) and the layers palette: a lit well ringed two pixels
// wide in the focus colour while the item's view has the keyboard focus, and
// no ring without it. Pictures are the views' own (y down).
#include "AppStyle.h"
#include "GMImageLayer.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMLibraryItemView.h"
#include "GMTemplate.h"
#include "GMVariationItemDelegate.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QStandardItemModel>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Adds up the differences of the three channels and ignores alpha. A pixel off by 10, 10 and 9
// totals 29 and matches; one off by 10 in each channel totals 30 and doesn't.
bool isColour(const QColor& pixel, const QColor& colour)
{
    return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
               + std::abs(pixel.blue() - colour.blue())
           < 30;
}

// How many pixels of the ring colour follow one another where the row
// through the item's middle first meets that colour, coming from the left.
int ringWidthAcross(const QImage& picture, const QRect& item)
{
    const QColor ring = AppStyle::focusRingColor(AppStyle::palette(AppStyle::Area::Dark));
    const int y = item.center().y();
    // The scan starts up to 10 pixels outside the item, so a ring drawn around its edge is met
    // too. An item whose left is 4 would give -6, which is raised to 0 to stay inside the picture.
    int x = std::max(0, item.left() - 10);
    // The search gives up at the item's middle. If no ring was met, x rests on the centre pixel,
    // and the count below is 0 as long as that pixel isn't of the ring colour itself.
    while (x < item.center().x() && !isColour(picture.pixelColor(x, y), ring))
        ++x;
    int width = 0;
    // The bound is tested before the pixel is read, so a run that reaches the right edge ends
    // there.
    while (x + width < picture.width() && isColour(picture.pixelColor(x + width, y), ring))
        ++width;
    return width;
}

QImage pictureOf(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A grid of three tiles painted by the delegate the browser uses, the first selected.
struct Grid {
    // Builds the window, fills the model and attaches it before install runs, so install gets a
    // view that already has its three items. The selection is made last, once the window is up.
    explicit Grid(const std::function<void(QListView&)>& install)
    {
        AppStyle::applyArea(&window, AppStyle::Area::Dark);
        window.resize(420, 200);
        view = new QListView(&window);
        view->setGeometry(0, 0, 420, 200);
        view->setViewMode(QListView::IconMode);
        view->setMovement(QListView::Static);
        for (const char* name : {"Oak", "Walnut", "Cherry"}) {
            auto* item = new QStandardItem(QString::fromLatin1(name));
            QImage icon(92, 92, QImage::Format_ARGB32_Premultiplied);
            icon.fill(QColor(150, 90, 40));
            item->setData(icon, Qt::DecorationRole);
            model.appendRow(item);
        }
        view->setModel(&model);
        install(*view);
        // The view loses the keyboard focus only if something else can take it; this small widget
        // is there for that. It is a sibling of the view, so it doesn't appear in pictures of the
        // viewport.
        auto* other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(0, 190, 10, 10);
        elsewhere = other;
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active, so the focused picture
        // depends on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        view->selectionModel()->select(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    }
    // visualRect() is in viewport coordinates, so it fits pictures taken of view->viewport() and
    // not of the view itself.
    QRect selectedRect() const { return view->visualRect(model.index(0, 0)); }

    // The window owns view and elsewhere as their parent; the two pointers below must not be
    // deleted separately.
    QWidget window;
    QListView* view = nullptr;
    QWidget* elsewhere = nullptr;
    QStandardItemModel model;
};

struct Look {
    int focusedRing = 0;
    int unfocusedRing = 0;
};

// Pictures the same selected tile twice, changing nothing but the focus in between, so a
// difference between the two widths comes from the focus. The grid size is set after install has
// run and so has the last word on the cell size.
Look gridLook(const std::function<void(QListView&)>& install, const QSize& tile)
{
    Grid g(install);
    g.view->setGridSize(tile);
    g.view->setFocus(Qt::TabFocusReason);
    runEventLoop(0);
    Look look;
    look.focusedRing = ringWidthAcross(pictureOf(g.view->viewport()), g.selectedRect());
    g.elsewhere->setFocus(Qt::TabFocusReason);
    runEventLoop(0);
    look.unfocusedRing = ringWidthAcross(pictureOf(g.view->viewport()), g.selectedRect());
    return look;
}

Look paletteLook()
{
    Animations::setInstant(true);
    QWidget window;
    // The 20 extra pixels of height leave a strip below the palette for the widget that takes the
    // focus away.
    window.resize(600, GMLayersPaletteView::kPreferredHeight + 20);
    auto* view = new GMLayersPaletteView(&window);
    view->setGeometry(0, 0, 600, GMLayersPaletteView::kPreferredHeight);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, GMLayersPaletteView::kPreferredHeight, 10, 10);
    GMLayersPaletteController controller(view);
    const GMTemplatePtr design = GMTemplate::create();
    controller.setDocTemplate(design);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    // The layer is selected and looked up through design->imageLayer(), so the import has to come
    // before both.
    design->importImage(writeTestPhoto());
    controller.selectLayer(GMLayerPtr(design->imageLayer()));
    const qsizetype index = view->indexOfRepresentedObject(design->imageLayer().get());
    const QPoint centre = view->presentedCentreOfEntry(index).toPoint();
    // The palette is pictured whole, so the icon's place is worked out from the centre of its
    // entry. A centre of (100, 60) gives a 76x76 square from (62, 22), and ringWidthAcross() then
    // scans row 59 from x = 52.
    const QRect icon(centre - QPoint(38, 38), QSize(76, 76));

    view->setFocus(Qt::TabFocusReason);
    runEventLoop(0);
    Look look;
    look.focusedRing = ringWidthAcross(pictureOf(view), icon);
    other->setFocus(Qt::TabFocusReason);
    runEventLoop(0);
    look.unfocusedRing = ringWidthAcross(pictureOf(view), icon);
    return look;
}

} // namespace

TEST(SelectionLook, BrowsersAndPaletteShowTheSelectionAlikeWithTheFocusAsARing)
{
    struct Case {
        const char* what;
        // Holding a function rather than a finished Look delays building the windows until the
        // loop reaches the case, so failures inside it carry the case's name from SCOPED_TRACE.
        std::function<Look()> look;
    };
    const Case cases[] = {
        {"library",
         [] {
             return gridLook(
                 [](QListView& view) {
                     auto* tile = new GMLibraryItemView(&view, nullptr);
                     // The tile size here and the grid size passed below are the same 116x134;
                     // change them together.
                     tile->setTileSize(QSize(116, 134), 2);
                 },
                 QSize(116, 134));
         }},
        {"templates",
         [] {
             // setItemDelegate() doesn't take ownership, so the view is handed to the delegate as
             // well. The second delegate is a temporary, made with the same flag only to ask for
             // its tile size.
             return gridLook([](QListView& view) { view.setItemDelegate(new GMVariationItemDelegate(true, &view)); },
                             GMVariationItemDelegate(true).tileSize());
         }},
        {"variations",
         [] {
             return gridLook([](QListView& view) { view.setItemDelegate(new GMVariationItemDelegate(false, &view)); },
                             GMVariationItemDelegate(false).tileSize());
         }},
        {"palette", [] { return paletteLook(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Look look = c.look();
        // EXPECT lets the remaining cases run after a mismatch, so one run shows which of the four
        // views differ.
        EXPECT_EQ(look.focusedRing, 2) << "a two-pixel ring in the focus colour while the view has the focus";
        EXPECT_EQ(look.unfocusedRing, 0) << "no focus ring without the focus";
    }
}
