#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

struct GameDataScriptable;
class NetworkManager;
struct Product;

// The main menu's central controller: login and connection, the coin labels, ticket prices and
// selection, the timed quick-play start, the gift count-up and the back key.
class GameManager : public ServiceCallbacks {
 public:
  static inline PerDevice<GameManager*> instance;
  // How long quick play waits for players before the match starts.
  static constexpr float kQuickPlayWaitSeconds = 10;
  // A quick play that ends its wait with fewer players asks the service for bots up to this many
  // (when the service has bots), and waits for them at most kBotWaitSeconds of real time.
  static constexpr int kQuickPlayTable = 3;
  static constexpr double kBotWaitSeconds = 3;

  GameDataScriptable* m_GameDataScriptable = nullptr;
  // The pending gift: nothing until a spin or a video pays one; kept with the profile until claimed.
  std::int32_t m_CurrentCoins = 0;
  Element* m_CurrentCoins_txt = nullptr;
  Element* m_CurrentCoins_txtTop = nullptr;
  Element* m_NoOfTickets = nullptr;
  Element* m_TotalCost = nullptr;
  Element* m_TickeCost = nullptr;
  std::int32_t m_OneTicketCost = 0;
  std::int32_t m_TicketsSelect = 0;
  std::vector<Element*> m_TicketsButtons;
  Element* Loading = nullptr;
  bool IsTimer = false;
  Element* m_GiftPanel = nullptr;
  Element* m_CoinsCollectAnim = nullptr;
  Element* m_LoginPopup = nullptr;
  Element* adminMsgTextObj = nullptr;
  Element* m_GuestName = nullptr;
  Element* m_GuestNameText = nullptr;
  Element* m_LoginMessage = nullptr;
  Element* signInWithAppleBtn = nullptr;
  std::string m_gameVersion = "1";
  NetworkManager* networkmanager = nullptr;
  bool loadgame = false;
  Element* LoadingSlider = nullptr;
  bool isSpinReward = false;
  std::int32_t counter = 0;
  // Shown instead of an endless wait when quick play reached no room.
  Element* m_NoRoomPanel = nullptr;

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Service callbacks.
  void OnJoinedRoom() override;
  void OnJoinRandomFailed(int returnCode, const std::string& message) override;
  void OnConnectedToMaster() override;

  // Menu controls.
  void OpenLoginPopup();
  void CloseLoginPopup();
  void LoginButtonClicked();
  void OnLogin();
  void OnAppleSignIn() {}
  void ClaimNow();
  void OnGetCoinRewardBtn();
  void OnGetSpinRewardBtn();
  void OnCoinRewareded();
  void OnSpinRewareded();
  void SelectTickets(int Tickets);
  void ConfirmTicket();
  void ConnectingToMasterServer();
  void DisplayPlayerInfo(Element* Playername);
  void OnTicketPriceUpdate();
  void OnUpdateCoins(int amt);
  // A purchase through a store button completed: the product's first payout, when it is in-game
  // currency, is credited (its quantity truncated toward zero) and saved at once.
  void OnPurchaseComplete(const Product& product);
  // The purchase button's handler: to the menu's controller while there is one, otherwise to the
  // saved profile (a purchase can complete after the menu has gone).
  static void CreditPurchase(const Product& product);
  // The coins a product pays: its first payout when that is currency, truncated toward zero.
  static std::optional<std::int32_t> PurchasedCoins(const Product& product);
  void QuitApplication();
  // Back to the main screen from the no-room notice.
  void OnNoRoomBackClicked();

  bool claiming() const { return claiming_; }
  // The gift panel is offered only with coins in it: a claim of nothing is never asked for.
  bool HasGiftToClaim() const { return m_CurrentCoins > 0; }

 private:
  void UpdatePlayerInfo();
  void SaveLoginData();
  void ScreenNeverSleep();
  void ShowWallet(std::int32_t shown);
  void ShowGiftOwed();
  void OnRewardedEvent();
  Routine QuickPlayStart();
  Routine FillWithBots();
  Routine CoinAnimation();
  Routine CountUp(std::int32_t credit, int run);

  bool claiming_ = false;
  bool quickPlayStarting_ = false;
  bool botsSeated_ = false;  // the bots asked for at the end of the wait have come (or will not)
  int countUpRun_ = 0;  // the claim whose count-up owns the coin labels
  bool subscribed_ = false;
  int rewardedSubscription_ = 0;
};

}  // namespace quorlani
