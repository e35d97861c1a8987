// Phones that lose the network in the middle of a match against the real `quorlani`: each phone
// reaches the service through its own relay, which can take the phone off the network or make
// it go silent. Game time runs faster than the wall clock, as in the whole-match test.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "multidevice/RealTable.hpp"
#include "support/Relay.hpp"
#include "support/RunningService.hpp"

namespace quorlani::matchtest {
namespace {

using Clock = std::chrono::steady_clock;
using testkit::Relay;
using testkit::RunningService;

struct RealMatch {
  float scale;
  RunningService service;
  std::vector<std::unique_ptr<Relay>> relays;
  RealTable table;
  std::vector<Phone*>& phones = table.phones;
  std::vector<PrizeKind> taken;
  std::vector<Player> players;
  std::vector<bool> away;

  explicit RealMatch(float s) : scale(s) {
    table.each = [this] {
      for (std::size_t i = 0; i < players.size(); ++i)
        if (!away[i]) players[i].Act();
    };
  }

  bool Pump(const std::function<bool()>& done, double seconds) { return table.Pump(done, seconds); }
  // Game seconds as the phones count them.
  bool PumpGame(double gameSeconds) { return Pump([] { return false; }, gameSeconds / scale); }

  // Three phones in one quick-play match, with 1, 2 and 3 tickets, each behind its own relay.
  void Begin(std::string& skip) {
    if (!service.Start(skip, "rejoin-test")) return;
    int k = 1;
    for (const char* name : {"Asha", "Bilal", "Chen"}) {
      relays.push_back(std::make_unique<Relay>());
      ASSERT_TRUE(relays.back()->Start(service.port()));
      Phone& p = table.Add(name, 60 + k, relays.back()->address(), scale, k);
      ++k;
      p.rs->SetLineWatch(true);  // frames follow the wall clock here
      away.push_back(false);
    }
    for (Phone* p : phones) players.push_back(Player{p, {}, {}, &taken});
    ASSERT_TRUE(table.Gather("rejoin-" + std::to_string(::getpid())));
    phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
    ASSERT_TRUE(Pump(table.Everyone([](Phone& p) { return p.gui() != nullptr; }), 10));
  }
  void End() { table.End(); }
};

TEST(RealService, AGuestAndTheHostEachDropFor20sAndComeBackWithEverything) {
  RealMatch m(30);
  std::string skip;
  m.Begin(skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (::testing::Test::HasFatalFailure()) return;
  Phone& a = *m.phones[0];
  Phone& c = *m.phones[2];
  ASSERT_TRUE(m.Pump([&] { return a.called().size() >= 6; }, 20));

  for (std::size_t i : {std::size_t{1}, std::size_t{0}}) {
    Phone& p = *m.phones[i];
    SCOPED_TRACE(p.name);
    const Holding before = Hold(p);
    const int coins = p.data().m_TotalCoins;
    const std::size_t calledBefore = c.called().size();
    m.away[i] = true;
    m.relays[i]->Down(true);
    m.PumpGame(20);
    m.relays[i]->Down(false);
    // Back within a few seconds, with every number called meanwhile.
    ASSERT_TRUE(m.Pump([&] { return p.rs->InRoom() && p.called() == c.called(); }, 5));
    m.away[i] = false;
    EXPECT_GE(c.called().size(), calledBefore + 2) << "numbers were called while it was away";
    EXPECT_EQ(Hold(p), before) << "the same tickets and marks";
    EXPECT_EQ(p.data().m_TotalCoins, coins) << "no second charge";
    EXPECT_FALSE(p.Shown("WinnerPanel"));
  }
  EXPECT_FALSE(a.rs->IsMasterClient()) << "the host passed on while it was away";

  ASSERT_TRUE(m.Pump([&] { return std::all_of(m.phones.begin(), m.phones.end(), [](Phone* p) { return p->Shown("ScoreBoard"); }); },
                     (10 + 5 * 90 + 6 * 4 + 20) / m.scale + 20));
  for (Phone* p : m.phones) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->called(), c.called()) << "the called lists of all devices are equal";
    EXPECT_EQ(std::set<int>(p->called().begin(), p->called().end()).size(), p->called().size());
    EXPECT_EQ(p->gui()->m_ClaimNumber, 0);
  }
  m.End();
}

TEST(RealService, ASilentHostPassesTheHostOnWithin8Seconds) {
  RealMatch m(10);
  std::string skip;
  m.Begin(skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  if (::testing::Test::HasFatalFailure()) return;
  Phone& a = *m.phones[0];
  Phone& b = *m.phones[1];
  Phone& c = *m.phones[2];
  ASSERT_TRUE(m.Pump([&] { return a.called().size() >= 3; }, 20));
  m.away[0] = true;
  m.relays[0]->Silent(true);  // the socket stays open; nothing more comes through
  const auto silentAt = Clock::now();
  ASSERT_TRUE(m.Pump([&] { return b.rs->IsMasterClient() || c.rs->IsMasterClient(); }, 8))
      << "the host passes on within 8 s";
  const double took = std::chrono::duration<double>(Clock::now() - silentAt).count();
  std::printf("host passed on %.1f s after it went silent\n", took);
  const std::size_t calledAtSwitch = b.called().size();
  ASSERT_TRUE(m.Pump([&] { return b.called().size() >= calledAtSwitch + 2; }, 5)) << "calling goes on";
  for (Phone* p : {&b, &c}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(std::set<int>(p->called().begin(), p->called().end()).size(), p->called().size()) << "no repeated number";
  }
  EXPECT_TRUE(m.Pump([&] { return b.called() == c.called(); }, 2)) << "one calling order";
  // The silent phone noticed too, stopped calling, and once its network is back it is in the
  // match again with the room's numbers only (what it called into the void is gone).
  m.relays[0]->Silent(false);
  ASSERT_TRUE(m.Pump([&] { return a.rs->InRoom() && a.gui() && a.called() == b.called(); }, 8));
  EXPECT_FALSE(a.rs->IsMasterClient());
  m.away[0] = false;
  m.End();
}

}  // namespace
}  // namespace quorlani::matchtest
