#pragma once
// The calls of a room's current match, kept for players who come back to their held seat: a
// returning device rebuilds the match from them. Newcomers never see it. Bounded: a match needs
// 90 numbers, 13 closes and a few dozen set-up calls; a log past its bound is given up (a device
// cannot rebuild from part of a match), and the room goes on as without one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/Wire.hpp"

namespace quorlani::server {

class MatchLog {
 public:
  // A scene load for the room starts a new match: `serial` names it.
  void start(std::uint64_t serial) {
    serial_ = serial;
    calls_.clear();
    overflowed_ = false;
  }
  // Outside a match (no scene loaded yet) nothing is kept.
  void append(const wire::CallEvent& call, std::size_t bound) {
    if (serial_ == 0 || overflowed_) return;
    if (calls_.size() >= bound) {
      overflowed_ = true;
      calls_.clear();
      calls_.shrink_to_fit();
      return;
    }
    calls_.push_back(call);
  }
  std::uint64_t serial() const { return serial_; }
  bool usable() const { return serial_ != 0 && !overflowed_; }
  bool overflowed() const { return overflowed_; }
  const std::vector<wire::CallEvent>& calls() const { return calls_; }
  std::size_t size() const { return calls_.size(); }

 private:
  std::uint64_t serial_ = 0;  // 0: no match yet
  std::vector<wire::CallEvent> calls_;
  bool overflowed_ = false;
};

}  // namespace quorlani::server
