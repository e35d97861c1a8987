#pragma once
// Headless phones against a real `quorlani` over the network. The network is real, so each round
// of frames is as long as the wall-clock time since the last (game time may run faster).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "multidevice/MatchTable.hpp"
#include "platform/native/WebSocketTransport.hpp"

namespace quorlani::matchtest {

struct RealTable {
  using Clock = std::chrono::steady_clock;

  std::vector<std::unique_ptr<Phone>> owned;
  std::vector<Phone*> phones;
  std::function<void()> each;  // after every round of frames: players acting, watches

  // A phone of a quick-play match with `tickets` bought, its game time `scale` × the wall clock.
  Phone& Add(const char* name, std::uint32_t seed, std::string address, float scale, int tickets) {
    owned.push_back(std::make_unique<Phone>(name, std::make_unique<native::WebSocketTransport>(), seed, std::move(address)));
    Phone& p = *owned.back();
    p.device().time().SetTimeScale(scale);
    Mode(p, false);
    Buy(p, tickets);
    phones.push_back(&p);
    return p;
  }

  // Rounds of frames until `done` or `seconds` of real time.
  bool Pump(const std::function<bool()>& done, double seconds) {
    auto last = Clock::now();
    for (auto until = last + std::chrono::duration<double>(seconds); Clock::now() < until;) {
      const auto now = Clock::now();
      const double dt = std::min(std::chrono::duration<double>(now - last).count(), 0.02);
      last = now;
      for (Phone* p : phones) p->h->Frame(dt);
      if (each) each();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
  void PumpFor(double seconds) { Pump([] { return false; }, seconds); }

  std::function<bool()> Everyone(std::function<bool(Phone&)> f) {
    return [this, f = std::move(f)] { return std::all_of(phones.begin(), phones.end(), [&](Phone* p) { return f(*p); }); };
  }

  // Every phone connected; the first creates `room`, the others join it in turn, until each
  // phone lists all of them. Says which step did not come.
  ::testing::AssertionResult Gather(const std::string& room) {
    for (Phone* p : phones) p->In([&] { p->rs->Connect(); });
    if (!Pump(Everyone([](Phone& p) { return p.rs->IsConnectedAndReady(); }), 10))
      return ::testing::AssertionFailure() << "not every phone connected";
    Phone& host = *phones.front();
    host.In([&] { host.rs->CreateRoom(room); });
    if (!Pump([&] { return host.rs->InRoom(); }, 10)) return ::testing::AssertionFailure() << host.name << " made no room";
    for (std::size_t i = 1; i < phones.size(); ++i) {
      Phone& p = *phones[i];
      p.In([&] { p.rs->JoinRoom(room); });
      if (!Pump([&] { return p.rs->InRoom(); }, 10)) return ::testing::AssertionFailure() << p.name << " did not get in";
    }
    if (!Pump(Everyone([n = phones.size()](Phone& p) { return p.rs->PlayerList().size() == n; }), 10))
      return ::testing::AssertionFailure() << "not every phone lists everyone";
    return ::testing::AssertionSuccess();
  }

  void End() {
    each = {};
    for (Phone* p : phones) p->In([&] { p->rs->Disconnect(); });
    PumpFor(0.2);
  }
};

}  // namespace quorlani::matchtest
