/*
 * Decides that a file has settled by comparing two snapshots taken one timer interval apart.
 * start() takes the first one; each poll() takes another and either emits one of the two signals
 * and ends, or keeps the newer snapshot and re-arms the single-shot timer.
 */
#include "StableFilePoller.h"

#include <QFileInfo>
#include <QTimer>

StableFilePoller::StableFilePoller(const QString& path, QObject* parent) : QObject(parent), m_path(path)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDefaultIntervalMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &StableFilePoller::poll);
}

void StableFilePoller::setInterval(int milliseconds)
{
    m_timer->setInterval(std::max(1, milliseconds));
}

void StableFilePoller::setTimeLimit(int milliseconds)
{
    m_timeLimit = milliseconds;
}

void StableFilePoller::start()
{
    m_elapsed = 0;
    m_last = read();
    m_timer->start();
}

void StableFilePoller::stop()
{
    m_timer->stop();
}

bool StableFilePoller::isActive() const
{
    return m_timer->isActive();
}

StableFilePoller::Reading StableFilePoller::read() const
{
    Reading reading;
    const QFileInfo info(m_path);
    if (!info.exists() || !info.isFile())
        return reading;
    reading.exists = true;
    reading.modified = info.lastModified();
    reading.size = info.size();
    return reading;
}

void StableFilePoller::poll()
{
    // Counts intervals, not clock time: with the defaults, 1200 ms a poll reaches 120000 on the
    // 100th poll.
    m_elapsed += m_timer->interval();
    const Reading now = read();
    // Tested before the time limit, so a file that settles on the last poll is still reported as
    // stable.
    if (m_last.exists && now == m_last) {
        emit fileIsStable(m_path);
        return;
    }
    if (m_elapsed >= m_timeLimit) {
        emit gaveUp(m_path);
        return;
    }
    m_last = now;
    m_timer->start();
}
