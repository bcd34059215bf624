#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QSocketNotifier;

// A connected TCP socket that a server reads and writes without blocking, on
// the thread it lives on. The two directions are kept apart: the end of the
// peer's input leaves the socket open for the answers still to be sent, and
// the server says when its own output ends and when the socket closes.
// Input is taken from the system while less than the read-ahead waits here;
// readable() says more has come or the input has ended. Output waits here
// until the system takes it; written() says it took some.
class TCPStream : public QObject {
    Q_OBJECT
public:
    // Takes over the descriptor of a connected socket.
    TCPStream(int descriptor, qint64 readAhead, QObject* parent = nullptr);
    ~TCPStream() override; // closes the socket

    qint64 bytesAvailable() const;
    QByteArray read(qint64 most);
    qint64 skip(qint64 most);
    // The peer has sent its last byte, and everything before it has been taken in.
    bool inputEnded() const;

    // Sends as much as the system takes now; the rest waits for written().
    void write(const QByteArray& bytes);
    qint64 bytesToWrite() const;
    // How long output has waited without the system taking any of it; 0 when none waits.
    qint64 stalledMs() const;
    // Once everything written has gone, the peer is told that nothing more
    // follows; input may still be read.
    void finishOutput();

    // The connection failed (reset by the peer, say): nothing more goes either way.
    bool isBroken() const;
    bool isOpen() const;
    // Closes the socket. Input that came and was not read makes the system
    // reset the connection, as does output not yet sent with abort().
    void close();
    void abort();

signals:
    void readable();
    void written(qint64 bytes);
    void failed();

private:
    void takeInput();
    void sendOutput();
    // What the system took, or -1 when the connection broke.
    qint64 send();
    void fail();
    void updateNotifiers();

    int m_descriptor = -1;
    qint64 m_readAhead = 0;
    std::unique_ptr<QSocketNotifier> m_reader;
    std::unique_ptr<QSocketNotifier> m_writer;
    QByteArray m_input;
    bool m_inputEnded = false;
    QByteArray m_output;
    qsizetype m_outputSent = 0; // of m_output
    QElapsedTimer m_outputMoved;
    bool m_finishOutput = false;
    bool m_outputFinished = false;
    bool m_broken = false;
};
