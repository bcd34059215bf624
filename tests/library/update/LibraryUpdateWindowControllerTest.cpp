// The library update window: its log toggle, its single run and what it shows
// at the end of a run.
#include "LibraryUpdateFixture.h"

#include "LibraryUpdateProtocol.h"
#include "MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

namespace {

// Adds nothing to the shared fixture. The name of its own keeps these tests in a separate suite.
class LibraryUpdateWindowControllerTest : public LibraryUpdateFixture {};

} // namespace

TEST_F(LibraryUpdateWindowControllerTest, LogToggleGrowsAndShrinksTheWindowBelowItsTopEdge)
{
    QWidget* window = controller->window();
    EXPECT_EQ(window->height(), LibraryUpdateWindowController::kCollapsedHeight);
    EXPECT_FALSE(controller->cancelButton()->isEnabled());
    controller->showWindow();
    window->move(100, 200);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Read back after the move and the exposure, because a window system need not put the window
    // exactly where it was asked to. The steps below compare with the place it really has.
    const int top = window->geometry().top();

    struct Step { bool checked; int height; };
    // Open, close and open again: the third step shows that a collapse leaves the toggle able to
    // expand the window once more.
    const Step steps[] = {{true, LibraryUpdateWindowController::kExpandedHeight},
                          {false, LibraryUpdateWindowController::kCollapsedHeight},
                          {true, LibraryUpdateWindowController::kExpandedHeight}};
    controller->setResizeAnimationDuration(60);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.height);
        QTest::mouseClick(controller->showLogButton(), Qt::LeftButton);
        EXPECT_EQ(controller->showLogButton()->isChecked(), step.checked);
        // The height changes over several turns of the event loop, so it is waited for. The checks
        // after it make sense only at the final height, hence an assertion that stops the test.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return window->height() == step.height; }, 3000));
        // If only the height were changed from a fixed bottom edge, the top would move. An equal
        // top means that the window grew and shrank at its lower edge.
        EXPECT_EQ(window->geometry().top(), top);
        EXPECT_EQ(window->findChild<QPlainTextEdit*>()->isVisible(), step.checked);
    }
}

// Escape and the Close key close the window.
TEST_F(LibraryUpdateWindowControllerTest, EscapeAndTheCloseKeyCloseTheWindow)
{
    QWidget* window = controller->window();
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        // Shown anew in each round, since the key of the round before has closed it.
        controller->showWindow();
        window->activateWindow();
        // Shortcuts are matched only in the active window. A key sent earlier could get lost and
        // look like a failure to close.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* focus = controller->showLogButton();
        // The key goes to a focused child and not to the window itself, so the test also shows
        // that the button does not swallow it.
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, key.key, key.modifiers);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(LibraryUpdateWindowControllerTest, WindowLoadedTallWithTheLogOffOpensCollapsed)
{
    // Reports before the window exists are kept for it.
    controller->addLineToLog(QStringLiteral("early line"));
    controller->setStatus(QStringLiteral("Early status"));
    // Serves whatever the two calls may have queued before the window is first asked for.
    QCoreApplication::processEvents();
    QWidget* window = controller->window();
    EXPECT_EQ(window->height(), LibraryUpdateWindowController::kCollapsedHeight);
    EXPECT_FALSE(controller->showLogButton()->isChecked());
    EXPECT_EQ(controller->statusText(), QStringLiteral("Early status"));
    // Only the end is compared, as each log line opens with the time it was written.
    EXPECT_TRUE(controller->logText().endsWith(QStringLiteral("early line")));
}

TEST_F(LibraryUpdateWindowControllerTest, StartingTwiceRunsOnceAndTheEndIsShown)
{
    published->publish(false, LibraryUpdateProtocol::RecordKind::Collection, "20130101-000000",
                       PublishedLibrary::collection("C-1", "Woods"));
    HTTPServer::Fault slow;
    // The delayed version check keeps the run going while the two further starts are made. With an
    // instant answer, a later start might begin a proper second run.
    slow.delayMs = 100;
    server->http().setFault("/check_version/*", slow);
    controller->startUpdating();
    EXPECT_TRUE(controller->isUpdating());
    EXPECT_TRUE(controller->cancelButton()->isEnabled());
    EXPECT_EQ(controller->progressIndicator()->maximum(), 0); // indeterminate
    controller->startUpdating(); // ignored while the run goes
    runUpdate();                 // ignored too; waits for the first run's end

    // One request and one start line for three starts: the later two began no run of their own.
    EXPECT_EQ(requestsStartingWith("/check_version/").size(), 1);
    // Empty parts are dropped so that a line break at the end of the log does not make the last
    // line an empty string.
    const QStringList lines = controller->logText().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("Starting library update")).size(), 1);
    EXPECT_FALSE(controller->isUpdating());
    EXPECT_FALSE(controller->cancelButton()->isEnabled());
    EXPECT_TRUE(controller->progressText().isEmpty());
    EXPECT_EQ(controller->statusText(), QStringLiteral("Finished library update"));
    // The anchors bind the whole line, so nothing may stand before the time or after the message.
    // The digits are checked for their shape only, as the moment of the run is not fixed here.
    static const QRegularExpression line(
        QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\+0000: Finished library update\\z"));
    EXPECT_TRUE(line.match(lines.last()).hasMatch()) << lines.last().toStdString();
}

