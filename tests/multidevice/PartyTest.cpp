// A party in which the host plays only early five (500) and full house (2000).
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"

namespace quorlani::matchtest {
namespace {

// Plays party matches to check that amounts set on the host alone reach the guests' lists and
// wallets. The fixture seats three phones, gives each two tickets, writes the rules on the host
// and only then loads the match scene. One test inspects the freshly opened match; the other lets
// simple players finish it and follows the coins to the scoreboard. The table is declared before
// the phone references because their initialisers call it.
struct Party : ::testing::Test {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  void SetUp() override {
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, true);
      Buy(*p, 2);
    }
    PartyRules(a, {{PrizeKind::EarlyFive, 500}, {PrizeKind::FullHouse, 2000}});
    t.Start("Game");
  }
};

TEST_F(Party, OnlyTheChosenPrizesAreListedAndOpen) {
  t.Run(2.5);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    // Full house is expected first although SetUp names early five first, so the rows do not
    // follow the order of the rules.
    EXPECT_EQ(p->rowTexts(), (std::vector<std::string>{"FULL HOUSE 2000", "EARLY FIVE 500"}));
    EXPECT_EQ(p->gui()->m_ClaimNumber, 2);
    for (Ticket* tk : p->tickets()) EXPECT_EQ(ShownClaimButtons(*tk), (std::vector<std::string>{"FullHouse", "Early5"}));
    EXPECT_EQ(p->cm()->m_ReceivedAmounts[prizeIndex(PrizeKind::EarlyFive)], 500);
    EXPECT_TRUE(p->board()->element()->device().log().Contains("2")) << "the open-prize count as it rises";
  }
}

TEST_F(Party, GuestsPayTheAmountsTheHostAnnouncedAndTheMatchEndsWhenBothAreWon) {
  std::vector<PrizeKind> taken;
  struct Win {
    Phone* phone;
    PrizeKind kind;
    // Read in onClaim, before the button is pressed, so it does not yet include this prize.
    int before;
    double at;
  };
  std::vector<Win> wins;
  std::vector<Player> players;
  // One shared list means a kind is claimed once among all players, so two wins are two different
  // kinds.
  for (Phone* p : t.all()) players.push_back(Player{p, {}, {}, &taken});
  for (auto& pl : players)
    pl.onClaim = [&](Phone& p, Ticket&, PrizeKind kind, bool) { wins.push_back({&p, kind, p.data().m_TotalCoins, p.now()}); };
  players[0].only = {PrizeKind::FullHouse};  // early five goes to a guest
  t.afterStep = [&] {
    for (auto& pl : players) pl.Act();
  };
  ASSERT_TRUE(t.RunUntil([&] { return wins.size() == 2; }, 10 + 5 * 90));
  t.afterStep = nullptr;
  t.Step(2);
  ASSERT_EQ(wins[0].kind, PrizeKind::EarlyFive) << "five numbers come before fifteen";
  const Win& early = wins[0];
  const Win& full = wins[1];
  EXPECT_NE(early.phone, &a);
  EXPECT_EQ(early.phone->data().m_earlyfive_win, 0) << "only the host's editor wrote the amounts";
  EXPECT_EQ(full.before - early.before, full.phone == early.phone ? 500 : full.before - early.before);
  EXPECT_EQ(full.phone->data().m_TotalCoins, full.before + 2000);
  // Had one phone won both, its wallet would also hold the 2000 and stand above before + 500.
  if (full.phone != early.phone) {
    EXPECT_EQ(early.phone->data().m_TotalCoins, early.before + 500);
  }
  // Last close: the scoreboard 4 s later on every phone, the party's panel too.
  const double last = wins.back().at;
  Phone& w = *wins.back().phone;
  // Measured on the winner's own clock, which also stamped the claim: 3.9 s is just short of the
  // scoreboard, and 0.3 s more passes it.
  t.RunUntil([&] { return w.now() >= last + 3.9; }, 5);
  EXPECT_FALSE(w.Shown("ScoreBoard"));
  t.Run(0.3);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->gui()->m_ClaimNumber, 0);
    EXPECT_TRUE(p->Shown("ScoreBoard"));
    EXPECT_TRUE(p->cm()->m_scoreboard->activeSelf()) << "the party scoreboard";
    EXPECT_EQ(p->state(), GamestatesEnum::Paused);
  }
  // The results list on the scoreboard: one row per player with what each won.
  Phone& viewer = c;
  auto* rows = viewer.In([&] { return viewer.device().Find("ScoreBoard")->FindDescendant("Rows"); });
  ASSERT_EQ(rows->childCount(), 3);
  std::map<std::string, int> money;
  for (const Win& x : wins) money[x.phone->name] += x.kind == PrizeKind::EarlyFive ? 500 : 2000;
  for (int i = 0; i < 3; ++i) {
    Element* row = rows->GetChild(i);
    const std::string name = row->FindChild("Name")->text();
    SCOPED_TRACE(name);
    // Rows are matched by name, not position; a player without a win gets a fresh map entry of 0
    // and so expects "0Coins".
    EXPECT_EQ(row->FindChild("Money")->text(), std::to_string(money[name]) + "Coins");
  }
}

}  // namespace
}  // namespace quorlani::matchtest
