/*
 * Binds a non-blocking socket, lets the event loop say when connections wait, then accepts them in
 * bursts and passes their descriptors on through a signal. A successful listen() creates the read
 * notifier that drives acceptWaiting(); close() undoes both, and listen() runs it first so that
 * one object holds at most one socket. When accepting fails for want of resources, the notifier is
 * switched off until resume() runs, called by the retry timer or by descriptorFreed(). A negative
 * m_descriptor stands for not listening.
 */
#include "TCPListener.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Connections accepted at one notification; the rest wait for the next, other
// work being done in between.
constexpr int kAcceptBurst = 64;
// Out of descriptors, accepting is tried again after this even when no
// connection of the server has closed.
constexpr int kRetryMs = 250;

// errno must still be that of the failed call, so this comes before any clean-up that could change
// it. A port in use reads "listen: Address already in use" in English, as bind and listen share
// that label.
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

TCPListener::TCPListener(QObject* parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &TCPListener::resume);
}

TCPListener::~TCPListener()
{
    close();
}

// The old socket goes first, so a failed call leaves the object not listening. error may be null
// and is written only on failure.
bool TCPListener::listen(const QHostAddress& address, quint16 port, int backlog, QString* error)
{
    close();
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    bool dualStack = false;
    // Any has neither the IPv4 nor the IPv6 protocol, so it is tested for by value. It takes the
    // IPv6 form with the address left zero, the wildcard, and turning IPV6_V6ONLY off below lets
    // IPv4 clients in through the same socket.
    if (address == QHostAddress::Any || address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = family = AF_INET6;
        in6->sin6_port = htons(port);
        dualStack = address == QHostAddress::Any;
        if (!dualStack) {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
            in6->sin6_scope_id = address.scopeId().toUInt();
        }
        length = sizeof(sockaddr_in6);
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        if (error)
            *error = QStringLiteral("Not an address to listen on: %1").arg(address.toString());
        return false;
    }
    // acceptWaiting() accepts until the system has none left; on a blocking socket that last call
    // would hold up the whole thread.
    const int descriptor = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        if (error)
            *error = systemError("socket");
        return false;
    }
    // A port a previous run left waiting for late packets can be taken again at once.
    const int one = 1;
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) {
        const int v6only = dualStack ? 0 : 1;
        setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&storage), length) != 0
        || ::listen(descriptor, backlog) != 0) {
        if (error)
            *error = systemError("listen");
        ::close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    m_paused = false;
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TCPListener::acceptWaiting);
    return true;
}

void TCPListener::close()
{
    // The notifier goes before the descriptor, whose number the system may give to the next file
    // or socket opened.
    m_retry.stop();
    m_notifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

bool TCPListener::isListening() const
{
    return m_descriptor >= 0;
}

// Asks the system instead of keeping the number given, so after listen() with port 0 this is the
// port the system picked.
quint16 TCPListener::port() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (m_descriptor < 0 || getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

QHostAddress TCPListener::address() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (m_descriptor < 0 || getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return {};
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
    // Listening on every address of both kinds shows as the IPv6 "any".
    return address == QHostAddress::AnyIPv6 && storage.ss_family == AF_INET6 ? QHostAddress(QHostAddress::Any)
                                                                                : address;
}

void TCPListener::descriptorFreed()
{
    if (m_paused)
        resume();
}

void TCPListener::acceptWaiting()
{
    // The descriptor is looked at on each pass because accepted() may run a receiver's code in
    // between.
    for (int i = 0; i < kAcceptBurst && m_descriptor >= 0; ++i) {
        const int descriptor = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            emit accepted(descriptor);
            continue;
        }
        switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return;
        case EINTR:
        case ECONNABORTED:
        // A connection that failed before it was accepted; the next may be fine.
        case EPROTO:
        // Linux passes network errors already pending on a new connection out through accept, so
        // these do not condemn the listening socket. Each still uses up one pass of the burst.
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EPERM:
            continue;
        default:
            // Out of descriptors or memory: the waiting connection stays
            // waiting, and telling of it again at once would be told again.
            m_paused = true;
            m_notifier->setEnabled(false);
            m_retry.start();
            // The pause is fully set up before the signal goes out, so a receiver that closes
            // something and calls descriptorFreed() resumes at once.
            emit outOfDescriptors();
            return;
        }
    }
}

// A connection still waiting is reported as soon as the notifier is on again, since it tells of a
// state. After close() there is no notifier to switch on.
void TCPListener::resume()
{
    m_retry.stop();
    m_paused = false;
    if (m_notifier)
        m_notifier->setEnabled(true);
}
