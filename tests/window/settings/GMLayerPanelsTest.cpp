// The four layer inspectors on a real window: locks and the Alt key, resets,
// display scales, the rotation control's binding, colour wells, the
// eyedropper, and a width changed in the inspector changing the design.
#include "ControlsFixture.h"

#include "GMColorMatFrameLayerPanelController.h"
#include "GMColorMatLayer.h"
#include "GMColorPanel.h"
#include "GMCornerFrameLayer.h"
#include "GMEyedropper.h"
#include "GMFullFrameLayer.h"
#include "GMFullFrameLayerPanelController.h"
#include "GMImageLayer.h"
#include "GMImageLayerPanelController.h"
#include "GMMoldingFrameLayer.h"
#include "GMMoldingFrameLayerPanelController.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>

namespace {

// Types into a field and ends the edit, as Return does.
void type(QLineEdit* field, const QString& text)
{
    // Selecting everything first makes the typed text replace the field's old text instead of
    // joining it.
    field->selectAll();
    QTest::keyClicks(field, text);
    // Return ends the edit. A test that needs an edit left open types with keyClicks itself,
    // without this helper.
    QTest::keyClick(field, Qt::Key_Return);
}

// The four crops as fractions of the photo. The rows of expected values are brace lists, so the
// order of these members decides which number belongs to which side.
struct Crops {
    double left, right, top, bottom;
};
// Takes one reading of all four sides from the layer itself, so the checks see what the design
// holds and not what the controls show.
Crops cropsOf(const GMImageLayer& photo)
{
    return {photo.cropLeft(), photo.cropRight(), photo.cropTop(), photo.cropBottom()};
}

} // namespace

