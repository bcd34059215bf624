#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Runs an action once after a delay, keyed so that a new request for the same
// key replaces the pending one. The stores use it for their delayed saves;
// tests install one with a clock of their own.
class SaveScheduler {
public:
    virtual ~SaveScheduler() = default;
    virtual void schedule(const void* key, std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual void cancel(const void* key) = 0;

    // The real one: single-shot timers on the calling thread's event loop.
    static std::unique_ptr<SaveScheduler> makeTimerScheduler();
};
