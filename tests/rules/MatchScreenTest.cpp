// The match screen's own steps on one device: the opening timeline, the board of 90, the switch,
// scrolling, sounds, and the second ticket-area controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/GameplayAudioManager.hpp"
#include "rules/MainGamePlay.hpp"
#include "rules/RandomNumber.hpp"
#include "shell/screenManager.hpp"
#include "rules/MatchKit.hpp"

namespace quorlani::rulestest {
namespace {

// Drives the match screen through an OfflineMatch, which supplies the gui, the tickets, recorded
// sounds and a clock that moves through Advance and Frame. A test presses an element, queues a key
// or calls a method directly, then reads the result back from element texts, colours, style
// classes, positions or sound events. Effects that need a frame are checked after one has run. The
// two MainGamePlay tests build their controller by hand on a bare TestDevice, since they need just
// a few of its fields.
TEST(MatchScreen, TheDetailsPageShowsForTheOpeningSeconds) {
  OfflineMatch m(2);
  struct Row {
    const char* label;
    double at;
    bool details;
  };
  const Row rows[] = {{"at once", 0.05, true}, {"at 5.2 s", 5.2, true}, {"at 5.3 s", 5.35, false}};
  double now = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // The times in the table count from the start, so each pass advances by the difference: 0.05,
    // then 5.15, then 0.15 seconds. The rows must stay in ascending order.
    m.Advance(r.at - now, 0.05);
    now = r.at;
    EXPECT_EQ(m.gui().m_detailpage->activeSelf(), r.details);
  }
}

TEST(MatchScreen, OpeningLabels) {
  OfflineMatch m(2);
  GameDataScriptable::RunAsset().m_GuestLogin = "Asha";
  // A negative balance is expected to end at zero in the stored asset as well as in the label, so
  // frames have to run between this line and the checks.
  GameDataScriptable::RunAsset().m_TotalCoins = -40;
  m.Advance(0.3);
  EXPECT_EQ(m.gui().m_ClaimTickets->text(), "6 prizes left");
  EXPECT_EQ(m.gui().m_username->text(), "Asha");
  EXPECT_EQ(m.gui().m_usercoins->text(), "000");
  EXPECT_EQ(GameDataScriptable::RunAsset().m_TotalCoins, 0);
}

TEST(MatchScreen, CalledNumbersLightTheirCellOnTheBoard) {
  OfflineMatch m;
  for (int k : {1, 45, 90}) {
    SCOPED_TRACE(k);
    m.gui().ShowRandomNumber(k);
    // Children are in number order from zero, so 1 is child 0 and 90 is child 89.
    Element* cell = m.gui().m_sidenumberspanel->GetChild(k - 1);
    EXPECT_EQ(cell->text(), std::to_string(k));
    EXPECT_EQ(cell->color(), m.gui().m_selectedColor);
  }
  EXPECT_EQ(m.gui().m_sidenumberspanel->GetChild(1)->color(), Color::White()) << "not called: as configured";
}

TEST(MatchScreen, TheTopBarCountsThePrizesLeft) {
  const std::pair<int, const char*> rows[] = {{6, "6 prizes left"}, {1, "1 prize left"}, {0, "0 prizes left"}};
  for (const auto& [open, text] : rows) EXPECT_EQ(GameplayUIcontroller::PrizesLeftText(open), text);
}

// Each call marks the ticket cells of its number as called, lights the board's latest call
// alone, and leaves the strip's own rule as it was: five entries kept, the newest first.
TEST(MatchScreen, ACallMarksItsCellsAndLightsTheLatestOnTheBoard) {
  OfflineMatch m(1);
  m.Advance(0.1);
  RandomNumber* rn = RandomNumber::Instance();
  ASSERT_NE(rn, nullptr);
  std::vector<Element*> cells = OfflineMatch::NumberCells(m.ticket());
  const int mine = std::stoi(cells[0]->text());
  std::vector<int> calls{mine};
  // Fills up to six calls with the lowest numbers other than mine: if mine is 3, the list is 3, 1,
  // 2, 4, 5, 6. Six is one more than the strip keeps, so the oldest entry has to go.
  for (int k = 1; calls.size() < 6; ++k)
    if (k != mine) calls.push_back(k);
  for (int k : calls) {
    rn->RpcRandomTicketNumberGenerator(k);
    m.Frame();
    EXPECT_EQ(m.gui().m_sidenumberspanel->GetChild(k - 1)->styleClass(), "cell last") << k;
  }
  EXPECT_EQ(cells[0]->styleClass(), "cell called");
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const int n = std::stoi(cells[i]->text());
    // The low filler numbers can be on this ticket too, so the expected class comes from the list
    // of calls and not from the cell's position.
    const bool called = std::find(calls.begin(), calls.end(), n) != calls.end();
    EXPECT_EQ(cells[i]->styleClass(), called ? "cell called" : "cell") << n;
  }
  int lit = 0;
  for (int k = 1; k <= 90; ++k) lit += m.gui().m_sidenumberspanel->GetChild(k - 1)->styleClass() == "cell last";
  EXPECT_EQ(lit, 1);
  Element* strip = rn->NumberImageParent;
  ASSERT_EQ(strip->childCount(), 5u);
  // calls[5] is the newest and belongs at child 0; child 3 holds calls[2].
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(strip->GetChild(i)->text(), std::to_string(calls[5 - i]));
}

