/*
 * Tests a guided tour from its property list to the panel on screen. A guide is parsed into
 * ordered steps, each with a text and optionally a target name and a placement; a presenter asks a
 * resolver function for the widget behind the name, rings it and puts a panel beside it. The
 * resolver is the seam: the presenter tests pass a lambda, while the registry that maps names to
 * live widgets is tested alone. Much of the checking concerns what may be absent: a step without a
 * target, an unknown name, or a control or window destroyed during the tour.
 */
#include "Guide.h"
#include "GuideHUDPresenter.h"
#include "GuideTargets.h"
#include "PropertyList.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <QVBoxLayout>

namespace {

// Leaves the optional keys out when their argument is empty, so the parser meets a missing key and
// not an empty string.
QVariantMap step(const QString& target, const QString& title, const QString& text, const QString& placement = {})
{
    QVariantMap map{{QStringLiteral("Title"), title}, {QStringLiteral("Text"), text}};
    if (!target.isEmpty())
        map.insert(QStringLiteral("Target"), target);
    if (!placement.isEmpty())
        map.insert(QStringLiteral("Placement"), placement);
    return map;
}

// The shared tour covers three kinds of step: 0 names no target, 1 names one the tests' resolvers
// know, and 2 names one they do not.
Guide threeSteps()
{
    QString error;
    auto guide = Guide::fromPropertyList(
        QVariantMap{{QStringLiteral("Title"), QStringLiteral("Tour")},
                    {QStringLiteral("Steps"),
                     QVariantList{step({}, QStringLiteral("Welcome"), QStringLiteral("Hello.")),
                                  step(QStringLiteral("canvas"), QStringLiteral("Canvas"),
                                       QStringLiteral("Your photo."), QStringLiteral("right")),
                                  step(QStringLiteral("nowhere"), QStringLiteral("Gone"),
                                       QStringLiteral("No such control."))}}},
        &error);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has a
    // result. An empty Guide then stands in, so a parse failure is reported without dereferencing
    // an empty optional.
    EXPECT_TRUE(guide) << error.toStdString();
    return guide.value_or(Guide());
}

} // namespace

TEST(GuideTest, ReadsAPropertyListFileIntoStepsInOrder)
{
    const QString path = TestFiles::newFolder() + QStringLiteral("/Tour.plist");
    const QVariantMap root{{QStringLiteral("Title"), QStringLiteral("Tour")},
                           {QStringLiteral("Steps"),
                            QVariantList{step(QStringLiteral("a"), QStringLiteral("One"), QStringLiteral("First"),
                                              QStringLiteral("below")),
                                         step({}, QStringLiteral("Two"), QStringLiteral("Second\nline"))}}};
    ASSERT_TRUE(PropertyList::toFile(root, path, PropertyList::Format::Xml));
    QString error;
    const auto guide = Guide::fromFile(path, &error);
    ASSERT_TRUE(guide) << error.toStdString();
    EXPECT_EQ(guide->title, QStringLiteral("Tour"));
    // Stops the test on a wrong count, since the lines below index both steps.
    ASSERT_EQ(guide->steps.size(), 2);
    EXPECT_EQ(guide->steps[0].target, QStringLiteral("a"));
    EXPECT_EQ(guide->steps[0].title, QStringLiteral("One"));
    EXPECT_EQ(guide->steps[0].placement, Guide::Placement::Below);
    EXPECT_TRUE(guide->steps[1].target.isEmpty());
    EXPECT_EQ(guide->steps[1].text, QStringLiteral("Second\nline"));
    // A step that gives no placement reads as Automatic, not as an error; an unknown word is
    // refused in the next test.
    EXPECT_EQ(guide->steps[1].placement, Guide::Placement::Automatic);
}

