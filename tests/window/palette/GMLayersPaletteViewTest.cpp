// The layers palette widget and its controller over a real design. Points are
// the palette's own (y down).
#include "DrawingContext.h"
#include "GMColorMatLayer.h"
#include "GMImageLayer.h"
#include "GMImageOverlayLayer.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Palette {
    Palette()
    {
        Animations::setInstant(true);
        window.resize(900, 200);
        view = new GMLayersPaletteView(&window);
        view->setGeometry(0, 0, 900, GMLayersPaletteView::kPreferredHeight);
        controller = std::make_unique<GMLayersPaletteController>(view);
        controller->setDocTemplate(design);
        window.show();
        design->importImage(writeTestPhoto());
    }
    GMLayerPtr addFrame(const QString& type = GMFrameTypeName::Moulding)
    {
        GMLayerPtr frame = makeFrameLayer(type);
        design->addTopmostFrameLayer(frame);
        return frame;
    }
    GMLayerPtr addOverlay()
    {
        GMLayerPtr overlay = std::make_shared<GMTextOverlayLayer>();
        design->addTopmostLayer(overlay);
        return overlay;
    }
    // The palette's entries as letters: '|' separator, 'P' photo, 'F' frame, 'O' overlay.
    QString pattern() const
    {
        QString text;
        for (const auto& item : view->items()) {
            const GMLayer* layer = item->representedObject.get();
            text += !layer ? '|' : dynamic_cast<const GMImageLayer*>(layer) ? 'P' : layer->isFrameLayer() ? 'F' : 'O';
        }
        return text;
    }
    QPoint centre(qsizetype index) const { return view->presentedCentreOfEntry(index).toPoint(); }
    qsizetype indexOf(const GMLayerPtr& layer) const { return view->indexOfRepresentedObject(layer.get()); }

    QWidget window;
    GMLayersPaletteView* view = nullptr;
    std::unique_ptr<GMLayersPaletteController> controller;
    GMTemplatePtr design = GMTemplate::create();
};

} // namespace

TEST(GMLayersPalette, ControllerKeepsOverlaysFramesAndPhotoInTheirSections)
{
    Palette p;
    EXPECT_EQ(p.pattern(), QStringLiteral("||P"));
    const GMLayerPtr first = p.addFrame();
    const GMLayerPtr second = p.addFrame();
    const GMLayerPtr overlay = p.addOverlay();
    EXPECT_EQ(p.pattern(), QStringLiteral("O|FF|P"));
    EXPECT_EQ(p.view->representedObjectAtIndex(2), second) << "the newest frame is outermost";
    EXPECT_EQ(p.controller->countOfFrames(), 2);
    EXPECT_EQ(p.controller->countOfOverlays(), 1);

    // A new photo replaces the old one in its place.
    p.design->importImage(writeTestPhoto(40, 60));
    EXPECT_EQ(p.pattern(), QStringLiteral("O|FF|P"));
    EXPECT_EQ(p.view->representedObjectAtIndex(5), p.design->imageLayer());

    p.controller->setDocTemplate(GMTemplate::create());
    EXPECT_EQ(p.pattern(), QStringLiteral("||"));
    EXPECT_EQ(p.controller->countOfFrames(), 0);
}

TEST(GMLayersPalette, IconsAreTheCentredSquareOfTheLayersPicture)
{
    Palette p;
    // The photo is four quadrants (red, green / blue, white); a wide photo's
    // square keeps the middle, so each corner of the icon shows its quadrant.
    const QImage icon = p.view->items().last()->icon;
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(76, 76));
    EXPECT_GT(icon.pixelColor(5, 5).red(), 200);
    EXPECT_GT(icon.pixelColor(70, 70).blue(), 200);
    EXPECT_GT(icon.pixelColor(70, 70).green(), 200);
}

// A design whose frame records were deleted from the library (a preset's mat,
// say) keeps its frames; their icons do not go blank: a colour mat draws its
// own from the colour the design keeps, another frame shows the placeholder.
TEST(GMLayersPalette, FramesWhoseLibraryRecordIsGoneStillShowAnIcon)
{
    Palette p;
    auto mat = std::make_shared<GMColorMatLayer>(); // no library frame: no icon picture
    mat->setMatColor(QColor(200, 30, 40));
    auto moulding = std::make_shared<GMMoldingFrameLayer>();
    for (const GMLayerPtr& frame : {GMLayerPtr(mat), GMLayerPtr(moulding)}) {
        ASSERT_FALSE(frame->icon());
        p.design->addTopmostFrameLayer(frame);
    }
    const QImage matIcon = p.view->itemForRepresentedObject(mat.get())->icon;
    ASSERT_FALSE(matIcon.isNull());
    EXPECT_EQ(matIcon.size(), QSize(76, 76));
    EXPECT_EQ(matIcon.pixelColor(4, 38), QColor(200, 30, 40)); // the board's left side
    const QImage mouldingIcon = p.view->itemForRepresentedObject(moulding.get())->icon;
    ASSERT_FALSE(mouldingIcon.isNull());
    EXPECT_GT(mouldingIcon.pixelColor(38, 38).alpha(), 0);
}

