/*
 * Runs a caller's function on a worker thread and shows a progress panel only if it is still
 * unfinished after a delay. runInBackground arranges a delayed popUp and starts the worker, whose
 * last step runs finishedBackgroundTask on the main thread. popUp builds the panel and makes the
 * first refresh, which then schedules the next one until panelWanted turns false or the panel is
 * gone. The counts are atomic and the strings and two blocks sit behind m_mutex, so the work may
 * change them while it runs. Delayed calls and the button hold weak references, so a pending one
 * does not keep a finished run alive.
 */
#include "QMLongProcess.h"

#include "ButtonKeys.h"
#include "ScreenPlacement.h"
#include "ThreadHelpers.h"
#include "ViewExtras.h"
#include "WorkerGuard.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <climits>

namespace {

// Without an application object there is no main thread to compare with, so the answer is false.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// QProgressBar counts in int; larger totals are shown in proportion.
int barUnits(qint64 value, qint64 total)
{
    if (total <= INT_MAX)
        return int(std::clamp<qint64>(value, 0, total));
    // With a total of twice INT_MAX, a value of INT_MAX is half done and gives 1073741823, half
    // the bar's range.
    return int(double(std::clamp<qint64>(value, 0, total)) / double(total) * INT_MAX);
}

// The first rule matches by object name, so it paints the panel and not its children; popUp must
// set exactly that name.
const char* const kPanelStyle =
    "QWidget#QMLongProcessPanel { background: rgb(40, 40, 40); }"
    "QLabel { color: white; background: transparent; }"
    "QProgressBar { border: 1px solid rgb(110, 110, 110); border-radius: 3px; background: rgb(25, 25, 25); }"
    "QProgressBar::chunk { background: rgb(200, 200, 200); }";

} // namespace

std::shared_ptr<QMLongProcess> QMLongProcess::create()
{
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<QMLongProcess>(new QMLongProcess);
}

QMLongProcess::QMLongProcess()
    : m_windowTitle(QCoreApplication::translate("QMLongProcess", "Busy"))
    , m_progressStringFormat(QCoreApplication::translate("QMLongProcess", "Done %1 of %2"))
{
}

QMLongProcess::~QMLongProcess()
{
    // A panel already deleted with its owner window reads as null through the QPointer, so it is
    // not deleted twice.
    if (m_panel)
        m_panel->deleteLater(); // safe from any thread
}

QString QMLongProcess::windowTitle() const
{
    QMutexLocker lock(&m_mutex);
    return m_windowTitle;
}

void QMLongProcess::setWindowTitle(const QString& title)
{
    QMutexLocker lock(&m_mutex);
    m_windowTitle = title;
}

QString QMLongProcess::progressStringFormat() const
{
    QMutexLocker lock(&m_mutex);
    return m_progressStringFormat;
}

void QMLongProcess::setProgressStringFormat(const QString& format)
{
    QMutexLocker lock(&m_mutex);
    m_progressStringFormat = format;
}

void QMLongProcess::setProcessFinishedBlock(std::function<void()> block)
{
    QMutexLocker lock(&m_mutex);
    m_processFinishedBlock = std::move(block);
}

void QMLongProcess::setModalWindow(QWidget* window)
{
    // Held as a QPointer: a window destroyed before popUp reads as null, and the panel then
    // floats.
    m_modalWindow = window;
}

void QMLongProcess::setCancelBlock(std::function<void()> block)
{
    m_cancelBlock = std::move(block);
}

void QMLongProcess::setProgressBlock(ProgressBlock block)
{
    QMutexLocker lock(&m_mutex);
    m_progressBlock = std::move(block);
}

