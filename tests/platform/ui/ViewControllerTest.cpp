/*
 * Tests how view controllers build their views and form trees, how named actions find a handler,
 * and how a window controller closes. RecordingController writes its hooks into a log shared by
 * the tree, so the order of calls can be compared as a list of strings. The action tests append to
 * a list or count from their handlers in the same way. Builders and application-wide handlers
 * outlive a single test, so the tests that register them also take them back.
 */
#include "ActionResponder.h"
#include "ActionRouter.h"
#include "ViewController.h"
#include "WindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

// Records the hooks it receives, in one log shared by a whole tree.
class RecordingController : public ViewController {
public:
    // The log is borrowed: it must outlive the controller, which is why the tests declare it
    // before the controllers.
    RecordingController(const QString& nib, QStringList* log, QObject* owner = nullptr)
        : ViewController(nib, nullptr, owner), m_log(log)
    {
    }
    void removeObservations() override { m_log->append(QStringLiteral("remove ") + nibName()); }

protected:
    void awakeFromNib() override { m_log->append(QStringLiteral("awake ") + nibName()); }

private:
    QStringList* m_log;
};

} // namespace

TEST(ViewController, ViewIsBuiltOnFirstAccessByTheRegisteredBuilder)
{
    int built = 0;
    // The builder holds a reference to the local counter, so the registration must be taken back
    // before this test returns, as it is further down.
    ViewController::registerBuilder(QStringLiteral("TestBuiltView"), [&built](ViewController& owner) {
        ++built;
        auto* view = new QLineEdit;
        view->setObjectName(owner.nibName());
        return view;
    });
    QStringList log;
    RecordingController controller(QStringLiteral("TestBuiltView"), &log);
    EXPECT_FALSE(controller.isViewLoaded());
    EXPECT_EQ(built, 0);
    QWidget* view = controller.view();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(view));
    EXPECT_EQ(view->objectName(), QStringLiteral("TestBuiltView"));
    EXPECT_EQ(controller.view(), view);
    EXPECT_EQ(built, 1);
    // The second call to view() must return the same widget without building or waking again, so
    // the log holds a single entry.
    EXPECT_EQ(log, QStringList{QStringLiteral("awake TestBuiltView")});
    EXPECT_EQ(ViewController::controllerOfWidget(view), &controller);

    // Without a builder a view is an empty widget.
    RecordingController plain(QStringLiteral("NoSuchView"), &log);
    EXPECT_NE(plain.view(), nullptr);

    // An empty builder takes the registration back: views that build
    // themselves when no builder is registered do so again.
    ASSERT_TRUE(ViewController::hasBuilder(QStringLiteral("TestBuiltView")));
    ViewController::registerBuilder(QStringLiteral("TestBuiltView"), nullptr);
    EXPECT_FALSE(ViewController::hasBuilder(QStringLiteral("TestBuiltView")));
}

TEST(ViewController, TreeLoadsAndStopsObservingDepthFirst)
{
    QStringList log;
    RecordingController root(QStringLiteral("root"), &log);
    // All three get root as their owner; that a1 belongs under a is decided by addChild alone.
    auto* a = new RecordingController(QStringLiteral("a"), &log, &root);
    auto* a1 = new RecordingController(QStringLiteral("a1"), &log, &root);
    auto* b = new RecordingController(QStringLiteral("b"), &log, &root);
    root.addChild(a);
    root.addChild(b);
    a->addChild(a1);
    EXPECT_EQ(root.children(), (QList<ViewController*>{a, b}));
    EXPECT_EQ(a1->parentViewController(), a);

    root.loadViewsOfTree();
    // Each parent comes before its children, and the whole branch of a, including a1, comes before
    // b.
    EXPECT_EQ(log, (QStringList{"awake root", "awake a", "awake a1", "awake b"}));
    log.clear();
    root.removeObservationsFromTree();
    EXPECT_EQ(log, (QStringList{"remove root", "remove a", "remove a1", "remove b"}));

    // Moving a child takes it from its old parent; a deleted child leaves the list.
    b->addChild(a1);
    EXPECT_EQ(a->children(), QList<ViewController*>{});
    EXPECT_EQ(a1->parentViewController(), b);
    delete a1;
    EXPECT_TRUE(b->children().isEmpty());
    // Inserting a controller that is already a child moves it instead of listing it twice: a, b
    // becomes b, a.
    root.insertChild(b, 0);
    EXPECT_EQ(root.children(), (QList<ViewController*>{b, a}));
}

TEST(ViewController, RepresentedObjectIsTyped)
{
    QStringList log;
    RecordingController controller(QStringLiteral("x"), &log);
    EXPECT_EQ(controller.representedObjectAs<int>(), 0);
    controller.setRepresentedObject(42);
    EXPECT_EQ(controller.representedObjectAs<int>(), 42);
    // Asking for another type than the stored int yields a default value, here an empty string,
    // and does not throw.
    EXPECT_EQ(controller.representedObjectAs<QString>(), QString());
    controller.setRepresentedObject({});
    EXPECT_FALSE(controller.representedObject().has_value());
}

