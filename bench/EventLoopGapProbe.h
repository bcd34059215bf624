#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

// Measures how long the main thread is kept from its event loop: a 1 ms
// precise timer notes the time between its turns (a gap is at least the
// interval) without keeping the thread busy itself. On a loaded machine a gap
// also holds the time the thread waited for a core, so the thread's own CPU
// time in its busiest gap is noted too: that part is work done on the thread.
class EventLoopGapProbe {
public:
    static constexpr qint64 kBlockNs = 50'000'000; // a gap over this is a freeze a user notices

    EventLoopGapProbe()
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(1);
        QObject::connect(&m_probe, &QTimer::timeout, [this] { turn(); });
    }

    void start()
    {
        m_longest = 0;
        m_busiest = 0;
        m_blocks = 0;
        m_cpuAtTurn = threadCpuNs();
        m_turns.start();
        m_probe.start();
    }
    // Counts a call that held the loop (a synchronous start, say) as a gap too.
    void turn()
    {
        const qint64 gap = m_turns.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, gap);
        m_busiest = std::max(m_busiest, cpu - m_cpuAtTurn);
        m_cpuAtTurn = cpu;
        if (gap > kBlockNs)
            ++m_blocks;
        m_turns.restart();
    }
    void stop()
    {
        turn();
        m_probe.stop();
    }

    double longestMs() const { return double(m_longest) / 1e6; }
    double busiestMs() const { return double(m_busiest) / 1e6; }
    int blocksOver50ms() const { return m_blocks; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QTimer m_probe;
    QElapsedTimer m_turns;
    qint64 m_longest = 0;
    qint64 m_busiest = 0;
    qint64 m_cpuAtTurn = 0;
    int m_blocks = 0;
};
