#pragma once

#include <QMutex>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QWidget;

// Runs one piece of work on a background thread. Only when the work outlasts
// the pop-up delay does a small floating panel appear with the title, a bar and
// a label such as "Done 3 of 12", refreshed at a fixed interval. When the work
// ends the panel closes and the finished block runs once on the main thread.
// One instance serves one run. The run keeps the instance alive until the
// finished block has run, so callers may drop their reference at once.
class QMLongProcess : public std::enable_shared_from_this<QMLongProcess> {
public:
    using ProgressBlock = std::function<void(qint64 progressCount, qint64 totalCount)>;

    static std::shared_ptr<QMLongProcess> create();
    ~QMLongProcess();

    // Starts the run and returns at once. Set the properties first. The main
    // thread must keep serving events: the panel and the finish happen there.
    void runInBackground(std::function<void()> work);

    // Ends the run: closes the panel, runs the finished block once and drops it.
    // Called on the main thread when the work has returned.
    void finishedBackgroundTask();

    qint64 totalCount() const { return m_totalCount; }
    void setTotalCount(qint64 count) { m_totalCount = count; }
    // Written by the work from any thread, read by the panel.
    qint64 progressCount() const { return m_progressCount; }
    void setProgressCount(qint64 count) { m_progressCount = count; }
    double windowPopUpDelay() const { return m_windowPopUpDelay; }
    void setWindowPopUpDelay(double seconds) { m_windowPopUpDelay = seconds; }
    double progressRefreshDelay() const { return m_progressRefreshDelay; }
    void setProgressRefreshDelay(double seconds) { m_progressRefreshDelay = seconds; }

    QString windowTitle() const;
    void setWindowTitle(const QString& title);
    // "%1" receives the progress count and "%2" the total count ("Done %1 of %2").
    QString progressStringFormat() const;
    void setProgressStringFormat(const QString& format);

    void setProcessFinishedBlock(std::function<void()> block);
    // With a window, the panel is a window-modal dialog centred on it (the
    // window takes no input while the panel shows); without one it floats.
    void setModalWindow(QWidget* window);
    // With a cancel block, the panel offers a "Cancel" button; pressing it runs
    // the block once on the main thread (the work is expected to stop soon).
    void setCancelBlock(std::function<void()> block);
    // Called on every refresh while the panel shows.
    void setProgressBlock(ProgressBlock block);

    // The panel and its parts once shown; nullptr before.
    QWidget* panel() const { return m_panel; }
    QLabel* progressLabel() const { return m_label; }
    QProgressBar* progressBar() const { return m_bar; }

    // The format with "%1" and "%2" replaced; any other text stays as it is.
    static QString formatProgress(const QString& format, qint64 progress, qint64 total);

private:
    QMLongProcess();
    void popUp();
    void refresh();
    bool panelWanted() const;

    std::atomic<qint64> m_totalCount = 100;
    std::atomic<qint64> m_progressCount = 0;
    std::atomic<double> m_windowPopUpDelay = 0.75;
    std::atomic<double> m_progressRefreshDelay = 0.125;
    mutable QMutex m_mutex; // guards the strings and blocks below
    QString m_windowTitle;
    QString m_progressStringFormat;
    std::function<void()> m_processFinishedBlock;
    ProgressBlock m_progressBlock;

    bool m_finished = false; // main thread only
    QPointer<QWidget> m_panel;
    QPointer<QLabel> m_label;
    QPointer<QProgressBar> m_bar;
    QPointer<QWidget> m_modalWindow;
    std::function<void()> m_cancelBlock; // main thread only
};
