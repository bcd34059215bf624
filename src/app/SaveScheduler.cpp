#include "SaveScheduler.h"

#include <QTimer>

#include <map>

namespace {

class TimerSaveScheduler : public SaveScheduler {
public:
    void schedule(const void* key, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        cancel(key);
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QTimer* raw = timer.get();
        QObject::connect(raw, &QTimer::timeout, raw, [this, key, action = std::move(action)] {
            // The timer goes before the action runs, so the action may schedule again.
            auto it = m_timers.find(key);
            if (it == m_timers.end())
                return;
            it->second.release()->deleteLater(); // still owns this slot's copy of the action
            m_timers.erase(it);
            action();
        });
        raw->start(delay);
        m_timers[key] = std::move(timer);
    }

    void cancel(const void* key) override { m_timers.erase(key); }

private:
    std::map<const void*, std::unique_ptr<QTimer>> m_timers;
};

} // namespace

std::unique_ptr<SaveScheduler> SaveScheduler::makeTimerScheduler()
{
    return std::make_unique<TimerSaveScheduler>();
}
