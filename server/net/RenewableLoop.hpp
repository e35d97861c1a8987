#pragma once
// An event loop that its own thread can trade for a fresh one, and the inbox through which
// other threads hand it work that must survive the trade.
//
// Asio's loop keeps a record of every socket it has held at once (and its timers' queue at its
// busiest) until the loop itself goes. A thread whose connections have all left trades its loop
// for a new one, and that memory goes with the old. The new loop runs on a new thread: the old
// thread ends, and with it the allocator's cache of the blocks it freed (glibc keeps up to 7 of
// each small size per thread, out of reach of malloc_trim, each pinning its page).

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "net/Handoff.hpp"

namespace quorlani::net {

class RenewableLoop {
 public:
  // `name`: the threads' name as `top -H` shows it (at most 15 characters).
  explicit RenewableLoop(std::string name = {})
      : name_(std::move(name)), loop_(std::make_unique<boost::asio::io_context>(1)), guard_(loop_->get_executor()) {}
  RenewableLoop(const RenewableLoop&) = delete;
  RenewableLoop& operator=(const RenewableLoop&) = delete;

  // The loop now: on the loop's own thread, or before it runs.
  boost::asio::io_context& loop() { return *loop_; }

  // On the loop's own thread: once the handler now running returns, `moveOver(next)` re-makes
  // on `next` what lived on the old loop (other threads may post to `next` already: that waits
  // until it runs). Then whatever is still ready on the old loop runs (its cancelled operations,
  // posts that came before the move), and `next` takes over. Refused (false) while one waits.
  bool renew(std::unique_ptr<boost::asio::io_context> next, std::function<void(boost::asio::io_context&)> moveOver) {
    if (next_) return false;
    next_ = std::move(next);
    moveOver_ = std::move(moveOver);
    loop_->stop();
    return true;
  }

  // Any thread: ends `run` for good.
  void stop() {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
    loop_->stop();
  }

  // Runs the loop and its successors, each on a thread of its own, until `stop` (once).
  void start() {
    std::lock_guard<std::mutex> hold(lock_);
    thread_ = std::thread([this] { serve(std::thread()); });
  }
  // Returns once the last of those threads has ended.
  void join() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return ended_; });
    auto last = std::move(thread_);
    hold.unlock();
    if (last.joinable()) last.join();
  }
  void run() {
    start();
    join();
  }

 private:
  void serve(std::thread predecessor) {
    if (predecessor.joinable()) predecessor.join();
    if (!name_.empty()) pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
      loop_->run();
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (finished_) break;
      }
      if (!next_) {  // stopped by someone else's call to the loop itself
        loop_->restart();
        continue;
      }
      auto next = std::move(next_);
      auto moveOver = std::exchange(moveOver_, nullptr);
      moveOver(*next);
      std::unique_ptr<boost::asio::io_context> old;
      {
        std::lock_guard<std::mutex> hold(lock_);
        old = std::exchange(loop_, std::move(next));
        guard_.emplace(loop_->get_executor());
        if (finished_) loop_->stop();
      }
      old->restart();
      while (old->poll() > 0) {
      }
      old.reset();
      renewals_.fetch_add(1, std::memory_order_relaxed);
      // The new loop on a new thread, which waits for this one to end.
      std::lock_guard<std::mutex> hold(lock_);
      if (finished_) break;
      thread_ = std::thread([this, self = std::move(thread_)]() mutable { serve(std::move(self)); });
      return;
    }
    // A renewal asked for and not made: its handlers go now, not with the loop's owner.
    next_.reset();
    moveOver_ = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    done_.notify_all();
  }

 public:

  std::uint64_t renewals() const { return renewals_.load(std::memory_order_relaxed); }

 private:
  const std::string name_;
  std::mutex lock_;  // `loop_` as `stop` sees it, `finished_`, `ended_`, `thread_`
  std::condition_variable done_;
  bool ended_ = false;
  std::thread thread_;  // the one running the loop now
  std::unique_ptr<boost::asio::io_context> loop_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  bool finished_ = false;
  std::unique_ptr<boost::asio::io_context> next_;
  std::function<void(boost::asio::io_context&)> moveOver_;
  std::atomic<std::uint64_t> renewals_{0};
};

// Items handed to one loop's thread by others: a ring of fixed size (nothing allocated per
// item) and an eventfd that wakes the loop. The ring and the eventfd outlive the loop, so that a
// renewal loses nothing: what was handed in meanwhile is taken on the new loop first.
template <class T>
class Inbox {
 public:
  using Take = std::function<void(T)>;

  explicit Inbox(std::size_t slots) : ring_(slots), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot make an eventfd");
  }
  ~Inbox() {
    if (wake_) wake_->release();
    ::close(fd_);
  }
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Any thread. False when the ring is full: the item stays with the caller, to try again.
  bool put(T& item) {
    const auto put = ring_.put(item);
    if (put == Handoff<T>::Put::Full) return false;
    // Later items find the taker already woken: it takes all there are when it wakes.
    if (put == Handoff<T>::Put::First) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);  // far from full
    }
    return true;
  }

  // The taker's thread from here on: each item goes to `take`, on `loop`.
  void serve(boost::asio::io_context& loop, Take take) {
    take_ = std::move(take);
    moveTo(loop);
  }

  // The taker's thread: leaves what comes in the ring until `moveTo` or `resume`.
  void hold() { held_ = true; }
  // The taker's thread: takes again, on the loop it serves on; what waits first.
  void resume(boost::asio::io_context& loop) {
    held_ = false;
    boost::asio::post(loop, [this, g = generation_] {
      if (g == generation_) takeAll();
    });
  }

  // The taker's thread: serves on `loop` from now; what waits is taken there first.
  void moveTo(boost::asio::io_context& loop) {
    held_ = false;
    ++generation_;
    if (wake_) wake_->release();  // the old loop's read ends, cancelled; the eventfd stays
    wake_.emplace(loop, fd_);
    boost::asio::post(loop, [this, g = generation_] {
      if (g != generation_) return;
      takeAll();
      await();
    });
  }

  bool empty() { return ring_.empty(); }
  bool full() { return ring_.full(); }

  // The taker's thread: the oldest item, if any, whether held or not.
  std::optional<T> take() { return ring_.take(); }

  // Once the taker has stopped: drops what is left.
  void close() {
    if (wake_) wake_->release();
    wake_.reset();
    ring_.clear();
  }

 private:
  void takeAll() {
    while (!held_) {
      auto item = ring_.take();
      if (!item) return;
      take_(std::move(*item));
    }
  }

  // Reading the eventfd (rather than waiting for it to be readable) also takes a wake-up that
  // came while no read was pending: the loop reads at once when it may have missed one.
  void await() {
    wake_->async_read_some(boost::asio::buffer(&count_, sizeof count_),
                           [this, g = generation_](boost::system::error_code ec, std::size_t) {
                             if (ec || g != generation_) return;  // cancelled, or the loop was renewed
                             takeAll();
                             await();
                           });
  }

  Handoff<T> ring_;
  const int fd_;
  std::optional<boost::asio::posix::stream_descriptor> wake_;
  Take take_;
  std::uint64_t count_ = 0;
  std::uint64_t generation_ = 0;
  bool held_ = false;
};

}  // namespace quorlani::net
