/*
 * Polls a condition between short turns of the event loop. It is tested before the deadline, so
 * one that already holds succeeds even with zero milliseconds.
 */
#include "TestEventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace TestEventLoop {

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace TestEventLoop
