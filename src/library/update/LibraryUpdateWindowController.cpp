/*
 * Runs the window of the library update and the single engine behind it. The engine and the window
 * are each made on first use, in either order, so the context, address, texts and log lines are
 * kept in members and handed over when the other side appears. The engine's reports go through
 * onMain(), which queues them to this object's thread, where the widgets and their stored copies
 * are changed together. A run goes from startUpdating() to updateEnded() or updateCancelled(),
 * which both finish in runEnded().
 */
#include "LibraryUpdateWindowController.h"

#include "AlertPresenter.h"
#include "AppSettings.h"
#include "LibraryUpdateEngine.h"
#include "ManagedObjectContext.h"
#include "ScreenPlacement.h"
#include "SoftwareUpdater.h"
#include "ViewExtras.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The log keeps the newest lines only.
constexpr int kMaxLogLines = 20'000;

} // namespace

LibraryUpdateWindowController::LibraryUpdateWindowController(AlertPresenter& alerts, LibraryMetadataStore* metadata,
                                                             AppSettings& settings, QObject* parent)
    : QObject(parent), m_alerts(alerts), m_settings(settings), m_metadata(metadata)
{
}

LibraryUpdateWindowController::~LibraryUpdateWindowController()
{
    // The engine ends its run (serving events meanwhile) while this object,
    // which it reports to, is still whole.
    if (m_updateEngine)
        m_updateEngine->shutdown();
    m_updateEngine.reset();
    // The window has no parent, so nothing else deletes it. The guarded pointer is null when the
    // window was never made, and deleting null does nothing.
    delete m_window;
}

void LibraryUpdateWindowController::setMoc(ManagedObjectContext* moc)
{
    // Kept even without an engine: setupUpdateEngine() hands it over when it makes one.
    m_moc = moc;
    if (m_updateEngine)
        m_updateEngine->setMoc(moc);
}

ManagedObjectContext* LibraryUpdateWindowController::moc() const
{
    return m_moc;
}

void LibraryUpdateWindowController::setServiceURL(const QUrl& url)
{
    // An empty address makes serviceURL() fall back to the setting, which the next check or run
    // then passes to the engine.
    m_serviceURL = url;
    if (m_updateEngine)
        m_updateEngine->setServiceURL(url);
}

QUrl LibraryUpdateWindowController::serviceURL() const
{
    if (!m_serviceURL.isEmpty())
        return m_serviceURL;
    // Read afresh on each call, so an edited setting counts from the next check or run. Strict
    // mode turns a malformed address into an invalid QUrl instead of a corrected guess.
    return QUrl(m_settings.libraryServiceURL().trimmed(), QUrl::StrictMode);
}

void LibraryUpdateWindowController::setupUpdateEngine()
{
    // Exactly one engine, also when the check thread and the main thread ask at once.
    std::call_once(m_engineOnce, [this]() {
        // Built and wired in a local first. A second thread that arrives meanwhile waits in
        // call_once and finds m_updateEngine set when it returns.
        auto engine = std::make_unique<LibraryUpdateEngine>(m_alerts, m_metadata);
        // "I'll update Gildmark": the application's version check, at the
        // address in the settings when it runs.
        engine->setSoftwareUpdateAction([alerts = &m_alerts, settings = &m_settings] {
            SoftwareUpdater::sharedUpdater().checkForUpdates(*alerts, settings->softwareUpdateFeedURL());
        });
        // Its main-thread hand-overs are delivered to it there.
        if (QCoreApplication* app = QCoreApplication::instance(); app && engine->thread() != app->thread())
            engine->moveToThread(app->thread());
        // Reports come from the update thread; these take them there and queue
        // the window's changes themselves, in the order they were sent.
        LibraryUpdateEngine* reporter = engine.get();
        // Direct, so addLineToLog() stamps the line when it is sent, not when the main thread gets
        // round to it.
        connect(reporter, &LibraryUpdateEngine::logLine, this, &LibraryUpdateWindowController::addLineToLog,
                Qt::DirectConnection);
        connect(reporter, &LibraryUpdateEngine::statusChanged, this, &LibraryUpdateWindowController::setStatus,
                Qt::DirectConnection);
        connect(reporter, &LibraryUpdateEngine::progressTextChanged, this,
                &LibraryUpdateWindowController::setProgressIndicatorText, Qt::DirectConnection);
        connect(
            reporter, &LibraryUpdateEngine::progressChanged, this,
            [this](int maximum, int value) {
                updateProgressIndicator([maximum, value](QProgressBar* bar) {
                    // The range goes first because QProgressBar ignores a value outside its range:
                    // with the bar still at 0 to 1, a report of 4 out of 10 would otherwise lose
                    // its 4.
                    bar->setRange(0, maximum);
                    bar->setValue(value);
                });
            },
            Qt::DirectConnection);
        // The ends of a run and the close come on the main thread.
        connect(reporter, &LibraryUpdateEngine::runEnded, this, &LibraryUpdateWindowController::updateEnded);
        connect(reporter, &LibraryUpdateEngine::runCancelled, this, &LibraryUpdateWindowController::updateCancelled);
        connect(reporter, &LibraryUpdateEngine::closeRequested, this, &LibraryUpdateWindowController::close);
        engine->setMoc(m_moc);
        engine->setServiceURL(serviceURL());
        // Handed over last, since the setters take a non-null m_updateEngine to mean an engine
        // they can pass values to.
        m_updateEngine = std::move(engine);
    });
}

