/*
 * Checks a helper that runs work on another thread and shows a progress panel if the work outlasts
 * a delay. A test creates the process, sets its delays, counts and blocks, and only then calls
 * runInBackground(). A Gate or a stop flag keeps the work going until the test has looked at the
 * panel. The waits run the main event loop, which the panel needs in order to appear, refresh and
 * close, and through which the finished block arrives. What that block saw is kept in a shared
 * Finish.
 */
#include "QMLongProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {

// The thread of the application object, which is where Qt requires widgets to be used.
QThread* mainThread() { return QCoreApplication::instance()->thread(); }

// What the finished block saw, shared with the test.
struct Finish {
    // Counted and not just flagged, so that a second call of the finished block would be noticed.
    int runs = 0;
    bool onMainThread = false;
    bool panelClosed = false;
};

// Work that runs until the test releases it.
struct Gate {
    // Atomic because the test's thread sets it while the worker polls it.
    std::atomic<bool> open = false;
    void wait() const
    {
        while (!open)
            QThread::msleep(2);
    }
};

void watchFinish(const std::shared_ptr<QMLongProcess>& process, const std::shared_ptr<Finish>& finish)
{
    // The process stores this block, so a shared pointer in it would make the process own itself
    // and never be freed.
    std::weak_ptr<QMLongProcess> weak = process;
    process->setProcessFinishedBlock([finish, weak]() {
        ++finish->runs;
        finish->onMainThread = QThread::currentThread() == mainThread();
        auto self = weak.lock();
        // A process or panel that does not exist counts as closed. Only a panel still visible
        // while the block runs makes this false.
        finish->panelClosed = !self || !self->panel() || !self->panel()->isVisible();
    });
}

} // namespace

TEST(QMLongProcess, ShortWorkShowsNoPanelAndFinishesOnceOnTheMainThread)
{
    auto process = QMLongProcess::create();
    auto finish = std::make_shared<Finish>();
    watchFinish(process, finish);
    process->runInBackground([]() { QThread::msleep(200); });
    ASSERT_TRUE(QTest::qWaitFor([&]() { return finish->runs > 0; }, 5000));
    // Waits on after the end, so a pop-up timer that survived the work would show its panel here
    // and fail the next check.
    QTest::qWait(700); // past the default pop-up delay
    EXPECT_EQ(process->panel(), nullptr);
    EXPECT_EQ(finish->runs, 1);
    EXPECT_TRUE(finish->onMainThread);
}

TEST(QMLongProcess, WorkAtItsTotalBeforeTheDelayShowsNoPanel)
{
    auto process = QMLongProcess::create();
    process->setWindowPopUpDelay(0.05);
    process->setTotalCount(10);
    auto finish = std::make_shared<Finish>();
    watchFinish(process, finish);
    auto gate = std::make_shared<Gate>();
    // The raw pointer is enough, since the run itself keeps the process alive, and the work adds
    // no owner of its own.
    process->runInBackground([process = process.get(), gate]() {
        // All 10 of 10 are reported at once while the gate keeps the work running. Time alone
        // would now justify a panel, but there is nothing left to show.
        process->setProgressCount(10);
        gate->wait();
    });
    QTest::qWait(200);
    EXPECT_EQ(process->panel(), nullptr);
    gate->open = true;
    ASSERT_TRUE(QTest::qWaitFor([&]() { return finish->runs > 0; }, 5000));
    EXPECT_EQ(process->panel(), nullptr);
}

