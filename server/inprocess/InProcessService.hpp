#pragma once
// The room engine in this process, shared by the devices of a test or a simulation: each device
// gets a transport to it. Deterministic: a frame a device sends is handled at once; what the
// engine answers reaches each receiver on its next poll (its next frame), through the same queue
// as a network's frames. The engine's time is the virtual time that the caller sets.
#include <chrono>
#include <memory>
#include <vector>

#include "engine/Engine.hpp"
#include "platform/Multiplayer.hpp"

namespace quorlani::inprocess {

class InProcessService {
 public:
  explicit InProcessService(server::Settings settings = {});
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  // A transport for one device. It may outlive this object (it then reports a closed connection).
  std::unique_ptr<MultiplayerTransport> NewTransport();
  // A transport whose player is a bot (the engine marks it so); for the bots' own devices.
  std::unique_ptr<MultiplayerTransport> NewBotTransport();
  // The bots the engine has asked for since the last call, in order.
  std::vector<server::BotRequest> TakeBotRequests();

  // The engine's clock; moving it runs the engine's expiries (time-to-live, hello timeouts).
  void SetTime(server::Millis now);
  void Advance(server::Millis by) { SetTime(now() + by); }
  void Advance(double seconds);
  server::Millis now() const;

  // Drops a device's connection as a lost network would: the engine sees it go, the device is
  // told on its next frame. `index` counts transports in the order they were made.
  void Sever(std::size_t index);
  // Takes the device that got the `device`-th transport (from 0) off the network, or back on:
  // while off, its connection is dropped as by Sever and its attempts to connect fail.
  void SetOffline(std::size_t device, bool offline);

  server::Engine& engine();

  struct Hub;  // shared with the transports

 private:
  std::shared_ptr<Hub> hub_;
};

}  // namespace quorlani::inprocess