LibraryUpdateEngine* LibraryUpdateWindowController::updateEngine()
{
    setupUpdateEngine();
    return m_updateEngine.get();
}

// ---- Window ----

QWidget* LibraryUpdateWindowController::window()
{
    if (m_window)
        return m_window;
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("LibraryUpdateWindow"));
    window->setWindowTitle(tr("Frame Library Update"));
    // Closing only hides the window, so the plain widget pointers stay valid and the log is still
    // there when it is shown again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing the window leaves a run going; Cancel stops it.
    qm_closeWithKeys(window);
    // Cancel answers whatever alert is up: one over this window blocks nothing.
    AlertPresenter::setNeverBlocked(window);

    m_nowDoingLabel = new QLabel(window);
    QFont bold = m_nowDoingLabel->font();
    bold.setBold(true);
    m_nowDoingLabel->setFont(bold);
    m_nowDoingLabel->setTextFormat(Qt::PlainText);
    m_progressIndicatorLabel = new QLabel(window);
    m_progressIndicatorLabel->setTextFormat(Qt::PlainText);
    // Texts from the engine never widen the window.
    for (QLabel* label : {m_nowDoingLabel, m_progressIndicatorLabel})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progressIndicator = new QProgressBar(window);
    m_progressIndicator->setTextVisible(false);
    // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would show it as busy.
    m_progressIndicator->setRange(0, 1);
    m_progressIndicator->setValue(0);
    m_showLogButton = new QPushButton(tr("Show Log"), window);
    m_showLogButton->setCheckable(true);
    m_cancelButton = new QPushButton(tr("Cancel"), window);
    m_logTextView = new QPlainTextEdit(window);
    m_logTextView->setReadOnly(true);
    m_logTextView->setMaximumBlockCount(kMaxLogLines);
    // Long lines (addresses, error texts) wrap inside the narrow window.
    m_logTextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_showLogButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(6);
    layout->addWidget(m_nowDoingLabel);
    layout->addWidget(m_progressIndicatorLabel);
    layout->addWidget(m_progressIndicator);
    layout->addLayout(buttons);
    // The only stretch in the column, so the log takes the extra height when the window grows from
    // 146 to 396.
    layout->addWidget(m_logTextView, 1);

    connect(m_showLogButton, &QPushButton::clicked, this, &LibraryUpdateWindowController::showLogButtonPressed);
    connect(m_cancelButton, &QPushButton::clicked, this, &LibraryUpdateWindowController::cancelButtonPressed);
    // Set before windowDidLoad(), which works on m_window.
    m_window = window;
    windowDidLoad();
    return m_window;
}

