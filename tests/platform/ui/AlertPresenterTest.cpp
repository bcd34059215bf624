// Alerts: the scripted presenter the tests use, and the message boxes the
// program shows, driven as a user would (offscreen, never waited in).
#include "AlertPresenter.h"
#include "MessageBoxAlertPresenter.h"
#include "ScriptedAlertPresenter.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <optional>

TEST(AlertPresenter, ScriptedPresenterRecordsAndAnswers)
{
    scriptedAlerts().scriptAnswer(1);
    std::optional<int> first, second, error;
    AlertPresenter& alerts = scriptedAlerts();
    alerts.show("Quit anyway?", "A library update is running.", {"Cancel", "Quit"},
                AlertPresenter::Style::Warning, [&](int answer) { first = answer; });
    alerts.show("Done", "", {}, AlertPresenter::Style::Informational, [&](int answer) { second = answer; });
    alerts.presentError({GMError::kGildmarkDomain, 1, "Image could not be opened", {}},
                        [&](int answer) { error = answer; });

    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 2);
    EXPECT_EQ(scriptedAlerts().alerts[0].buttons, QStringList({"Cancel", "Quit"}));
    ASSERT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_EQ(scriptedAlerts().errors[0].code, 1);

    // Left open, an alert is answered when the test says so.
    scriptedAlerts().setLeavesAlertsOpen(true);
    std::optional<int> later;
    alerts.show("Later", "", {"A", "B"}, AlertPresenter::Style::Warning, [&](int answer) { later = answer; });
    EXPECT_FALSE(later);
    EXPECT_EQ(scriptedAlerts().openAlertCount(), 1);
    EXPECT_TRUE(scriptedAlerts().answerOpenAlert(1));
    EXPECT_EQ(later, 1);
    EXPECT_FALSE(scriptedAlerts().answerOpenAlert());
}

namespace {

// The real presenter, on a window of its own; everything it leaves open goes.
class MessageBoxAlerts : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }
    void TearDown() override
    {
        if (QMessageBox* box = presenter.currentBox())
            delete box;
    }
    QMessageBox* waitForBox()
    {
        TestEventLoop::waitFor([this] { return presenter.currentBox() && presenter.currentBox()->isVisible(); }, 5000);
        return presenter.currentBox();
    }
    static void click(QMessageBox* box, const QString& title)
    {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    static QString informativeText(QMessageBox* box)
    {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        return label ? label->text() : QString();
    }

    QMainWindow window;
    MessageBoxAlertPresenter presenter;
};

} // namespace

// An alert never opens inside the call that asked for it, and nothing waits:
// the caller goes on, the box opens from the event loop, one at a time, and
// each answer arrives when its box is answered.
TEST_F(MessageBoxAlerts, ShownFromTheEventLoopOneAtATimeAnsweredLater)
{
    QList<std::pair<QString, int>> answers;
    const int levelAsked = QThread::currentThread()->loopLevel();
    presenter.show("Replace the photo?", "It will be lost.", {"Cancel", "Replace"}, AlertPresenter::Style::Critical,
                   [&](int answer) { answers.append({"replace", answer}); });
    presenter.show("Saved", "", {}, AlertPresenter::Style::Informational,
                   [&](int answer) { answers.append({"saved", answer}); });
    EXPECT_FALSE(presenter.currentBox()) << "nothing is shown inside show()";
    EXPECT_TRUE(answers.isEmpty());

    QMessageBox* first = waitForBox();
    ASSERT_TRUE(first);
    EXPECT_EQ(QThread::currentThread()->loopLevel(), levelAsked) << "no event loop of its own";
    EXPECT_EQ(first->text(), QStringLiteral("Replace the photo?"));
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), &window);
    EXPECT_EQ(presenter.waitingCount(), 1);
    click(first, "Replace");
    EXPECT_EQ(answers, (QList<std::pair<QString, int>>{{"replace", 1}}));

    QMessageBox* second = waitForBox();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), QStringLiteral("Saved"));
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_EQ(answers.last(), (std::pair<QString, int>{"saved", 0}));
    EXPECT_TRUE(TestEventLoop::waitFor([this] { return !presenter.currentBox(); }, 5000));
}

