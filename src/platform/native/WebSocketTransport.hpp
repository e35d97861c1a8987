#pragma once
// The native connection to `quorlani`: a WebSocket client on Boost.Beast. Every client of the
// process shares one network thread; what it receives waits in a queue until the device polls
// it on its frame loop, so no game code ever runs on the network thread.
#include <memory>

#include "platform/Multiplayer.hpp"

namespace quorlani::native {

class WebSocketTransport final : public MultiplayerTransport {
 public:
  WebSocketTransport();
  ~WebSocketTransport() override;
  WebSocketTransport(const WebSocketTransport&) = delete;
  WebSocketTransport& operator=(const WebSocketTransport&) = delete;

  // `address`: ws://host[:port][/path] (the service listens on /ws).
  void Open(const std::string& address) override;
  void Send(std::string text) override;
  void Close() override;
  void Poll(std::vector<TransportEvent>& out) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorlani::native
