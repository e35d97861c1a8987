#pragma once
// Timed sequences as coroutines. Emscripten's libc++ 13 ships only <experimental/coroutine>;
// this header is the one place that knows.
#if __has_include(<coroutine>) && !defined(__EMSCRIPTEN__)
#include <coroutine>
namespace quorlani::co {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace quorlani::co
#else
#include <experimental/coroutine>
namespace quorlani::co {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace quorlani::co
#endif

#include <cstdint>
#include <exception>
#include <utility>

namespace quorlani {

class Scheduler;

// Identifies a running timed sequence; 0 means none.
using CoroutineId = std::uint64_t;

// The return type of every timed sequence. A Routine does nothing until it is started
// (Behaviour::StartCoroutine); it then runs at once up to its first wait.
class Routine {
 public:
  struct promise_type {
    Scheduler* scheduler = nullptr;
    CoroutineId id = 0;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    co::suspend_always initial_suspend() noexcept { return {}; }
    co::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  using Handle = co::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { reset(); }

  explicit operator bool() const { return static_cast<bool>(handle_); }
  Handle release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// co_await WaitForSeconds{2}: resumes on the first frame whose game time is at least 2 s later.
// Game time stands still while the time scale is 0.
struct WaitForSeconds {
  double seconds = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// co_await NextFrame{}: resumes in the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

}  // namespace quorlani
