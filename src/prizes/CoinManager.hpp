#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"
#include "prizes/WinamountClass.hpp"
#include "protocol/PrizeKind.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

// The money side of one match: the prize list, the local player's payouts and published results,
// ticket charges, and the end of the match. Every device pays only its own player.
class CoinManager : public ServiceCallbacks {
 public:
  static inline PerDevice<CoinManager*> Instance;
  static inline const std::string PLAYER_CLAIM = "PlayerClaim";
  static inline const std::string PLAYER_MONEY = "PlayerMoney";
  static inline const std::string PLAYER_CLAIMTEXT = "PlayerClaimText";

  std::int32_t m_Claims = 0;
  float m_OurWinMoney = 0;
  float m_Totalwinmoney = 0;
  std::int32_t m_TotalMoney = 0;
  Element* m_scoreboard = nullptr;
  Element* m_Detailspage = nullptr;
  Template m_win;  // a prize row: second child the name label, third the amount label
  std::string m_claim_name;
  // The prize list as built on this device, and the party amounts the host sent, by kind: a
  // guest's device pays what its list shows.
  std::vector<WinamountClass> m_WinAmounts;
  std::array<std::optional<std::int32_t>, kPrizeKindCount> m_ReceivedAmounts{};
  // How long the host waits at most for the players' ticket counts before it fixes the pot.
  double m_CountWaitSeconds = 4;

  CoinManager();
  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

  // The quick-play rows, from the room's ticket total as the host counted it.
  void RpcPlayRules(int tickets);
  void TopLine(int amnt);
  void MiddleLine(int amnt);
  void BottomLine(int amnt);
  void FullHouse(int amnt);
  void Breakfast(int amnt);
  void Lunch(int amnt);
  void Dinner(int amnt);
  void EarlyFive(int amnt);
  void EarlySeven(int amnt);
  void Bamboo(int amnt);
  void Temperature(int amnt);
  void FourCorners(int amnt);
  void ILoveYou(int amnt);

  void TopLineWinMoney();
  void MidLineWinMoney();
  void BottomLineWinMoney();
  void FullHouseWinMoney();
  void BreakfastWinMoney();
  void LunchWinMoney();
  void DinnerWinMoney();
  void EarlyFiveWinMoney();
  void EarlySevenWinMoney();
  void BambooWinMoney();
  void TemperatureWinMoney();
  void FourCornerWinMoney();
  void ILoveYouWinMoney();
  void PayOut(PrizeKind kind);

  void SetClaimText(const std::string& claimText);
  void SavingMoney();
  static void SetMoney_Claims(int money, int claim);
  static int GetMoney(const Player& p);
  void OnUpdateCoins(int amt);
  void OnGameFinish();

  // What a payout of `kind` would pay on this device now.
  float AmountFor(PrizeKind kind) const;

 private:
  Routine SettingThings();
  void CalculatingAmount();
  void CreateWinMoneylist();
  bool EveryTicketCountIn() const;
  int AnnouncedTicketTotal() const;
  void GeneratingRules(const std::string& name, const std::string& text, float share);
  void GeneratingRulesParty(const std::string& name, const std::string& text, int amount);
  void PartyRow(PrizeKind kind, int amnt);
  Element* MakeRow(const std::string& name, const std::string& text, const std::string& amount);
  void ShowWallet();
};

// The shortest decimal text of a float that reads back as the same float ("150", "22.5").
std::string ShortestDecimal(float v);
// To the nearest integer, halves to the even neighbour.
std::int32_t RoundHalfEven(float v);

}  // namespace quorlani
