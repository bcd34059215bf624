#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the termination signals (SIGTERM, SIGINT, SIGHUP) into a Qt signal
// delivered on the main thread's event loop, so the program can end cleanly
// instead of being cut off. The signal handler only writes one byte to a pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers once per process and answers the watcher; the
    // file-size limit's signal is then ignored too (below).
    static TerminationSignals* install();
    // A write past the file-size limit (ulimit -f) sends SIGXFSZ, which ends
    // the process with everything unsaved. Ignored, it lets that write fail
    // with EFBIG instead, reported like a full disk ("File too large").
    static void ignoreFileSizeLimitSignal();

signals:
    void terminationRequested(int signalNumber);

private:
    explicit TerminationSignals(QObject* parent);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