TEST(QMLongProcess, PanelShowsProgressAndClosesBeforeTheFinishedBlock)
{
    auto process = QMLongProcess::create();
    process->setWindowPopUpDelay(0.05);
    process->setProgressRefreshDelay(0.02);
    process->setTotalCount(12);
    process->setWindowTitle(QStringLiteral("Copying image files"));
    auto finish = std::make_shared<Finish>();
    watchFinish(process, finish);
    // The list has no lock. The test reads it on the main thread, so it relies on the progress
    // block being called there too.
    QList<std::pair<qint64, qint64>> reported;
    process->setProgressBlock([&reported](qint64 progress, qint64 total) { reported.append({progress, total}); });
    auto gate = std::make_shared<Gate>();
    // The work reports no progress itself. The test sets the count later, which fixes the moment
    // of each change.
    process->runInBackground([gate]() { gate->wait(); });

    ASSERT_TRUE(QTest::qWaitFor([&]() { return process->panel() != nullptr; }, 5000));
    QWidget* panel = process->panel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Copying image files"));
    EXPECT_EQ(process->progressLabel()->text(), QStringLiteral("Done 0 of 12"));
    // The bar is 300 - 2 * 16 = 268 wide, which leaves 16 on either side.
    EXPECT_EQ(panel->size(), QSize(300, 64));
    // y down: the bar's top is 32, the label's lower edge 36 above the panel's.
    EXPECT_EQ(process->progressBar()->geometry(), QRect(16, 32, 268, 16));
    // The label ends at y 28, four pixels above the bar. QRect::bottom() is the last row inside,
    // hence the + 1.
    EXPECT_EQ(process->progressLabel()->geometry().bottom() + 1, 64 - 36);
    EXPECT_EQ(process->progressLabel()->x(), 16);
    EXPECT_EQ(process->progressBar()->maximum(), 12);
    ASSERT_FALSE(reported.isEmpty());
    // The progress block is also told the starting state, 0 of 12, before the count has ever been
    // set.
    EXPECT_EQ(reported.first(), std::make_pair(qint64(0), qint64(12)));

    process->setProgressCount(5); // as the work would
    // Setting the count does not change the label at once; the next refresh does, so the test has
    // to wait for the text.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return process->progressLabel()->text() == "Done 5 of 12"; }, 5000));
    EXPECT_EQ(process->progressBar()->value(), 5);
    EXPECT_EQ(reported.last(), std::make_pair(qint64(5), qint64(12)));

    gate->open = true;
    ASSERT_TRUE(QTest::qWaitFor([&]() { return finish->runs > 0; }, 5000));
    EXPECT_TRUE(finish->panelClosed);
    // The pointer taken earlier is still used here: the end of the work hides the panel and does
    // not delete it while the process is held.
    EXPECT_FALSE(panel->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(finish->runs, 1);
}

TEST(QMLongProcess, PanelWidensForItsWidestText)
{
    auto process = QMLongProcess::create();
    process->setWindowPopUpDelay(0.01);
    process->setTotalCount(1234567);
    process->setProgressStringFormat(QStringLiteral("Copying image %1 of %2 into the frame library folder"));
    auto gate = std::make_shared<Gate>();
    process->runInBackground([gate]() { gate->wait(); });
    ASSERT_TRUE(QTest::qWaitFor([&]() { return process->panel() != nullptr; }, 5000));

    // The widest text has the total in both places. The panel is sized for it from the start,
    // while the label still says 0, so it need not grow during the run.
    QLabel widest(QStringLiteral("Copying image 1234567 of 1234567 into the frame library folder"));
    widest.setFont(process->progressLabel()->font());
    widest.adjustSize();
    // Makes sure that the text plus two margins of 16 exceeds the usual 300. With a narrower font
    // the next check would prove nothing.
    ASSERT_GT(widest.width() + 32, 300);
    EXPECT_EQ(process->panel()->width(), widest.width() + 32);
    EXPECT_EQ(process->progressLabel()->text(),
              QStringLiteral("Copying image 0 of 1234567 into the frame library folder"));
    gate->open = true;
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !process->panel()->isVisible(); }, 5000));
}

TEST(QMLongProcess, RunFinishesAfterTheCallerDroppedItsReference)
{
    auto finish = std::make_shared<Finish>();
    std::weak_ptr<QMLongProcess> weak;
    {
        auto process = QMLongProcess::create();
        weak = process;
        // The block holds only the Finish. Had it captured the process, the check that the process
        // is freed could not succeed.
        process->setProcessFinishedBlock([finish]() { ++finish->runs; });
        process->runInBackground([]() { QThread::msleep(30); });
    }
    EXPECT_FALSE(weak.expired()); // the run holds it
    ASSERT_TRUE(QTest::qWaitFor([&]() { return finish->runs > 0; }, 5000));
    // The finished block runs while the run still holds the process, so its release is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return weak.expired(); }, 5000));
    EXPECT_EQ(finish->runs, 1);
}

TEST(QMLongProcess, FormatsTakePositionalCounts)
{
    EXPECT_EQ(QMLongProcess::formatProgress(QStringLiteral("Done %1 of %2"), 3, 12), QStringLiteral("Done 3 of 12"));
    // Only %1 and %2 are replaced. The percent sign after %1 stays, which gives "42%".
    EXPECT_EQ(QMLongProcess::formatProgress(QStringLiteral("Progress: %1%"), 42, 100), QStringLiteral("Progress: 42%"));
    // The places may come in either order, and signs such as %d, %s or a lone % pass through
    // unchanged.
    EXPECT_EQ(QMLongProcess::formatProgress(QStringLiteral("%2 then %1, %d %s %"), 1, 2),
              QStringLiteral("2 then 1, %d %s %"));
}

