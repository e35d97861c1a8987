#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quorlani {

class Device;

// How a local stand-in for an outside service hands back its results: later, never inside the
// call that asked. Real services answer on their own schedule; so do the stand-ins.
class ServiceDelivery {
 public:
  virtual ~ServiceDelivery() = default;
  // Runs `f` once, no earlier than `seconds` from now.
  virtual void After(double seconds, std::function<void()> f) = 0;
};

// Delivers on a device's frame loop, before its components tick, by frame time that the game's
// time scale does not stop (a service keeps working while the game stands still). Main thread
// only; in the browser the frame loop is the page's animation timer.
class FrameDelivery : public ServiceDelivery {
 public:
  // The device's own, made and hooked into its frame loop on first use.
  static FrameDelivery& Of(Device& device);

  void After(double seconds, std::function<void()> f) override;
  std::size_t pending() const { return queue_.size(); }

 private:
  explicit FrameDelivery(Device& device) : device_(device) {}
  void RunDue();

  struct Item {
    double due;
    std::uint64_t seq;
    std::function<void()> f;
  };
  Device& device_;
  std::vector<Item> queue_;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace quorlani