TEST_F(LibraryUpdateWindowControllerTest, TheEndOfARunSaysHowManyItemsWereMissedInPlainEnglish)
{
    // A fixed clock makes the time stamp exact: 7 May 2013, 14:03:09 UTC is written as "2013-05-07
    // 14:03:09 +0000".
    controller->setClock([] { return QDateTime(QDate(2013, 5, 7), QTime(14, 3, 9), QTimeZone::utc()); });
    const struct {
        int problems;
        const char* text;
    } cases[] = {{0, "Finished library update"},
                 {1, "Finished library update; 1 item could not be updated"},
                 {3, "Finished library update; 3 items could not be updated"}};
    QWidget* window = controller->window();
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The end is reported directly, without a run, so each count can be tried without making that
    // many items fail. Zero adds no clause, 1 takes the singular and 3 the plural.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problems);
        controller->updateEnded(c.problems);
        QCoreApplication::processEvents();
        EXPECT_EQ(controller->statusText(), QString::fromLatin1(c.text));
        EXPECT_TRUE(controller->logText().endsWith(QStringLiteral("2013-05-07 14:03:09 +0000: ") + c.text));
    }
    // What the engine reports never widens the window.
    controller->setStatus(QStringLiteral("ERROR: while downloading from url http://library.example.com/graphics/")
                          + QString(60, QLatin1Char('A')));
    // A row of wide letters without a space offers no place to wrap. A label that asked for the
    // full width of its text would push the window wider.
    controller->setProgressIndicatorText(QString(120, QLatin1Char('W')));
    QCoreApplication::processEvents();
    // Layout requests travel as posted events. They are delivered first, so that the width is read
    // after the layout has taken in the long texts.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->width(), LibraryUpdateWindowController::kWidth);
}

// An "Update Error" stands over the update window while the run goes on: the
// window's Cancel still answers, and the run ends as cancelled.
TEST_F(LibraryUpdateWindowControllerTest, CancelAnswersWhileAnUpdateErrorIsUp)
{
    // Shows real message boxes. It is local to the test body, while the controller belongs to the
    // fixture and would outlive it, so the controller has to be destroyed before this function
    // returns.
    MessageBoxAlertPresenter boxes;
    makeController(boxes);
    published->publish(false, LibraryUpdateProtocol::RecordKind::Collection, "20130101-000000",
                       PublishedLibrary::collection("C-1", "Woods"));
    HTTPServer::Fault broken;
    broken.status = 500;
    server->http().setFault("/check_version/*", broken); // the error, early in the run
    HTTPServer::Fault slow;
    // Far longer than the 1.5 seconds allowed for the cancel below, so an end within that wait
    // comes from the button and not from the server's answer.
    slow.delayMs = 20000;
    server->http().setFault("/frames_since/*", slow); // the run still going
    controller->showWindow();
    QWidget* window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    controller->startUpdating();
    // There may be no box yet, so the pointer is tested before its visibility.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.currentBox() && boxes.currentBox()->isVisible(); }, 10000));
    EXPECT_EQ(boxes.currentBox()->text(), QStringLiteral("Update Error"));
    // The run has to get past the failed version check and on to the slow request while the box is
    // still up. This shows that the alert does not hold up the engine.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !requestsStartingWith("/frames_since/").isEmpty(); }, 10000));
    ASSERT_TRUE(controller->isUpdating());

    // Clicked as the platform delivers it, which a modal box would refuse.
    QPushButton* cancel = controller->cancelButton();
    // The click is given to the native window at the button's centre, in window coordinates, and
    // Qt finds the widget. An event sent straight to the button would skip the test for modal
    // windows and prove nothing.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(window, cancel->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isUpdating(); }, 1500)) << "Cancel had no effect";
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->statusText(), QStringLiteral("Cancelled library update"));
    // Ending the run must not close the alert. The next line also needs the box, to answer it
    // through its first button.
    ASSERT_TRUE(boxes.currentBox()) << "the alert stays until it is answered";
    boxes.currentBox()->buttons().first()->click();
    controller.reset(); // before the presenter goes
}