TEST(GMLayersPalette, ClickingSelectsAndAnnouncesOnlyChanges)
{
    Palette p;
    const GMLayerPtr frame = p.addFrame();
    QSignalSpy selected(p.controller.get(), &GMLayersPaletteController::layerSelected);
    QTest::mouseClick(p.view, Qt::LeftButton, {}, p.centre(p.indexOf(frame)));
    EXPECT_EQ(p.controller->selectedRepresentedObject(), frame);
    EXPECT_TRUE(frame->isSelected());
    EXPECT_EQ(selected.count(), 1);
    QTest::mouseClick(p.view, Qt::LeftButton, {}, p.centre(p.indexOf(frame)));
    EXPECT_EQ(selected.count(), 1) << "selecting the selected layer announces nothing";

    QTest::mouseClick(p.view, Qt::LeftButton, {}, p.centre(0)); // a separator
    QTest::mouseClick(p.view, Qt::LeftButton, {}, QPoint(880, 60)); // empty room
    EXPECT_EQ(p.controller->selectedRepresentedObject(), frame);

    QTest::mouseClick(p.view, Qt::LeftButton, {}, p.centre(p.indexOf(p.design->imageLayer())));
    EXPECT_EQ(selected.count(), 2);
    EXPECT_FALSE(frame->isSelected());
    EXPECT_TRUE(p.design->imageLayer()->isSelected());
}

TEST(GMLayersPalette, DraggingAFrameSidewaysReordersTheDesign)
{
    Palette p;
    const GMLayerPtr inner = p.addFrame();
    const GMLayerPtr outer = p.addFrame();
    ASSERT_EQ(p.design->layers().indexOf(outer), 0);
    const QPoint start = p.centre(1);
    QTest::mousePress(p.view, Qt::LeftButton, {}, start);
    for (int dx = 20; dx <= 100; dx += 20)
        QTest::mouseMove(p.view, start + QPoint(dx, 0));
    // Lifted, held at its section's end, the other frame moved aside.
    EXPECT_TRUE(p.view->model().entryAt(1).lifted);
    EXPECT_DOUBLE_EQ(p.view->model().entryAt(1).position.x(), 184);
    EXPECT_DOUBLE_EQ(p.view->model().entryAt(2).position.x(), 84);
    QTest::mouseRelease(p.view, Qt::LeftButton, {}, start + QPoint(100, 0));

    EXPECT_EQ(p.view->representedObjectAtIndex(1), inner);
    EXPECT_EQ(p.view->representedObjectAtIndex(2), outer);
    EXPECT_EQ(p.design->layers(), (QList<GMLayerPtr>{inner, outer, p.design->imageLayer()}));
    EXPECT_FALSE(p.view->model().entryAt(2).lifted);
}

