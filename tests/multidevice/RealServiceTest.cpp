// One whole match of three native phones against the real `quorlani` program on a loopback port.
// The network is real, so the phones' frames follow the wall clock, with game time 30 × faster.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/RunningService.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "multidevice/MatchTable.hpp"
#include "platform/native/WebSocketTransport.hpp"

extern char** environ;

namespace quorlani::matchtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testkit::RunningService;

constexpr float kScale = 30;

// Frames of every phone, each as long as the wall-clock time since the last, until `done` or
// `seconds` of real time.
bool Pump(std::vector<Phone*>& phones, const std::function<void()>& each, const std::function<bool()>& done,
          double seconds) {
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

TEST(RealService, ThreePhonesPlayAWholeQuickPlayMatch) {
  RunningService service;
  std::string why;
  if (!service.Start(why, "match-test")) GTEST_SKIP() << why;

  std::vector<std::unique_ptr<Phone>> owned;
  std::vector<Phone*> phones;
  int k = 1;
  for (const char* name : {"Asha", "Bilal", "Chen"}) {
    owned.push_back(std::make_unique<Phone>(name, std::make_unique<native::WebSocketTransport>(), 40 + k, service.address()));
    Phone* p = owned.back().get();
    p->device().time().SetTimeScale(kScale);
    Mode(*p, false);
    Buy(*p, k++);
    phones.push_back(p);
  }
  auto everyone = [&](const std::function<bool(Phone&)>& f) {
    return [&phones, f] {
      return std::all_of(phones.begin(), phones.end(), [&](Phone* p) { return f(*p); });
    };
  };
  for (Phone* p : phones) p->In([&] { p->rs->Connect(); });
  ASSERT_TRUE(Pump(phones, {}, everyone([](Phone& p) { return p.rs->IsConnectedAndReady(); }), 10));
  const std::string room = "match-" + std::to_string(::getpid());
  phones[0]->In([&] { phones[0]->rs->CreateRoom(room); });
  ASSERT_TRUE(Pump(phones, {}, [&] { return phones[0]->rs->InRoom(); }, 10));
  for (int i : {1, 2}) {
    phones[static_cast<std::size_t>(i)]->In([&] { phones[static_cast<std::size_t>(i)]->rs->JoinRoom(room); });
    ASSERT_TRUE(Pump(phones, {}, [&] { return phones[static_cast<std::size_t>(i)]->rs->InRoom(); }, 10));
  }
  ASSERT_TRUE(Pump(phones, {}, everyone([](Phone& p) { return p.rs->PlayerList().size() == 3; }), 10));

  std::vector<PrizeKind> taken;
  std::map<std::string, int> won;
  std::vector<Player> players;
  for (Phone* p : phones) players.push_back(Player{p, {}, {}, &taken});
  for (auto& pl : players)
    pl.onClaim = [&](Phone& p, Ticket&, PrizeKind kind, bool) {
      won[p.name] += 6000 * *info(kind).quickPlaySharePercent / 100;
    };
  auto act = [&] {
    for (Phone* p : phones)
      if (p->loadedAt < 0 && p->gui()) p->loadedAt = p->now();
    for (auto& pl : players) pl.Act();
  };
  phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
  ASSERT_TRUE(Pump(phones, act, everyone([](Phone& p) { return p.Shown("ScoreBoard"); }),
                   (10 + 5 * 90 + 6 * 4 + 20) / kScale + 20));

  int total = 0;
  for (Phone* p : phones) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->gui()->m_sum, 6);
    EXPECT_EQ(p->cm()->m_TotalMoney, 6000);
    EXPECT_EQ(p->gui()->m_ClaimNumber, 0);
    EXPECT_EQ(p->called(), phones[0]->called()) << "one calling order for all";
    EXPECT_EQ(std::set<int>(p->called().begin(), p->called().end()).size(), p->called().size());
    EXPECT_EQ(p->data().m_TotalCoins, 5000 - 100 * static_cast<int>(p->tickets().size()) + won[p->name]);
    total += won[p->name];
  }
  EXPECT_EQ(total, 6000);
  for (Phone* p : phones) p->In([&] { p->rs->Disconnect(); });
  Pump(phones, {}, [] { return false; }, 0.2);
}

}  // namespace
}  // namespace quorlani::matchtest
