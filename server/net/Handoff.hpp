#pragma once
// Items handed from one thread to another through a ring of fixed size: neither side allocates
// once it is made.

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorlani::net {

template <class T>
class Handoff {
 public:
  explicit Handoff(std::size_t slots) : ring_(slots) {}

  enum class Put { Full, First, More };  // First: the taker may be asleep and wants waking

  // Moves `item` in unless the ring is full (then it stays with the caller).
  Put put(T& item) {
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == ring_.size()) return Put::Full;
    ring_[(head_ + count_) % ring_.size()].emplace(std::move(item));
    return count_++ == 0 ? Put::First : Put::More;
  }

  // The oldest item, if any.
  std::optional<T> take() {
    std::optional<T> out;
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == 0) return out;
    out.swap(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return out;
  }

  bool empty() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_ == 0;
  }
  bool full() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_ == ring_.size();
  }

  // Drops what is left (once the taker has stopped).
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& slot : ring_) slot.reset();
    head_ = count_ = 0;
  }

 private:
  std::mutex lock_;
  std::vector<std::optional<T>> ring_;
  std::size_t head_ = 0, count_ = 0;
};

}  // namespace quorlani::net
