// Marking, the claim panel, and a false claim on the local side of a match.
#include <gtest/gtest.h>

#include <algorithm>

#include "rules/MatchKit.hpp"

namespace quorlani::rulestest {
namespace {

using Names = std::vector<std::string>;

// Plays tickets through presses on the elements of an OfflineMatch and checks what the local side
// does about them. A cell press changes the ticket's marks; a press on m_Ticketnumber opens the
// claim panel, and the claim buttons make the claim. The claims pressed here are false, which puts
// the ticket out at once and lowers the board's ticket count about four seconds later. Tests that
// use the panel first advance past 1 s, because the board hides the claim panels then and would
// shut one opened earlier.
TEST(TicketPlay, PressingACellMarksItAndPressingAgainUnmarksIt) {
  OfflineMatch m;
  Ticket& t = m.ticket();
  auto cells = OfflineMatch::NumberCells(t);
  ASSERT_EQ(cells.size(), 15u);
  Element* a = cells[0];
  Element* b = cells[7];
  const int na = std::stoi(a->text()), nb = std::stoi(b->text());
  m.audio().Clear();

  struct Step {
    const char* label;
    Element* cell;
    std::vector<std::int32_t> marks;
    bool markShown;
    bool scratch;
  };
  // The steps build on each other, so their order matters: the marks go na, then na nb, then nb,
  // then nb na. Unmarking takes a number out, and marking it again appends it.
  const Step steps[] = {
      {"mark a", a, {na}, true, true},
      {"mark b", b, {na, nb}, true, true},
      {"unmark a", a, {nb}, false, false},
      {"mark a again: at the end", a, {nb, na}, true, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.label);
    // Cleared for each step, so a scratch left from the step before cannot answer for this one.
    m.audio().Clear();
    ASSERT_TRUE(s.cell->Press());
    EXPECT_EQ(t.m_TicketNumbers, s.marks);
    EXPECT_EQ(s.cell->GetChild(0)->activeSelf(), s.markShown);
    const auto& ev = m.audio().events();
    const bool scratched = std::any_of(ev.begin(), ev.end(), [](const auto& e) {
      return e.op == "oneshot" && e.clip == "sfx/scratch";
    });
    EXPECT_EQ(scratched, s.scratch);
  }
}

TEST(TicketPlay, BlankCellsCannotBeMarked) {
  OfflineMatch m;
  Ticket& t = m.ticket();
  for (Element* c : t.ttg->button) {
    // A blank cell has no text; one ticket has 27 cells less 15 numbers, so 12 presses are tried.
    if (!c->text().empty()) continue;
    EXPECT_FALSE(c->Press());
  }
  EXPECT_TRUE(t.m_TicketNumbers.empty());
}

TEST(TicketPlay, QuickPlayTicketsStartWithTheSixStandardClaims) {
  struct Row {
    const char* label;
    bool party;
    Names shown;
  };
  const Row rows[] = {
      {"quick play", false, {"TopLine", "MiddleLine", "BottomLine", "FullHouse", "Early5", "4Corners"}},
      {"party", true, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    OfflineMatch m(2, r.party);
    ASSERT_EQ(m.tickets().size(), 2u);
    for (Ticket* t : m.tickets()) EXPECT_EQ(OfflineMatch::ShownClaimButtons(*t), r.shown);
  }
}

TEST(TicketPlay, TheClaimPanelOpensAndCloses) {
  OfflineMatch m;
  m.Advance(1.1);  // the board hides every claim panel at 1 s
  Ticket& t = m.ticket();
  EXPECT_FALSE(t.m_ClaimTicketPanel->activeSelf());
  ASSERT_TRUE(t.m_Ticketnumber->Press());
  EXPECT_TRUE(t.m_ClaimTicketPanel->activeSelf());
  ASSERT_TRUE(t.m_ClaimTicketPanel->FindChild("Back")->Press());
  EXPECT_FALSE(t.m_ClaimTicketPanel->activeSelf());
}

TEST(TicketPlay, AFalseClaimPutsTheTicketOut) {
  OfflineMatch m(3);
  m.Advance(6);  // details page gone, claim panels hidden
  Ticket& out = m.ticket(1);
  ASSERT_TRUE(out.m_Ticketnumber->Press());
  m.audio().Clear();
  ASSERT_TRUE(OfflineMatch::ClaimButton(out, "TopLine")->Press()) << "nothing called: a bogey";

  EXPECT_TRUE(m->log().Contains("LoseGame"));
  EXPECT_TRUE(out.m_TicketBoggie_msg->activeSelf());
  EXPECT_FALSE(out.m_ClaimTicketPanel->activeSelf());
  // The button that opens the panel is what locks the ticket: while it is off, the claims behind
  // it cannot be reached.
  EXPECT_FALSE(out.m_Ticketnumber->interactable());
  for (Element* c : out.ttg->button) EXPECT_FALSE(c->interactable());
  const auto& ev = m.audio().events();
  EXPECT_TRUE(std::any_of(ev.begin(), ev.end(), [](const auto& e) { return e.op == "play" && e.clip == "sfx/bogey"; }));
  // The other tickets play on.
  for (int i : {0, 2}) {
    EXPECT_TRUE(m.ticket(i).m_Ticketnumber->interactable());
    EXPECT_FALSE(m.ticket(i).m_TicketBoggie_msg->activeSelf());
  }
  // The count drops after the delay, not with the claim: still 3 here, 2 after 4.1 s.
  EXPECT_EQ(m.board().TotalTickets, 3);
  m.Advance(4.1);
  EXPECT_EQ(m.board().TotalTickets, 2);
  EXPECT_FALSE(m.Shown("LosePanel"));
  EXPECT_FALSE(out.m_Ticketnumber->Press()) << "an out ticket's claims cannot be opened again";
}

TEST(TicketPlay, TheLosePanelFollowsTheLastTicketOut) {
  OfflineMatch m(2);
  m.Advance(6);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("ticket " + std::to_string(i + 1));
    Ticket& t = m.ticket(i);
    ASSERT_TRUE(t.m_Ticketnumber->Press());
    ASSERT_TRUE(OfflineMatch::ClaimButton(t, "FullHouse")->Press());
    m.Advance(3.9);
    EXPECT_FALSE(m.Shown("LosePanel")) << "not before 4 s";
    // 3.9 and 0.2 make 4.1 s, so the two checks sit on either side of the 4 s mark.
    m.Advance(0.2);
    // With two tickets, the first one out leaves one in play and no panel; the second leaves none.
    EXPECT_EQ(m.Shown("LosePanel"), i == 1);
  }
}

TEST(TicketPlay, ClaimsAreDisabledDuringAnAnnouncementButStayShut) {
  OfflineMatch m(2);
  m.Advance(6);
  Ticket& out = m.ticket(0);
  ASSERT_TRUE(out.m_Ticketnumber->Press());
  ASSERT_TRUE(OfflineMatch::ClaimButton(out, "Early5")->Press());
  // Offline the board's remote call does not run; the announcement is driven directly.
  m.gui().OnWinnerDisplay("P1", "", false);
  EXPECT_EQ(m.gui().m_message->text(), "P1's \n  Ticket Boggie");
  EXPECT_TRUE(m.Shown("WinnerPanel"));
  for (Ticket* t : m.tickets()) EXPECT_FALSE(OfflineMatch::ClaimButton(*t, "TopLine")->interactable());
  m.Advance(3.6);
  EXPECT_FALSE(m.Shown("WinnerPanel"));
  // The out ticket's claim button comes back on with the rest, so what keeps that ticket shut is
  // m_Ticketnumber, as the next check shows.
  for (Ticket* t : m.tickets()) EXPECT_TRUE(OfflineMatch::ClaimButton(*t, "TopLine")->interactable());
  EXPECT_FALSE(out.m_Ticketnumber->Press()) << "re-enabled claim buttons sit behind a panel that cannot open";
  EXPECT_EQ(GameStateManager::Instance()->Gamestates, GamestatesEnum::Started);
}

}  // namespace
}  // namespace quorlani::rulestest
