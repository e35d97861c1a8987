#pragma once
#include <cstdint>
#include <string>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"
#include "rules/PrizeKind.hpp"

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

 private:
  void CreateTicket(int number);
  void RuleOpened(PrizeKind kind);
  void Closed(PrizeKind kind, const std::string& winner);
  Routine SendTicketCount(std::string call);
  Routine ClosingClaimPanel();
};

}  // namespace quorlani
