#pragma once
#include <cstdint>
#include <queue>
#include <unordered_map>
#include <vector>

#include "platform/Coroutine.hpp"

namespace quorlani {

class Behaviour;

// The timer queue of one device: running timed sequences and the frame at which each resumes.
// Waits count game time in nanoseconds so that sums of steps are exact.
class Scheduler {
 public:
  using Ticks = std::int64_t;

  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();

  // Runs `routine` at once up to its first wait. Returns 0 when it finished without waiting.
  CoroutineId Start(Behaviour* owner, Routine routine);
  // Stops a sequence; a sequence that stops itself while running ends at its next wait.
  void Stop(CoroutineId id);
  void StopAll(const Behaviour* owner);
  bool IsRunning(CoroutineId id) const { return entries_.count(id) != 0; }
  std::size_t RunningCount() const { return entries_.size(); }

  // Called by the frame loop: the game time reached in this frame.
  void BeginFrame(Ticks now, std::int64_t frame) {
    now_ = now;
    frame_ = frame;
  }
  // Resumes every sequence whose wait has ended, in expiry order (ties in the order they waited).
  // A wait that began in this frame resumes no earlier than the next frame.
  void RunDue();

  Ticks now() const { return now_; }

  // Used by the awaitables.
  void ScheduleWait(CoroutineId id, Ticks delay);

  static Ticks ToTicks(double seconds);

 private:
  struct Entry {
    Routine::Handle handle;
    Behaviour* owner = nullptr;
    bool running = false;
    bool stopRequested = false;
  };
  struct Wake {
    Ticks expiry;
    std::uint64_t seq;
    std::int64_t frame;
    CoroutineId id;
    bool operator>(const Wake& o) const { return expiry != o.expiry ? expiry > o.expiry : seq > o.seq; }
  };

  void Resume(CoroutineId id);
  void Destroy(CoroutineId id);

  std::unordered_map<CoroutineId, Entry> entries_;
  std::priority_queue<Wake, std::vector<Wake>, std::greater<Wake>> wakes_;
  CoroutineId nextId_ = 1;
  std::uint64_t nextSeq_ = 1;
  Ticks now_ = 0;
  std::int64_t frame_ = 0;
};

}  // namespace quorlani
