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
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <iterator>
#include <optional>
#include <vector>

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
    // The box says it once the event loop has turned.
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return box->text() == QStringLiteral("3 files could not be opened"); }, 5000));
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

// An alert outlives the window it stands over: when that window closes (and
// is deleted later, as a document's window is), is hidden, or is deleted at
// once, the box moves to a window that stays and waits there for its answer.
// (A choice about that very window goes with it: the test above.)
TEST_F(MessageBoxAlerts, AnAlertOutlivesTheWindowThatGoesUnderIt)
{
    enum class Going { ClosedAndDeletedLater, Hidden, DeletedAtOnce };
    struct Case {
        const char* name;
        Going going;
        bool ownWindow; // the alert names the window; else it goes to the active one
    };
    const Case cases[] = {
        {"the active window closes, deleted later", Going::ClosedAndDeletedLater, false},
        {"the active window is hidden", Going::Hidden, false},
        {"the active window is deleted at once", Going::DeletedAtOnce, false},
        {"its own window closes, deleted later", Going::ClosedAndDeletedLater, true},
        {"its own window is deleted at once", Going::DeletedAtOnce, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QMainWindow> other = new QMainWindow;
        other->resize(400, 300);
        other->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
        other->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(other));
        std::optional<int> answer;
        AlertPresenter::Alert alert{"Image could not be opened", "It is empty.", {}, AlertPresenter::Style::Critical};
        alert.subject = "/photos/empty.jpg";
        if (c.ownWindow)
            alert.window = other;
        presenter.show(alert, [&](int index) { answer = index; });
        QPointer<QMessageBox> box = waitForBox();
        ASSERT_TRUE(box);
        ASSERT_EQ(box->parentWidget(), other.data());

        switch (c.going) {
        case Going::ClosedAndDeletedLater:
            other->close();
            other->deleteLater();
            break;
        case Going::Hidden: other->hide(); break;
        case Going::DeletedAtOnce: delete other; break;
        }
        // The deletion, and whatever an answer would take, run their course.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(box) << "the box went with its window";
        EXPECT_EQ(presenter.currentBox(), box.data());
        EXPECT_TRUE(box->isVisible());
        EXPECT_NE(box->parentWidget(), other.data());
        EXPECT_TRUE(!box->parentWidget() || box->parentWidget()->isVisible());
        EXPECT_FALSE(answer);
        click(box, "OK");
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(TestEventLoop::waitFor([this] { return !presenter.currentBox(); }, 5000));
        delete other;
    }
}

// Alerts joining the box on screen are kept as data: nothing of the box
// changes inside show(), its text follows once per event-loop turn, and the
// files that joined are added to its details, never the whole list written
// again, so the thousandth costs what the first did.
TEST_F(MessageBoxAlerts, AlertsJoiningTheBoxOnScreenAreToldOncePerTurn)
{
    auto opened = [](int i) {
        AlertPresenter::Alert alert;
        alert.title = "Image could not be opened";
        alert.message = QStringLiteral("The file “%1.jpg” could not be opened: there is no such file.").arg(i);
        alert.subject = QStringLiteral("/photos/%1.jpg").arg(i);
        alert.mergedTitle = "%1 files could not be opened";
        alert.style = AlertPresenter::Style::Critical;
        return alert;
    };
    int answered = 0;
    presenter.show(opened(0), [&](int) { ++answered; });
    QMessageBox* box = waitForBox();
    ASSERT_TRUE(box);

    for (int i = 1; i <= 1000; ++i)
        presenter.show(opened(i), [&](int) { ++answered; });
    EXPECT_EQ(box->text(), QStringLiteral("Image could not be opened")) << "the box changed inside show()";
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return box->text() == QStringLiteral("1001 files could not be opened"); }, 5000));
    EXPECT_EQ(informativeText(box).count(QLatin1Char('\n')), MessageBoxAlertPresenter::kPartsListed);
    EXPECT_TRUE(informativeText(box).endsWith(QStringLiteral("… and 993 more (see the details)")));
    EXPECT_EQ(box->detailedText().count(QStringLiteral("/photos/")), 1001);

    // What the details held stays as it was; the newcomers follow it.
    auto* details = box->findChild<QTextEdit*>();
    ASSERT_TRUE(details);
    details->document()->firstBlock().setUserState(42);
    for (int i = 1001; i <= 1010; ++i)
        presenter.show(opened(i), [&](int) { ++answered; });
    presenter.show(opened(5), [&](int) { ++answered; }); // said already
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return box->text() == QStringLiteral("1011 files could not be opened"); }, 5000));
    EXPECT_EQ(details->document()->firstBlock().userState(), 42) << "the details were written again";
    const QStringList lines = box->detailedText().split(QLatin1Char('\n'));
    EXPECT_EQ(box->detailedText().count(QStringLiteral("/photos/")), 1011);
    EXPECT_EQ(lines.filter(QStringLiteral("/photos/")).last(), QStringLiteral("/photos/1010.jpg"));
    click(box, "OK");
    EXPECT_EQ(answered, 1012);
}