TEST(GMLayersPalette, DraggingOutOfTheStripRemovesTheLayerUnlessItComesBack)
{
    Palette p;
    const GMLayerPtr inner = p.addFrame();
    const GMLayerPtr outer = p.addFrame();
    QPoint start = p.centre(1);

    // Out and back: nothing changes; the pointer shows the puff only while out.
    const QCursor* cursorBefore = QGuiApplication::overrideCursor();
    QTest::mousePress(p.view, Qt::LeftButton, {}, start);
    QTest::mouseMove(p.view, QPoint(start.x(), -30));
    EXPECT_TRUE(p.view->model().isDraggingOut);
    EXPECT_NE(QGuiApplication::overrideCursor(), cursorBefore);
    QTest::mouseMove(p.view, start);
    EXPECT_FALSE(p.view->model().isDraggingOut);
    EXPECT_EQ(QGuiApplication::overrideCursor(), cursorBefore);
    QTest::mouseRelease(p.view, Qt::LeftButton, {}, start);
    EXPECT_EQ(p.pattern(), QStringLiteral("|FF|P"));

    // Out and released: the frame goes, the next frame is selected.
    QTest::mousePress(p.view, Qt::LeftButton, {}, start);
    QTest::mouseMove(p.view, QPoint(start.x(), 200));
    QTest::mouseRelease(p.view, Qt::LeftButton, {}, QPoint(start.x(), 200));
    EXPECT_EQ(p.pattern(), QStringLiteral("|F|P"));
    EXPECT_EQ(p.design->layers(), (QList<GMLayerPtr>{inner, p.design->imageLayer()}));
    EXPECT_EQ(p.controller->selectedRepresentedObject(), inner);
    EXPECT_EQ(p.controller->countOfFrames(), 1);

    // The photo never leaves and never moves.
    start = p.centre(3);
    QTest::mousePress(p.view, Qt::LeftButton, {}, start);
    QTest::mouseMove(p.view, QPoint(start.x(), -40));
    EXPECT_FALSE(p.view->model().isDraggingOut);
    QTest::mouseMove(p.view, start - QPoint(200, 0));
    QTest::mouseRelease(p.view, Qt::LeftButton, {}, start - QPoint(200, 0));
    EXPECT_EQ(p.pattern(), QStringLiteral("|F|P"));
}

TEST(GMLayersPalette, KeysDeleteAndMoveTheSelection)
{
    Palette p;
    const GMLayerPtr overlay = p.addOverlay();
    const GMLayerPtr frame = p.addFrame();
    p.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window));
    p.view->setFocus();
    // The focus selects the photo; arrows walk across the separators.
    EXPECT_EQ(p.controller->selectedRepresentedObject(), p.design->imageLayer());
    QTest::keyClick(p.view, Qt::Key_Left);
    EXPECT_EQ(p.controller->selectedRepresentedObject(), frame);
    QTest::keyClick(p.view, Qt::Key_Left);
    EXPECT_EQ(p.controller->selectedRepresentedObject(), overlay);
    QTest::keyClick(p.view, Qt::Key_Left);
    EXPECT_EQ(p.controller->selectedRepresentedObject(), overlay);

    QTest::keyClick(p.view, Qt::Key_Backspace);
    EXPECT_EQ(p.pattern(), QStringLiteral("|F|P"));
    EXPECT_EQ(p.design->layers().size(), 2);
    EXPECT_EQ(p.controller->selectedRepresentedObject(), frame);
    QTest::keyClick(p.view, Qt::Key_Delete);
    EXPECT_EQ(p.pattern(), QStringLiteral("||P"));
    EXPECT_EQ(p.controller->selectedRepresentedObject(), p.design->imageLayer());
    QTest::keyClick(p.view, Qt::Key_Delete);
    EXPECT_EQ(p.pattern(), QStringLiteral("||P")) << "the photo stays";
    EXPECT_EQ(p.design->layers().size(), 1);
}

TEST(GMLayersPalette, FocusOnAPaletteWithoutLayersSelectsNothing)
{
    Palette p;
    p.controller->setDocTemplate(GMTemplate::create());
    QSignalSpy selected(p.controller.get(), &GMLayersPaletteController::layerSelected);
    p.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window));
    p.view->setFocus();
    EXPECT_TRUE(p.view->hasFocus());
    EXPECT_EQ(p.view->selectedItemIndex(), -1);
    EXPECT_EQ(selected.count(), 0);
    QTest::keyClick(p.view, Qt::Key_Delete);
    EXPECT_EQ(p.pattern(), QStringLiteral("||"));
}

TEST(GMLayersPalette, EditsTheDesignRefusesWhileDrawingAreRefusedInThePaletteToo)
{
    Palette p;
    const GMLayerPtr inner = p.addFrame();
    const GMLayerPtr outer = p.addFrame();
    auto hookLayer = std::make_shared<DrawHookLayer>();
    p.design->addTopmostLayer(hookLayer);
    bool removed = true;
    bool moved = true;
    hookLayer->hook = [&] {
        removed = p.controller->removeLayer(inner);
        moved = p.controller->moveItemFromIndex(1, 2, outer, inner);
    };
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    DrawingContext context(image);
    p.design->drawToRect(context, QRectF(0, 0, 50, 50), false, false);

    EXPECT_FALSE(removed);
    EXPECT_FALSE(moved);
    EXPECT_EQ(p.pattern(), QStringLiteral("|FF|P"));
    EXPECT_EQ(p.design->layers(), (QList<GMLayerPtr>{hookLayer, outer, inner, p.design->imageLayer()}));
    // Once the draw is over the same edit goes through.
    EXPECT_TRUE(p.controller->removeLayer(inner));
    EXPECT_EQ(p.pattern(), QStringLiteral("|F|P"));
}

