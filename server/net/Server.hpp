#pragma once
// The `quorlani` program's network side: one listener for HTTP (static files,
// /healthz, /metrics) and WebSocket (/ws). Connections are spread over transport threads,
// each with its own event loop; one room engine owns every room, on the first of those threads.
// With a certificate and key in the options the same listener speaks HTTPS and WSS.
// Boost.Beast and OpenSSL stay inside Server.cpp.

#include <cstdint>
#include <memory>
#include <string>

#include "net/Options.hpp"

namespace quorlani::net {

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket; returns the bound port. Throws std::runtime_error (also for a
  // certificate or key that cannot be read).
  std::uint16_t start();
  // Serves until SIGINT or SIGTERM, then closes every connection and returns.
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorlani::net
