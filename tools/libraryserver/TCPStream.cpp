/*
 * Moves bytes between a socket and two buffers, with one notifier for each direction calling
 * takeInput() and sendOutput() from the event loop. Input is received up to the read-ahead and
 * then left with the system until read() or skip() makes room. Output is tried at once by write()
 * and finishOutput(), and what the system does not take goes later through sendOutput(); all three
 * share send(). Changes to the buffers are followed by updateNotifiers(), which decides what is
 * watched. A broken or closed stream stays so.
 */
#include "TCPStream.h"

#include <QSocketNotifier>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

TCPStream::TCPStream(int descriptor, qint64 readAhead, QObject* parent)
    : QObject(parent), m_descriptor(descriptor), m_readAhead(readAhead)
{
    // Answers go out as soon as they are written; no waiting for acknowledgements.
    const int one = 1;
    setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_reader = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    m_writer = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Write);
    connect(m_reader.get(), &QSocketNotifier::activated, this, &TCPStream::takeInput);
    connect(m_writer.get(), &QSocketNotifier::activated, this, &TCPStream::sendOutput);
    updateNotifiers();
}

TCPStream::~TCPStream()
{
    close();
}

qint64 TCPStream::bytesAvailable() const
{
    return m_input.size();
}

QByteArray TCPStream::read(qint64 most)
{
    const QByteArray bytes = m_input.left(most);
    m_input.remove(0, bytes.size());
    updateNotifiers();
    return bytes;
}

qint64 TCPStream::skip(qint64 most)
{
    const qint64 n = std::min<qint64>(most, m_input.size());
    m_input.remove(0, n);
    updateNotifiers();
    return n;
}

bool TCPStream::inputEnded() const
{
    return m_inputEnded;
}

// What goes out here is not told by written(), which sendOutput() alone emits; the caller sees
// what is left in bytesToWrite(). Bytes given after a failure, close() or finishOutput() are
// dropped.
void TCPStream::write(const QByteArray& bytes)
{
    if (!isOpen() || m_broken || m_finishOutput || bytes.isEmpty())
        return;
    if (m_output.size() == m_outputSent) {
        m_output.clear();
        m_outputSent = 0;
        m_outputMoved.start(); // the wait starts now
    } else if (m_outputSent > 0) {
        // Dropping the part already sent keeps the buffer to what still waits: 10 bytes with 4
        // sent become 6 before the new ones are added.
        m_output.remove(0, m_outputSent);
        m_outputSent = 0;
    }
    m_output += bytes;
    // The failure is told from the event loop, never from inside a write.
    if (send() < 0)
        QMetaObject::invokeMethod(this, [this]() { emit failed(); }, Qt::QueuedConnection);
}

qint64 TCPStream::bytesToWrite() const
{
    return m_output.size() - m_outputSent;
}

// The clock starts when output begins to wait and again whenever the system takes some; adding to
// output that already waits leaves it running.
qint64 TCPStream::stalledMs() const
{
    return bytesToWrite() > 0 ? m_outputMoved.elapsed() : 0;
}

void TCPStream::finishOutput()
{
    if (m_finishOutput)
        return;
    m_finishOutput = true;
    // With no output waiting, send() skips its loop and ends the sending side right here.
    if (send() < 0)
        QMetaObject::invokeMethod(this, [this]() { emit failed(); }, Qt::QueuedConnection);
}

bool TCPStream::isBroken() const
{
    return m_broken;
}

bool TCPStream::isOpen() const
{
    return m_descriptor >= 0;
}

void TCPStream::close()
{
    if (m_descriptor < 0)
        return;
    // The notifiers stop watching before the descriptor goes (they are
    // deleted with the stream: this may run from one of their signals).
    m_reader->setEnabled(false);
    m_writer->setEnabled(false);
    ::close(m_descriptor);
    m_descriptor = -1;
}

void TCPStream::abort()
{
    if (m_descriptor >= 0) {
        // Nothing left over is sent: the peer is told at once with a reset.
        const linger now{1, 0};
        setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close();
}

void TCPStream::takeInput()
{
    while (m_input.size() < m_readAhead) {
        const qsizetype had = m_input.size();
        // The buffer grows to the full read-ahead for the call and is cut back to what came: with
        // 100 bytes held and 40 received it ends at 140. The space offered is above zero inside
        // this loop, so a result of 0 means that the peer has ended its side.
        m_input.resize(m_readAhead);
        const ssize_t n = ::recv(m_descriptor, m_input.data() + had, size_t(m_readAhead - had), 0);
        m_input.resize(had + std::max<qsizetype>(0, n));
        if (n > 0)
            continue;
        if (n == 0) {
            m_inputEnded = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        fail();
        return;
    }
    updateNotifiers();
    // Also emitted when the loop found nothing new, so a receiver has to look at bytesAvailable()
    // and inputEnded().
    emit readable();
}

void TCPStream::sendOutput()
{
    const qint64 sent = send();
    if (sent < 0)
        emit failed();
    else if (sent > 0)
        emit written(sent);
}

qint64 TCPStream::send()
{
    if (!isOpen() || m_broken)
        return -1;
    qint64 sent = 0;
    while (m_outputSent < m_output.size()) {
        // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(m_descriptor, m_output.constData() + m_outputSent,
                                 size_t(m_output.size() - m_outputSent), MSG_NOSIGNAL);
        if (n > 0) {
            m_outputSent += n;
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        m_broken = true;
        updateNotifiers();
        return -1;
    }
    if (sent > 0)
        m_outputMoved.start();
    if (m_outputSent == m_output.size()) {
        m_output.clear();
        m_outputSent = 0;
        // The shutdown waits for the last byte and is done once, though send() may come by here
        // again.
        if (m_finishOutput && !m_outputFinished) {
            ::shutdown(m_descriptor, SHUT_WR);
            m_outputFinished = true;
        }
    }
    updateNotifiers();
    return sent;
}

// Emits directly, as its caller takeInput() runs from the event loop; send() sets m_broken by
// itself so that write() can put the signal off.
void TCPStream::fail()
{
    m_broken = true;
    updateNotifiers();
    emit failed();
}

// Leaving the socket unwatched while the input is full lets the system's buffer fill, and TCP then
// slows the peer down.
void TCPStream::updateNotifiers()
{
    if (!isOpen())
        return;
    // The notifiers report a state, not a change: one left on with nothing to
    // do would report it over and over.
    m_reader->setEnabled(!m_broken && !m_inputEnded && m_input.size() < m_readAhead);
    m_writer->setEnabled(!m_broken && bytesToWrite() > 0);
}
