#pragma once
// A TCP relay on a loopback port in front of a real service, for tests of a phone's network:
// Down() ends its connections as a lost network would (the phone sees them close), and while
// Silent() it forwards nothing but keeps them open, as a phone whose radio went quiet: the
// service hears nothing, not even answers to its pings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorlani::testkit {

class Relay {
 public:
  // Listens on a free loopback port and forwards to `targetPort`.
  bool Start(int targetPort) {
    target_ = targetPort;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 8) != 0) return false;
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
    return true;
  }
  ~Relay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseAll();
    if (listener_ >= 0) ::close(listener_);
  }
  std::string address() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }

  // Down: the connections end and new ones are closed as soon as they come, until Down(false).
  void Down(bool on) {
    down_ = on;
    if (on) cut_ = true;
  }
  void Silent(bool on) { silent_ = on; }

 private:
  struct Pair {
    int phone = -1;
    int service = -1;
  };

  void CloseAll() {
    for (auto& p : pairs_) {
      ::close(p.phone);
      ::close(p.service);
    }
    pairs_.clear();
  }

  void Loop() {
    std::vector<char> buf(64 * 1024);
    while (!stop_) {
      if (cut_.exchange(false)) CloseAll();
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      if (!silent_)
        for (auto& p : pairs_) {
          fds.push_back({p.phone, POLLIN, 0});
          fds.push_back({p.service, POLLIN, 0});
        }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) Accept();
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Pair& p = pairs_[(i - 1) / 2];
        if (p.phone < 0) continue;
        const int from = fds[i].fd, to = from == p.phone ? p.service : p.phone;
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n <= 0 || !WriteAll(to, buf.data(), static_cast<std::size_t>(n))) {
          ::close(p.phone);
          ::close(p.service);
          p.phone = p.service = -1;
        }
      }
      std::erase_if(pairs_, [](const Pair& p) { return p.phone < 0; });
    }
  }

  void Accept() {
    const int phone = ::accept(listener_, nullptr, nullptr);
    if (phone < 0) return;
    if (down_) {
      ::close(phone);
      return;
    }
    const int service = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(target_));
    if (service < 0 || ::connect(service, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(phone);
      if (service >= 0) ::close(service);
      return;
    }
    pairs_.push_back({phone, service});
  }

  static bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int listener_ = -1;
  int target_ = 0;
  int port_ = 0;
  std::atomic<bool> stop_{false}, cut_{false}, silent_{false}, down_{false};
  std::vector<Pair> pairs_;
  std::thread thread_;
};

}  // namespace quorlani::testkit