// A merged alert lists one line per file: the file's name gives way (it is
// shortened in its middle), the reason never does; and the box keeps its
// minimum width whatever it comes to say.
TEST_F(MessageBoxAlerts, MergedLinesShortenTheNameNeverTheReason)
{
    const QString longName = QStringLiteral("IMG_2024-06-17_Lofoten_Reine_at_dawn_from_the_bridge_over_the_harbour_final_v3.jpg");
    struct Case {
        const char* name;
        QString file;
        QString reason; // what the line must hold whole
        bool sentence;  // the message is a sentence naming the file, else the reason alone
    };
    const Case cases[] = {
        {"a long name in a sentence", longName,
         QStringLiteral(" could not be opened: it would need more memory than a photo may take."), true},
        {"a short name in a sentence", QStringLiteral("a.jpg"), QStringLiteral(" could not be opened: it is empty."), true},
        {"a long name beside a long reason", QStringLiteral("x") + longName,
         QStringLiteral("Its picture data ends early, so only the top of the photo could be read."), false},
    };
    std::vector<AlertPresenter::Alert> alerts;
    for (const Case& c : cases) {
        AlertPresenter::Alert alert;
        alert.title = "Image could not be opened";
        alert.subject = QStringLiteral("/home/someone/Pictures/") + c.file;
        alert.message = c.sentence ? QStringLiteral("The file “%1”%2").arg(c.file, c.reason) : c.reason;
        alert.mergedTitle = "%1 files could not be opened";
        alert.style = AlertPresenter::Style::Critical;
        alerts.push_back(alert);
    }
    presenter.show(alerts[0]);
    QMessageBox* box = waitForBox();
    ASSERT_TRUE(box);
    EXPECT_GE(box->width(), MessageBoxAlertPresenter::kMinimumWidth) << "one alert";
    for (size_t i = 1; i < alerts.size(); ++i)
        presenter.show(alerts[i]);
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return box->text() == QStringLiteral("3 files could not be opened"); }, 5000));
    QCoreApplication::processEvents();
    const QStringList lines = informativeText(box).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString& line = lines[qsizetype(i)];
        EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
        // The name, whole or shortened in its middle, where it stood.
        const QString start = c.file.left(6);
        const QString end = c.file.right(6);
        EXPECT_TRUE(line.contains(c.file) || (line.contains(start) && line.contains(end) && line.contains(QChar(0x2026))))
            << line.toStdString();
    }
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("The file “IMG_"))) << lines[0].toStdString();
    EXPECT_GE(box->width(), MessageBoxAlertPresenter::kMinimumWidth) << "merged";
}

// Over a window whose controls must answer whatever alert is up (a long
// task's window with its Cancel), an alert stands without blocking it.
TEST_F(MessageBoxAlerts, AWindowAlertsNeverBlockKeepsItsControls)
{
    QWidget task;
    auto* cancel = new QPushButton("Cancel", &task);
    int cancelled = 0;
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancelled; });
    task.resize(300, 120);
    AlertPresenter::setNeverBlocked(&task);
    task.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&task));
    task.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&task));

    presenter.show("Update Error", "Error while downloading from url http://example.com/x\n Error: refused");
    QMessageBox* box = waitForBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), &task);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_FALSE(QApplication::activeModalWidget());
    // Clicked as the platform delivers it, which a modal box would refuse.
    QTest::mouseClick(task.windowHandle(), Qt::LeftButton, {}, cancel->mapTo(&task, cancel->rect().center()));
    EXPECT_EQ(cancelled, 1);
    click(box, "OK");
}
