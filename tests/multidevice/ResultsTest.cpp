// The results screen on every phone: the players ranked by what they won, each prize with its
// winner and amount, who went out or left, and the card the Share control sends.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"
#include "platform/ShareSheet.hpp"
#include "prizes/MatchResults.hpp"
#include "prizes/Score.hpp"

namespace quorlani::matchtest {
namespace {

struct Results {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  Phone& d = t.Add("Devi");
  Results() {
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, true);
      Buy(*p, 1);
      p->h->host().appAddress = "https://play.example/quorlani/";
    }
    PartyRules(a, {{PrizeKind::TopLine, 300}, {PrizeKind::EarlyFive, 150}, {PrizeKind::FullHouse, 600}});
    t.Start("Game");
    t.Run(2);
  }
  // A valid claim from `p`'s device: it closes the prize everywhere and pays `p`.
  void Wins(Phone& p, PrizeKind kind) {
    p.In([&] { p.board()->ClaimWin(kind, p.name); });
    t.Run(4);
  }
  void ShowResults(Phone& p) {
    p.In([] { screenManager::Instance()->ShowScreenOnly("ScoreBoard"); });
    t.Step(2);
  }
  // Each shown row: rank, name, what was won, marks.
  std::vector<std::string> Rows(Phone& p) {
    return p.In([&] {
      std::vector<std::string> out;
      std::vector<Element*> all = p.device().Find("Rows")->children();
      for (Element* r : p.device().Find("LeftRows")->children()) all.push_back(r);
      for (Element* r : all) {
        Element* marks = r->FindChild("Marks");
        out.push_back(r->FindChild("Rank")->text() + " " + r->FindChild("Name")->text() + " | " +
                      r->FindChild("Won")->text() + " | " + (marks->activeSelf() ? marks->text() : ""));
      }
      return out;
    });
  }
  std::vector<std::string> Prizes(Phone& p) {
    return p.In([&] {
      std::vector<std::string> out;
      for (Element* r : p.device().Find("ResultPrizes")->children())
        out.push_back(r->FindChild("PrizeName")->text() + " | " + r->FindChild("PrizeWinner")->text() + " | " +
                      r->FindChild("PrizeAmount")->text());
      return out;
    });
  }
};

TEST(Results, RankedByCoinsWithEveryPrizeItsWinnerAndWhoWentOutOrLeft) {
  Results m;
  m.Wins(m.b, PrizeKind::EarlyFive);
  m.Wins(m.c, PrizeKind::TopLine);
  m.Wins(m.b, PrizeKind::FullHouse);
  m.d.In([&] { m.d.board()->LoseGameMain("Devi"); });  // a false claim puts Devi's ticket out
  m.t.Run(4);
  m.c.In([&] { m.c.rs->LeaveRoom(); });
  m.t.Run(1);

  for (Phone* viewer : {&m.a, &m.d}) {
    SCOPED_TRACE(viewer->name);
    m.ShowResults(*viewer);
    const std::string you = viewer == &m.a ? "Asha" : "Devi";
    // Those who left come last, under their own title, with the rank their winnings give them.
    std::vector<std::string> want = {
        "1 Bilal | 750 coins · 2 prizes | ",
        "3 Asha | No prize | " + std::string(viewer == &m.a ? "You" : ""),
        "3 Devi | No prize | " + std::string(viewer == &m.d ? "You · " : "") + "Out on a false claim",
        "2 Chen | 300 coins · 1 prize | Left the match",
    };
    EXPECT_EQ(m.Rows(*viewer), want) << you;
    EXPECT_TRUE(viewer->In([&] { return viewer->device().Find("LeftTitle")->activeSelf(); }));
    // In the prize list's order.
    EXPECT_EQ(m.Prizes(*viewer), (std::vector<std::string>{"Top line | Chen | 300 coins",
                                                            "Full house | Bilal | 600 coins",
                                                            "Early five | Bilal | 150 coins"}));
  }
  EXPECT_EQ(m.a.In([&] { return m.a.device().Find("Headline")->text(); }), "You came 3rd of 4. No prize this time.");
}

TEST(Results, APrizeNotWonYetAndRowsThatFollowALateWin) {
  Results m;
  m.Wins(m.d, PrizeKind::TopLine);
  m.ShowResults(m.b);
  EXPECT_EQ(m.Rows(m.b)[0], "1 Devi | 300 coins · 1 prize | ");
  EXPECT_EQ(m.Prizes(m.b)[2], "Early five | Not won | 150 coins");
  // Rows follow a win that comes while the results are open.
  m.Wins(m.b, PrizeKind::FullHouse);
  EXPECT_EQ(m.Rows(m.b)[0], "1 Bilal | 600 coins · 1 prize | You");
  EXPECT_EQ(m.Rows(m.b)[1], "2 Devi | 300 coins · 1 prize | ");
  // A player who goes with the seat held counts as gone too: the list drops the row, the results
  // keep it under those who left.
  m.a.In([&] { m.a.rs->LeaveRoom(true); });
  m.t.Run(1);
  EXPECT_EQ(m.Rows(m.b), (std::vector<std::string>{"1 Bilal | 600 coins · 1 prize | You", "2 Devi | 300 coins · 1 prize | ",
                                                   "3 Chen | No prize | ", "3 Asha | No prize | Left the match"}));
}

TEST(Results, ShareSendsTheCardWithTheTextAndTheGamesAddress) {
  Results m;
  auto* sheet = m.b.In([&] {
    auto s = std::make_unique<RecordingShareSheet>();
    auto* raw = s.get();
    m.b.device().Provide<ShareSheet>(std::move(s));
    return raw;
  });
  m.Wins(m.b, PrizeKind::TopLine);
  m.ShowResults(m.b);
  ASSERT_TRUE(m.b.Press(m.b.In([&] { return m.b.device().Find("ShareResult"); })));
  ASSERT_EQ(sheet->cards.size(), 1u);
  const ResultCard& card = sheet->cards[0];
  EXPECT_EQ(card.game, "Quorlani");
  EXPECT_EQ(card.player, "Bilal");
  EXPECT_EQ(card.rank, "1st of 4");
  EXPECT_EQ(card.winnings, "Won 300 coins");
  EXPECT_EQ(card.address, "https://play.example/quorlani/");
  ASSERT_EQ(card.prizes.size(), 3u);
  EXPECT_EQ(card.prizes[0].name, "Top line");
  EXPECT_EQ(card.prizes[0].winner, "Bilal");
  EXPECT_EQ(card.prizes[0].amount, 300);
  EXPECT_EQ(card.prizes[1].winner, "");
  EXPECT_EQ(card.prizes[2].name, "Early five");
  EXPECT_EQ(card.prizes[2].winner, "");
  EXPECT_EQ(sheet->shared[0].text, "I came 1st of 4 in Quorlani: won 300 coins. Play with me: https://play.example/quorlani/");
  // Without a share sheet the control does nothing harmful.
  m.ShowResults(m.a);
  ASSERT_TRUE(m.a.Press(m.a.In([&] { return m.a.device().Find("ShareResult"); })));
}

}  // namespace
}  // namespace quorlani::matchtest
