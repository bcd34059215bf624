#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the termination signals (SIGTERM, SIGINT, SIGHUP) into a Qt signal
// delivered on the main thread's event loop, so the program can end cleanly
// instead of being cut off. The signal handler only writes one byte to a pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers once per process and answers the watcher.
    static TerminationSignals* install();

signals:
    void terminationRequested(int signalNumber);

private:
    explicit TerminationSignals(QObject* parent);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