QString QMLongProcess::formatProgress(const QString& format, qint64 progress, qint64 total)
{
    QString text;
    text.reserve(format.size() + 16);
    for (qsizetype i = 0; i < format.size(); ++i) {
        // One pass over the format, so inserted digits are never scanned again. A '%' that is last
        // or followed by another character is copied: "%1 of %2, 5%" with 3 and 12 gives "3 of 12,
        // 5%".
        if (format[i] == QLatin1Char('%') && i + 1 < format.size()
            && (format[i + 1] == QLatin1Char('1') || format[i + 1] == QLatin1Char('2'))) {
            text += QString::number(format[i + 1] == QLatin1Char('1') ? progress : total);
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

void QMLongProcess::runInBackground(std::function<void()> work)
{
    std::weak_ptr<QMLongProcess> weakSelf = weak_from_this();
    Q_ASSERT_X(!weakSelf.expired(), "QMLongProcess", "create instances with QMLongProcess::create()");
    const double delay = m_windowPopUpDelay;
    auto schedulePopUp = [weakSelf, delay]() {
        RunAfterDelay([weakSelf]() {
            if (auto self = weakSelf.lock())
                self->popUp();
        }, delay);
    };
    // popUp creates widgets, which Qt allows only on the main thread, so the delay is started from
    // there.
    if (onMainThread())
        schedulePopUp();
    else
        RunOnMainThread(false, schedulePopUp);

    RunInBackground([strongSelf = shared_from_this(), work = std::move(work)]() mutable {
        // Work that fails still finishes the run (the failure is logged).
        WorkerGuard::run("A long process", work);
        // The worker waits here until the main thread has finished the run; the
        // strong reference is dropped there too, so the instance and its panel
        // always end on the main thread.
        RunOnMainThread(true, [&strongSelf]() {
            // strongSelf is captured by reference so that the reset below empties the worker's own
            // copy; that copy stays valid because the worker waits in this call.
            strongSelf->finishedBackgroundTask();
            strongSelf.reset();
        });
    });
}

void QMLongProcess::finishedBackgroundTask()
{
    // Set first, so that a popUp or refresh still pending finds panelWanted false and does
    // nothing.
    m_finished = true;
    m_cancelBlock = nullptr;
    // close() only hides the panel, as WA_DeleteOnClose is not set; the destructor deletes it.
    if (m_panel)
        m_panel->close();
    std::function<void()> finished;
    {
        QMutexLocker lock(&m_mutex);
        // Taken out under the lock but run after it is released: QMutex is not recursive, so a
        // block calling one of the locking setters would otherwise deadlock.
        finished = std::move(m_processFinishedBlock);
        m_processFinishedBlock = nullptr;
    }
    if (finished)
        finished();
}

bool QMLongProcess::panelWanted() const
{
    // Reaching the total counts as done even while the work still runs, and a total of 0 never
    // brings up a panel.
    return !m_finished && m_progressCount < m_totalCount;
}

void QMLongProcess::popUp()
{
    if (!panelWanted() || m_panel)
        return;
    const qint64 total = m_totalCount;
    constexpr int kPanelHeight = 64;

    QWidget* owner = m_modalWindow ? m_modalWindow->window() : nullptr;
    auto* panel = new QWidget(owner, (owner ? Qt::Dialog : Qt::Tool) | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (owner)
        panel->setWindowModality(Qt::WindowModal);
    panel->setObjectName(QStringLiteral("QMLongProcessPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QString::fromLatin1(kPanelStyle));
    panel->setWindowTitle(windowTitle());

    // Sized for the widest text this run can show.
    auto* label = new QLabel(formatProgress(progressStringFormat(), total, total), panel);
    label->adjustSize();
    const QSize labelSize = label->size();
    // Leaves 16 at each side of the label: a label 400 wide gives 432, one 250 wide gives the
    // minimum of 300.
    const int width = std::max(labelSize.width() + 32, 300);
    panel->setFixedSize(width, kPanelHeight);

    // Laid out bottom-up from the panel's lower edge: the bar 16 above it, the
    // label's lower edge 36 above it.
    auto* bar = new QProgressBar(panel);
    bar->setTextVisible(false);
    bar->setRange(0, barUnits(total, total));
    int barWidth = width - 32;
    QPointer<QPushButton> cancelButton;
    if (m_cancelBlock) {
        auto* cancel = new QPushButton(QCoreApplication::translate("QMLongProcess", "Cancel"), panel);
        cancel->setObjectName(QStringLiteral("QMLongProcessCancelButton"));
        cancelButton = cancel;
        ButtonKeys::install(cancel); // Return and Enter press it too
        cancel->adjustSize();
        const QSize buttonSize = cancel->sizeHint();
        // In a panel 300 wide with a button 80 wide, the bar shrinks from 268 to 180 and the
        // button spans x 204 to 284, keeping the right margin of 16.
        barWidth -= buttonSize.width() + 8;
        cancel->setGeometry(16 + barWidth + 8, kPanelHeight - 8 - buttonSize.height(), buttonSize.width(),
                            buttonSize.height());
        std::weak_ptr<QMLongProcess> weakSelf = weak_from_this();
        QObject::connect(cancel, &QPushButton::clicked, cancel, [weakSelf, cancel] {
            cancel->setEnabled(false);
            auto self = weakSelf.lock();
            if (!self || !self->m_cancelBlock)
                return;
            // Moved to a local so that the block runs at most once. A moved-from std::function is
            // in an unspecified state, hence the explicit null afterwards.
            auto block = std::move(self->m_cancelBlock);
            self->m_cancelBlock = nullptr;
            block();
        });
    }
    // Escape and Ctrl+W are the Cancel button when there is one; a panel
    // without one goes away and the work goes on.
    qm_closeWithKeys(panel, [panel, cancelButton, cancellable = bool(cancelButton)] {
        // The flag is fixed at set-up, because a QPointer that went null later would look like a
        // panel that never had a button.
        if (!cancellable)
            panel->close();
        else if (cancelButton && cancelButton->isEnabled())
            cancelButton->click();
    });
    // With a height of 64 the bar covers y 32 to 48 and the label ends at y 28.
    bar->setGeometry(16, kPanelHeight - 16 - 16, barWidth, 16);
    label->setGeometry(16, kPanelHeight - 36 - labelSize.height(), labelSize.width(), labelSize.height());

    m_panel = panel;
    m_label = label;
    m_bar = bar;

    if (owner) {
        // The owner is a top-level window, so its geometry is in screen coordinates, as move()
        // expects for the panel.
        panel->move(owner->geometry().center() - QPoint(width / 2, kPanelHeight / 2));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel->move(area.center() - QPoint(width / 2, kPanelHeight / 2));
    }
    ScreenPlacement::keepOnScreen(panel);
    panel->show();
    panel->raise();
    panel->activateWindow();
    // The label still shows the total twice from the measuring above; this puts in the real count
    // and starts the repeated refreshes.
    refresh();
}

void QMLongProcess::refresh()
{
    if (!panelWanted() || !m_panel)
        return;
    // Read once, so that the label, the bar and the block all get the same pair of numbers.
    const qint64 progress = m_progressCount;
    const qint64 total = m_totalCount;
    m_label->setText(formatProgress(progressStringFormat(), progress, total));
    m_bar->setValue(barUnits(progress, total));
    ProgressBlock progressBlock;
    {
        QMutexLocker lock(&m_mutex);
        // Copied so that the block runs without the lock and may call the setters itself.
        progressBlock = m_progressBlock;
    }
    if (progressBlock)
        progressBlock(progress, total);

    std::weak_ptr<QMLongProcess> weakSelf = weak_from_this();
    RunAfterDelay([weakSelf]() {
        if (auto self = weakSelf.lock())
            self->refresh();
    }, m_progressRefreshDelay);
}
