#pragma once
// A routine of a component that waits between its steps, written as a coroutine:
//
//     TimedTask Countdown(int time) {
//         while (time > 0) { co_await WaitSeconds{1}; --time; }
//         TimeIsUp();
//     }
//
// A component registers it under its name (Component::RegisterTask); TimedTask::Start runs it up
// to its first wait at once, and the engine resumes it when the wait is over, after the frame
// steps. Stopping a name stops every running task started under that name. A task ends with its
// component's destruction; hiding the component's node does not stop it.

#include <exception>
#include <string_view>
#if __has_include(<coroutine>)
#include <coroutine>
namespace bv::co {
using std::coroutine_handle;
using std::suspend_always;
}  // namespace bv::co
#else
// The browser build's standard library has coroutines only under their earlier names.
#include <experimental/coroutine>
namespace bv::co {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace bv::co
#endif

namespace bv {

class Component;

struct WaitSeconds {
    double seconds = 0;
};

class TimedTask {
  public:
    struct promise_type {
        double wait = 0;  // seconds to wait, set by the last co_await
        TimedTask get_return_object() {
            return TimedTask(co::coroutine_handle<promise_type>::from_promise(*this));
        }
        co::suspend_always initial_suspend() noexcept { return {}; }
        co::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
        co::suspend_always await_transform(WaitSeconds w) {
            wait = w.seconds;
            return {};
        }
    };
    using Handle = co::coroutine_handle<promise_type>;

    TimedTask(TimedTask&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    TimedTask& operator=(TimedTask&&) = delete;
    ~TimedTask() {
        if (handle_) handle_.destroy();
    }

    // Hands the coroutine over to whoever runs it.
    Handle Release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }

    // Starts the component's task registered under `name`; false (and a log line) when the
    // component has no such task.
    static bool Start(Component& component, std::string_view name, int argument = 0);
    // Stops every running task of the component started under `name`.
    static void Stop(Component& component, std::string_view name);
    // How many tasks of the component run under `name`.
    static int Running(const Component& component, std::string_view name);

  private:
    explicit TimedTask(Handle h) : handle_(h) {}
    Handle handle_;
};

}  // namespace bv
