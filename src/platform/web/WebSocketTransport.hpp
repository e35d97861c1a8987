#pragma once
// The browser's connection to `quorlani`: the page's WebSocket, through Emscripten. Its events
// arrive from the browser's event loop between frames; they wait in a queue until the device
// polls them on its frame loop.
#include <string>
#include <vector>

#include "platform/Multiplayer.hpp"

namespace quorlani::web {

class WebSocketTransport final : public MultiplayerTransport {
 public:
  WebSocketTransport() = default;
  ~WebSocketTransport() override;
  WebSocketTransport(const WebSocketTransport&) = delete;
  WebSocketTransport& operator=(const WebSocketTransport&) = delete;

  // An empty address means PageServiceUrl().
  void Open(const std::string& address) override;
  void Send(std::string text) override;
  void Close() override;
  void Poll(std::vector<TransportEvent>& out) override;

  // The service of the page's own origin (ws:// or wss:// as the page is http:// or https://) at
  // "ws" beside the page (/ws, or /prefix/ws behind a proxy), unless the page's URL names another
  // with ?service=ws://host:port/ws.
  static std::string PageServiceUrl();

  // Called from the browser's callbacks.
  void Push(TransportEvent e) { events_.push_back(std::move(e)); }
  void Opened() { open_ = true; }
  bool isOpen() const { return open_; }
  void Ended();

 private:
  int socket_ = 0;  // 0: none
  bool open_ = false;
  std::vector<TransportEvent> events_;
};

}  // namespace quorlani::web
