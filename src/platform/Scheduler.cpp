/*
 * Runs coroutines on game time. Start resumes a routine up to its first wait; the awaitables then
 * queue a wake through the promise, which carries the scheduler and id, and RunDue resumes what
 * has expired. BeginFrame must set time and frame number before RunDue, as both are compared with
 * each wake.
 */
#include "platform/Scheduler.hpp"

#include <cmath>

#include "platform/Device.hpp"

namespace quorlani {

Scheduler::~Scheduler() {
  for (auto& [id, e] : entries_) e.handle.destroy();
  entries_.clear();
}

Scheduler::Ticks Scheduler::ToTicks(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<Ticks>(std::llround(seconds * 1e9));
}

CoroutineId Scheduler::Start(Behaviour* owner, Routine routine) {
  if (!routine) return 0;
  auto handle = routine.release();
  const CoroutineId id = nextId_++;
  handle.promise().scheduler = this;
  handle.promise().id = id;
  entries_.emplace(id, Entry{handle, owner, false, false});
  Resume(id);
  return entries_.count(id) ? id : 0;
}

void Scheduler::Resume(CoroutineId id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.running = true;
  auto handle = it->second.handle;
  handle.resume();
  // The map may have changed while the sequence ran.
  it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.running = false;
  if (handle.done() || it->second.stopRequested) Destroy(id);
}

void Scheduler::Destroy(CoroutineId id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  auto handle = it->second.handle;
  // The entry goes first, so destructors in the coroutine frame that call back with this id find
  // nothing to stop or destroy twice.
  entries_.erase(it);
  handle.destroy();
}

void Scheduler::Stop(CoroutineId id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // A coroutine may not be destroyed while it executes, so Resume does it once control returns.
  if (it->second.running) {
    it->second.stopRequested = true;
    return;
  }
  Destroy(id);
}

void Scheduler::StopAll(const Behaviour* owner) {
  std::vector<CoroutineId> ids;
  for (auto& [id, e] : entries_)
    if (e.owner == owner) ids.push_back(id);
  for (auto id : ids) Stop(id);
}

void Scheduler::ScheduleWait(CoroutineId id, Ticks delay) {
  wakes_.push(Wake{now_ + delay, nextSeq_++, frame_, id});
}

void Scheduler::RunDue() {
  std::vector<Wake> later;
  while (!wakes_.empty() && wakes_.top().expiry <= now_) {
    Wake w = wakes_.top();
    wakes_.pop();
    // A wait of 0 queued in frame 7 has already expired, but is set aside until frame 8; resuming
    // it here could keep this loop going forever.
    if (w.frame >= frame_) {
      later.push_back(w);
      continue;
    }
    Resume(w.id);
  }
  for (auto& w : later) wakes_.push(w);
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.scheduler->ScheduleWait(p.id, Scheduler::ToTicks(seconds));
}

void NextFrame::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.scheduler->ScheduleWait(p.id, 0);
}

}  // namespace quorlani
