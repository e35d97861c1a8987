#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"
#include "protocol/PrizeKind.hpp"

namespace quorlani {

class TicketGenerator;
class RandomNumber;
class CoinManager;
class TicketOverview;

// One playable ticket of the local player: the grid, the player's marks, the claim panel and the
// claim logic. A claim is decided here, at once, against the grid, the marks and the called list.
class Ticket : public Behaviour {
 public:
  Element* m_ClaimTicketPanel = nullptr;
  std::vector<Element*> m_Winbuttons;      // named by the kinds' claim button names
  std::vector<std::int32_t> m_TicketNumbers;  // marked numbers, in marking order
  std::vector<std::int32_t> n;                // scratch list of the tests
  std::int32_t m_TopLine = 0, m_TopLineT = 0, m_MidLine = 0, m_MidLineT = 0, m_BottomLine = 0, m_BottomLineT = 0,
               m_FullHouse = 0, m_FullHouseT = 0, m_EarlyFive = 0, m_EarlySeven = 0, m_FourCorners = 0,
               m_Breakfast = 0, m_Lunch = 0, m_Dinner = 0, m_Temperature = 0, m_Bamboo = 0, m_ILoveYou = 0;
  Element* m_Ticketnumber = nullptr;      // the claim opener's label
  Element* m_TicketBoggie_msg = nullptr;  // the bogey notice
  TicketGenerator* ttg = nullptr;
  RandomNumber* rn = nullptr;
  CoinManager* cm = nullptr;
  TicketOverview* to = nullptr;

  void Awake() override;

  void DisableAllButtons();
  void Checkforbutton(const std::string& name, bool Isactive);
  void CheckInterationButtons(bool Isactive);
  void OnClaimTicketClick();
  void Back();

  // The claim button of `kind` was pressed: its test, ending in its win step or LoseGame.
  void Claim(PrizeKind kind);
  // The verdict of a kind's test on this ticket now. Counters start from zero on every test.
  bool Holds(PrizeKind kind);

  void EarlyFiveWinCondition();
  void EarlySevenWinCondition();
  void TemperatureWinCondition();
  void FourCornersWinCondition();
  void BambooWinCondition();
  void ILoveYouWinCondition();
  void TopLineWinCondition();
  void MiddleLineWinCondition();
  void BottomLineWinCondition();
  void BreakfastWinCondition();
  void LunchWinCondition();
  void DinnerWinCondition();
  void FullHouseWinCondition();

  void EarlyFiveWin();
  void EarlySevenWin();
  void TemperatureWin();
  void FourCornerWin();
  void BambooWin();
  void ILoveYouWin();
  void TopLineWin();
  void MiddleLineWin();
  void BottomLineWin();
  void BreakfastWin();
  void LunchWin();
  void DinnerWin();
  void FullHouseWin();

  void LoseGame();
  void OnCheckForTicketRemaining();

  // The grid (T) and the called list (C) the tests read.
  const std::vector<std::int32_t>& grid() const;
  const std::vector<std::int32_t>& called() const;
  bool out() const { return out_; }
  // A reloaded page: the grid, the marks and the out state of the device's match record.
  void Restore(const std::vector<std::int32_t>& cells, const std::vector<std::int32_t>& marks, bool out);

 private:
  void ResetCounters();
  void Win(PrizeKind kind);
  Routine CheckForTicketRemainingLater();
  bool out_ = false;
};

// One cell of a ticket's grid: pressing it marks or unmarks its number.
class ButtonPressed : public Behaviour {
 public:
  std::int32_t n = 0;
  bool m_isPressed = false;
  Ticket* t = nullptr;

  void Awake() override;
  void OnButtonPressed();
};

}  // namespace quorlani
