// The results list and the names list, from the players' published results.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"
#include "prizes/Score.hpp"

namespace quorlani::matchtest {
namespace {

// A three-player match for the scoreboard tests, one ticket each, already started and run for two
// seconds when the constructor returns. The table is declared before the phone references because
// members are initialised in declaration order and each reference comes from t.Add.
struct Board {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  Board() {
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, true);
      Buy(*p, 1);
    }
    // The amounts are set on Asha's phone before the start, and the later expectations rest on
    // them: 300 for top line plus 150 for early five gives Bilal's "450Coins".
    PartyRules(a, {{PrizeKind::TopLine, 300}, {PrizeKind::EarlyFive, 150}});
    t.Start("Game");
    t.Run(2);
  }
  // Bilal's device wins top line then early five, as its tickets would report them.
  void BilalWinsTwice() {
    // No ticket is played here: the claim count, the money and the claim text are each set by a
    // separate call, so a win needs all three. Leaving out an m_Claims increment would leave the
    // row short of "2Claims".
    b.In([&] {
      auto* cm = CoinManager::Instance();
      cm->m_Claims += 1;
      cm->TopLineWinMoney();
      cm->SetClaimText("Top Line");
      cm->m_Claims += 1;
      cm->EarlyFiveWinMoney();
      cm->SetClaimText("Early Five");
    });
    // The tests read the result on Chen's phone, so the table is stepped for Bilal's change to get
    // there first.
    t.Step(3);
  }
  Score* ScoreOn(Phone& p) { return p.In([] { return Device::Current().FindObjectOfType<Score>(); }); }
  void ShowScoreboard(Phone& p) {
    p.In([] { screenManager::Instance()->ShowScreenOnly("ScoreBoard"); });
    t.Step();
  }
  // Finds a row by the name it displays, and gives null when no row has it, which is how the
  // leaving test sees that Bilal's row is gone. The Score is used unchecked, so it must exist on
  // the viewer's phone; the tests call ShowScoreboard first.
  ScoreBoardEntity* Row(Phone& viewer, const std::string& name) {
    Score* s = ScoreOn(viewer);
    for (auto [n, row] : s->playerListEntries) {
      auto* e = row->GetComponent<ScoreBoardEntity>();
      if (e->NameText->text() == name) return e;
    }
    return nullptr;
  }
};

TEST(Scoreboard, RowsShowWhatEachPlayerWon) {
  Board m;
  m.BilalWinsTwice();
  m.ShowScoreboard(m.c);
  ScoreBoardEntity* bilal = m.Row(m.c, "Bilal");
  ScoreBoardEntity* asha = m.Row(m.c, "Asha");
  ASSERT_TRUE(bilal && asha);
  EXPECT_EQ(m.ScoreOn(m.c)->Parent->childCount(), 3);
  EXPECT_EQ(bilal->Money->text(), "450Coins");
  EXPECT_EQ(bilal->Claims->text(), "2Claims");
  EXPECT_EQ(bilal->ClaimDetailText, "Top Line\nEarly Five\n \n");
  EXPECT_EQ(asha->Money->text(), "0Coins") << "nothing won: the template's text";
  EXPECT_EQ(asha->Claims->text(), "0Claims");
  EXPECT_EQ(asha->ClaimDetailText, "");

  // The details panel must repeat the texts of the row whose button was pressed, here Bilal's and
  // not Asha's.
  ASSERT_TRUE(m.c.Press(bilal->element()->FindChild("Details")));
  auto* gui = m.c.gui();
  EXPECT_TRUE(gui->m_detailsclaims->activeSelf());
  EXPECT_EQ(gui->m_playername->text(), "Bilal");
  EXPECT_EQ(gui->m_playerClaims->text(), "2Claims");
  EXPECT_EQ(gui->m_PlayerCoins->text(), "450Coins");
  EXPECT_EQ(gui->m_allclaims->text(), "Top Line\nEarly Five\n \n");
  m.c.In([&] { gui->OnHideClaimDetails(); });
  EXPECT_FALSE(gui->m_detailsclaims->activeSelf());
}

TEST(Scoreboard, RowsFollowLaterWins) {
  Board m;
  m.ShowScoreboard(m.c);
  // Reading zero first proves that the 450 below comes from updating a list already on screen,
  // since it is not opened again in between.
  EXPECT_EQ(m.Row(m.c, "Bilal")->Money->text(), "0Coins");
  m.BilalWinsTwice();
  EXPECT_EQ(m.Row(m.c, "Bilal")->Money->text(), "450Coins");
  EXPECT_EQ(m.Row(m.c, "Bilal")->Claims->text(), "2Claims");
}

TEST(Scoreboard, ALeavingPlayersRowGoesFromBothLists) {
  Board m;
  m.ShowScoreboard(m.c);
  // The names list is a ScoreBoard, separate from the Score behind the results, so it is switched
  // on and stepped before it is looked up.
  m.c.In([&] { m.c.cm()->m_scoreboard->SetActive(true); });  // the party's names list
  m.t.Step();
  auto* names = m.c.In([] { return Device::Current().FindObjectOfType<ScoreBoard>(); });
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->playerListEntries.size(), 3u);
  m.b.In([&] { m.b.rs->LeaveRoom(); });
  m.t.Step(3);
  EXPECT_EQ(m.Row(m.c, "Bilal"), nullptr);
  EXPECT_EQ(m.ScoreOn(m.c)->Parent->childCount(), 2);
  EXPECT_EQ(names->playerListEntries.size(), 2u);
  EXPECT_EQ(m.c.gui()->m_TotalNumberofplayer->text(), "2Players");
  EXPECT_EQ(m.c.gui()->m_TicketNumberText->text(), "3 Tickets") << "a player who leaves still counts";
}

TEST(Scoreboard, PressingTheScoreControlAgainRebuildsWithoutDoubles) {
  Board m;
  m.ShowScoreboard(m.c);
  Score* s = m.ScoreOn(m.c);
  // Calling the handler directly on a list of three rows appends three more, hence six.
  m.c.In([&] { s->OnScoreButtonClick(); });
  EXPECT_EQ(s->Parent->childCount(), 6) << "a build adds; it does not clear";
  Element* refresh = m.c.In([] { return Device::Current().Find("ScoreBoard")->FindDescendant("Refresh"); });
  // The Refresh control goes from six rows back to three, so unlike the bare handler it also gets
  // rid of the old ones.
  ASSERT_TRUE(m.c.Press(refresh));
  m.t.Step();
  EXPECT_EQ(s->Parent->childCount(), 3);
}

// Builds its own table because Board has three players and party amounts. With one ticket and no
// PartyRules call, the six prizes add up to 1000: three lines at 150, 350 for the full house and
// two at 100.
TEST(Scoreboard, OnePlayerWithOneTicketSeesThePotOfOneTicket) {
  Table t;
  Phone& a = t.Add("Asha");
  t.Seat();
  Mode(a, false);
  Buy(a, 1);
  t.Start("Game");
  t.Run(2);
  EXPECT_EQ(a.rowTexts(), (std::vector<std::string>{"TOP LINE 150", "MIDDLE LINE 150", "BOTTOM LINE 150",
                                                     "FULLHOUSE 350", "EARLY FIVE 100", "FOUR CORNERS 100"}));
}

}  // namespace
}  // namespace quorlani::matchtest
