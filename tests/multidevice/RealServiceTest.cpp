// One whole match of three native phones against the real `quorlani` program on a loopback port.
// The network is real, so the phones' frames follow the wall clock, with game time 30 × faster.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "multidevice/RealTable.hpp"
#include "support/RunningService.hpp"

namespace quorlani::matchtest {
namespace {

using testkit::RunningService;

constexpr float kScale = 30;

TEST(RealService, ThreePhonesPlayAWholeQuickPlayMatch) {
  RunningService service;
  std::string why;
  if (!service.Start(why, "match-test")) GTEST_SKIP() << why;

  RealTable t;
  int k = 1;
  for (const char* name : {"Asha", "Bilal", "Chen"}) t.Add(name, 40 + k, service.address(), kScale, k), ++k;
  std::vector<Phone*>& phones = t.phones;
  ASSERT_TRUE(t.Gather("match-" + std::to_string(::getpid())));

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
  t.each = act;
  phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
  ASSERT_TRUE(t.Pump(t.Everyone([](Phone& p) { return p.Shown("ScoreBoard"); }), (10 + 5 * 90 + 6 * 4 + 20) / kScale + 20));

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
  t.End();
}

// Two claims of one prize in the same frame, and a guest's closing call of a prize that is not
// in play, through the real service: one winner, the same on every phone, and nothing else.
TEST(RealService, TwoClaimsOfOnePrizeInOneFramePayOneWinnerOnEveryPhone) {
  std::map<std::string, std::vector<std::string>> heard;  // outlives the phones
  RunningService service;
  std::string why;
  if (!service.Start(why, "referee-test")) GTEST_SKIP() << why;

  RealTable t;
  int k = 1;
  // Game time 5 x: the prize list is in well before the first number.
  for (const char* name : {"Asha", "Bilal", "Chen"}) t.Add(name, 60 + k, service.address(), 5, k), ++k;
  std::vector<Phone*>& phones = t.phones;
  Phone& bilal = *phones[1];
  Phone& chen = *phones[2];
  for (Phone* p : {&bilal, &chen})
    p->device().log().SetSink([&heard, name = p->name](LogLevel, const std::string&, const std::string& line) {
      heard[name].push_back(line);
    });
  std::vector<std::string>& chenHeard = heard["Chen"];
  ASSERT_TRUE(t.Gather("referee-" + std::to_string(::getpid())));
  phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
  ASSERT_TRUE(t.Pump(t.Everyone([](Phone& p) { return p.cm() && p.rowTexts().size() == 6; }), 10));
  ASSERT_TRUE(std::all_of(phones.begin(), phones.end(), [](Phone* p) { return p->called().empty(); }));
  const int bilalCoins = bilal.data().m_TotalCoins, chenCoins = chen.data().m_TotalCoins;

  bilal.In([&] { bilal.tickets().front()->TopLineWin(); });
  chen.In([&] { chen.tickets().front()->TopLineWin(); });
  // The two frames leave in this order on two connections; the service's transport threads may
  // hand them to its rooms in either. Whichever it ordered first wins, on every phone alike.
  ASSERT_TRUE(t.Pump(t.Everyone([](Phone& p) {
                     return p.board()->IsWon(PrizeKind::TopLine) && !p.board()->IsClaimPending(PrizeKind::TopLine);
                   }),
                   10));
  const std::string first = phones[0]->board()->WinnerOf(PrizeKind::TopLine);
  ASSERT_TRUE(first == "Bilal" || first == "Chen") << first;
  Phone& winner = first == "Bilal" ? bilal : chen;
  Phone& second = first == "Bilal" ? chen : bilal;
  const int winnerCoins = first == "Bilal" ? bilalCoins : chenCoins;
  const int secondCoins = first == "Bilal" ? chenCoins : bilalCoins;
  ASSERT_TRUE(t.Pump(t.Everyone([&](Phone& p) {
                     for (const quorlani::Player* q : p.rs->PlayerList())
                       if (q->name() == first) return q->properties().GetInt("PlayerMoney") == 900;
                     return false;
                   }),
                   10));
  // A guest's close of a prize quick play does not hold.
  chen.In([&] { chen.rs->Call("TicketOverview", "DisableBamboo", std::string("Chen")); });
  ASSERT_TRUE(t.Pump([&] {
    return std::any_of(chenHeard.begin(), chenHeard.end(),
                       [](const std::string& l) { return l.find("prize_not_in_play") != std::string::npos; });
  }, 10));
  t.PumpFor(0.3);

  for (Phone* p : phones) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->board()->WinnerOf(PrizeKind::TopLine), first);
    EXPECT_FALSE(p->board()->IsWon(PrizeKind::Bamboo));
    EXPECT_EQ(p->gui()->m_ClaimNumber, 5);
    for (const quorlani::Player* q : p->rs->PlayerList())
      EXPECT_EQ(q->properties().GetInt("PlayerMoney").value_or(0), q->name() == first ? 900 : 0) << q->name();
  }
  EXPECT_EQ(winner.data().m_TotalCoins, winnerCoins + 900);
  EXPECT_EQ(second.data().m_TotalCoins, secondCoins);
  EXPECT_EQ(second.cm()->m_Claims, 0);
  EXPECT_FALSE(second.tickets().front()->out());
  const auto& secondHeard = heard[second.name];
  EXPECT_EQ(std::count_if(secondHeard.begin(), secondHeard.end(),
                          [&](const std::string& l) { return l.find("came second: already won by " + first) != std::string::npos; }),
            1);
  t.End();
  for (Phone* p : phones) p->device().log().SetSink({});
}

