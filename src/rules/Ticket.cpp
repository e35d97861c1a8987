/*
 * Runs one ticket: marking cells, judging claims and putting the ticket out after a false one. A
 * cell press toggles its number in m_TicketNumbers; a claim goes through Claim to the kind's
 * WinCondition, where Holds compares the grid with the called list, the marks or both. A passed
 * test hands the claim to the TicketOverview, which settles it in the room's order, while a failed
 * one ends in LoseGame. Marks, claims and losses are followed by MatchRecord::Capture, and Restore
 * puts a saved state back on the ticket.
 */
#include "rules/Ticket.hpp"

#include <algorithm>
#include <charconv>

#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameplayAudioManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/MatchRecord.hpp"
#include "rules/RandomNumber.hpp"
#include "rules/TicketGenerator.hpp"
#include "rules/TicketOverview.hpp"
#include "shell/screenManager.hpp"

namespace quorlani {

namespace {
// grid() and called() return references, so their empty answer has to outlive the call.
const std::vector<std::int32_t> kNone;

// from_chars leaves v unchanged when the text does not begin with a number, so an empty label
// gives 0.
std::int32_t ParseLabel(const std::string& text) {
  std::int32_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::string LocalPlayerName(Device& d) {
  RoomService& rs = RoomService::Of(d);
  return rs.LocalPlayer().name().empty() ? rs.playerName() : rs.LocalPlayer().name();
}
}  // namespace

// ---- set-up and the claim panel

void Ticket::Awake() {
  rn = RandomNumber::Instance();
  if (!ttg) ttg = element()->GetComponentInChildren<TicketGenerator>();
  to = element()->GetComponentInParent<TicketOverview>();
  cm = CoinManager::Instance();
  // All claim buttons start hidden. In a party they stay so until TicketOverview opens each chosen
  // prize through Checkforbutton; otherwise the six named below are shown at once.
  DisableAllButtons();
  if (GameDataScriptable::RunAsset().m_isParty) return;
  for (const char* name : {"TopLine", "MiddleLine", "BottomLine", "Early5", "FullHouse", "4Corners"})
    Checkforbutton(name, true);
}

void Ticket::Restore(const std::vector<std::int32_t>& cells, const std::vector<std::int32_t>& marks, bool out) {
  // A record whose size does not fit this grid is ignored as a whole, before anything on the
  // ticket changes.
  if (!ttg || ttg->button.size() != cells.size()) return;
  ttg->number = cells;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    Element* cell = ttg->button[i];
    cell->SetText(cells[i] ? std::to_string(cells[i]) : std::string());
    cell->SetInteractable(cells[i] != 0);
    // A blank cell is 0 and is not looked up, so it cannot come back marked.
    const bool marked = cells[i] && std::find(marks.begin(), marks.end(), cells[i]) != marks.end();
    // The pressed flag, the mark image and m_TicketNumbers must agree. If the flag were left false
    // on a marked cell, the next press would add the number a second time instead of removing it.
    if (auto* b = cell->GetComponent<ButtonPressed>()) b->m_isPressed = marked;
    if (Element* mark = cell->GetChild(0)) mark->SetActive(marked);
  }
  m_TicketNumbers = marks;
  // The rest repeats the lasting effects of LoseGame without its sound, its remote call or its
  // ticket countdown.
  if (!out) return;
  out_ = true;
  element()->SetStyle(element()->styleClass() + " out");
  if (m_TicketBoggie_msg) m_TicketBoggie_msg->SetActive(true);
  for (Element* b : m_Winbuttons) b->SetInteractable(false);
  if (m_Ticketnumber) m_Ticketnumber->SetInteractable(false);
}

void Ticket::DisableAllButtons() {
  for (Element* b : m_Winbuttons) {
    b->SetInteractable(false);
    b->SetActive(false);
  }
}

void Ticket::Checkforbutton(const std::string& name, bool Isactive) {
  for (Element* b : m_Winbuttons) {
    // An unknown name matches no button and changes nothing, so callers may pass a prize this
    // ticket has no button for.
    if (b->name() != name) continue;
    b->SetInteractable(Isactive);
    b->SetActive(Isactive);
  }
}

void Ticket::CheckInterationButtons(bool Isactive) {
  for (Element* b : m_Winbuttons) b->SetInteractable(Isactive);
}

void Ticket::OnClaimTicketClick() {
  if (m_ClaimTicketPanel) m_ClaimTicketPanel->SetActive(true);
}

void Ticket::Back() {
  if (m_ClaimTicketPanel) m_ClaimTicketPanel->SetActive(false);
}

// ---- the tests

const std::vector<std::int32_t>& Ticket::grid() const { return ttg ? ttg->number : kNone; }

const std::vector<std::int32_t>& Ticket::called() const {
  // rn stays null if the caller did not exist yet when Awake ran, so the instance is looked up
  // again here.
  RandomNumber* caller = rn ? rn : RandomNumber::Instance();
  return caller ? caller->m_RandomNumbers : kNone;
}

void Ticket::ResetCounters() {
  m_TopLine = m_TopLineT = m_MidLine = m_MidLineT = m_BottomLine = m_BottomLineT = 0;
  m_FullHouse = m_FullHouseT = m_EarlyFive = m_EarlySeven = m_FourCorners = 0;
  m_Breakfast = m_Lunch = m_Dinner = m_Temperature = m_Bamboo = m_ILoveYou = 0;
}

// Runs the test of one kind on the state of this moment. The counters and n are members but serve
// as scratch space: they are reset or refilled on each call, so a result does not depend on
// earlier tests. The kinds differ in which lists they read, so a change to one case says nothing
// about the others.
bool Ticket::Holds(PrizeKind kind) {
  ResetCounters();
  const auto& T = grid();
  const auto& C = called();
  const auto& M = m_TicketNumbers;
  // The cases below use fixed cell positions up to 26, so any grid that is not 3 rows of 9 fails
  // before it is indexed.
  if (T.size() != 27) return false;

  // Cells [from, to) against a list; each equality adds 1; ends once the counter reaches `stop`.
  auto countCells = [&](int from, int to, const std::vector<std::int32_t>& list, std::int32_t& counter, int stop) {
    // Counts matches, not cells, and so relies on a number standing once in the list. With 5 as
    // the stop, a row with four of its numbers in the list ends at 4 and fails the caller's
    // equality test.
    for (int i = from; i < to && counter < stop; ++i)
      for (std::int32_t v : list)
        if (T[static_cast<std::size_t>(i)] == v && ++counter == stop) return;
  };
  // Drops the blanks, leaving five numbers per row on a generated ticket: indices 0 to 4 are the
  // top row, 5 to 9 the middle and 10 to 14 the bottom.
  auto readingOrder = [&] {
    n.clear();
    for (std::int32_t v : T)
      if (v != 0) n.push_back(v);
  };
  // A missing position reads as -1 instead of running past the end of n.
  auto at = [&](std::size_t i) { return i < n.size() ? n[i] : -1; };

  switch (kind) {
    case PrizeKind::TopLine:
      // A line needs its five numbers both called and marked: with all five called but only four
      // marked, the second counter stops at 4 and the claim is false.
      countCells(0, 9, C, m_TopLine, 5);
      countCells(0, 9, M, m_TopLineT, 5);
      return m_TopLine == 5 && m_TopLineT == 5;
    case PrizeKind::MiddleLine:
      countCells(9, 18, C, m_MidLine, 5);
      countCells(9, 18, M, m_MidLineT, 5);
      return m_MidLine == 5 && m_MidLineT == 5;
    case PrizeKind::BottomLine:
      countCells(18, 27, C, m_BottomLine, 5);
      countCells(18, 27, M, m_BottomLineT, 5);
      return m_BottomLine == 5 && m_BottomLineT == 5;
    case PrizeKind::FullHouse:
      countCells(0, 27, C, m_FullHouse, 15);
      countCells(0, 27, M, m_FullHouseT, 15);
      return m_FullHouse == 15 && m_FullHouseT == 15;
    case PrizeKind::EarlyFive:
    case PrizeKind::EarlySeven: {
      const int need = kind == PrizeKind::EarlyFive ? 5 : 7;
      std::int32_t& counter = kind == PrizeKind::EarlyFive ? m_EarlyFive : m_EarlySeven;
      // Counts marks that have been called, wherever they lie on the ticket. Marks not called yet
      // add nothing but do not spoil the claim: six marks with one uncalled still reach 5. The
      // break leaves only the inner loop; the outer condition then ends the count.
      for (std::size_t i = 0; i < M.size() && counter < need; ++i)
        for (std::int32_t c : C)
          if (M[i] == c && ++counter == need) break;
      return counter == need;
    }
    case PrizeKind::FourCorners:
      // In reading order, 0 and 4 are the ends of the top row and 10 and 14 the ends of the bottom
      // row, whichever columns those numbers stand in.
      readingOrder();
      for (std::int32_t c : C)
        if (c == at(0) || c == at(4) || c == at(10) || c == at(14)) ++m_FourCorners;
      return m_FourCorners == 4;
    case PrizeKind::Breakfast:
    case PrizeKind::Lunch:
    case PrizeKind::Dinner: {
      // Each of these kinds covers a block of three columns over all rows. Lunch starts at column
      // 3, so its cells are 3 to 5, 12 to 14 and 21 to 23.
      const int first = kind == PrizeKind::Breakfast ? 0 : kind == PrizeKind::Lunch ? 3 : 6;
      std::int32_t& counter = kind == PrizeKind::Breakfast ? m_Breakfast : kind == PrizeKind::Lunch ? m_Lunch : m_Dinner;
      n.clear();
      for (int r = 0; r < 3; ++r)
        for (int c = first; c < first + 3; ++c)
          if (std::int32_t v = T[static_cast<std::size_t>(9 * r + c)]; v != 0) n.push_back(v);
      for (std::int32_t v : n)
        for (std::int32_t c : C)
          if (v == c) ++counter;
      // The target is the count of numbers in the block, which varies from ticket to ticket
      // because blanks are left out.
      return counter == static_cast<std::int32_t>(n.size());
    }
    case PrizeKind::Temperature: {
      readingOrder();
      // Sorting the 15 numbers puts the smallest at index 0 and the largest at 14; each one found
      // among the marks adds 1.
      std::sort(n.begin(), n.end());
      for (std::int32_t m : M)
        if (m == at(0)) ++m_Temperature;
      for (std::int32_t m : M)
        if (m == at(14)) ++m_Temperature;
      return m_Temperature == 2;
    }
    case PrizeKind::Bamboo:
      readingOrder();
      for (std::int32_t c : C) {
        // Index 5 * row + 2 is the third of a row's five numbers, which gives 2, 7 and 12.
        if (c == at(2)) ++m_Bamboo;
        if (c == at(7)) ++m_Bamboo;
        if (c == at(12)) ++m_Bamboo;
      }
      return m_Bamboo == 3;
    case PrizeKind::ILoveYou: {
      readingOrder();
      // "I": any top-row number called.
      [&] {
        for (std::int32_t c : C)
          for (std::size_t i = 0; i < 5; ++i)
            if (c == at(i)) {
              m_ILoveYou = 1;
              return;
            }
      }();
      // "Love" up to 5, then "You" up to 8, on the same counter.
      auto stage = [&](std::size_t from, int stop) {
        for (std::int32_t c : C)
          for (std::size_t i = from; i < from + 5; ++i)
            if (m_ILoveYou < stop && c == at(i) && ++m_ILoveYou == stop) return;
      };
      if (m_ILoveYou < 5) stage(5, 5);
      if (m_ILoveYou < 8) stage(10, 8);
      return m_ILoveYou == 8;
    }
  }
  return false;
}


void Ticket::Claim(PrizeKind kind) {
  switch (kind) {
    case PrizeKind::EarlyFive: EarlyFiveWinCondition(); break;
    case PrizeKind::EarlySeven: EarlySevenWinCondition(); break;
    case PrizeKind::Temperature: TemperatureWinCondition(); break;
    case PrizeKind::FourCorners: FourCornersWinCondition(); break;
    case PrizeKind::Bamboo: BambooWinCondition(); break;
    case PrizeKind::ILoveYou: ILoveYouWinCondition(); break;
    case PrizeKind::TopLine: TopLineWinCondition(); break;
    case PrizeKind::MiddleLine: MiddleLineWinCondition(); break;
    case PrizeKind::BottomLine: BottomLineWinCondition(); break;
    case PrizeKind::Breakfast: BreakfastWinCondition(); break;
    case PrizeKind::Lunch: LunchWinCondition(); break;
    case PrizeKind::Dinner: DinnerWinCondition(); break;
    case PrizeKind::FullHouse: FullHouseWinCondition(); break;
  }
}

// The verdict acts at once. A passed test still has to win the race in the room, but a failed one
// puts the ticket out for good, so these must run only on a real press of a claim button.
void Ticket::EarlyFiveWinCondition() { Holds(PrizeKind::EarlyFive) ? EarlyFiveWin() : LoseGame(); }
void Ticket::EarlySevenWinCondition() { Holds(PrizeKind::EarlySeven) ? EarlySevenWin() : LoseGame(); }
void Ticket::TemperatureWinCondition() { Holds(PrizeKind::Temperature) ? TemperatureWin() : LoseGame(); }
void Ticket::FourCornersWinCondition() { Holds(PrizeKind::FourCorners) ? FourCornerWin() : LoseGame(); }
void Ticket::BambooWinCondition() { Holds(PrizeKind::Bamboo) ? BambooWin() : LoseGame(); }
void Ticket::ILoveYouWinCondition() { Holds(PrizeKind::ILoveYou) ? ILoveYouWin() : LoseGame(); }
void Ticket::TopLineWinCondition() { Holds(PrizeKind::TopLine) ? TopLineWin() : LoseGame(); }
void Ticket::MiddleLineWinCondition() { Holds(PrizeKind::MiddleLine) ? MiddleLineWin() : LoseGame(); }
void Ticket::BottomLineWinCondition() { Holds(PrizeKind::BottomLine) ? BottomLineWin() : LoseGame(); }
void Ticket::BreakfastWinCondition() { Holds(PrizeKind::Breakfast) ? BreakfastWin() : LoseGame(); }
void Ticket::LunchWinCondition() { Holds(PrizeKind::Lunch) ? LunchWin() : LoseGame(); }
void Ticket::DinnerWinCondition() { Holds(PrizeKind::Dinner) ? DinnerWin() : LoseGame(); }
void Ticket::FullHouseWinCondition() { Holds(PrizeKind::FullHouse) ? FullHouseWin() : LoseGame(); }

// ---- win steps

void Ticket::EarlyFiveWin() { Win(PrizeKind::EarlyFive); }
void Ticket::EarlySevenWin() { Win(PrizeKind::EarlySeven); }
void Ticket::TemperatureWin() { Win(PrizeKind::Temperature); }
void Ticket::FourCornerWin() { Win(PrizeKind::FourCorners); }
void Ticket::BambooWin() { Win(PrizeKind::Bamboo); }
void Ticket::ILoveYouWin() { Win(PrizeKind::ILoveYou); }
void Ticket::TopLineWin() { Win(PrizeKind::TopLine); }
void Ticket::MiddleLineWin() { Win(PrizeKind::MiddleLine); }
void Ticket::BottomLineWin() { Win(PrizeKind::BottomLine); }
void Ticket::BreakfastWin() { Win(PrizeKind::Breakfast); }
void Ticket::LunchWin() { Win(PrizeKind::Lunch); }
void Ticket::DinnerWin() { Win(PrizeKind::Dinner); }
void Ticket::FullHouseWin() { Win(PrizeKind::FullHouse); }

void Ticket::Win(PrizeKind kind) {
  const PrizeKindInfo& k = info(kind);
  Debug::Log(std::string(k.announcementText) + " Win.");
  // Paid by the board when this claim's closing call comes back first in the room's order.
  if (to) to->ClaimWin(kind, LocalPlayerName(device()));
  MatchRecord::Capture(device());
}

// ---- a false claim

void Ticket::LoseGame() {
  Debug::Log("LoseGame");
  // Set before the capture at the end, so a reload brings the ticket back as out.
  out_ = true;
  element()->SetStyle(element()->styleClass() + " out");
  if (m_TicketBoggie_msg) m_TicketBoggie_msg->SetActive(true);
  if (m_ClaimTicketPanel) m_ClaimTicketPanel->SetActive(false);
  if (auto* audio = GameplayAudioManager::Instance()) audio->OnplayBoggieeSound();
  // Only what is shown now: the claim buttons sit in the hidden panel and stay as they are.
  std::vector<Element*> stack{element()};
  while (!stack.empty()) {
    Element* e = stack.back();
    stack.pop_back();
    // Skipping an inactive element also skips everything below it, because its children are not
    // pushed.
    if (!e->activeInHierarchy()) continue;
    if (e->kind() == ElementKind::Button || e->kind() == ElementKind::Switch) e->SetInteractable(false);
    for (Element* c : e->children()) stack.push_back(c);
  }
  // The ticket leaves the count 4 s later, so the lose panel cannot cover the bogey notice before
  // then.
  StartCoroutine(CheckForTicketRemainingLater());
  if (to) to->LoseGameMain(LocalPlayerName(device()));
  MatchRecord::Capture(device());
}

Routine Ticket::CheckForTicketRemainingLater() {
  co_await WaitForSeconds{4};
  OnCheckForTicketRemaining();
}

void Ticket::OnCheckForTicketRemaining() {
  TicketOverview* board = nullptr;
  if (auto* gui = GameplayUIcontroller::Instance(); gui && gui->m_TicketParent)
    board = gui->m_TicketParent->GetComponentInChildren<TicketOverview>();
  if (!board) board = to;
  if (!board) return;
  // Held at 0 or above. A player with two tickets goes 2, 1, 0 over two false claims, and the lose
  // panel shows at 0.
  if (board->TotalTickets > 0) board->TotalTickets -= 1;
  if (board->TotalTickets <= 0)
    if (auto* screens = screenManager::Instance()) screens->ShowScreenOnly("LosePanel");
}

// ---- a cell

void ButtonPressed::Awake() {
  t = element()->GetComponentInParent<Ticket>();
  element()->AddOnClick([this] { OnButtonPressed(); });
}

// Toggles the cell. The number is read from the label on every press, so it follows whatever the
// generator or Restore last wrote there.
void ButtonPressed::OnButtonPressed() {
  n = ParseLabel(element()->text());
  Element* mark = element()->GetChild(0);
  if (m_isPressed) {
    if (t) {
      auto& marks = t->m_TicketNumbers;
      // Removes every copy of the number, so an unmarked number cannot still count in a test.
      marks.erase(std::remove(marks.begin(), marks.end(), n), marks.end());
    }
    m_isPressed = false;
    if (mark) mark->SetActive(false);
    MatchRecord::Capture(device());
    return;
  }
  if (t) t->m_TicketNumbers.push_back(n);
  m_isPressed = true;
  if (mark) mark->SetActive(true);
  if (auto* audio = GameplayAudioManager::Instance()) audio->OnPlayScractchsound();
  MatchRecord::Capture(device());
}

}  // namespace quorlani
