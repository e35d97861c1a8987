// Quick play among three phones holding 1, 2 and 3 tickets.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"

namespace quorlani::matchtest {
namespace {

// Plays quick-play matches in which the prizes are fixed shares of a pot built from the room's
// tickets. The fixture seats three phones, buys their tickets and loads the match scene. One test
// checks the opening counts, charges and prize amounts on every phone. The other pauses the
// players after the first claim to compare what each phone shows, then lets them play on until all
// six prizes are gone and checks the wallets and the closing screens.
struct PrizeInfoView {
  const PrizeKindInfo& row;
};

struct QuickPlay : ::testing::Test {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  void SetUp() override {
    t.Seat();
    int k = 1;
    for (Phone* p : t.all()) {
      Mode(*p, false);
      // The counter hands out 1, 2 and 3 tickets in seating order, six in all, which the totals
      // below rely on.
      Buy(*p, k++);
    }
    t.Start("Game");
  }
};

TEST_F(QuickPlay, TicketsAreDealtChargedAndCountedByEveryone) {
  t.Run(2.5);
  int k = 1;
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    ASSERT_EQ(p->tickets().size(), static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) {
      Ticket* tk = p->tickets()[static_cast<std::size_t>(i)];
      EXPECT_EQ(tk->m_Ticketnumber->text(), "Ticket\n" + std::to_string(i + 1) + "\nClaim");
      EXPECT_EQ(tk->element()->localScale().x, 0.9f);
      EXPECT_EQ(ShownClaimButtons(*tk),
                (std::vector<std::string>{"TopLine", "MiddleLine", "BottomLine", "FullHouse", "Early5", "4Corners"}));
    }
    EXPECT_EQ(p->board()->TotalTickets, k);
    // Each ticket costs 100, so the wallets stand at 4900, 4800 and 4700.
    EXPECT_EQ(p->data().m_TotalCoins, 5000 - 100 * k);
    // Sorted in a copy, so the check does not depend on the order in which the counts are held and
    // leaves the phone's own list alone.
    auto counts = p->gui()->m_TicketNumber;
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(p->gui()->m_sum, 6);
    EXPECT_EQ(p->gui()->m_TicketNumberText->text(), "6 Tickets");
    EXPECT_EQ(p->gui()->m_TicketNumberText2->text(), "6 Tickets");
    EXPECT_EQ(p->gui()->m_ClaimNumber, 6);
    EXPECT_EQ(p->gui()->m_ClaimTickets->text(), "6 prizes left");
    EXPECT_EQ(p->gui()->m_TotalNumberofplayer->text(), "3Players");
    EXPECT_EQ(p->cm()->m_TotalMoney, 6000);
    // The amounts add up to the pot: 3 × 900 + 2100 + 2 × 600 = 6000.
    EXPECT_EQ(p->rowTexts(), (std::vector<std::string>{"TOP LINE 900", "MIDDLE LINE 900", "BOTTOM LINE 900",
                                                        "FULLHOUSE 2100", "EARLY FIVE 600", "FOUR CORNERS 600"}));
    ++k;
  }
}

TEST_F(QuickPlay, EveryPrizePaysItsShareOfTheRoomsPotAndClosesForEveryone) {
  std::vector<PrizeKind> taken;
  struct Win {
    Phone* phone;
    PrizeKind kind;
    int walletBefore;
    double at;
  };
  std::vector<Win> wins;
  std::vector<Player> players;
  for (Phone* p : t.all()) players.push_back(Player{p, {}, {}, &taken});
  for (auto& pl : players)
    pl.onClaim = [&](Phone& p, Ticket&, PrizeKind kind, bool) { wins.push_back({&p, kind, p.data().m_TotalCoins, p.now()}); };
  t.afterStep = [&] {
    for (auto& pl : players) pl.Act();
  };

  // The first close, as every phone sees it.
  ASSERT_TRUE(t.RunUntil([&] { return !wins.empty(); }, 10 + 5 * 90));
  // A copy, because later claims append to wins and may move its elements.
  const Win first = wins.front();
  // With the players stopped, no second claim can disturb the count of 5 checked below.
  t.afterStep = nullptr;
  t.Step(2);
  const PrizeInfoView k{info(first.kind)};
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->gui()->m_ClaimNumber, 5);
    EXPECT_EQ(p->gui()->m_ClaimTickets->text(), "5 prizes left");
    EXPECT_TRUE(p->Shown("WinnerPanel"));
    EXPECT_EQ(p->gui()->m_message->text(), first.phone->name + "\nWins by\n" + std::string(k.row.announcementText));
    EXPECT_EQ(p->state(), GamestatesEnum::Paused);
    for (Ticket* tk : p->tickets()) EXPECT_FALSE(ClaimButton(*tk, k.row.claimButton)->activeSelf());
  }
  // Multiplying first keeps the integer division exact: a top line's 15 percent gives 90000 / 100
  // = 900. The share must be set for the kind, since the dereference does not check it.
  const int share = 6000 * *k.row.quickPlaySharePercent / 100;
  EXPECT_EQ(first.phone->data().m_TotalCoins, first.walletBefore + share);
  EXPECT_EQ(first.phone->cm()->m_Claims, 1);
  for (Phone* viewer : t.all()) {
    // The qualified name is needed because matchtest has its own Player, which would hide the
    // room's one here.
    for (const quorlani::Player* q : viewer->rs->PlayerList()) {
      if (q->name() != first.phone->name) continue;
      EXPECT_EQ(q->properties().GetInt("PlayerMoney"), share) << viewer->name;
      EXPECT_EQ(q->properties().GetInt("PlayerClaim"), 1) << viewer->name;
      EXPECT_EQ(q->properties().GetString("PlayerClaimText"), std::string(k.row.claimText) + "\n") << viewer->name;
    }
  }
  // Together with the two frames already run, this takes every phone just past the 3.5 s for which
  // the panel stays up.
  t.Run(3.5);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_FALSE(p->Shown("WinnerPanel"));
    EXPECT_EQ(p->state(), GamestatesEnum::Started);
  }

  // The rest of the match.
  t.afterStep = [&] {
    // The players still share the same taken list, so the first kind is not claimed again and wins
    // grows from one to six.
    for (auto& pl : players) pl.Act();
  };
  ASSERT_TRUE(t.RunUntil([&] { return wins.size() == 6; }, 5 * 90));
  t.afterStep = nullptr;
  t.Step(2);  // the last close reaches the others
  std::map<std::string, int> money;
  for (const Win& w : wins) {
    SCOPED_TRACE(w.phone->name + " " + std::string(info(w.kind).name));
    const int pay = 6000 * *info(w.kind).quickPlaySharePercent / 100;
    // Written out as literals, so a change in the share table fails here instead of merely
    // agreeing with itself.
    if (w.kind == PrizeKind::TopLine) {
      EXPECT_EQ(pay, 900);
    }
    if (w.kind == PrizeKind::FullHouse) {
      EXPECT_EQ(pay, 2100);
    }
    money[w.phone->name] += pay;
  }
  int total = 0;
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    total += money[p->name];
    EXPECT_EQ(p->data().m_TotalCoins, 5000 - 100 * static_cast<int>(p->tickets().size()) + money[p->name]);
    EXPECT_EQ(p->gui()->m_ClaimNumber, 0);
  }
  EXPECT_EQ(total, 6000) << "the six shares pay out the whole pot";

  // The last close: the panel for 3.5 s, then Started, then at 4 s the scoreboard and Paused.
  const double last = wins.back().at;
  Phone& w = *wins.back().phone;
  // 3.6 s falls in the short gap between the panel closing and the scoreboard opening, the only
  // time Started can be seen here.
  t.RunUntil([&] { return w.now() >= last + 3.6; }, 5);
  EXPECT_FALSE(w.Shown("WinnerPanel"));
  EXPECT_EQ(w.state(), GamestatesEnum::Started);
  EXPECT_FALSE(w.Shown("ScoreBoard"));
  t.RunUntil([&] { return w.now() >= last + 4.05; }, 5);
  EXPECT_TRUE(w.Shown("ScoreBoard"));
  EXPECT_EQ(w.state(), GamestatesEnum::Paused);
  t.Run(10);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(p->Shown("ScoreBoard"));
    EXPECT_EQ(p->state(), GamestatesEnum::Paused) << "no number after game over by prizes";
  }
}

}  // namespace
}  // namespace quorlani::matchtest