TEST(GMLayersPalette, ContextMenuOffersShowInLibraryAndRemoveButNothingForThePhoto)
{
    Palette p;
    const GMLayerPtr frame = p.addFrame();
    QSignalSpy show(p.controller.get(), &GMLayersPaletteController::showFrameInLibraryRequested);

    std::unique_ptr<QMenu> menu(p.view->menuForPoint(p.centre(1)));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(p.controller->selectedRepresentedObject(), frame) << "the menu's icon gets selected";
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Show frame in Library", "", "Remove layer"}));
    menu->actions().first()->trigger();
    EXPECT_EQ(show.count(), 1);
    menu->actions().last()->trigger();
    EXPECT_EQ(p.pattern(), QStringLiteral("||P"));

    std::unique_ptr<QMenu> photoMenu(p.view->menuForPoint(p.centre(2)));
    ASSERT_NE(photoMenu, nullptr);
    EXPECT_TRUE(photoMenu->actions().isEmpty());
}

// The Menu key opens the selected icon's menu over that icon, wherever the
// pointer is, and selects nothing else.
TEST(GMLayersPalette, TheMenuKeyOpensTheSelectedIconsMenuAtTheIcon)
{
    Palette p;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    const GMLayerPtr inner = p.addFrame();
    p.addFrame();
    p.addOverlay();
    p.controller->selectLayer(inner);
    const qsizetype selected = p.indexOf(inner);
    // The event the Menu key brings: at the palette's middle, not at the icon.
    const QPoint middle = p.view->rect().center();
    ASSERT_NE(p.view->model().hitTest(middle).index, selected);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, p.view->mapToGlobal(middle));
    QApplication::sendEvent(p.view, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(p.controller->selectedRepresentedObject(), inner);
    EXPECT_EQ(menu->pos(), p.view->mapToGlobal(p.centre(selected)));
    menu->close();
}

TEST(GMLayersPalette, ScrollButtonsShowWhereTheContentContinues)
{
    Palette p;
    p.view->resize(300, GMLayersPaletteView::kPreferredHeight);
    for (int i = 0; i < 6; ++i)
        p.addFrame();
    EXPECT_FALSE(p.view->model().leftButtonVisible);
    EXPECT_TRUE(p.view->model().rightButtonVisible);
    const QPoint rightButton(295, 60);
    QTest::mouseClick(p.view, Qt::LeftButton, {}, rightButton);
    EXPECT_DOUBLE_EQ(p.view->model().scrollOriginX, 240);
    EXPECT_DOUBLE_EQ(p.view->presentedScrollOriginX(), 240);
    EXPECT_TRUE(p.view->model().leftButtonVisible);
    // Selecting the first frame brings it back into view.
    p.controller->selectLayer(p.view->representedObjectAtIndex(1));
    EXPECT_DOUBLE_EQ(p.view->model().scrollOriginX, 0);
    EXPECT_FALSE(p.view->model().leftButtonVisible);
}

