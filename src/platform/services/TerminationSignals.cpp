/*
 * Carries a signal number out of the signal handler and into the event loop over a socket pair:
 * handleSignal() writes it to one end, and a notifier on the other end calls readSignal(), which
 * emits it. The pair is shared by the whole process, so install() fills it before any handler can
 * run.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void handleSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

} // namespace

void TerminationSignals::ignoreFileSizeLimitSignal()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

TerminationSignals* TerminationSignals::install()
{
    static TerminationSignals* watcher = nullptr;
    // After a failed socketpair() this is still null, so a later call tries again.
    if (watcher)
        return watcher;
    ignoreFileSizeLimitSignal();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return nullptr;
    // Non-blocking at both ends: the handler cannot hang on a full buffer, and the loop in
    // readSignal() ends once the buffer is empty.
    for (int end : g_pipe)
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    watcher = new TerminationSignals(QCoreApplication::instance());
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
    return watcher;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(g_pipe[1], &byte, 1) == 1)
        emit terminationRequested(int(byte));
}
