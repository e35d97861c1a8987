// quorlani-bots: the room service's bots, started by `quorlani` and spoken to over standard input
// and output (net/BotCompanion.hpp gives the lines). Each bot is a headless device running the
// game's own client; its connection is a numbered line stream the service opens as a bot's.
// Ends when its input ends (the service stopped or went away).
//
//   quorlani-bots [--timescale X] [--seed N]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Multiplayer.hpp"
#include "rooms/BotTable.hpp"

namespace {

using namespace quorlani;

void Put(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The service's events for each connection, sorted out of the lines it sends.
struct Lines {
  std::map<long, std::vector<TransportEvent>> inbox;
};

class LineTransport final : public MultiplayerTransport {
 public:
  LineTransport(std::shared_ptr<Lines> lines, long number) : lines_(std::move(lines)), number_(number) {}
  ~LineTransport() override { Close(); }

  void Open(const std::string&) override {
    Close();
    open_ = true;
    Put("open " + std::to_string(number_));
    lines_->inbox[number_].push_back({TransportEvent::Kind::Opened, {}, false});
  }
  void Send(std::string text) override {
    if (open_) Put("frame " + std::to_string(number_) + " " + text);
  }
  void Close() override {
    if (!open_) return;
    open_ = false;
    Put("close " + std::to_string(number_));
    lines_->inbox.erase(number_);
  }
  void Poll(std::vector<TransportEvent>& out) override {
    auto it = lines_->inbox.find(number_);
    if (it == lines_->inbox.end()) return;
    for (auto& e : it->second) {
      if (e.kind == TransportEvent::Kind::Closed) open_ = false;
      out.push_back(std::move(e));
    }
    it->second.clear();
    if (!open_) lines_->inbox.erase(it);
  }

 private:
  std::shared_ptr<Lines> lines_;
  long number_;
  bool open_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  double timeScale = 1;
  std::uint32_t seed = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--timescale") timeScale = std::stod(argv[i + 1]);
    else if (a == "--seed") seed = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
  }

  // The service's lines arrive on a reader thread and wait for the next frame.
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> received;
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    for (std::string line; std::getline(std::cin, line);) {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(std::move(line));
      arrived.notify_one();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    arrived.notify_one();
  });

  auto lines = std::make_shared<Lines>();
  long next = 1;
  BotTable bots([&] { return std::make_unique<LineTransport>(lines, next++); }, {}, seed);
  bots.SetTimeScale(static_cast<float>(timeScale));
  bots.SetLineWatch(true);
  bots.SetSystemSecrets(true);
  bots.onFailure = [](const std::string& name, const std::string& what) {
    std::fprintf(stderr, "quorlani-bots: %s failed: %s\n", name.c_str(), what.c_str());
  };

  using clock = std::chrono::steady_clock;
  constexpr auto kFrame = std::chrono::microseconds(1'000'000 / 30);
  auto last = clock::now();
  while (!ended) {
    std::deque<std::string> batch;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Without bots there is nothing to run: wait for the service's next word.
      if (bots.size() == 0) {
        arrived.wait(lock, [&] { return ended || !received.empty(); });
        last = clock::now();
      }
      batch.swap(received);
    }
    for (const std::string& line : batch) {
      const auto sp = line.find(' ');
      const std::string verb = line.substr(0, sp);
      if (sp == std::string::npos) continue;
      const auto sp2 = line.find(' ', sp + 1);
      if (verb == "bots") {
        const auto sp3 = sp2 == std::string::npos ? std::string::npos : line.find(' ', sp2 + 1);
        if (sp3 == std::string::npos) continue;
        const int count = std::atoi(line.substr(sp + 1, sp2 - sp - 1).c_str());
        bots.Want(line.substr(sp2 + 1, sp3 - sp2 - 1), line.substr(sp3 + 1), count);
        continue;
      }
      const long n = std::atol(line.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1).c_str());
      auto it = lines->inbox.find(n);
      if (it == lines->inbox.end()) continue;  // a connection already closed here
      if (verb == "frame" && sp2 != std::string::npos)
        it->second.push_back({TransportEvent::Kind::Frame, line.substr(sp2 + 1), false});
      else if (verb == "closed")
        it->second.push_back({TransportEvent::Kind::Closed, "closed by the service", true});
    }
    const auto now = clock::now();
    const double dt = std::min(std::chrono::duration<double>(now - last).count(), 0.1);
    last = now;
    bots.Frame(dt);
    std::this_thread::sleep_until(now + kFrame);
  }
  reader.detach();  // its input has ended
  return 0;
}
