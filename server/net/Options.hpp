#pragma once
// Command-line options of `quorlani`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Settings.hpp"

namespace quorlani::net {

struct Options {
  std::string listen = "127.0.0.1";
  std::uint16_t port = 8080;
  std::string staticDir = "build/web/client";
  // Both set: the listener speaks HTTPS and WSS with this PEM certificate chain and private key.
  std::string certFile;
  std::string keyFile;
  std::size_t maxQueuedBytes = 1 << 20;  // a client that reads slower than this is dropped
  // Unsent bytes across every client; over it the clients with the longest queues go first.
  std::size_t maxQueuedTotalBytes = std::size_t(256) << 20;
  // How the transport threads send their frames: write() (Off), or through an io_uring each
  // (Auto: when one can be set up, else write() with a line on stderr; On: refuse to start
  // without). Off by default: the ring measured under 5 % cheaper per frame (docs/operations.md).
  enum class IoUring { Auto, On, Off };
  IoUring ioUring = IoUring::Off;
  std::size_t threads = 0;  // in all (the engine's and the connections'); 0: the cores the process may use
  server::Millis idleTimeout{60'000};    // silence (pings unanswered) before a connection is dropped
  // Players in a running match are pinged this often; this many unanswered pings in a row are a
  // drop, so that a phone gone silent passes its seat (and the host) on within seconds.
  server::Millis matchPingInterval{2'000};
  int matchMissedPings = 3;
  // Several nodes as one service: the Redis they share (redis://HOST:PORT[/DB]) and this node's
  // name among them (default: host name and process id). No Redis: the node is the whole service.
  std::string redisUrl;
  std::string nodeName;
  // The program gathers lobby differences: a busy lobby gets one list a quarter second; a quick
  // play short of players gets up to two bots.
  server::Settings engine = [] {
    server::Settings s;
    s.roomListInterval = server::Millis(250);
    s.maxBotsPerRoom = 2;
    return s;
  }();
  // The bots' program; empty: quorlani-bots beside this program.
  std::string botsProgram;
  double botsTimeScale = 1;
};

struct ParseResult {
  std::optional<Options> options;  // none: print `message` and exit
  std::string message;
  int exitCode = 0;
};

// Also refuses --cert without --key (or the reverse).
ParseResult parseOptions(const std::vector<std::string>& args);
std::string usage();

}  // namespace quorlani::net
