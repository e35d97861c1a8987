// Phones that lose the network in the middle of a match come back into it with everything.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"
#include "rules/GameplayAudioManager.hpp"
#include "rules/MatchRecord.hpp"

namespace quorlani::matchtest {
namespace {


struct Rejoin : ::testing::Test {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  std::vector<PrizeKind> taken;
  std::vector<Player> players;
  std::vector<bool> away = {false, false, false};
  void SetUp() override {
    t.Seat();
    int k = 1;
    for (Phone* p : t.all()) {
      Mode(*p, false);
      Buy(*p, k++);
      players.push_back(Player{p, {}, {}, &taken});
    }
    t.afterStep = [this] {
      for (std::size_t i = 0; i < players.size(); ++i)
        if (!away[i]) players[i].Act();
    };
    t.Start("Game");
  }
  // The phone is off the network for `seconds` of game time, then back.
  void Away(std::size_t i, double seconds) {
    away[i] = true;
    t.service().SetOffline(i, true);
    t.Run(seconds);
    t.service().SetOffline(i, false);
    Phone& p = t[i];
    ASSERT_TRUE(t.RunUntil([&] { return p.rs->InRoom(); }, 3)) << p.name << " is back in the room";
    away[i] = false;
  }
};

TEST_F(Rejoin, AGuestAndTheHostEachDropFor20sAndComeBackWithEverything) {
  t.Run(40);
  for (std::size_t i : {std::size_t{1}, std::size_t{0}}) {
    Phone& p = t[i];
    SCOPED_TRACE(p.name);
    const Holding before = Hold(p);
    const int coins = p.data().m_TotalCoins;
    const std::size_t calledBefore = p.called().size();
    Away(i, 20);
    EXPECT_EQ(Hold(p), before) << "the same tickets and marks";
    EXPECT_EQ(p.called(), c.called()) << "every number called meanwhile";
    EXPECT_GE(p.called().size(), calledBefore + 3);
    EXPECT_EQ(p.data().m_TotalCoins, coins) << "no second charge";
    EXPECT_EQ(p.gui()->m_ClaimNumber, c.gui()->m_ClaimNumber) << "the prizes closed meanwhile";
    EXPECT_FALSE(p.Shown("WinnerPanel"));
    EXPECT_EQ(p.rn()->NumberImageParent->childCount(), c.rn()->NumberImageParent->childCount());
    for (int n : p.called())
      EXPECT_TRUE(p.gui()->m_sidenumberspanel->GetChild(n - 1)->activeSelf()) << n;
    if (i == 0) {
      EXPECT_FALSE(p.rs->IsMasterClient()) << "the host passed on while away";
      EXPECT_TRUE(b.rs->IsMasterClient());
    }
    t.Run(1);
  }
  ASSERT_TRUE(t.RunUntil([&] { return a.Shown("ScoreBoard") && b.Shown("ScoreBoard") && c.Shown("ScoreBoard"); }, 600));
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->called(), c.called());
    EXPECT_EQ(std::set<int>(p->called().begin(), p->called().end()).size(), p->called().size());
    EXPECT_EQ(p->gui()->m_ClaimNumber, 0);
  }
}

// How many numbers of the ticket have been called (marked or not).
int CalledOn(Ticket& tk, const std::vector<std::int32_t>& called) {
  int n = 0;
  for (Element* cell : tk.ttg->button)
    if (!cell->text().empty() && std::count(called.begin(), called.end(), std::stoi(cell->text()))) ++n;
  return n;
}

TEST_F(Rejoin, APrizeCompleteWhileAwayIsClaimedOnReturn) {
  // Early five is left to Chen (three tickets), who only watches until a ticket of his lacks one
  // number of it, and is then away until it is complete.
  for (auto& pl : players) pl.only = {PrizeKind::FullHouse};
  away[2] = true;
  auto most = [&] {
    int m = 0;
    for (Ticket* tk : c.tickets()) m = std::max(m, CalledOn(*tk, a.called()));
    return m;
  };
  // Away for up to 25 s at a time (the seat is held 30 s): numbers come at random, so it may
  // take a few absences until one completes early five.
  for (int round = 0; round < 6 && most() < 5; ++round) {
    ASSERT_TRUE(t.RunUntil([&] { return most() == 4; }, 300));
    t.service().SetOffline(2, true);
    t.RunUntil([&] { return most() >= 5; }, 25);
    t.Run(1);
    t.service().SetOffline(2, false);
    ASSERT_TRUE(t.RunUntil([&] { return c.rs->InRoom(); }, 3));
    EXPECT_EQ(c.called(), a.called());
  }
  ASSERT_GE(most(), 5);
  EXPECT_EQ(c.called(), a.called());
  players[2].only = {PrizeKind::EarlyFive};
  away[2] = false;
  ASSERT_TRUE(t.RunUntil([&] { return std::count(taken.begin(), taken.end(), PrizeKind::EarlyFive) > 0; }, 2));
  t.Run(1);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    for (Ticket* tk : p->tickets()) EXPECT_FALSE(ClaimButton(*tk, "Early5")->activeSelf()) << "closed everywhere";
    EXPECT_EQ(p->called(), a.called());
  }
  EXPECT_EQ(a.gui()->m_message->text(), "Chen\nWins by\nEarly Five");
}

