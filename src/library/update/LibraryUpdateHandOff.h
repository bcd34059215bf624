#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <any>
#include <coroutine>

// A value one thread hands to a step of the library update that waits for it:
// a reply, a main-thread call's outcome, a pool task's result, an alert's
// answer. The first resolve() or abandon() counts, from any thread; the
// waiting step is then resumed on its context's thread through that thread's
// event loop (never inside the resolving call). A hand-off can be marked as
// being worked on, after which abandon() leaves it to its worker. Awaited
// with `co_await *handOff`, which answers whether a value came; a thread
// without a step waits with wait().
class LibraryUpdateHandOff {
public:
    explicit LibraryUpdateHandOff(QObject* resumeContext) : m_context(resumeContext) {}

    // The first answer wins; false when it came too late.
    bool resolve(std::any value = std::any()) { return finish(true, std::move(value), false); }
    // Ends the wait without a value, unless the hand-off is being worked on.
    void abandon() { finish(false, std::any(), true); }
    // Marks the hand-off as being worked on; false when it has ended already.
    bool begin()
    {
        QMutexLocker lock(&m_mutex);
        if (m_done)
            return false;
        m_working = true;
        return true;
    }
    bool isDone() const
    {
        QMutexLocker lock(&m_mutex);
        return m_done;
    }

    // The value handed over (once it came).
    template <class T>
    T take()
    {
        QMutexLocker lock(&m_mutex);
        return std::any_cast<T>(std::move(m_value));
    }

    // What `co_await *handOff` waits with: true when a value came.
    struct Awaiter {
        LibraryUpdateHandOff* handOff;
        bool await_ready() const { return handOff->isDone(); }
        bool await_suspend(std::coroutine_handle<> waiting) { return handOff->suspend(waiting); }
        bool await_resume() const { return handOff->resolved(); }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

    // For a thread that runs no step: waits until the hand-off has ended.
    bool wait()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_done)
            m_ended.wait(&m_mutex);
        return m_resolved;
    }

private:
    // False when the hand-off has ended already (the step goes on at once).
    bool suspend(std::coroutine_handle<> waiting)
    {
        QMutexLocker lock(&m_mutex);
        if (m_done)
            return false;
        m_waiting = waiting;
        return true;
    }
    bool resolved() const
    {
        QMutexLocker lock(&m_mutex);
        return m_resolved;
    }

    bool finish(bool resolved, std::any value, bool onlyIfIdle)
    {
        std::coroutine_handle<> waiting;
        QObject* context = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            if (m_done || (onlyIfIdle && m_working))
                return false;
            m_done = true;
            m_resolved = resolved;
            m_value = std::move(value);
            waiting = std::exchange(m_waiting, {});
            context = m_context;
            m_ended.wakeAll();
        }
        if (waiting && context)
            QMetaObject::invokeMethod(context, [waiting]() { waiting.resume(); }, Qt::QueuedConnection);
        return true;
    }

    mutable QMutex m_mutex;
    QWaitCondition m_ended;
    QObject* m_context; // outlives every hand-off that is still waited for
    std::coroutine_handle<> m_waiting;
    std::any m_value;
    bool m_done = false;
    bool m_resolved = false;
    bool m_working = false;
};
