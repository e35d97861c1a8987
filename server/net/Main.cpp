// quorlani: the room service and the web server of the browser client.

#include <sys/random.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "net/Options.hpp"
#include "net/Server.hpp"

namespace {

// Every player is a socket: take all the file descriptors the system allows.
void raiseFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// Reconnect tokens guard a player's seat: draw them from the system's random source. Straight
// from the kernel: a stream opened at the first player would keep its buffer among the crowd's
// memory, pinning a page of it once the crowd has gone.
std::string randomToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  if (got < sizeof bytes) {
    static std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = quorlani::net::parseOptions(args);
  if (!parsed.options) {
    std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  auto options = *parsed.options;
  options.engine.makeToken = randomToken;
  raiseFileLimit();
  try {
    const std::string staticDir = options.staticDir;
    const std::string host = options.listen;
    const bool tls = !options.certFile.empty();
    quorlani::net::Server server(std::move(options));
    const auto port = server.start();
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::printf("Quorlani is running: open %s://%s:%u/\n", tls ? "https" : "http", shown.c_str(),
                static_cast<unsigned>(port));
    std::printf("Room service: %s://%s:%u/ws\n", tls ? "wss" : "ws", shown.c_str(), static_cast<unsigned>(port));
    std::error_code ec;
    std::printf("%s\n", std::filesystem::is_directory(staticDir, ec)
                            ? ("Serving the client from " + staticDir).c_str()
                            : ("No client folder at " + staticDir + ": serving a placeholder page").c_str());
    if (host == "127.0.0.1" || host == "localhost")
      std::printf("Phones on your network: start with --listen 0.0.0.0 and open this machine's address.\n");
    std::fflush(stdout);
    server.run();
    std::printf("Quorlani stopped.\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorlani: %s\n", e.what());
    return 1;
  }
}