void LibraryUpdateWindowController::windowDidLoad()
{
    // startUpdating() sets m_isUpdating before it loads the window, so a window first made by a
    // run comes up with Cancel enabled.
    m_cancelButton->setEnabled(m_isUpdating);
    m_window->resize(kWidth, kCollapsedHeight);
    // Before any run the window says so rather than showing an empty bar.
    const bool neverRan = !m_isUpdating && m_pendingStatus.isEmpty();
    m_nowDoingLabel->setText(neverRan ? tr("No library update has run yet") : m_pendingStatus);
    m_progressIndicatorLabel->setText(neverRan ? tr("Choose Library ▸ Update Library… to look for new frames.")
                                               : m_pendingProgressText);
    // Stays hidden until startUpdating() shows it, unless a run or a status came before the
    // window.
    m_progressIndicator->setVisible(!neverRan);
    for (const QString& line : std::as_const(m_pendingLog))
        m_logTextView->appendPlainText(line);
    // From now on addLineToLog() writes straight to the view. Its blocks run on this same thread,
    // so no line can slip in between the copying and the clearing.
    m_pendingLog.clear();
    if (m_isUpdating)
        m_progressIndicator->setRange(0, 0);
    resizeWindowBasedOnLogButton(false);
}

void LibraryUpdateWindowController::showWindow()
{
    QWidget* w = window();
    ScreenPlacement::keepOnScreen(w);
    w->show();
    w->raise();
    w->activateWindow();
}

void LibraryUpdateWindowController::close()
{
    if (m_window)
        m_window->close();
}

