#pragma once

// The tokens of sessions that ended, remembered for a while so that a late return hears "gone"
// rather than "unknown". Each is kept as a 64-bit digest in two flat tables (the order they
// came in, and an index by digest into it), not as strings in nodes: a crowd that leaves at once
// would otherwise leave tens of thousands of small blocks spread over the heap, each pinning
// a page that nothing else can use, long after the crowd has gone. Two digests that collide
// make an unknown token sound gone, which grants nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Settings.hpp"

namespace quorlani::server {

class RetiredTokens {
 public:
  static std::uint64_t digest(std::string_view token) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, then mixed (splitmix64's end)
    for (unsigned char c : token) h = (h ^ c) * 0x100000001b3ull;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h ? h : 1;  // 0 marks a free slot
  }

  void add(std::string_view token, Millis at) {
    const std::uint64_t key = digest(token);
    if (count_ == order_.size()) regrow(std::max<std::size_t>(16, order_.size() * 2));
    const std::uint64_t serial = first_ + count_;
    order_[(head_ + count_++) % order_.size()] = {key, at};
    if ((used_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    std::uint64_t& slot = slots_[find(key)];
    if (!slot) ++used_;
    slot = serial + 1;  // the newest entry of the token counts
  }

  bool has(std::string_view token) const { return !slots_.empty() && slots_[find(digest(token))]; }

  // Forgets the oldest while there are more than `max` or they are `ttl` old.
  void expire(Millis now, Millis ttl, std::size_t max) {
    bool forgot = false;
    while (count_ > 0 && (count_ > max || now - order_[head_].at >= ttl)) {
      // A token retired again later has a newer entry: only that one counts.
      const std::size_t i = find(order_[head_].key);
      if (slots_[i] == first_ + 1) erase(i);
      head_ = (head_ + 1) % order_.size();
      --count_;
      ++first_;
      forgot = true;
    }
    // Tables that grew for a crowd give their memory back once mostly empty.
    if (forgot && order_.size() > 1024 && count_ * 8 < order_.size()) regrow(count_ * 2);
    if (forgot && slots_.size() > 1024 && used_ * 8 < slots_.size()) rehash(std::max<std::size_t>(16, used_ * 4));
  }

  std::size_t size() const { return count_; }

 private:
  struct Entry {
    std::uint64_t key = 0;
    Millis at{0};
  };

  // The index holds, per token, one more than the serial of its newest entry in the ring (0: a
  // free slot); the digest itself is read from the ring. Eight bytes a slot instead of sixteen.
  std::uint64_t keyOf(std::uint64_t slot) const { return order_[(head_ + (slot - 1 - first_)) % order_.size()].key; }

  // The slot of `key`, or the free slot where it would go (linear probing; never full).
  std::size_t find(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = key & mask;
    while (slots_[i] && keyOf(slots_[i]) != key) i = (i + 1) & mask;
    return i;
  }

  // Empties slot `i` and moves later entries of the same run back, so that every key stays
  // reachable from its home slot without markers of removal.
  void erase(std::size_t i) {
    const std::size_t mask = slots_.size() - 1;
    slots_[i] = 0;
    --used_;
    for (std::size_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
      const std::size_t home = keyOf(slots_[j]) & mask;
      // Moves back unless its home lies cyclically in (i, j].
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      slots_[j] = 0;
      i = j;
    }
  }

  void rehash(std::size_t atLeast) {
    std::size_t n = 16;
    while (n < atLeast) n *= 2;
    std::vector<std::uint64_t> old(n);
    old.swap(slots_);
    for (const std::uint64_t s : old)
      if (s) slots_[find(keyOf(s))] = s;
  }

  // Serials keep their meaning: they count from the oldest entry, which moves to the front.
  void regrow(std::size_t capacity) {
    std::vector<Entry> next(std::max<std::size_t>(16, capacity));
    for (std::size_t i = 0; i < count_; ++i) next[i] = order_[(head_ + i) % order_.size()];
    order_.swap(next);
    head_ = 0;
  }

  std::vector<Entry> order_;  // a ring, oldest at head_
  std::size_t head_ = 0, count_ = 0;
  std::uint64_t first_ = 0;  // the serial of the oldest entry
  std::vector<std::uint64_t> slots_;  // the index: a power of two, at most half full
  std::size_t used_ = 0;
};

}  // namespace quorlani::server
