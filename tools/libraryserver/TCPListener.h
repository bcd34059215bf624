#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// A listening TCP socket on the thread it lives on: accepts connections and
// hands out their descriptors (non-blocking, closed on exec). When the
// process has no descriptor left for a connection, it stops accepting until
// one comes free (descriptorFreed(), or a moment later), rather than being
// told of the same waiting connection over and over; the connections wait
// with the system meanwhile.
class TCPListener : public QObject {
    Q_OBJECT
public:
    explicit TCPListener(QObject* parent = nullptr);
    ~TCPListener() override;

    // Up to backlog connections wait with the system to be accepted.
    bool listen(const QHostAddress& address, quint16 port, int backlog, QString* error);
    void close();
    bool isListening() const;
    quint16 port() const;
    QHostAddress address() const;

    // A descriptor of the process was closed: accepting starts again if it had stopped.
    void descriptorFreed();

signals:
    // The descriptor is the receiver's to close.
    void accepted(int descriptor);
    // Accepting stopped for want of a descriptor.
    void outOfDescriptors();

private:
    void acceptWaiting();
    void resume();

    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
    bool m_paused = false;
};
