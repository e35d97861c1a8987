#pragma once
// The connection a device keeps to the room service: text frames in and out, never blocking.
// Three kinds implement it: a WebSocket (native, on Boost.Beast; browser, on the page's
// WebSocket) and an in-process link to a room engine for multi-device tests. The room
// client (rooms/RoomService) speaks the wire protocol over it.
#include <string>
#include <vector>

namespace quorlani {

struct TransportEvent {
  enum class Kind {
    Opened,  // the connection is up: frames may be sent
    Frame,   // one text frame from the service
    Closed,  // the connection ended (or never came up); nothing follows
  };
  Kind kind = Kind::Frame;
  std::string text;    // Frame: the frame; Closed: why, for the log
  bool failed = false;  // Closed: by a failure (refused, lost, timed out), not an orderly close
};

class MultiplayerTransport {
 public:
  virtual ~MultiplayerTransport() = default;

  // Starts a connection to `address` (a ws:// URL; the in-process kind ignores it). A previous
  // connection is dropped first and reports nothing more. Opened or Closed follows.
  virtual void Open(const std::string& address) = 0;
  // Queues a text frame; dropped when the connection is not open.
  virtual void Send(std::string text) = 0;
  // Ends the connection; it reports nothing more.
  virtual void Close() = 0;
  // Appends the events received since the last call, in arrival order. Called on the device's
  // main thread, once a frame; this is the only place where events reach the game.
  virtual void Poll(std::vector<TransportEvent>& out) = 0;
};

}  // namespace quorlani
