#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// One prize of the party rules editor.
struct SelectionPrize {
  std::string m_prizename;
  std::int32_t m_value = 0;  // 0 while the prize is off
  Element* m_inputField = nullptr;
  Element* m_toggle = nullptr;
};

// The party host's rules editor: which of the 13 prizes are played and what each pays, out of a
// budget of 1000 coins per player in the room.
class SelectingGroup : public Behaviour {
 public:
  static inline PerDevice<SelectingGroup*> Instance;

  Element* defaultValueToggle = nullptr;
  Element *EarlyFive = nullptr, *TopLine = nullptr, *MiddleLine = nullptr, *BottomLine = nullptr, *FullHouse = nullptr,
          *FourCorners = nullptr, *EarlySeven = nullptr, *Bamboo = nullptr, *Breakfast = nullptr, *Lunch = nullptr,
          *Dinner = nullptr, *ILoveYou = nullptr, *Temperature = nullptr;
  bool isAmountDistrubted = false;
  std::vector<SelectionPrize> m_Prizes;  // 13 entries, in the order of the prize kinds
  Element* input_m_totalplayer = nullptr;
  Element* input_m_totalamount = nullptr;
  Element* input_m_remaingamount = nullptr;
  std::int32_t m_totalplayer = 0;
  std::int32_t m_totalamount = 0;
  std::int32_t m_remaingamount = 0;
  Element* ToggleParent = nullptr;
  bool IssingelSelected = false;
  std::int32_t m_amounttodeduct = 0;
  std::int32_t m_amounrefund = 0;
  // Where a typed amount that is not allowed is explained.
  Element* m_AmountMessage = nullptr;

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

  void OnTotalPlayer();
  void OnRulesActive(int index);
  void OnRemaingCheck(int index);
  void SettingRules();
  void ResetAllSettings();
  void StartGame();
  void OnTotalamount();
  void CalculateRemainAmount();
  void OnValidationCheck();
  void SetRuleData();
  void SumUp();
  void OnToggleValueChange(bool val);
  void OncheckTogglesection();

  // Guests see the host's editor but cannot change it.
  void SetEditable(bool editable);
  // In a room: the host publishes its choice of prizes as it changes, a guest shows the host's.
  void Update() override;
  // The prizes as published (see protocol::kPartyPrizes), and back; false for a text of no shape.
  std::string PrizesText() const;
  bool ShowPrizes(const std::string& text);
  // The named switches in the order their rule keys are written.
  std::vector<std::pair<const char*, Element*>> RuleSwitches() const;

 private:
  std::vector<Element*> TogglesInParent() const;
  void ShowAmountMessage(const std::string& text);
  bool listening_ = false;
  bool wired_ = false;
  bool editable_ = true;
  std::string published_;  // what this device last published or showed
};

}  // namespace quorlani