// Fits the window to the state of the log button: the height limits are lifted, the height is
// changed at once or by animation, and settle() then fixes it again.
void LibraryUpdateWindowController::resizeWindowBasedOnLogButton(bool animate)
{
    if (!m_window)
        return;
    const bool shown = m_showLogButton->isChecked();
    m_showLogButton->setText(shown ? tr("Hide Log") : tr("Show Log"));
    const int height = shown ? kExpandedHeight : kCollapsedHeight;
    QRect frame = m_window->geometry();
    // A second click may come halfway through. An animation stopped early does not emit
    // finished(), so its settle() never fixes the height that is no longer wanted.
    if (m_animation)
        m_animation->stop();
    // The log stays visible while the window moves in either direction; settle() hides it only
    // once the window has shrunk.
    m_logTextView->setVisible(true);
    m_window->setMinimumHeight(0);
    m_window->setMaximumHeight(QWIDGETSIZE_MAX);
    auto settle = [this, shown, height]() {
        if (!m_window)
            return;
        m_logTextView->setVisible(shown);
        m_window->setFixedHeight(height);
        if (m_window->isVisible())
            ScreenPlacement::keepOnScreen(m_window); // the log grows the window downwards
    };
    // Nothing to move, but the limits lifted above must still be fixed again.
    if (frame.height() == height) {
        settle();
        return;
    }
    // Widgets grow downwards: the top edge stays where it is.
    frame.setHeight(height);
    if (!animate || m_animationMs <= 0 || !m_window->isVisible()) {
        m_window->setGeometry(frame);
        settle();
        return;
    }
    // Without a start value the animation begins at the current geometry, so a reversed toggle
    // goes on from the height it had reached.
    m_animation = new QPropertyAnimation(m_window, "geometry", this);
    m_animation->setDuration(m_animationMs);
    m_animation->setEndValue(frame);
    connect(m_animation, &QPropertyAnimation::finished, this, settle);
    m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LibraryUpdateWindowController::showLogButtonPressed()
{
    // The click has already flipped the checkable button, so its new state is the one wanted.
    resizeWindowBasedOnLogButton(true);
}

void LibraryUpdateWindowController::cancelButtonPressed()
{
    // Only asks for the end: m_isUpdating stays true until the engine's runCancelled or runEnded
    // signal arrives.
    if (m_updateEngine)
        m_updateEngine->cancelUpdate();
}

// ---- Runs ----

std::optional<QStringList> LibraryUpdateWindowController::checkUpdates(GMError* error)
{
    setupUpdateEngine();
    m_updateEngine->setServiceURL(serviceURL());
    return m_updateEngine->updatesPending(error);
}

void LibraryUpdateWindowController::startUpdating()
{
    // A request during a run is ignored, and after stopForQuit() every request is, as m_stopped is
    // never cleared.
    if (m_isUpdating || m_stopped)
        return;
    m_isUpdating = true;
    window();
    m_cancelButton->setEnabled(true);
    // Busy until the first progress report; this also wipes the range an earlier run left in the
    // bar.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->show();
    // No status so far means the label may hold the "No library update has run yet" text, which is
    // now untrue. Otherwise the last status stays until a new one comes.
    if (m_pendingStatus.isEmpty())
        m_nowDoingLabel->clear();
    if (m_pendingProgressText.isEmpty())
        m_progressIndicatorLabel->clear();
    addLineToLog(tr("Starting library update"));
    setupUpdateEngine();
    m_updateEngine->setServiceURL(serviceURL());
    m_updateEngine->startUpdate();
}

void LibraryUpdateWindowController::stopForQuit()
{
    // Set before the shutdown, which may serve events: a startUpdating() delivered meanwhile is
    // refused.
    m_stopped = true;
    setupUpdateEngine(); // so that a check about to start is refused too
    m_updateEngine->shutdown();
}

void LibraryUpdateWindowController::updateEnded(int problemCount)
{
    // For example, 0 gives the plain text, 1 the singular and 3 "3 items could not be updated".
    runEnded(problemCount == 1 ? tr("Finished library update; 1 item could not be updated")
             : problemCount > 1 ? tr("Finished library update; %1 items could not be updated").arg(problemCount)
                                : tr("Finished library update"));
}

void LibraryUpdateWindowController::updateCancelled()
{
    runEnded(tr("Cancelled library update"));
}

// The end of a run, completed or cancelled: the window says how it ended and
// whoever waits for the run hears of it.
void LibraryUpdateWindowController::runEnded(const QString& text)
{
    // Changed at once, while the texts below are queued, so a handler that starts the next run is
    // not refused.
    m_isUpdating = false;
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    setStatus(text);
    setProgressIndicatorText(QString());
    addLineToLog(text);
    // Queued behind the three reports above, so whoever is told finds the final status and log
    // line in place.
    onMain([this]() {
        if (m_runEnded)
            m_runEnded();
        emit updateFinished();
    });
}

// ---- Reports from any thread ----

void LibraryUpdateWindowController::onMain(std::function<void()> block)
{
    // Queued even on the main thread, so lines keep the order they were sent in.
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

void LibraryUpdateWindowController::addLineToLog(const QString& line)
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    // One arg() call fills both places in a single pass, so a "%1" inside the line stays as it is.
    const QString stamped = QStringLiteral("%1: %2").arg(LibraryUpdateEngine::dateDescription(now), line);
    // With this object as the context, Qt drops blocks still queued when it is destroyed. The text
    // is captured by value because the caller's string may be gone by then.
    onMain([this, stamped]() {
        if (m_logTextView) {
            m_logTextView->appendPlainText(stamped);
            m_logTextView->verticalScrollBar()->setValue(m_logTextView->verticalScrollBar()->maximum());
        } else {
            m_pendingLog.append(stamped);
        }
    });
}

void LibraryUpdateWindowController::setStatus(const QString& status)
{
    onMain([this, status]() {
        // Kept up to date after loading too, as startUpdating() uses it to tell a real status from
        // the opening text.
        m_pendingStatus = status;
        if (m_nowDoingLabel)
            m_nowDoingLabel->setText(status);
    });
}

void LibraryUpdateWindowController::setProgressIndicatorText(const QString& text)
{
    onMain([this, text]() {
        m_pendingProgressText = text;
        if (m_progressIndicatorLabel)
            m_progressIndicatorLabel->setText(text);
    });
}

void LibraryUpdateWindowController::updateProgressIndicator(std::function<void(QProgressBar*)> block)
{
    onMain([this, block = std::move(block)]() {
        // Unlike the texts, progress is not stored: a report that comes before the window exists
        // is dropped.
        if (m_progressIndicator && block)
            block(m_progressIndicator);
    });
}

QString LibraryUpdateWindowController::statusText() const
{
    // Shows only what has been delivered: a status just set appears after the event loop has run
    // its block.
    return m_nowDoingLabel ? m_nowDoingLabel->text() : m_pendingStatus;
}

QString LibraryUpdateWindowController::progressText() const
{
    return m_progressIndicatorLabel ? m_progressIndicatorLabel->text() : m_pendingProgressText;
}

QString LibraryUpdateWindowController::logText() const
{
    // Loading empties the pending list, so each line is found in one place or the other.
    return m_logTextView ? m_logTextView->toPlainText() : m_pendingLog.join(QLatin1Char('\n'));
}
