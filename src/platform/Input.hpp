#pragma once
#include <array>
#include <vector>

namespace quorlani {

// The keys the game reads: the phone's back key (Escape on a keyboard), Page Up and P.
enum class Key { Back = 0, PageUp = 1, P = 2 };

class Input {
 public:
  bool GetKey(Key k) const { return held_[idx(k)]; }
  bool GetKeyDown(Key k) const { return down_[idx(k)]; }
  bool GetKeyUp(Key k) const { return up_[idx(k)]; }

  // The platform reports key changes; they take effect at the start of the next frame.
  void Queue(Key k, bool pressed) { queue_.push_back({k, pressed}); }
  // A whole press: down in one frame, up in the next.
  void QueueTap(Key k) {
    Queue(k, true);
    tapsUp_.push_back(k);
  }

  void BeginFrame() {
    down_.fill(false);
    up_.fill(false);
    for (Key k : releaseNext_) {
      held_[idx(k)] = false;
      up_[idx(k)] = true;
    }
    releaseNext_.clear();
    for (auto& [k, pressed] : queue_) {
      if (pressed) {
        if (!held_[idx(k)]) down_[idx(k)] = true;
        held_[idx(k)] = true;
      } else {
        if (held_[idx(k)]) up_[idx(k)] = true;
        held_[idx(k)] = false;
      }
    }
    queue_.clear();
    releaseNext_.swap(tapsUp_);
  }

 private:
  static constexpr std::size_t kKeys = 3;
  static std::size_t idx(Key k) { return static_cast<std::size_t>(k); }
  struct Event {
    Key key;
    bool pressed;
  };
  std::array<bool, kKeys> held_{}, down_{}, up_{};
  std::vector<Event> queue_;
  std::vector<Key> tapsUp_, releaseNext_;
};

}  // namespace quorlani
