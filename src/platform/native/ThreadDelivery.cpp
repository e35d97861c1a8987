/*
 * Runs callbacks on one worker thread when they fall due. After() puts them in a queue ordered by
 * due time and wakes the worker, which sleeps until the earliest one; mutex_ guards the queue, the
 * counters and the stop flag.
 */
#include "platform/native/ThreadDelivery.hpp"

namespace quorlani::native {

// worker_ is declared last, so the mutex, queue and flags exist before Run starts using them.
ThreadDelivery::ThreadDelivery() : worker_([this] { Run(); }) {}

ThreadDelivery::~ThreadDelivery() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the worker cannot miss the wake-up between testing stop_ and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void ThreadDelivery::After(double seconds, std::function<void()> f) {
  // Written this way round, the test also turns NaN into 0.
  if (!(seconds > 0)) seconds = 0;
  const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sequence number keeps callbacks with the same due time in the order they were asked for.
    queue_.emplace(std::make_pair(due, nextSeq_++), std::move(f));
  }
  wake_.notify_one();
}

std::uint64_t ThreadDelivery::delivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

void ThreadDelivery::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = queue_.begin()->first.first;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      // Looks again from the top, since the wake-up may mean a stop or an earlier callback.
      continue;
    }
    auto f = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
    lock.unlock();
    f();  // outside the lock: a callback may ask for more
    lock.lock();
    ++delivered_;
  }
}

}  // namespace quorlani::native
