#pragma once
// Real parts for tests of several nodes: a `redis-server` and `quorlani` nodes on free loopback
// ports, each started and stopped by the test, and a WebSocket device. Every wait has a deadline.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "WireClient.hpp"
#include "protocol/Wire.hpp"

namespace quorlani::clusterkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWait = 8s;

inline std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/usr/sbin";
  dirs += ":/usr/bin:/usr/sbin";
  for (std::size_t at = 0; at <= dirs.size();) {
    auto end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::filesystem::path p = std::filesystem::path(dirs.substr(at, end - at)) / name;
    if (!p.parent_path().empty() && access(p.c_str(), X_OK) == 0) return p.string();
    at = end + 1;
  }
  return {};
}

// A port nobody listens on now (the system's choice for a socket bound to port 0).
inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// A child process with its output in a pipe.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }

  void start(std::vector<std::string> args) {
    pid_ = test::spawnWithOutput(std::move(args), fd_, true);
    output.clear();
  }

  // Reads output until `pattern` matches it; the match, or none by the deadline or the end.
  std::optional<std::smatch> waitFor(const std::regex& pattern, Clock::duration wait = 10s) {
    const auto deadline = Clock::now() + wait;
    std::smatch m;
    while (!std::regex_search(output, m, pattern))
      if (!readSome(deadline)) return std::nullopt;
    return m;
  }

  void kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      const auto deadline = Clock::now() + 10s;
      int status = 0;
      bool ended = false;
      while (Clock::now() < deadline)
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          ended = true;
          break;
        } else {
          readSome(Clock::now() + 20ms);
        }
      if (!ended) kill9();
      pid_ = -1;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool running() const { return pid_ > 0; }
  std::string output;

 private:
  bool readSome(Clock::time_point deadline) { return test::readSome(fd_, output, deadline); }

  pid_t pid_ = -1;
  int fd_ = -1;
};

// redis-server on a loopback port, in memory only, in a folder of its own.
class Redis {
 public:
  bool start(std::string& why) {
    binary_ = findProgram("redis-server");
    if (binary_.empty()) {
      why = "redis-server is not installed (scripts/install-deps.sh installs it)";
      return false;
    }
    dir_ = std::filesystem::temp_directory_path() / ("quorlani-redis-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    port_ = freePort();
    return restart(why);
  }
  bool restart(std::string& why) {
    process_.start({binary_, "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                    "no", "--dir", dir_.string(), "--daemonize", "no", "--loglevel", "warning"});
    // Ready when a PING is answered.
    for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
      if (ping()) return true;
      if (process_.waitFor(std::regex("Address already in use|FATAL"), 20ms)) break;
    }
    why = "redis-server did not start: " + process_.output;
    return false;
  }
  void stop() { process_.stop(); }
  ~Redis() {
    process_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  bool ping() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    bool ok = false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::write(s, "PING\r\n", 6) == 6) {
      pollfd p{s, POLLIN, 0};
      char buf[16] = {0};
      ok = poll(&p, 1, 1000) > 0 && ::read(s, buf, sizeof buf - 1) > 0 && std::string(buf).rfind("+PONG", 0) == 0;
    }
    ::close(s);
    return ok;
  }

 private:
  std::string binary_;
  std::filesystem::path dir_;
  int port_ = 0;
  Process process_;
};

// One `quorlani` node of the service.
class Node {
 public:
  void start(const std::string& binary, const std::string& redisUrl, const std::string& name,
             std::vector<std::string> extra = {}) {
    std::vector<std::string> args{binary, "--port", "0", "--redis", redisUrl, "--node-name", name, "--threads", "2",
                                  "--static", "/nonexistent"};
    args.insert(args.end(), extra.begin(), extra.end());
    process_.start(args);
    auto m = process_.waitFor(std::regex(R"(Quorlani is running: open http://127\.0\.0\.1:(\d+)/)"));
    if (!m) throw std::runtime_error("no banner from quorlani: " + process_.output);
    port = static_cast<std::uint16_t>(std::stoi((*m)[1]));
  }
  void kill9() { process_.kill9(); }
  void stop() { process_.stop(); }
  std::uint16_t port = 0;

 private:
  Process process_;
};

using testkit::httpGet;

// A figure of /metrics; -1 when absent.
inline double metric(std::uint16_t port, const std::string& name) {
  const auto body = httpGet(port, "/metrics").body;
  std::smatch m;
  if (std::regex_search(body, m, std::regex("\n" + name + " ([0-9.e+-]+)\n"))) return std::stod(m[1]);
  return -1;
}

// Until `done` holds or the deadline passes; the node's state is read between tries.
inline bool eventually(const std::function<bool()>& done, Clock::duration wait = kWait) {
  for (auto deadline = Clock::now() + wait; Clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// A device on one node (nodes answer across the cluster: a longer wait).
class Device : public testkit::WireClient {
 public:
  explicit Device(std::uint16_t port) : WireClient(port, 0, kWait) {}
};

}  // namespace quorlani::clusterkit
