#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// Measures how long the main thread is kept from its event loop: a 1 ms
// precise timer notes the time between its turns (a gap is at least the
// interval) without keeping the thread busy itself.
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
        m_blocks = 0;
        m_turns.start();
        m_probe.start();
    }
    // Counts a call that held the loop (a synchronous start, say) as a gap too.
    void turn()
    {
        const qint64 gap = m_turns.nsecsElapsed();
        m_longest = std::max(m_longest, gap);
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
    int blocksOver50ms() const { return m_blocks; }

private:
    QTimer m_probe;
    QElapsedTimer m_turns;
    qint64 m_longest = 0;
    int m_blocks = 0;
};