TEST_F(Rejoin, AwayPastTheTimeToLiveTheMatchIsOver) {
  t.Run(20);
  t.service().SetOffline(1, true);
  away[1] = true;
  t.Run(40);  // the seat is held 30 s
  t.service().SetOffline(1, false);
  ASSERT_TRUE(t.RunUntil([&] { return b.In([&] { return b.device().scenes().activeScene() == "MainMenu"; }); }, 5));
  EXPECT_FALSE(b.rs->InRoom());
  EXPECT_EQ(b.In([] { return std::string(GameplayUIcontroller::LastReturnMessage()); }),
            "The match is over: you were away too long.");
}

TEST_F(Rejoin, AReloadedPageComesBackIntoItsMatchWithItsTicketsAndMarks) {
  ASSERT_TRUE(t.RunUntil([&] {
    std::size_t m = 0;
    for (Ticket* tk : b.tickets()) m += tk->m_TicketNumbers.size();
    return m >= 3;
  }, 200));
  away[1] = true;
  const Holding before = Hold(b);
  std::size_t marked = 0;
  for (const auto& m : before.marks) marked += m.size();
  ASSERT_GT(marked, 0u);
  Phone& b2 = t.Reload(1);
  players[1].phone = &b2;
  const int coins = b2.data().m_TotalCoins;
  ASSERT_TRUE(b2.In([&] { return MatchRecord::RejoinIfSaved(b2.device(), *b2.rs); }));
  ASSERT_TRUE(t.RunUntil([&] { return b2.rs->InRoom() && b2.gui() && !b2.called().empty(); }, 5));
  EXPECT_EQ(b2.called(), c.called()) << "every number of the match";
  EXPECT_EQ(Hold(b2), before) << "the same tickets and marks";
  EXPECT_EQ(b2.data().m_TotalCoins, coins) << "not charged again";
  EXPECT_FALSE(b2.rs->IsMasterClient());
  t.Run(1.5);
  EXPECT_EQ(b2.gui()->m_sum, 6) << "every ticket count, its own included";
  EXPECT_EQ(b2.gui()->m_ClaimNumber, c.gui()->m_ClaimNumber);
  EXPECT_EQ(b2.cm()->m_TotalMoney, c.cm()->m_TotalMoney);
  EXPECT_FALSE(b2.Shown("WinnerPanel"));
  away[1] = false;
  ASSERT_TRUE(t.RunUntil([&] { return a.Shown("ScoreBoard") && b2.Shown("ScoreBoard") && c.Shown("ScoreBoard"); }, 600));
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->called(), c.called());
    EXPECT_EQ(p->gui()->m_ClaimNumber, 0);
    EXPECT_FALSE(p->In([&] { return MatchRecord::Load(p->device().settings()).has_value(); }))
        << "a match that is over is not come back to";
  }
}

TEST_F(Rejoin, ARecordWithoutThisTabsTokenIsLeftAlone) {
  t.Run(20);
  *b.token = "";  // another tab: the record is there, the tab's token is not
  Phone& b2 = t.Reload(1);
  EXPECT_FALSE(b2.In([&] { return MatchRecord::RejoinIfSaved(b2.device(), *b2.rs); }));
  EXPECT_FALSE(b2.rs->IsConnected());
}

// Why a return failed is what the service says of the token, not how long the phone thinks it
// was away: this service holds a seat 5 s, so 10 s away is too long. The menu the phone lands on
// says it, once.
TEST(RejoinMessage, AServiceThatHeldTheSeatBrieflySaysAwayTooLongAndTheMenuSaysItOnce) {
  server::Settings settings;
  settings.playerTtl = std::chrono::seconds(5);
  Table t(settings);
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  b.In([&] { b.device().scenes().Register("MainMenu", scenes::BuildMainMenu); });
  t.Seat();
  for (Phone* p : t.all()) Mode(*p, false), Buy(*p, 1);
  t.Start("Game");
  ASSERT_TRUE(t.RunUntil([&] { return a.called().size() >= 2; }, 60));
  t.service().SetOffline(1, true);
  t.Run(10);
  t.service().SetOffline(1, false);
  auto onMenu = [&] { return b.In([&] { return b.device().scenes().activeScene() == "MainMenu" && screenManager::Instance(); }); };
  ASSERT_TRUE(t.RunUntil(onMenu, 8));
  t.Step(2);
  const std::string away = "The match is over: you were away too long.";
  EXPECT_TRUE(b.Shown("PopUpResponse"));
  EXPECT_EQ(b.In([] { return screenManager::Instance()->Msg_Text->text(); }), away);
  EXPECT_EQ(b.In([] { return screenManager::Instance()->Title_text->text(); }), "Match over");
  // Said once: the menu opened again says nothing.
  b.In([&] { b.device().scenes().LoadScene("MainMenu"); });
  t.Step(3);
  ASSERT_TRUE(onMenu());
  EXPECT_FALSE(b.Shown("PopUpResponse"));
}

TEST(RejoinMessage, TheReasonFollowsWhatTheServiceKnewOfTheToken) {
  const std::string away = "The match is over: you were away too long.";
  const std::pair<wire::TokenSeat, std::string> cases[] = {
      {wire::TokenSeat::Held, away},  // held at the welcome, gone by the rejoin
      {wire::TokenSeat::Gone, away},
      {wire::TokenSeat::Unknown, GameplayUIcontroller::kInterruptedText},
      {wire::TokenSeat::None, GameplayUIcontroller::kInterruptedText},  // a service that says nothing
  };
  for (const auto& [seat, text] : cases) EXPECT_EQ(GameplayUIcontroller::ReturnFailedText(seat), text) << wire::toString(seat);
}

}  // namespace
}  // namespace quorlani::matchtest
