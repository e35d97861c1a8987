/*
 * Holds callbacks until their due time on the unscaled clock, then runs them from the device's
 * before-update hook. Of creates and hooks one instance per device, so later calls reuse it.
 */
#include "platform/ServiceDelivery.hpp"

#include <algorithm>

#include "platform/Device.hpp"

namespace quorlani {

FrameDelivery& FrameDelivery::Of(Device& device) {
  if (auto* d = device.Get<FrameDelivery>()) return *d;
  FrameDelivery& d = device.Provide<FrameDelivery>(std::unique_ptr<FrameDelivery>(new FrameDelivery(device)));
  FrameDelivery* raw = &d;
  device.AddBeforeUpdate([raw] { raw->RunDue(); });
  return d;
}

void FrameDelivery::After(double seconds, std::function<void()> f) {
  if (!(seconds > 0)) seconds = 0;
  queue_.push_back(Item{device_.time().unscaledTime() + seconds, nextSeq_++, std::move(f)});
}

void FrameDelivery::RunDue() {
  const double now = device_.time().unscaledTime();
  // Due items leave the queue before any runs, because a callback may call After and grow the
  // vector being walked. Equal due times run in the order they were queued.
  std::vector<Item> due;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->due <= now + 1e-9) {  // frame steps summed may fall a hair short
      due.push_back(std::move(*it));
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(due.begin(), due.end(), [](const Item& a, const Item& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
  // What these schedule waits for a later frame.
  for (auto& item : due) item.f();
}

}  // namespace quorlani
