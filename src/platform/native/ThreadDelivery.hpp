#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ServiceDelivery.hpp"

namespace quorlani::native {

// Delivers on a worker thread of its own, by the wall clock: how a real SDK calls back natively.
// After() may be called from any thread; what is still waiting when it ends is dropped.
class ThreadDelivery : public ServiceDelivery {
 public:
  ThreadDelivery();
  ~ThreadDelivery() override;
  ThreadDelivery(const ThreadDelivery&) = delete;
  ThreadDelivery& operator=(const ThreadDelivery&) = delete;

  void After(double seconds, std::function<void()> f) override;
  std::uint64_t delivered() const;

 private:
  using Clock = std::chrono::steady_clock;
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> queue_;
  std::uint64_t nextSeq_ = 0;
  std::uint64_t delivered_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace quorlani::native