TEST(ActionRouter, ActionsTravelFromTheFocusUpToTheWindowControllerAndTheApplication)
{
    QStringList log;
    WindowController windowController;
    QWidget* window = windowController.window();
    auto* outer = new RecordingController(QStringLiteral("outer"), &log, &windowController);
    auto* inner = new RecordingController(QStringLiteral("inner"), &log, &windowController);
    outer->addChild(inner);
    windowController.setRootViewController(outer);
    // The cast relies on the window controller's window being a QMainWindow.
    static_cast<QMainWindow*>(window)->setCentralWidget(outer->view());
    auto* layout = new QVBoxLayout(outer->view());
    layout->addWidget(inner->view());
    auto* field = new QLineEdit(inner->view());
    inner->view()->setLayout(new QVBoxLayout);
    inner->view()->layout()->addWidget(field);
    window->show();
    // The search for a handler starts at the focused widget, so the focus has to sit inside
    // inner's view for inner to be asked first.
    field->setFocus();

    QStringList ran;
    outer->setActionHandler(QStringLiteral("both"), [&ran](QObject*) { ran << "outer both"; });
    inner->setActionHandler(QStringLiteral("both"), [&ran](QObject*) { ran << "inner both"; });
    outer->setActionHandler(QStringLiteral("outerOnly"), [&ran](QObject*) { ran << "outer only"; });
    windowController.setActionHandler(QStringLiteral("windowOnly"), [&ran](QObject*) { ran << "window"; });
    // The application's router is shared by the whole process and this handler refers to the local
    // list, so the test removes it at its end.
    ActionRouter::application().setActionHandler(QStringLiteral("appOnly"), [&ran](QObject*) { ran << "app"; });
    bool allowed = false;
    // The last argument is asked when an action is sent, so changing the flag later takes effect
    // without registering the handler again.
    inner->setActionHandler(QStringLiteral("guarded"), [&ran](QObject*) { ran << "guarded"; }, [&allowed] { return allowed; });

    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("both"), window));
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("outerOnly"), window));
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("windowOnly"), window));
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("appOnly"), window));
    EXPECT_FALSE(ActionRouter::sendAction(QStringLiteral("nobody"), window));
    // A disabled handler stops the action: it goes to nobody else either.
    EXPECT_FALSE(ActionRouter::sendAction(QStringLiteral("guarded"), window));
    allowed = true;
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("guarded"), window));
    // One entry for each send that returned true: "both" ran in inner alone, and "guarded" appears
    // once because the refused send ran nothing.
    EXPECT_EQ(ran, (QStringList{"inner both", "outer only", "window", "app", "guarded"}));

    // With the focus outside the tree, the window controller hands the action to its root.
    field->clearFocus();
    window->setFocus();
    ran.clear();
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("both"), window));
    EXPECT_EQ(ran, QStringList{"outer both"});
    ActionRouter::application().removeActionHandler(QStringLiteral("appOnly"));
}

TEST(ActionRouter, MenuItemsShowWhetherTheirActionCanRunWhenTheMenuOpens)
{
    WindowController windowController;
    auto* window = static_cast<QMainWindow*>(windowController.window());
    bool allowed = false;
    int runs = 0;
    windowController.setActionHandler(QStringLiteral("act"), [&runs](QObject*) { ++runs; }, [&allowed] { return allowed; });
    QMenu* menu = window->menuBar()->addMenu(QStringLiteral("Test"));
    // The action carries only a name; which handler it reaches is found through the window when it
    // is validated or triggered.
    QAction* act = ActionRouter::makeAction(QStringLiteral("Act"), QStringLiteral("act"), QKeySequence(), window);
    QAction* orphan = ActionRouter::makeAction(QStringLiteral("Orphan"), QStringLiteral("noHandler"), QKeySequence(), window);
    menu->addAction(act);
    menu->addAction(orphan);
    EXPECT_EQ(ActionRouter::actionName(act), QStringLiteral("act"));

    // Called directly in place of opening the menu. The first item is disabled because its
    // condition answers false, the second because nobody handles its name.
    ActionRouter::validateMenu(menu, window);
    EXPECT_FALSE(act->isEnabled());
    EXPECT_FALSE(orphan->isEnabled());
    allowed = true;
    ActionRouter::validateMenu(menu, window);
    EXPECT_TRUE(act->isEnabled());
    // Qt ignores trigger() on a disabled action, so the single run also depends on the validation
    // just above having enabled it.
    act->trigger();
    EXPECT_EQ(runs, 1);
}

TEST(WindowController, ClosingSendsRemoveObservationsThroughTheTreeUnlessRefused)
{
    // Lets the test switch the answer to a close request between two attempts on the same window.
    struct Refusing : WindowController {
        bool refuse = true;
        bool windowShouldClose() override { return !refuse; }
    };
    QStringList log;
    Refusing windowController;
    auto* root = new RecordingController(QStringLiteral("root"), &log, &windowController);
    windowController.setRootViewController(root);
    windowController.window()->show();
    // Drops whatever setting the root and showing the window logged, so that what follows comes
    // from closing alone.
    log.clear();
    // QWidget::close() returns false when the close event is ignored; a refused close must leave
    // the observations in place.
    EXPECT_FALSE(windowController.window()->close());
    EXPECT_TRUE(log.isEmpty());
    windowController.refuse = false;
    EXPECT_TRUE(windowController.window()->close());
    EXPECT_EQ(log, QStringList{"remove root"});
}