// The left slider drives all four crops while the lock is on and only its own side while it is
// off. Opposite crops may together take at most 0.95 of the photo, so some of it always remains.
TEST(GMImageLayerInspector, LockedCropsFollowTheLeftCropAndNoPairPassesTheLimit)
{
    ControlsWindow w;
    const auto photo = w.design->imageLayer();
    auto* inspector = w.inspect<GMImageLayerPanelController>(photo);
    ASSERT_NE(inspector, nullptr);
    // A photo opens with its crops unlocked.
    EXPECT_FALSE(inspector->lockSliders());
    // With the lock on, 0.5 on each side would add up to 1.0, over the limit of 0.95, so each side
    // is held at 0.95 / 2 = 0.475. With the lock off, 0.2 stays on the left alone.
    const struct {
        bool locked;
        double left;
        Crops expected;
    } cases[] = {
        {true, 0.3, {0.3, 0.3, 0.3, 0.3}},
        {true, 0.5, {0.475, 0.475, 0.475, 0.475}},
        {false, 0.2, {0.2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Every row starts from no crop. Without this the unlocked row would find the 0.475 of the
        // row before still on the right, top and bottom, where it expects 0.
        photo->setCropLeft(0);
        photo->setCropRight(0);
        photo->setCropTop(0);
        photo->setCropBottom(0);
        inspector->setLockSliders(c.locked);
        // The slider counts in thousandths: 0.3 becomes position 300, and the layer must get 0.3
        // back.
        inspector->cropLeftSlider()->setValue(int(c.left * 1000));
        const Crops crops = cropsOf(*photo);
        EXPECT_NEAR(crops.left, c.expected.left, 1e-9) << c.left;
        EXPECT_NEAR(crops.right, c.expected.right, 1e-9) << c.left;
        EXPECT_NEAR(crops.top, c.expected.top, 1e-9) << c.left;
        EXPECT_NEAR(crops.bottom, c.expected.bottom, 1e-9) << c.left;
        // The small allowance covers rounding, since 0.475 + 0.475 may land a hair off 0.95.
        EXPECT_LE(crops.left + crops.right, 0.95 + 1e-9);
    }
    // The fields show percent; what is typed there is a percentage.
    type(inspector->cropLeftTextField(), QStringLiteral("12.5"));
    // 12.5 percent is stored as 0.125, and the field keeps its decimal when it shows the value
    // again.
    EXPECT_NEAR(photo->cropLeft(), 0.125, 1e-9);
    EXPECT_EQ(inspector->cropLeftTextField()->text(), QStringLiteral("12.5"));
    // The last row left the lock off, so the typed left crop does not reach the right side.
    EXPECT_EQ(inspector->cropRightTextField()->text(), QStringLiteral("0"));
}

// Tabbing through the photo's crop controls without typing leaves the design
// as it was: no edit in the title, nothing to save on closing, the crops as
// they were (not as rounded for the fields).
TEST(GMImageLayerInspector, TabbingThroughTheCropFieldsLeavesTheDesignUnedited)
{
    ControlsWindow w;
    const auto photo = w.design->imageLayer();
    // This crop has more decimals than the field shows. If leaving a field wrote its text back,
    // the stored number would change, and the exact comparison at the end would notice.
    photo->setCropLeft(0.123456);
    auto* inspector = w.inspect<GMImageLayerPanelController>(photo);
    ASSERT_NE(inspector, nullptr);
    // Work still queued from opening the inspector runs now, so that it cannot mark the document
    // edited after the count is cleared.
    runEventLoop(20);
    // Setting the crop above may itself count as an edit. Clearing the count gives a clean start,
    // and whatever marks the document from here on comes from the tabbing.
    w.document->updateChangeCount(XSDocument::ChangeType::Cleared);
    ASSERT_FALSE(w.document->isDocumentEdited());

    inspector->cropLeftTextField()->setFocus(Qt::TabFocusReason);
    // Without the focus here the Tab keys would go to some other control and the test would pass
    // without visiting the crop fields.
    ASSERT_TRUE(inspector->cropLeftTextField()->hasFocus());
    // The focus widget is looked up again for every Tab, because each key press moves the focus on
    // to the next control.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // An edit that is only reported on a later pass of the event loop would still be caught by the
    // checks below.
    runEventLoop(20);
    EXPECT_FALSE(w.document->isDocumentEdited());
    EXPECT_FALSE(w.window->isWindowModified());
    // Compared as doubles with no tolerance to speak of: 0.1235, a rounded version of the same
    // crop, would fail.
    EXPECT_DOUBLE_EQ(photo->cropLeft(), 0.123456);
    EXPECT_DOUBLE_EQ(photo->cropRight(), 0.0);
}

// For the photo, whose lock is normally off, holding Alt turns it on. The test first emits the
// controller's signal directly, then sends real key events to the window to check that they arrive
// at the same place.
TEST(GMImageLayerInspector, HoldingAltLocksTheCropsWhileItIsDown)
{
    ControlsWindow w;
    const auto photo = w.design->imageLayer();
    auto* inspector = w.inspect<GMImageLayerPanelController>(photo);
    emit w.controller->flagsChanged(Qt::AltModifier);
    EXPECT_TRUE(inspector->lockSliders());
    EXPECT_TRUE(inspector->lockCheckBox()->isChecked());
    // Position 100 is a crop of 0.1. The bottom crop follows although only the left slider moved,
    // which shows the lock works and is not merely ticked.
    inspector->cropLeftSlider()->setValue(100);
    EXPECT_NEAR(photo->cropBottom(), 0.1, 1e-9);
    // The signal carries the whole set of modifiers. Alt is still among them when Shift joins, so
    // the inspector has to look for Alt in the set and not for Alt alone.
    emit w.controller->flagsChanged(Qt::AltModifier | Qt::ShiftModifier); // still held
    EXPECT_TRUE(inspector->lockSliders());
    emit w.controller->flagsChanged(Qt::NoModifier);
    EXPECT_FALSE(inspector->lockSliders());
    // The left crop goes to 0.2 by itself; the bottom keeps the 0.1 it got while the lock was on.
    inspector->cropLeftSlider()->setValue(200);
    EXPECT_NEAR(photo->cropBottom(), 0.1, 1e-9);

    // Pressing Alt in the window is relayed the same way.
    QTest::keyPress(w.window, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(inspector->lockSliders());
    // The release is sent with no modifiers, the state of the keyboard once Alt is up.
    QTest::keyRelease(w.window, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_FALSE(inspector->lockSliders());
}

// The mat's lock starts on, so here Alt works the other way round from the photo's inspector:
// holding it frees the sides. Whether the lock comes back on release depends on the widths still
// being equal.
TEST(GMColorMatInspector, LockedWidthsFollowTheLeftWidthAndAltFreesThem)
{
    ControlsWindow w;
    const auto layer = w.add(makeFrameLayer(GMFrameTypeName::ColorMat));
    // A plain pointer for reading the mat's own widths. The shared pointer above keeps the layer
    // alive while it is used.
    auto* mat = static_cast<GMColorMatLayer*>(layer.get());
    auto* inspector = w.inspect<GMColorMatFrameLayerPanelController>(layer);
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->lockSliders());
    // Position 80 is 80 thousandths, a width of 0.08, which the fields show as 8 percent.
    inspector->leftSlider()->setValue(80);
    EXPECT_NEAR(mat->leftWidth(), 0.08, 1e-9);
    EXPECT_NEAR(mat->rightWidth(), 0.08, 1e-9);
    EXPECT_NEAR(mat->topWidth(), 0.08, 1e-9);
    EXPECT_NEAR(mat->bottomWidth(), 0.08, 1e-9);
    EXPECT_EQ(inspector->topWidthTextField()->text(), QStringLiteral("8"));
    // The lock sets the other three: their controls are disabled.
    for (QWidget* driven : QList<QWidget*>{inspector->rightSlider(), inspector->topWidthTextField(),
                                           inspector->bottomSlider()})
        EXPECT_FALSE(driven->isEnabled());
    // The left side drives the others, so it stays usable while the lock is on.
    EXPECT_TRUE(inspector->leftSlider()->isEnabled());

    // Alt held and let go with the widths still equal: the lock comes back.
    emit w.controller->flagsChanged(Qt::AltModifier);
    EXPECT_FALSE(inspector->lockSliders());
    EXPECT_TRUE(inspector->rightSlider()->isEnabled());
    emit w.controller->flagsChanged(Qt::NoModifier);
    EXPECT_TRUE(inspector->lockSliders());

    // Alt frees the left width; let go after it moved alone, the lock stays
    // off rather than sit ticked beside widths that differ.
    emit w.controller->flagsChanged(Qt::AltModifier);
    // The left width goes to 0.03 while the top keeps 0.08. From here the widths differ, which
    // decides what happens when Alt is let go.
    inspector->leftSlider()->setValue(30);
    EXPECT_NEAR(mat->leftWidth(), 0.03, 1e-9);
    EXPECT_NEAR(mat->topWidth(), 0.08, 1e-9);
    emit w.controller->flagsChanged(Qt::NoModifier);
    EXPECT_FALSE(inspector->lockSliders());
    EXPECT_FALSE(inspector->lockCheckBox()->isChecked());
    EXPECT_TRUE(inspector->rightSlider()->isEnabled());
    // With the lock off for good, the right side takes 0.12 and the left stays at 0.03.
    inspector->rightSlider()->setValue(120);
    EXPECT_NEAR(mat->rightWidth(), 0.12, 1e-9);
    EXPECT_NEAR(mat->leftWidth(), 0.03, 1e-9);
}

// The lock box shows whether the four sides follow the left one: a mat whose
// widths differ opens with it off; ticking it moves the other three to the
// left width at once; a change made elsewhere that parts them turns it off.
TEST(GMColorMatInspector, TheLockIsTickedOnlyBesideEqualWidths)
{
    ControlsWindow w;
    const auto layer = w.add(makeFrameLayer(GMFrameTypeName::ColorMat));
    auto* mat = static_cast<GMColorMatLayer*>(layer.get());
    // Left and right match and only top and bottom differ, so an inspector that compared just one
    // pair would wrongly open locked. The widths are set before the inspector opens because its
    // starting state is what is tested.
    mat->setLeftWidth(0.05);
    mat->setRightWidth(0.05);
    mat->setTopWidth(0.06);
    mat->setBottomWidth(0.09);
    auto* inspector = w.inspect<GMColorMatFrameLayerPanelController>(layer);
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->lockSliders());
    EXPECT_FALSE(inspector->lockCheckBox()->isChecked());
    EXPECT_TRUE(inspector->bottomSlider()->isEnabled());

    // The box is clicked as a user would, so the tick, the lock and the widths all have to change
    // from the one action.
    inspector->lockCheckBox()->click();
    EXPECT_TRUE(inspector->lockSliders());
    EXPECT_TRUE(inspector->lockCheckBox()->isChecked());
    for (const double width : {mat->rightWidth(), mat->topWidth(), mat->bottomWidth()})
        EXPECT_NEAR(width, 0.05, 1e-9);
    // The bottom went from 0.09 to the left side's 0.05, and its field follows with 5.
    EXPECT_EQ(inspector->bottomWidthTextField()->text(), QStringLiteral("5"));
    EXPECT_FALSE(inspector->bottomSlider()->isEnabled());

    mat->setTopWidth(0.07); // an undo, a script: anything but the left control
    EXPECT_FALSE(inspector->lockSliders());
    EXPECT_FALSE(inspector->lockCheckBox()->isChecked());
    // Turning the lock off must also give the other sides' controls back, or the widths could not
    // be changed one by one.
    EXPECT_TRUE(inspector->topWidthTextField()->isEnabled());
}

// A control is enabled only where it has an effect: the shadow's length while
// the layer casts a shadow, the tint's colour while the frame is tinted, a
// reset while there is something to reset.
TEST(GMLayerPanels, ControlsAreEnabledOnlyWhereTheyHaveAnEffect)
{
    ControlsWindow w;
    const auto mat = std::static_pointer_cast<GMColorMatLayer>(w.add(makeFrameLayer(GMFrameTypeName::ColorMat)));
    const auto full = std::static_pointer_cast<GMFullFrameLayer>(w.add(makeFrameLayer(GMFrameTypeName::FullFrame)));
    // Shadow, tint and tone are set outright, so the checks do not rest on how a new layer starts.
    // A saturation of 1.0 and a lightness of 0 are the values the resets return to, so neither has
    // anything to do yet.
    mat->setDropShadow(false);
    full->setDropShadow(false);
    full->setColorize(false);
    full->setSaturationShift(1.0);
    full->setLightnessShift(0);

    auto* matInspector = w.inspect<GMColorMatFrameLayerPanelController>(mat);
    ASSERT_NE(matInspector, nullptr);
    EXPECT_FALSE(matInspector->shadowTextField()->isEnabled());
    // Changed on the layer and not in the panel: the open inspector has to notice the layer's
    // change and enable its field.
    mat->setDropShadow(true);
    EXPECT_TRUE(matInspector->shadowTextField()->isEnabled());

    auto* frame = w.inspect<GMFullFrameLayerPanelController>(full);
    ASSERT_NE(frame, nullptr);
    // Finds the reset buttons by their text in the inspector's view, afresh at each call, so no
    // list of buttons is kept while the panel changes.
    const auto resetButtons = [&] {
        QList<QToolButton*> resets;
        for (QToolButton* button : frame->view()->findChildren<QToolButton*>())
            if (button->text() == QStringLiteral("Reset"))
                resets << button;
        return resets;
    };
    // One button for saturation and one for lightness. The count is checked first because the
    // loops below would pass on an empty list without testing anything.
    ASSERT_EQ(resetButtons().size(), 2);
    EXPECT_FALSE(frame->shadowTextField()->isEnabled());
    EXPECT_FALSE(frame->colorizeColorWell()->isEnabled());
    for (QToolButton* reset : resetButtons())
        EXPECT_FALSE(reset->isEnabled()) << "nothing to reset";

    // Every condition is now met by changing the layer alone, with the same inspector still open.
    full->setDropShadow(true);
    full->setColorize(true);
    full->setSaturationShift(1.4);
    full->setLightnessShift(-2);
    EXPECT_TRUE(frame->shadowTextField()->isEnabled());
    EXPECT_TRUE(frame->colorizeColorWell()->isEnabled());
    for (QToolButton* reset : resetButtons())
        EXPECT_TRUE(reset->isEnabled());
    for (QToolButton* reset : resetButtons())
        reset->click();
    // Both buttons were clicked, and each put back its own value: 1.4 to 1.0 and -2 to 0. With
    // nothing left to reset they go back to disabled.
    EXPECT_DOUBLE_EQ(full->saturationShift(), 1.0);
    EXPECT_DOUBLE_EQ(full->lightnessShift(), 0.0);
    for (QToolButton* reset : resetButtons())
        EXPECT_FALSE(reset->isEnabled());
}

// Each field has its own scale: saturation, opacity and the widths show the stored value times
// 100, lightness the stored value times 10. The test goes both ways, from the layer to the text
// and from typed text to the layer.
TEST(GMLayerPanels, FieldsShowTheLayersFractionsScaledAndTakeWhatIsTypedBack)
{
    ControlsWindow w;
    const auto full = std::static_pointer_cast<GMFullFrameLayer>(w.add(makeFrameLayer(GMFrameTypeName::FullFrame)));
    full->setSaturationShift(1.0);
    // -2.5 shows as -25, and in the other direction a typed 7 is stored as 0.7.
    full->setLightnessShift(-2.5);
    auto* frame = w.inspect<GMFullFrameLayerPanelController>(full);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->saturationTextField()->text(), QStringLiteral("100"));
    EXPECT_EQ(frame->lightnessTextField()->text(), QStringLiteral("-25"));
    EXPECT_EQ(frame->opacityTextField()->text(), QStringLiteral("100"));
    type(frame->lightnessTextField(), QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(full->lightnessShift(), 0.7);
    type(frame->saturationTextField(), QStringLiteral("250")); // beyond the range: kept within it
    // 250 would mean 2.5; the stored value stops at the upper end, 2.0.
    EXPECT_DOUBLE_EQ(full->saturationShift(), 2.0);
    type(frame->opacityTextField(), QStringLiteral("not a number")); // refused: the field shows the value again
    // Text that is no number leaves the opacity at 1.0 and does not turn it into 0.
    EXPECT_DOUBLE_EQ(full->opacity(), 1.0);
    EXPECT_EQ(frame->opacityTextField()->text(), QStringLiteral("100"));

    const auto mat = std::static_pointer_cast<GMColorMatLayer>(w.add(makeFrameLayer(GMFrameTypeName::ColorMat)));
    mat->setLeftWidth(0.05);
    auto* matInspector = w.inspect<GMColorMatFrameLayerPanelController>(mat);
    EXPECT_EQ(matInspector->leftWidthTextField()->text(), QStringLiteral("5"));
    type(matInspector->bevelWidthTextField(), QStringLiteral("3"));
    // 3 percent is stored as 0.03. The shadow's length uses the same scale, so 40 becomes 0.4.
    EXPECT_NEAR(mat->bevelWidth(), 0.03, 1e-12);
    type(matInspector->shadowTextField(), QStringLiteral("40"));
    EXPECT_NEAR(mat->shadowLength(), 0.4, 1e-12);
}

TEST(GMLayerPanels, ResetsGiveTheFramesOwnTone)
{
    ControlsWindow w;
    const auto moulding =
        std::static_pointer_cast<GMMoldingFrameLayer>(w.add(makeFrameLayer(GMFrameTypeName::Moulding)));
    // Both values start away from the frame's own tone, so a reset that did nothing would be seen.
    moulding->setLightnessShift(4);
    moulding->setSaturationShift(0.3);
    auto* inspector = w.inspect<GMMoldingFrameLayerPanelController>(moulding);
    ASSERT_NE(inspector, nullptr);
    inspector->resetLightness();
    inspector->resetSaturation();
    EXPECT_DOUBLE_EQ(moulding->lightnessShift(), 0);
    EXPECT_DOUBLE_EQ(moulding->saturationShift(), 1.0);
    // The fields are checked as well as the layer: a reset has to show at once, 0 for lightness
    // and 100 for a saturation of 1.0.
    EXPECT_EQ(inspector->lightnessTextField()->text(), QStringLiteral("0"));
    EXPECT_EQ(inspector->saturationTextField()->text(), QStringLiteral("100"));
}

// The control and the layer are bound both ways while the inspector is shown. Once another layer
// is selected the binding ends at once, but the control itself is deleted only on a later pass of
// the event loop.
TEST(GMLayerPanels, TheRotationControlFollowsTheInspectedLayerUntilTheInspectorIsReplaced)
{
    ControlsWindow w;
    const auto corner = std::static_pointer_cast<GMCornerFrameLayer>(
        w.add(makeFrameLayer(GMFrameTypeName::MouldingWithCorners)));
    auto* inspector = w.inspect<GMMoldingFrameLayerPanelController>(corner);
    ASSERT_NE(inspector, nullptr) << "corner frames use the moulding's inspector";
    // A guarded pointer, which becomes null when the control is deleted. The end of the test
    // relies on that.
    QPointer<QMRotateView> rotation = inspector->rotateView();
    ASSERT_TRUE(rotation->isBound());
    rotation->rotate90degrees();
    // The layer stores quarter turns, so one press takes it from 0 to 1.
    EXPECT_EQ(corner->rotation(), 1u);
    corner->setRotation(3); // elsewhere
    EXPECT_EQ(rotation->rotation(), 3);
    // Each quarter turn draws the figure at minus half pi, so three of them give -1.5 pi.
    EXPECT_NEAR(rotation->modelFigureAngle(), -1.5 * M_PI, 1e-12);
    rotation->rotate90degrees();
    // A fourth quarter turn is a full circle: 3 goes back to 0 instead of on to 4.
    EXPECT_EQ(corner->rotation(), 0u);

    // Selecting the photo replaces the corner frame's inspector.
    w.palette->selectLayer(w.design->imageLayer());
    ASSERT_TRUE(rotation); // goes later
    EXPECT_FALSE(rotation->isBound());
    // The unbound control must not hear of this change. It stays at the 0 it had when the binding
    // ended, while the layer is at 2.
    corner->setRotation(2);
    EXPECT_EQ(rotation->rotation(), 0);
    // One pass of the event loop carries out the deletion that was put off.
    runEventLoop(0);
    EXPECT_TRUE(rotation.isNull());
}

// All wells use the one shared colour panel, so the active well alone decides which colour of the
// mat a choice changes. The eyedropper goes through the same wells, which is why its pick lands
// both in the well and in the layer.
TEST(GMLayerPanels, ColourWellsShareOnePanelAndTheEyedropperPicksFromAWindow)
{
    ControlsWindow w;
    const auto mat = std::static_pointer_cast<GMColorMatLayer>(w.add(makeFrameLayer(GMFrameTypeName::ColorMat)));
    auto* inspector = w.inspect<GMColorMatFrameLayerPanelController>(mat);
    GMColorPanel& panel = GMColorPanel::shared();
    inspector->matColorWell()->click();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.activeWell(), inspector->matColorWell());
    // The mat's colour can be partly transparent, so the dialog has to offer alpha; the 128 set
    // below must reach the layer.
    EXPECT_TRUE(panel.dialog()->testOption(QColorDialog::ShowAlphaChannel));
    // A modal dialog would block the window, and the design could not be worked on while colours
    // are chosen.
    EXPECT_FALSE(panel.dialog()->isModal());
    panel.dialog()->setCurrentColor(QColor(10, 20, 30, 128));
    EXPECT_EQ(mat->matColor(), QColor(10, 20, 30, 128));
    // One active well at a time.
    inspector->bevelColorWell()->click();
    EXPECT_EQ(panel.activeWell(), inspector->bevelColorWell());
    EXPECT_FALSE(inspector->matColorWell()->isActive());
    // Only the bevel takes this red. The mat keeps its earlier colour, as its well gave up the
    // panel when the bevel's was clicked.
    panel.setColor(QColor(200, 0, 0));
    EXPECT_EQ(mat->bevelColor(), QColor(200, 0, 0));
    EXPECT_EQ(mat->matColor(), QColor(10, 20, 30, 128));
    panel.orderOut();

    // The eyedropper waits for the next click, without blocking, and reads the window's pixel.
    QWidget patch;
    patch.setAutoFillBackground(true);
    QPalette colours = patch.palette();
    colours.setColor(QPalette::Window, QColor(30, 160, 90));
    patch.setPalette(colours);
    patch.resize(60, 60);
    patch.show();
    // The patch has to be on the screen before a pixel is read from it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&patch));
    inspector->matEyedropperClicked();
    // Picking does not have to have begun when the call returns, so the test waits for it before
    // it clicks.
    QTRY_VERIFY(GMEyedropper::isPicking());
    // Starting the eyedropper also makes the mat's well the active one, though the bevel's was the
    // last to be clicked.
    EXPECT_EQ(panel.activeWell(), inspector->matColorWell());
    QTest::mouseClick(&patch, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_FALSE(GMEyedropper::isPicking());
    // rgb() leaves the alpha out, so only red, green and blue are compared here.
    EXPECT_EQ(mat->matColor().rgb(), QColor(30, 160, 90).rgb());
    EXPECT_EQ(inspector->matColorWell()->color().rgb(), QColor(30, 160, 90).rgb());

    // Esc cancels and picks nothing.
    inspector->bevelEyedropperClicked();
    QTRY_VERIFY(GMEyedropper::isPicking());
    // The key goes to the document's window, not to the patch that could have been picked from.
    QTest::keyClick(w.window, Qt::Key_Escape);
    EXPECT_FALSE(GMEyedropper::isPicking());
    // After the cancel this is an ordinary click. The bevel keeps its red, so no pick was left
    // waiting.
    QTest::mouseClick(&patch, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(mat->bevelColor(), QColor(200, 0, 0));
}

// The well takes the panel by itself only when two things hold: the frame is tinted and the panel
// is showing. The test begins with the tint off and then brings in both.
TEST(GMLayerPanels, TheColouriseWellTakesThePanelWhenColouriseIsOnAndThePanelShows)
{
    ControlsWindow w;
    const auto full = std::static_pointer_cast<GMFullFrameLayer>(w.add(makeFrameLayer(GMFrameTypeName::FullFrame)));
    auto* inspector = w.inspect<GMFullFrameLayerPanelController>(full);
    GMColorPanel& panel = GMColorPanel::shared();
    // The panel is shared by the whole program, so a well from an earlier test could still be
    // active.
    panel.activateWell(nullptr);
    inspector->activateColorWell();
    EXPECT_EQ(panel.activeWell(), nullptr) << "colourise is off";
    panel.orderFront();
    full->setColorize(true);
    // Laying out the inspector is the moment at which the well may take the panel, so it comes
    // after the panel is shown and the tint is on.
    inspector->performLayout();
    EXPECT_EQ(panel.activeWell(), inspector->colorizeColorWell());
    panel.setColor(QColor(180, 120, 20));
    EXPECT_EQ(full->colorizationColor(), QColor(180, 120, 20));
    full->setColorizationColor(QColor(10, 10, 200)); // elsewhere: the well shows it
    EXPECT_EQ(inspector->colorizeColorWell()->color(), QColor(10, 10, 200));
    panel.orderOut();
}

// A frame's width adds to the size of the whole design, so one edit has to show in the layer, in
// the design's size and in the text of the window's bar.
TEST(GMLayerPanels, AMouldingsWidthChangedInItsInspectorChangesTheDesignsSize)
{
    ControlsWindow w(writeTestPhoto(300, 200));
    const auto moulding =
        std::static_pointer_cast<GMMoldingFrameLayer>(w.add(makeFrameLayer(GMFrameTypeName::Moulding)));
    auto* inspector = w.inspect<GMMoldingFrameLayerPanelController>(moulding);
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(w.openRightPanel(), w.layout->layerSettingsPanel());
    // The size and the bar's text are noted before the edit. The test then asks only which way
    // they moved and works out no exact size.
    const QSizeF before = w.design->sizeFromOriginal();
    const QString barBefore = w.bar->imageSize()->text();
    type(inspector->frameWidthTextField(), QStringLiteral("30"));
    // 30 percent is stored as 0.3, which the slider shows as position 300.
    EXPECT_DOUBLE_EQ(moulding->frameWidth(), 0.3);
    const QSizeF after = w.design->sizeFromOriginal();
    EXPECT_GT(after.width(), before.width());
    EXPECT_GT(after.height(), before.height());
    EXPECT_NE(w.bar->imageSize()->text(), barBefore);
    // The slider moved with the field; moving it changes the design again.
    EXPECT_EQ(inspector->frameWidthSlider()->value(), 300);
    inspector->frameWidthSlider()->setValue(0);
    // The design gets narrower again when the slider goes to its lower end, so the slider edits
    // the layer just as the field does.
    EXPECT_LT(w.design->sizeFromOriginal().width(), after.width());
}

TEST(GMLayerPanels, AnInspectorLeavingWithTheFocusLeavesOnlyTheSelectedLayersInspector)
{
    // A value is typed into a field of an inspector (the focus stays there),
    // then a new photo replaces the design's photo: the field ends its edit as
    // its inspector leaves, while the selection moves.
    const struct {
        const char* what;
        bool photoInspected;
    } cases[] = {{"a field of the photo's inspector", true}, {"a field of the frame's inspector", false}};
    for (const auto& c : cases) {
        ControlsWindow w;
        // A frame is added in both cases, so the case about the photo's field can also check that
        // the frame is left alone.
        const auto moulding =
            std::static_pointer_cast<GMMoldingFrameLayer>(w.add(makeFrameLayer(GMFrameTypeName::Moulding)));
        QLineEdit* field =
            c.photoInspected
                ? w.inspect<GMImageLayerPanelController>(w.design->imageLayer())->cropLeftTextField()
                : w.inspect<GMMoldingFrameLayerPanelController>(moulding)->frameWidthTextField();
        ASSERT_NE(field, nullptr) << c.what;
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field->hasFocus()) << c.what;
        field->selectAll();
        // Return is not pressed, so the edit is still open when the photo is replaced. The helper
        // that types and ends the edit would miss this case.
        QTest::keyClicks(field, QStringLiteral("10"));
        ASSERT_TRUE(w.layout->replaceImageWithFile(writeTestPhoto(120, 90))) << c.what;
        // The old inspector may go only on a later pass, so the event loop runs before the panel
        // is looked at.
        runEventLoop(50);

        const GMLayerPtr selected = w.palette->selectedRepresentedObject();
        ASSERT_EQ(selected, GMLayerPtr(w.design->imageLayer())) << c.what;
        // One inspector in LAYER SETTINGS, the selected photo's.
        GMPanelViewController* panel = w.layout->layerSettingsPanel();
        // The cast gives null for any other kind of inspector, so this also checks that the
        // frame's inspector is not the one shown.
        auto* shown = qobject_cast<GMImageLayerPanelController*>(panel->customViewController());
        ASSERT_NE(shown, nullptr) << c.what;
        EXPECT_EQ(shown->layer(), selected) << c.what;
        QList<QWidget*> visible;
        // Only the holder's direct children count. Searching deeper would also list every slider
        // and field inside the inspector.
        for (QWidget* child : panel->contentViewHolder()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                visible.append(child);
        }
        EXPECT_EQ(visible, QList<QWidget*>{shown->view()}) << c.what;
        // What is typed into the inspector shown edits the selected photo, never the frame.
        const double width = moulding->frameWidth();
        type(shown->cropLeftTextField(), QStringLiteral("20"));
        EXPECT_NEAR(w.design->imageLayer()->cropLeft(), 0.2, 1e-9) << c.what;
        EXPECT_DOUBLE_EQ(moulding->frameWidth(), width) << c.what;
    }
}

// Key events go to the active window, so a release can be missed. Becoming active again has to
// bring the lock back in line with the keyboard, or it would stay on with Alt up.
TEST(GMImageLayerInspector, AnAltReleaseMissedInAnotherWindowIsCaughtWhenTheWindowIsActiveAgain)
{
    ControlsWindow w;
    auto* inspector = w.inspect<GMImageLayerPanelController>(GMLayerPtr(w.design->imageLayer()));
    QTest::keyPress(w.window, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(inspector->lockSliders());
    // Alt goes up while another window has the keys.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The release goes to the other window only, which leaves this window still believing that Alt
    // is down.
    QTest::keyRelease(&other, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(inspector->lockSliders()) << "this window did not see the release";
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window));
    EXPECT_FALSE(inspector->lockSliders());
    // The memory of Alt being down has to go together with the lock.
    EXPECT_FALSE(inspector->altWasPressed());
}