// With a window the panel is window-modal over it; with a cancel block it
// offers "Cancel", which runs the block once and lets the work end.
TEST(QMLongProcess, PanelOverAWindowIsModalAndCanCancel)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto process = QMLongProcess::create();
    auto finish = std::make_shared<Finish>();
    watchFinish(process, finish);
    // Set on the main thread by the cancel block and read by the worker, hence atomic.
    std::atomic<bool> stop = false;
    int cancels = 0;
    process->setWindowPopUpDelay(0.01);
    process->setModalWindow(&window);
    process->setCancelBlock([&] {
        ++cancels;
        stop = true;
    });
    // Cancelling does not stop the thread. The work has to watch the flag and return by itself,
    // and only then does the finished block run.
    process->runInBackground([&stop]() {
        while (!stop)
            QThread::msleep(2);
    });
    ASSERT_TRUE(QTest::qWaitFor([&]() { return process->panel() && process->panel()->isVisible(); }, 5000));
    QWidget* panel = process->panel();
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), &window);
    // Found by its object name, which therefore has to stay the same in the panel's code.
    auto* cancel = panel->findChild<QPushButton*>(QStringLiteral("QMLongProcessCancelButton"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    cancel->click(); // disabled after the first press
    ASSERT_TRUE(QTest::qWaitFor([&]() { return finish->runs > 0; }, 5000));
    // Two clicks, one call: the second finds the button disabled.
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(finish->panelClosed);
}

// From the keyboard: Escape and the Close key are the panel's Cancel (Return
// and Enter press a focused Cancel too); a panel without Cancel goes away on
// either key and the work goes on to its end.
TEST(QMLongProcess, EscapeAndTheCloseKeyCancelOrCloseThePanel)
{
    // The first three cases have a Cancel and must run its block. The last two have none, so the
    // same keys may only put the panel away.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool cancellable;
    } cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
        {"Return on Cancel", Qt::Key_Return, Qt::NoModifier, true},
        {"Escape without Cancel", Qt::Key_Escape, Qt::NoModifier, false},
        {"Ctrl+W without Cancel", Qt::Key_W, Qt::ControlModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        window.show();
        auto process = QMLongProcess::create();
        auto finish = std::make_shared<Finish>();
        watchFinish(process, finish);
        // Held by a shared pointer so that the worker has its own hold on the flag and does not
        // depend on this pass of the loop.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        int cancels = 0;
        process->setWindowPopUpDelay(0.01);
        // The other cases get neither a window nor a cancel block, so their panel stands alone.
        if (c.cancellable) {
            process->setModalWindow(&window);
            process->setCancelBlock([&cancels, stop] {
                ++cancels;
                *stop = true;
            });
        }
        process->runInBackground([stop]() {
            while (!*stop)
                QThread::msleep(2);
        });
        ASSERT_TRUE(QTest::qWaitFor([&]() { return process->panel() && process->panel()->isVisible(); }, 5000));
        QWidget* panel = process->panel();
        // Keyboard focus is settled only once the window is active, and the choice of target below
        // depends on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        // Sends the key where a real key press would go: to the widget with the focus, or to the
        // panel if none has it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : panel;
        // Return presses a button only when sent to that button, so this case aims at Cancel
        // itself.
        if (c.key == Qt::Key_Return) {
            target = panel->findChild<QPushButton*>(QStringLiteral("QMLongProcessCancelButton"));
            ASSERT_TRUE(target);
        }
        QTest::keyClick(target, c.key, c.modifiers);
        if (c.cancellable) {
            // Checked without a wait, as the cancel block runs while the key is being handled.
            EXPECT_EQ(cancels, 1);
            ASSERT_TRUE(QTest::qWaitFor([&]() { return finish->runs > 0; }, 5000));
            EXPECT_TRUE(finish->panelClosed);
        } else {
            // The panel goes at once, but the worker still loops until stop is set, so the
            // finished block cannot have run yet.
            EXPECT_FALSE(panel->isVisible());
            EXPECT_EQ(finish->runs, 0) << "the work goes on";
            *stop = true;
            // Closing the panel early must not lose the end of the work: the finished block still
            // arrives.
            ASSERT_TRUE(QTest::qWaitFor([&]() { return finish->runs > 0; }, 5000));
        }
    }
}