TEST(GuideTest, RefusesMalformedGuidesWithAReason)
{
    // A valid step, used to show that a list at the root is refused even when its content is fine.
    const QVariant good = step({}, QStringLiteral("T"), QStringLiteral("x"));
    // Each root carries one fault. Wrong types are refused and not converted: the title 3 does not
    // become "3", and an empty list as target does not count as no target.
    const struct {
        const char* what;
        QVariant root;
    } cases[] = {
        {"not a dictionary", QVariantList{good}},
        {"no steps", QVariantMap{{QStringLiteral("Title"), QStringLiteral("x")}}},
        {"empty steps", QVariantMap{{QStringLiteral("Steps"), QVariantList{}}}},
        {"step not a dictionary", QVariantMap{{QStringLiteral("Steps"), QVariantList{QStringLiteral("x")}}}},
        {"step without text",
         QVariantMap{{QStringLiteral("Steps"), QVariantList{QVariantMap{{QStringLiteral("Title"), QStringLiteral("T")}}}}}},
        {"title of the wrong type",
         QVariantMap{{QStringLiteral("Steps"),
                      QVariantList{QVariantMap{{QStringLiteral("Title"), 3}, {QStringLiteral("Text"), QStringLiteral("x")}}}}}},
        {"unknown placement",
         QVariantMap{{QStringLiteral("Steps"),
                      QVariantList{step({}, QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("sideways"))}}}},
        {"target of the wrong type",
         QVariantMap{{QStringLiteral("Steps"),
                      QVariantList{QVariantMap{{QStringLiteral("Title"), QStringLiteral("T")},
                                               {QStringLiteral("Text"), QStringLiteral("x")},
                                               {QStringLiteral("Target"), QVariantList{}}}}}}},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a message left by the previous one cannot satisfy the check.
        QString error;
        EXPECT_FALSE(Guide::fromPropertyList(c.root, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // A file that cannot be read fails in the same way as bad content: no guide, and a reason.
    QString error;
    EXPECT_FALSE(Guide::fromFile(TestFiles::newFolder() + QStringLiteral("/missing.plist"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(GuideTest, TargetsResolveToTheControlInTheActiveWindowAndDropOutWhenGone)
{
    GuideTargets targets;
    QWidget first, second;
    auto* a = new QLabel(QStringLiteral("a"), &first);
    auto* b = new QLabel(QStringLiteral("b"), &second);
    // Both windows register the same name. The second registration adds to the first instead of
    // replacing it, which the switching below depends on.
    targets.registerControl(QStringLiteral("canvas"), a);
    targets.registerControl(QStringLiteral("canvas"), b);
    EXPECT_EQ(targets.controlNamed(QStringLiteral("canvas")), nullptr) << "hidden controls are not targets";

    first.show();
    second.show();
    // With both controls visible, the active window decides which one answers.
    QApplication::setActiveWindow(&first);
    EXPECT_EQ(targets.controlNamed(QStringLiteral("canvas")), a);
    QApplication::setActiveWindow(&second);
    EXPECT_EQ(targets.controlNamed(QStringLiteral("canvas")), b);

    delete b;
    // The second window is still the active one, yet the control in the first answers: the active
    // window is a preference, not a condition.
    EXPECT_EQ(targets.controlNamed(QStringLiteral("canvas")), a) << "a destroyed control drops out";
    EXPECT_EQ(targets.names(), QStringList{QStringLiteral("canvas")});
    // The window is still open and its label alive, so the name disappears through this call and
    // not through destruction.
    targets.unregisterWindow(&first);
    EXPECT_EQ(targets.controlNamed(QStringLiteral("canvas")), nullptr);
    EXPECT_TRUE(targets.names().isEmpty());
    EXPECT_EQ(targets.controlNamed(QStringLiteral("unknown")), nullptr);
}

TEST(GuideTest, PresenterWalksTheStepsAndAStepWithoutItsControlHasNoAnchor)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* canvas = new QLabel(QStringLiteral("canvas"), &window);
    canvas->setMinimumSize(160, 100);
    layout->addWidget(canvas);
    window.resize(240, 160); // on the test screen, with room for the panel on its right
    window.move(20, 20);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Records each name the presenter asks for, to check below when it consults the resolver.
    QStringList asked;
    GuideHUDPresenter presenter(threeSteps(), [&](const QString& name) -> QWidget* {
        asked.append(name);
        return name == QLatin1String("canvas") ? canvas : nullptr;
    });
    int finished = 0;
    QObject::connect(&presenter, &GuideHUDPresenter::finished, [&] { ++finished; });
    presenter.beginPresentation();
    ASSERT_TRUE(presenter.panel());
    EXPECT_TRUE(presenter.panel()->isVisible());
    EXPECT_EQ(presenter.currentStepIndex(), 0);
    EXPECT_EQ(presenter.currentAnchor(), nullptr);
    EXPECT_EQ(presenter.titleLabel()->text(), QStringLiteral("Welcome"));
    // There is nothing before step 0 to go back to.
    EXPECT_FALSE(presenter.backButton()->isEnabled());

    presenter.next();
    EXPECT_EQ(presenter.currentAnchor(), canvas);
    ASSERT_TRUE(presenter.highlight());
    EXPECT_TRUE(presenter.highlight()->isVisible());
    // The ring's geometry is compared in the window's coordinates, hence mapTo; the panel is a
    // window of its own, so its position is compared in screen coordinates through mapToGlobal.
    const QRect ring = presenter.highlight()->geometry();
    EXPECT_TRUE(ring.contains(QRect(canvas->mapTo(&window, QPoint()), canvas->size())));
    // Placed to the right of the control, as the step asks.
    const QRect global(canvas->mapToGlobal(QPoint()), canvas->size());
    // QRect::right() is the last column inside the rectangle, x + width - 1, so this allows a
    // panel that starts there or further right.
    EXPECT_GE(presenter.panel()->x(), global.right());

    presenter.next();
    EXPECT_EQ(presenter.currentStepIndex(), 2);
    EXPECT_EQ(presenter.currentAnchor(), nullptr) << "an unknown target gives a step without an anchor";
    // The ring is hidden, not destroyed, when a step has no anchor.
    EXPECT_FALSE(presenter.highlight()->isVisible());
    EXPECT_EQ(presenter.nextButton()->text(), QStringLiteral("Done"));
    // One question per named step: step 0 has no target and asks nothing, and reading
    // currentAnchor() does not ask again.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("canvas"), QStringLiteral("nowhere")}));

    presenter.back();
    EXPECT_EQ(presenter.currentStepIndex(), 1);
    // Jumps straight to the last step, where next() ends the tour instead of advancing.
    presenter.showStep(2);
    presenter.next();
    EXPECT_FALSE(presenter.isPresenting());
    EXPECT_FALSE(presenter.panel()->isVisible());
    EXPECT_EQ(finished, 1);
    // Ending a tour that is already over must not emit finished a second time, or listeners would
    // run their closing work twice.
    presenter.endPresentation();
    EXPECT_EQ(finished, 1);
}

TEST(GuideTest, PresenterCopesWithItsControlGoingAway)
{
    // On the heap, so the test can destroy it in the middle of the tour.
    auto* window = new QWidget;
    // The resolver answers what a registry of controls answers: nothing once
    // the control is gone.
    QPointer<QLabel> canvas = new QLabel(QStringLiteral("canvas"), window);
    window->resize(300, 200);
    window->show();
    GuideHUDPresenter presenter(threeSteps(), [&](const QString& name) -> QWidget* {
        return name == QLatin1String("canvas") ? canvas.data() : nullptr;
    });
    presenter.beginPresentation();
    presenter.next();
    ASSERT_EQ(presenter.currentAnchor(), canvas.data());
    delete window; // with the control, its ring and the panel floating over it
    // Both must read as null after the deletion; a stored raw pointer would dangle here.
    EXPECT_EQ(presenter.currentAnchor(), nullptr);
    EXPECT_EQ(presenter.highlight(), nullptr);
    // Leaving the step and returning makes the presenter resolve the name again, which now gives
    // nothing, and put up a new panel, as the old one died with its window.
    presenter.back();
    presenter.next();
    EXPECT_EQ(presenter.currentStepIndex(), 1);
    EXPECT_EQ(presenter.currentAnchor(), nullptr) << "the step is shown without its control";
    ASSERT_TRUE(presenter.panel());
    EXPECT_TRUE(presenter.panel()->isVisible());
    EXPECT_EQ(presenter.titleLabel()->text(), QStringLiteral("Canvas"));
}

TEST(GuideTest, ThePanelFloatsOverItsWindowShapedByAMaskWithoutCorners)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* canvas = new QLabel(QStringLiteral("canvas"), &window);
    canvas->setMinimumSize(160, 100);
    layout->addWidget(canvas);
    window.resize(240, 160);
    window.move(20, 20);
    window.show(); // shown, not yet active: the first launch
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    GuideHUDPresenter presenter(threeSteps(), [&](const QString& name) -> QWidget* {
        return name == QLatin1String("canvas") ? canvas : nullptr;
    });
    presenter.beginPresentation();
    // Steps 0 and 2 offer no anchor from which to find the window, yet the panel must belong to it
    // in all three cases, although the test has not activated the window itself.
    const struct {
        int step;
        bool anchored;
    } cases[] = {{0, false}, {1, true}, {2, false}};
    for (const auto& c : cases) {
        presenter.showStep(c.step);
        QWidget* panel = presenter.panel();
        ASSERT_TRUE(panel) << c.step;
        EXPECT_EQ(presenter.currentAnchor() != nullptr, c.anchored) << c.step;
        // A tool window of the document window, which the window manager
        // keeps above it.
        EXPECT_TRUE(panel->isWindow()) << c.step;
        EXPECT_EQ(panel->parentWidget(), &window) << c.step;
        // A widget has a window handle once its native window exists; the next line dereferences
        // it.
        ASSERT_TRUE(panel->windowHandle()) << c.step;
        EXPECT_EQ(panel->windowHandle()->transientParent(), window.windowHandle()) << c.step;
        // The transparent margin and the rounded corners are outside the
        // window's shape; the body is inside.
        const QRegion mask = panel->mask();
        // A widget without a mask returns an empty region, which contains no point, so these three
        // checks would pass with no mask at all. The two that follow require one that covers the
        // body.
        EXPECT_FALSE(mask.contains(QPoint(2, 2))) << c.step;
        EXPECT_FALSE(mask.contains(QPoint(panel->width() - 3, panel->height() - 3))) << c.step;
        // Past the margin but in the corner of the body's box, where the rounding cuts it off; the
        // point at y = 14 halfway along the top is inside.
        EXPECT_FALSE(mask.contains(QPoint(11, 11))) << c.step << ": the rounded corner";
        EXPECT_TRUE(mask.contains(panel->rect().center())) << c.step;
        EXPECT_TRUE(mask.contains(QPoint(panel->width() / 2, 14))) << c.step << ": the top edge";
    }
}

TEST(GuideTest, PanelPositionTakesTheFirstSideThatFitsAndStaysOnTheScreen)
{
    using P = Guide::Placement;
    const QRect screen(0, 0, 1000, 800);
    // Small enough to fit beside some anchors and not others: a side needs 300 px of width or 150
    // px of height, plus a gap of 4 px.
    const QSize panel(300, 150);
    const struct {
        QRect anchor;
        P asked;
        // Automatic tries right, below, left, then above. For the second anchor the right would
        // need 600 + 390 + 4 + 300 = 1294 of 1000 px, so it goes below, although the left has room
        // too. For the third, below ends at 944 of 800 px, so it goes left, although above would
        // fit.
        P side;
        // The panel is centred on the anchor along the other axis, using QRect::center(), which
        // rounds down. First case: x = 100 + 200 + 4 = 304, and the centre row 349 minus 75 gives
        // 274, not 275.
        QPoint at;
    } cases[] = {
        {QRect(100, 300, 200, 100), P::Automatic, P::Right, QPoint(304, 274)},
        {QRect(600, 100, 390, 100), P::Automatic, P::Below, QPoint(644, 204)},
        {QRect(600, 600, 390, 190), P::Automatic, P::Left, QPoint(296, 619)},
        {QRect(100, 300, 200, 100), P::Above, P::Above, QPoint(49, 146)},
        {QRect(0, 10, 100, 50), P::Above, P::Above, QPoint(0, 0)}, // pushed back onto the screen
        {QRect(0, 0, 1000, 800), P::Automatic, P::Right, QPoint(700, 324)},
    };
    for (const auto& c : cases) {
        // Starts as Automatic, which no case expects, so the function must write the side it used.
        P side = P::Automatic;
        const QPoint at = GuideHUDPresenter::panelPosition(c.anchor, panel, screen, c.asked, &side);
        EXPECT_EQ(side, c.side) << c.anchor.x() << "," << c.anchor.y();
        // A position off the screen is pushed back while the side stays as chosen. Above the
        // anchor at y = 10 would be 10 - 4 - 150 = -144 and becomes 0. An anchor filling the
        // screen leaves no side free: right is reported, and x = 1004 is pulled back to 1000 - 300
        // = 700.
        EXPECT_EQ(at, c.at) << c.anchor.x() << "," << c.anchor.y();
        EXPECT_TRUE(screen.contains(QRect(at, panel)));
    }
}

// The guide is used from the keyboard: its panel takes the focus when it
// shows (on Next), Return and the Right arrow go on, the Left arrow goes back,
// Tab walks its buttons, and Escape closes it, giving the focus back to the
// control that had it.
TEST(GuideTest, ThePanelTakesTheKeyboardAndGivesItBack)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* canvas = new QLabel(QStringLiteral("canvas"), &window);
    canvas->setMinimumSize(160, 100);
    auto* field = new QLineEdit(&window);
    layout->addWidget(canvas);
    layout->addWidget(field);
    window.resize(240, 180);
    window.move(20, 20);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget has the keyboard focus while its window is active, so the activation is awaited
    // before the field is given the focus that the end of the test expects back.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    GuideHUDPresenter presenter(threeSteps(), [&](const QString& name) -> QWidget* {
        return name == QLatin1String("canvas") ? canvas : nullptr;
    });
    presenter.beginPresentation();
    ASSERT_TRUE(presenter.panel());
    // (A tool window counts as active with its window: asked of the application.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == presenter.panel(); }));
    EXPECT_EQ(QApplication::focusWidget(), presenter.nextButton());

    // Keys go to whichever widget holds the focus, as typed keys would, so the test also fails if
    // the panel loses it between steps.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(presenter.currentStepIndex(), 1);
    EXPECT_EQ(QApplication::activeWindow(), presenter.panel()) << "the panel keeps the keyboard from step to step";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(presenter.currentStepIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(presenter.currentStepIndex(), 1);
    // Tab reaches Back; Return there goes back, not on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Back can take the focus here because step 1 enables it; on step 0 it is disabled.
    EXPECT_EQ(QApplication::focusWidget(), presenter.backButton());
    // If the panel treated Return as "next" whatever had the focus, this would lead to step 2
    // instead of 0.
    QTest::keyClick(presenter.backButton(), Qt::Key_Return);
    EXPECT_EQ(presenter.currentStepIndex(), 0);
    EXPECT_EQ(field->text(), QString()) << "no key reached the window";

    // Step 0 has just disabled Back, which cannot keep the focus while disabled, so the widget is
    // looked up again and not assumed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(presenter.isPresenting());
    EXPECT_FALSE(presenter.panel()->isVisible());
    // Activation passes through the window system and may come later, so it is awaited before the
    // focus is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), field);
}