// Nobody tells the palette what to show: it follows the design's signals for
// layers put in, taken out, moved and replaced as a whole, icons and the
// selection, whoever changed the design.
TEST(GMLayersPalette, FollowsTheDesignsChangesWithoutBeingTold)
{
    Palette p;
    const GMLayerPtr inner = p.addFrame();
    const GMLayerPtr outer = p.addFrame();
    auto text = std::make_shared<GMTextOverlayLayer>();
    text->setOverlayText(AttributedText(QStringLiteral("Overlay")));
    p.design->addTopmostLayer(text);
    EXPECT_EQ(p.pattern(), QStringLiteral("O|FF|P"));
    QSignalSpy selected(p.controller.get(), &GMLayersPaletteController::layerSelected);

    // The selection is the design's, both ways.
    p.design->selectLayer(outer);
    EXPECT_EQ(p.view->selectedRepresentedObject(), outer);
    EXPECT_EQ(p.controller->selectedRepresentedObject(), outer);
    EXPECT_TRUE(outer->isSelected());
    EXPECT_EQ(selected.count(), 1);
    p.design->selectLayer(nullptr);
    EXPECT_EQ(p.view->selectedItemIndex(), -1);
    EXPECT_FALSE(outer->isSelected());
    EXPECT_EQ(selected.count(), 2);
    QTest::mouseClick(p.view, Qt::LeftButton, {}, p.centre(p.indexOf(outer)));
    EXPECT_EQ(p.design->selectedLayer(), outer);
    EXPECT_EQ(selected.count(), 3);

    // A layer the design drops goes, the selection moving on as when the user removes it.
    p.design->removeLayer(outer);
    EXPECT_EQ(p.pattern(), QStringLiteral("O|F|P"));
    EXPECT_EQ(p.design->selectedLayer(), inner);
    EXPECT_EQ(p.view->selectedRepresentedObject(), inner);

    // Moves follow the design's order.
    const GMLayerPtr second = makeFrameLayer(GMFrameTypeName::Moulding);
    p.design->addTopmostFrameLayer(second);
    p.design->moveLayer(second, inner);
    EXPECT_EQ(p.view->representedObjectAtIndex(2), inner);
    EXPECT_EQ(p.view->representedObjectAtIndex(3), second);

    // A new icon picture of a layer shows at once.
    const QImage before = p.view->itemForRepresentedObject(text.get())->icon;
    text->setOverlayText(AttributedText(QStringLiteral("A much longer overlay")));
    EXPECT_NE(p.view->itemForRepresentedObject(text.get())->icon, before);

    // Another design's layers replace these around the same photo.
    auto other = GMTemplate::create();
    other->importImage(writeTestPhoto(20, 20));
    const GMLayerPtr mat = makeFrameLayer(GMFrameTypeName::ColorMat);
    other->insertLayer(mat, 0);
    const auto photo = p.design->imageLayer();
    p.design->replaceDesignWith(other);
    EXPECT_EQ(p.pattern(), QStringLiteral("|F|P"));
    EXPECT_EQ(p.view->representedObjectAtIndex(1), mat);
    EXPECT_EQ(p.view->representedObjectAtIndex(3), photo);
    EXPECT_EQ(p.view->selectedItemIndex(), -1);
    EXPECT_EQ(p.design->selectedLayer(), nullptr);
}

// The selected icon keeps a square edge of its own at every corner: nothing
// of the picture shows past it, focused or not.
TEST(GMLayersPalette, TheSelectedIconsEdgeHidesThePictureAtItsCorners)
{
    Palette p;
    p.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window));
    p.view->setFocus();
    ASSERT_EQ(p.controller->selectedRepresentedObject(), p.design->imageLayer());
    // The icon's rectangle on whole pixels.
    const QPointF centre = p.view->presentedCentreOfEntry(p.indexOf(GMLayerPtr(p.design->imageLayer())));
    const QRect icon(QPoint(int(std::round(centre.x() - 38)), int(std::round(centre.y() - 38))), QSize(76, 76));
    for (const bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "focused" : "not focused");
        if (!focused)
            p.view->clearFocus();
        const QImage picture = p.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Each corner takes the colour of the edge beside it (the picture's
        // quadrants are red, green, blue and white).
        const struct {
            QPoint corner, alongEdge;
        } corners[] = {
            {icon.topLeft(), icon.topLeft() + QPoint(20, 0)},
            {icon.topRight(), icon.topRight() + QPoint(-20, 0)},
            {icon.bottomLeft(), icon.bottomLeft() + QPoint(20, 0)},
            {icon.bottomRight(), icon.bottomRight() + QPoint(-20, 0)},
        };
        for (const auto& c : corners)
            EXPECT_EQ(picture.pixelColor(c.corner).name().toStdString(), picture.pixelColor(c.alongEdge).name().toStdString())
                << c.corner.x() << "," << c.corner.y();
    }
}

// A text overlay's icon shows its text as the canvas draws it: with the
// photo's values in place of the placeholders.
TEST(GMLayersPalette, ATextOverlaysIconShowsThePhotosValuesNotThePlaceholder)
{
    Palette p;
    const TextFont font{QStringLiteral("DejaVu Sans"), 14, QFont::Normal, false};
    auto placeholder = std::make_shared<GMTextOverlayLayer>();
    placeholder->setOverlayText(AttributedText(QStringLiteral("{{File name}}"), font));
    p.design->addTopmostLayer(placeholder);
    auto typed = std::make_shared<GMTextOverlayLayer>();
    typed->setOverlayText(AttributedText(QStringLiteral("photo.jpg"), font));
    p.design->addTopmostLayer(typed);
    const auto iconOf = [&](const GMLayerPtr& layer) { return p.view->items().at(p.indexOf(layer))->icon; };
    ASSERT_FALSE(iconOf(placeholder).isNull());
    EXPECT_EQ(iconOf(placeholder), iconOf(typed));
}