TEST(MatchScreen, LeaveAndThePKeyAskFirst) {
  OfflineMatch m(1);
  m.Advance(0.1);
  ASSERT_TRUE(m.device().Find("LeaveButton")->Press());
  m.Frame();
  EXPECT_TRUE(m.Shown("ExitGamePopup"));
  EXPECT_EQ(m.device().scenes().activeScene(), "Game");
  // The popup is hidden first, so that finding it shown again proves the P key opened it.
  screenManager::Instance()->HideScreen("ExitGamePopup");
  m.device().input().Queue(Key::P, true);
  m.Frame();
  m.device().input().Queue(Key::P, false);
  m.Frame();
  EXPECT_TRUE(m.Shown("ExitGamePopup"));
  EXPECT_EQ(m.device().scenes().activeScene(), "Game");
}

TEST(MatchScreen, TheNumbersSwitchSlidesAndRestsForASecond) {
  OfflineMatch m;
  Element* sw = m.gui().m_ShowNumber_btn;
  ASSERT_TRUE(sw->Press());
  EXPECT_EQ(m.gui().m_MainGamePanel->currentAnimation(), "SwipeLeft");
  EXPECT_TRUE(m.gui().m_isAllNumber);
  EXPECT_FALSE(sw->Press()) << "disabled for a second";
  m.Advance(1.05);
  ASSERT_TRUE(sw->Press());
  EXPECT_EQ(m.gui().m_MainGamePanel->currentAnimation(), "SwipeRight");
  EXPECT_FALSE(m.gui().m_isAllNumber);
}

TEST(MatchScreen, TheTicketAreaEasesTowardThePressedSide) {
  OfflineMatch m(3);
  auto& g = m.gui();
  const Vec3 start = g.m_TicketParent->localPosition();
  EXPECT_EQ(start, (Vec3{0, -684, 0})) << "three tickets: the lowered position";
  // The names cross over: DownClick sends the tickets to m_UpPos and UpClick sends them to
  // m_DownPos.
  g.DownClick();
  m.Frame(0.1);  // t = 0.5: half way
  EXPECT_FLOAT_EQ(g.m_TicketParent->localPosition().y, start.y + (g.m_UpPos.y - start.y) * 0.5f);
  m.Advance(3);
  EXPECT_NEAR(g.m_TicketParent->localPosition().y, g.m_UpPos.y, 0.01);
  g.UpClick();
  m.Advance(3);
  EXPECT_NEAR(g.m_TicketParent->localPosition().y, g.m_DownPos.y, 0.01);
}

TEST(MatchScreen, SoundsUseTheirOwnPlayers) {
  OfflineMatch m;
  auto* a = GameplayAudioManager::Instance();
  // Drops whatever was recorded during setup, so events 0 to 3 belong to the four calls below.
  m.audio().Clear();
  a->PlayNumbersound(90);
  a->OnplayPrizesSound(12);
  a->OnplayBoggieeSound();
  a->OnPlayScractchsound();
  const auto& ev = m.audio().events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].clip, "numbers/90");
  EXPECT_EQ(ev[0].source, a->m_numberAudiosrc->sourceId());
  EXPECT_EQ(ev[1].clip, "prizes/12");
  EXPECT_EQ(ev[1].source, a->m_Voice_src->sourceId());
  EXPECT_EQ(ev[2].clip, "sfx/bogey");
  // Bogey and prize sounds share the voice player, while numbers go to m_numberAudiosrc and the
  // scratch to sfx.
  EXPECT_EQ(ev[2].source, a->m_Voice_src->sourceId());
  EXPECT_EQ(ev[3].op, "oneshot");
  EXPECT_EQ(ev[3].clip, "sfx/scratch");
  EXPECT_EQ(ev[3].source, a->sfx->sourceId());
}

TEST(MainGamePlay, CountsDownItsDetailsPageAndClosesIt) {
  testkit::TestDevice d;
  auto* mg = Element::Create("MainGamePlay", ElementKind::Container)->AddComponent<MainGamePlay>();
  mg->m_DetailPage = Element::Create("Details", ElementKind::Panel);
  mg->m_TimerTxt = Element::Create("Timer", ElementKind::Label);
  mg->m_timer = 3;
  mg->IsTimer = true;
  d.Advance(1.0, 0.1);
  EXPECT_EQ(mg->m_TimerTxt->text(), "2");
  // Adds up to 3.2 seconds against a timer of 3, so the countdown is past zero by about two frames
  // whatever the rounding.
  d.Advance(2.2, 0.1);
  EXPECT_FALSE(mg->m_DetailPage->activeSelf());
  EXPECT_FALSE(mg->IsTimer);
  // Closing the page puts the timer back to 30, not to the 3 set above.
  EXPECT_EQ(mg->m_timer, 30.f);
}

TEST(MainGamePlay, SpawnsTheChosenTicketsAtTheirHeight) {
  struct Row {
    int tickets;
    float y;
  };
  for (const Row& r : {Row{1, 523.f}, Row{2, 523.f}, Row{3, 331.7f}}) {
    SCOPED_TRACE(r.tickets);
    testkit::TestDevice d;
    auto* mg = Element::Create("MainGamePlay", ElementKind::Container)->AddComponent<MainGamePlay>();
    mg->m_TicketParent = Element::Create("Tickets", ElementKind::Container);
    // A non-zero x shows that spawning changes the height and keeps the sideways position.
    mg->m_TicketParent->SetLocalPosition({12, 0, 0});
    mg->m_Ticket = [](Element* p) { return Element::Create("T", ElementKind::Container, p); };
    mg->m_TicketsSelect = r.tickets;
    mg->SpawnTickets();
    EXPECT_EQ(mg->m_TicketParent->childCount(), r.tickets);
    EXPECT_EQ(mg->m_TicketParent->localPosition(), (Vec3{12, r.y, 0}));
  }
}

}  // namespace
}  // namespace quorlani::rulestest