// The service restarts mid-match: the phones reconnect to it, find no room, say so, give back
// the ticket price and go back to the menu.
TEST(RealService, AServiceRestartMidMatchEndsTheMatchOnEveryPhone) {
  auto service = std::make_unique<RunningService>();
  std::string why;
  if (!service->Start(why, "restart-test")) GTEST_SKIP() << why;

  RealTable t;
  int k = 1;
  for (const char* name : {"Asha", "Bilal"}) t.Add(name, 80 + k, service->address(), kScale, k), ++k;
  std::vector<Phone*>& phones = t.phones;
  ASSERT_TRUE(t.Gather("restart-" + std::to_string(::getpid())));
  phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
  ASSERT_TRUE(t.Pump(t.Everyone([](Phone& p) { return p.rn() && !p.called().empty(); }), 10));
  EXPECT_EQ(phones[0]->data().m_TotalCoins, 5000 - 100);
  EXPECT_EQ(phones[1]->data().m_TotalCoins, 5000 - 200);

  service.reset();
  ASSERT_TRUE(t.Pump(t.Everyone([](Phone& p) { return p.gui()->m_Disconnectpanel->activeSelf(); }), 10));
  service = std::make_unique<RunningService>();
  ASSERT_TRUE(service->Start(why, "restart-test-2")) << why;
  std::map<Phone*, bool> told;
  auto watch = [&] {
    for (Phone* p : phones)
      if (p->gui() && p->gui()->m_message->text() == "The game was interrupted" && p->Shown("WinnerPanel")) told[p] = true;
  };
  for (Phone* p : phones)
    p->In([&] {
      p->rs->SetAddress(service->address());
      p->gui()->ReconnectButtonPressed();
    });
  t.each = watch;
  ASSERT_TRUE(t.Pump(t.Everyone([](Phone& p) {
                     return p.In([&] { return p.device().scenes().activeScene() == "MainMenu"; });
                   }),
                   10));
  for (Phone* p : phones) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(told[p]);
    EXPECT_EQ(p->data().m_TotalCoins, 5000) << "the ticket price back";
    EXPECT_FALSE(p->rs->InRoom());
  }
  t.End();
}

}  // namespace
}  // namespace quorlani::matchtest
