#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

// A step of the library update written as a coroutine: it runs when it is
// awaited, on the awaiting thread, and hands its value (or what it threw) to
// the step that awaited it. A step waits for other threads with
// LibraryUpdateHandOff and is resumed on the update thread's event loop, so no
// thread ever blocks and no event loop is entered for a wait. Destroying an
// unfinished step destroys the steps it awaits.
template <class T>
class LibraryUpdateTask {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle handle) noexcept
        {
            if (const std::coroutine_handle<> next = handle.promise().continuation)
                return next;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    struct PromiseBase {
        std::coroutine_handle<> continuation;
        std::exception_ptr failure;
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void unhandled_exception() noexcept { failure = std::current_exception(); }
    };

    struct ValuePromise : PromiseBase {
        std::optional<T> value;
        void return_value(T result) { value = std::move(result); }
    };
    struct VoidPromise : PromiseBase {
        void return_void() noexcept {}
    };

    struct promise_type : std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise> {
        LibraryUpdateTask get_return_object() { return LibraryUpdateTask(Handle::from_promise(*this)); }
    };

    LibraryUpdateTask(LibraryUpdateTask&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    LibraryUpdateTask(const LibraryUpdateTask&) = delete;
    LibraryUpdateTask& operator=(const LibraryUpdateTask&) = delete;
    LibraryUpdateTask& operator=(LibraryUpdateTask&&) = delete;
    ~LibraryUpdateTask()
    {
        if (m_handle)
            m_handle.destroy();
    }

    bool await_ready() const noexcept { return !m_handle || m_handle.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        m_handle.promise().continuation = awaiting;
        return m_handle;
    }
    T await_resume()
    {
        if (m_handle.promise().failure)
            std::rethrow_exception(m_handle.promise().failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_handle.promise().value);
    }

    // Runs the step on the calling thread with nothing awaiting it; `done`
    // is called when it has ended, with what it threw (if anything). The
    // step's frame goes when it ends.
    static void start(LibraryUpdateTask task, std::function<void(std::exception_ptr)> done)
    {
        detached(std::move(task), std::move(done));
    }

private:
    explicit LibraryUpdateTask(Handle handle) : m_handle(handle) {}

    struct Detached {
        struct promise_type {
            Detached get_return_object() noexcept { return {}; }
            std::suspend_never initial_suspend() noexcept { return {}; }
            std::suspend_never final_suspend() noexcept { return {}; }
            void return_void() noexcept {}
            void unhandled_exception() noexcept { std::terminate(); }
        };
    };

    static Detached detached(LibraryUpdateTask task, std::function<void(std::exception_ptr)> done)
    {
        std::exception_ptr failure;
        try {
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        if (done)
            done(failure);
    }

    Handle m_handle;
};