// Escape and the Close key answer a box alike: with its one button, or with
// the second (Cancel) of several; the answer reaches the caller once.
TEST_F(MessageBoxAlerts, EscapeAndTheCloseKeyAnswerAsCancel)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList buttons;
        int answer;
    } cases[] = {
        {"Escape, one button", Qt::Key_Escape, Qt::NoModifier, {}, 0},
        {"Ctrl+W, one button", Qt::Key_W, Qt::ControlModifier, {}, 0},
        {"Escape, two buttons", Qt::Key_Escape, Qt::NoModifier, {"Open Page", "Later"}, 1},
        {"Ctrl+W, two buttons", Qt::Key_W, Qt::ControlModifier, {"Open Page", "Later"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> answers;
        presenter.show("A newer version is out", "Gildmark 9 is ready.", c.buttons,
                       AlertPresenter::Style::Informational, [&](int answer) { answers.append(answer); });
        QMessageBox* box = waitForBox();
        ASSERT_TRUE(box);
        QWidget* focus = QApplication::focusWidget() && QApplication::focusWidget()->window() == box
                             ? QApplication::focusWidget()
                             : box;
        QTest::keyClick(focus, c.key, c.modifiers);
        EXPECT_EQ(answers, QList<int>{c.answer});
        EXPECT_TRUE(TestEventLoop::waitFor([this] { return !presenter.currentBox(); }, 5000));
    }
}

// Alerts that say the same thing about different files, arriving while one is
// up, become one alert that lists them all; an alert saying exactly the same
// is not shown twice. Every caller gets its answer.
TEST_F(MessageBoxAlerts, AlertsAboutSeveralFilesAreOneAlert)
{
    auto opened = [](const QString& path, const QString& reason) {
        AlertPresenter::Alert alert;
        alert.title = "Image could not be opened";
        alert.message = reason;
        alert.subject = path;
        alert.mergedTitle = "%1 files could not be opened";
        alert.style = AlertPresenter::Style::Critical;
        return alert;
    };
    int answered = 0;
    presenter.show(opened("/photos/a.jpg", "There is no such file."), [&](int) { ++answered; });
    QMessageBox* box = waitForBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Image could not be opened"));
    presenter.show(opened("/photos/b.jpg", "Its picture data ends early."), [&](int) { ++answered; });
    presenter.show(opened("/photos/c.png", "It is empty."), [&](int) { ++answered; });
    presenter.show(opened("/photos/c.png", "It is empty."), [&](int) { ++answered; }); // said already
    presenter.show("The store is not available.", "", {}, AlertPresenter::Style::Warning, [&](int) { ++answered; });
    presenter.show("The store is not available.", "", {}, AlertPresenter::Style::Warning, [&](int) { ++answered; });

    EXPECT_EQ(presenter.currentBox(), box);
    EXPECT_EQ(box->text(), QStringLiteral("3 files could not be opened"));
    const QString listed = informativeText(box);
    for (const char* line : {"a.jpg: There is no such file.", "b.jpg: Its picture data ends early.", "c.png: It is empty."})
        EXPECT_TRUE(listed.contains(QLatin1String(line))) << listed.toStdString();
    for (const char* path : {"/photos/a.jpg", "/photos/b.jpg", "/photos/c.png"})
        EXPECT_TRUE(box->detailedText().contains(QLatin1String(path)));
    EXPECT_EQ(presenter.waitingCount(), 1) << "the store alert waits once";
    click(box, "OK");
    EXPECT_EQ(answered, 4);
    QMessageBox* store = waitForBox();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->text(), QStringLiteral("The store is not available."));
    click(store, "OK");
    EXPECT_EQ(answered, 6);
}

// Text from a server or a file is shown as it is, never read as markup; a
// long path keeps the box wide, shortened in its middle, whole in the details.
TEST_F(MessageBoxAlerts, OutsideTextIsPlainAndPathsDoNotWrapIntoAColumn)
{
    const QString html = "<h1 style='color:red'>Internal Server Error</h1><img src='x.png'><a href='http://x'>link</a>";
    const QString path = "/home/someone/Pictures/" + QString(30, QLatin1Char('d')) + "/holidays/" + QString(40, 'e')
        + "/beach_at_sunset_with_the_whole_family.jpg";
    AlertPresenter::Alert alert;
    alert.title = "<b>Couldn't subscribe</b>";
    alert.message = html;
    alert.subject = path;
    presenter.show(alert);
    QMessageBox* box = waitForBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), alert.title);
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(informative->text().endsWith(html));
    const QString shownPath = informative->text().section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(shownPath.startsWith("/home/someone/") && shownPath.endsWith("family.jpg")
                && shownPath.contains(QChar(0x2026)))
        << shownPath.toStdString();
    EXPECT_EQ(box->detailedText(), path);
    // Qt sizes the box again whenever its layout changes: it stays wide.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(box, &relayout);
    EXPECT_GE(box->width(), MessageBoxAlertPresenter::kMinimumWidth);
    EXPECT_LE(QFontMetrics(informative->font()).horizontalAdvance(shownPath), informative->width());
    EXPECT_GE(informative->width(), MessageBoxAlertPresenter::kTextWidth);
}

// A box whose window goes away is answered as Escape answers it, after the
// window has gone; the next alert then shows without a window of its own.
TEST_F(MessageBoxAlerts, AnAlertWhoseWindowGoesIsAnsweredAsEscape)
{
    auto* other = new QMainWindow;
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    std::optional<int> answer;
    AlertPresenter::Alert question{"Save the changes?", "", {"Save…", "Cancel", "Don't Save"}};
    question.window = other;
    presenter.show(question, [&](int index) { answer = index; });
    QMessageBox* box = waitForBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), other);
    presenter.show("Next", "");
    delete other;
    EXPECT_FALSE(answer) << "not inside the window's destruction";
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, 1);
    QMessageBox* next = waitForBox();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(), QStringLiteral("Next"));
}
