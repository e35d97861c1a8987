#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/Runtime.hpp"
#include "protocol/PrizeKind.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

class GameplayUIcontroller;

// The claim board of a match, once per device, on the ticket area: deals the local player's
// tickets, announces the ticket count, opens the prizes in play and closes them for everybody.
class TicketOverview : public ServiceCallbacks {
 public:
  Template TicketOverviewEntity;
  Element* TicketOverviewParent = nullptr;
  GameplayUIcontroller* gui = nullptr;
  std::int32_t TotalTickets = 0;
  Vec3 m_LoweredPosition{0, -684, 0};  // the ticket area's place with three tickets
  std::int32_t m_Charged = 0;          // coins taken for this match's tickets
  bool m_Restored = false;             // rebuilt after a reload from the device's match record

  TicketOverview();
  void Awake() override;
  void Start() override;

  // A reloaded page: the tickets, marks and claims of its match record, nothing dealt or charged.
  bool RestoreTickets();
  // A ticket count of this device, replayed: the log is of another match when it does not fit.
  void CheckOwnCount(int count);
  void OneTicket();
  void TwoTicket();
  void ThreeTicket();
  void SettingRules();

  void SettingRuleEarlyFive();
  void SettingRuleEarlySeven();
  void SettingRuleTemperature();
  void SettingRuleFourCorner();
  void SettingRuleBamboo();
  void SettingRuleILoveYou();
  void SettingRuleTopLine();
  void SettingRuleMiddleLine();
  void SettingRuleBottomLine();
  void SettingRuleBreakfast();
  void SettingRuleLunch();
  void SettingRuleDinner();
  void SettingRuleFullHouse();

  void Checkbutton(const std::string& winname, bool Isactive);

  // Closing-call senders (a win step calls them with the winner's name).
  void DisableEarlyFiveButton(const std::string& winner);
  void DisableEarlySevenButton(const std::string& winner);
  void DisableTemperatureButton(const std::string& winner);
  void DisableFourCornersButton(const std::string& winner);
  void DisableBambooButton(const std::string& winner);
  void DisableILoveYouButton(const std::string& winner);
  void DisableTopButton(const std::string& winner);
  void DisableMidButton(const std::string& winner);
  void DisableBottomButton(const std::string& winner);
  void DisableBreakfastButton(const std::string& winner);
  void DisableLunchButton(const std::string& winner);
  void DisableDinnerButton(const std::string& winner);
  void DisableFullHouseButton(const std::string& winner);
  // A win step of a local ticket: the claim goes out and is paid when its closing call comes
  // back first in the room's order; a later one is told who won the prize.
  void ClaimWin(PrizeKind kind, const std::string& winner);
  void SendClosing(PrizeKind kind, const std::string& winner);

  // Closing-call receivers.
  void DisableEarlyFive(const std::string& winner);
  void DisableEarlySeven(const std::string& winner);
  void DisableTemperature(const std::string& winner);
  void DisableFourCorner(const std::string& winner);
  void DisableBamboo(const std::string& winner);
  void DisableILoveYou(const std::string& winner);
  void DisableTopLineButton(const std::string& winner);
  void DisableMidLineButton(const std::string& winner);
  void DisableBottomLineButton(const std::string& winner);
  void DisableBreakfast(const std::string& winner);
  void DisableLunch(const std::string& winner);
  void DisableDinner(const std::string& winner);
  void DisableFullHouse(const std::string& winner);

  void LoseGameMain(const std::string& winnername);
  void LoseGame(const std::string& name);

  // What the local player's tickets cost in this match (given back if the match is lost).
  std::int32_t ChargedCoins() const { return m_Charged; }

  // The ticket count each player announced, by player number (the first announcement counts).
  const std::map<int, std::int32_t>& AnnouncedTickets() const { return m_AnnouncedBy; }

  // Whether a kind is won in this match, by whom, and whether a local claim of it is unanswered.
  bool IsWon(PrizeKind kind) const { return m_Won[prizeIndex(kind)]; }
  const std::string& WinnerOf(PrizeKind kind) const { return m_Winners[prizeIndex(kind)]; }
  bool IsClaimPending(PrizeKind kind) const { return m_Pending[prizeIndex(kind)]; }
  bool IsPaid(PrizeKind kind) const { return m_Paid[prizeIndex(kind)]; }
  // The false claims heard in this match, by the claimant's name (each put a ticket out).
  const std::map<std::string, int>& FalseClaims() const { return m_FalseClaims; }

 private:
  void CreateTicket(int number);
  void RuleOpened(PrizeKind kind);
  void Closed(PrizeKind kind, const std::string& winner);
  void PayWin(PrizeKind kind);
  bool FromLocalPlayer() const;
  std::array<bool, kPrizeKindCount> m_Won{};
  std::array<std::string, kPrizeKindCount> m_Winners{};
  std::array<bool, kPrizeKindCount> m_Pending{};
  // Local wins paid on this device, kept in the match record: a rebuild from the log pays a
  // replayed win of this device only if it was not paid before.
  std::array<bool, kPrizeKindCount> m_Paid{};
  bool settlingLocally_ = false;
  void Charge(int coins);
  std::map<int, std::int32_t> m_AnnouncedBy;
  std::map<std::string, int> m_FalseClaims;
  void Announced(std::int32_t tickets);
  Routine SendTicketCount(std::string call);
  Routine ClosingClaimPanel();
};

}  // namespace quorlani
