#pragma once
// The service's side of its bots. The bots run in a program of their own, `quorlani-bots`
// (headless devices with the game's own client), which the service starts and talks to over
// its standard input and output: one line per message, so a bot that crashes or hangs takes
// nothing of the service with it. Every bot connection is opened in the engine as a bot, which
// is how the room's devices learn that a player is one: nothing a phone sends can claim it.
//
// Lines, service to program: "bots COUNT VERSION ROOM" (the engine's request; the room name is
// the rest of the line), "frame N JSON" (an event for connection N), "closed N".
// Program to service: "open N", "frame N JSON" (an operation), "close N".
//
// Engine thread only.
#include <functional>
#include <memory>
#include <string>

#include "engine/Engine.hpp"

namespace boost::asio {
class io_context;
}

namespace quorlani::net {

struct BotProgram {
  std::string path;        // the program; empty: none
  double timeScale = 1;    // the bots' game time runs this much faster (tests with raised time scales)
  server::Millis silence{6'000};  // a bot in a match silent this long is dropped, as a phone would be
};

class BotCompanion {
 public:
  BotCompanion(boost::asio::io_context& engineLoop, server::Engine& engine, BotProgram program,
               std::function<server::Millis()> now, std::function<server::ClientId()> newId,
               std::function<void()> pump);
  ~BotCompanion();
  BotCompanion(const BotCompanion&) = delete;
  BotCompanion& operator=(const BotCompanion&) = delete;

  // From now on the program is started when bots are first wanted, and again when wanted after
  // it ended (a line on stderr when it cannot run).
  bool start();
  void stop();

  void want(const server::BotRequest& request);
  // What the engine produced for a bot connection; false when the client is not a bot's.
  bool deliver(const server::Delivery& delivery);
  bool closing(const server::Closing& closing);
  // Drops bots that went silent in a match.
  void watch(server::Millis now);
  std::size_t connections() const;
  // The program is not running: nothing of the bots waits on the event loop, which may then
  // be renewed (`moveTo`, only while idle).
  bool idle() const;
  void moveTo(boost::asio::io_context& loop);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorlani::net
