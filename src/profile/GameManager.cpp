#include "profile/GameManager.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Purchases.hpp"
#include "profile/FortuneWheelManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "profile/StoreManager.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/MenuRoads.hpp"
#include "rooms/NetworkManager.hpp"
#include "rules/MatchRecord.hpp"
#include "services/GameAdManager.hpp"
#include "shell/AudioManager.hpp"
#include "shell/screenManager.hpp"

namespace quorlani {
namespace {

void Show(Element* e, bool shown) {
  if (e) e->SetActive(shown);
}

void ShowScreen(const std::string& name) {
  if (auto* sm = screenManager::Instance()) sm->ShowScreen(name);
}

}  // namespace

void GameManager::Awake() {
  instance = this;
  if (!m_GameDataScriptable) m_GameDataScriptable = &GameDataScriptable::RunAsset();
  if (!networkmanager) networkmanager = device().FindObjectOfType<NetworkManager>();
  loadgame = false;
  Show(signInWithAppleBtn, false);
  MenuRoads::InstallModeFlags(device());
}

void GameManager::Start() {
  ScreenNeverSleep();
  Show(adminMsgTextObj, false);
  Show(Loading, false);
  Show(m_NoRoomPanel, false);
  ShowWallet(m_GameDataScriptable->m_TotalCoins);
  if (m_CurrentCoins > 0) ShowGiftOwed();  // kept from an earlier visit of the menu or an earlier run
  // Back from a match the connection is already made and its callback will not come again: the
  // name is shown now, as the service knows it (or as the login kept it).
  if (m_GuestNameText && UserStatics::isLoggedIn)
    m_GuestNameText->SetText(!service().playerName().empty() ? service().playerName() : m_GameDataScriptable->m_GuestLogin);
  m_OneTicketCost = m_GameDataScriptable->m_OneTicketPrice;
  OnTicketPriceUpdate();
}

void GameManager::OnEnable() {
  if (!subscribed_) {
    subscribed_ = true;
    rewardedSubscription_ = GameAdManager::SubscribeRewarded([this] { OnRewardedEvent(); });
  }
}

void GameManager::OnDisable() {
  if (subscribed_) {
    GameAdManager::UnsubscribeRewarded(rewardedSubscription_);
    subscribed_ = false;
  }
  UserStatics::SaveUserData();
}

void GameManager::OnDestroy() {
  if (instance() == this) instance = nullptr;
}

void GameManager::Update() {
  if (loadgame && LoadingSlider) LoadingSlider->SetValue(LoadingSlider->value() + static_cast<float>(device().time().deltaTime()));

  Input& in = device().input();
  // The developer reset wipes every stored key: a desktop player could hit Page Up by accident,
  // so only debug builds have it.
  if (in.GetKeyDown(Key::PageUp) && device().debugBuild()) {
    m_GameDataScriptable->m_isFirstTime = false;
    m_GameDataScriptable->m_isLoginDone = false;
    m_GameDataScriptable->m_TotalCoins = 5000;
    UserStatics::isLoggedIn = false;  // nothing of the old login is kept, nor saved again
    device().scenes().LoadScene("MainMenu");
    device().settings().DeleteAll();
  }
  if (in.GetKeyDown(Key::Back)) {
    auto* sm = screenManager::Instance();
    if (!sm) return;
    // What is on top goes first: an open pop-up (the exit pop-up too) closes.
    if (sm->CloseTopPopUp()) return;
    // The wheel owes its spin (the first run's comes only from here) and has no way back but
    // the spin: after the prize it leaves by itself.
    if (sm->curentscreen == "Spin Wheel") return;
    if (sm->curentscreen == "Main_Screen") {
      sm->ShowScreenOnly("ExitGamePopup");
      sm->BringToFront("ExitGamePopup");
    } else if (UserStatics::isLoggedIn && networkmanager)
      networkmanager->LeaveToMainScreen();  // out of any room or lobby first, as the Leave button does
    else if (UserStatics::isLoggedIn)
      sm->ShowScreen("Main_Screen");
  }
}

// ---- login

void GameManager::OpenLoginPopup() { Show(m_LoginPopup, true); }

void GameManager::CloseLoginPopup() {
  Show(m_LoginPopup, false);
  Show(m_LoginMessage, false);
}

void GameManager::LoginButtonClicked() {
  const std::string name = m_GuestName ? m_GuestName->text() : std::string();
  if (name.empty()) {
    if (m_LoginMessage) m_LoginMessage->SetText("Please type a name to play as a guest.");
    Show(m_LoginMessage, true);
    return;
  }
  if (name.size() > MenuRoads::kMaxPlayerNameBytes) {
    if (m_LoginMessage)
      m_LoginMessage->SetText("That name is too long: at most " + std::to_string(MenuRoads::kMaxPlayerNameBytes) +
                              " letters.");
    Show(m_LoginMessage, true);
    return;
  }
  Show(m_LoginMessage, false);
  m_GameDataScriptable->m_isLoginDone = true;
  m_GameDataScriptable->m_GuestLogin = name;
  ConnectingToMasterServer();
  UserStatics::isGuestUser = true;
  SaveLoginData();
  ShowScreen("Spin Wheel");
}

void GameManager::OnLogin() {
  UpdatePlayerInfo();
  m_GameDataScriptable->m_isLoginDone = true;
  SaveLoginData();
  ConnectingToMasterServer();
  ShowScreen("Spin Wheel");
}

void GameManager::UpdatePlayerInfo() {
  if (m_GuestName) m_GameDataScriptable->m_GuestLogin = m_GuestName->text();
}

void GameManager::SaveLoginData() {
  UserStatics::userName = m_GuestNameText ? m_GuestNameText->text() : std::string();
  UserStatics::coins = 5000;
  UserStatics::isLoggedIn = true;
}

void GameManager::ScreenNeverSleep() { device().host().SetKeepScreenOn(true); }

void GameManager::ConnectingToMasterServer() {
  RoomService& rs = service();
  rs.SetPlayerName(m_GameDataScriptable->m_GuestLogin);
  rs.SetGameVersion(m_gameVersion);
  Debug::Log("Connecting at " + device().clock().Now().ToString() + " as '" + m_GameDataScriptable->m_GuestLogin +
             "' (saved name '" + UserStatics::userName() + "')");
  // A page reloaded in the middle of a match goes back into it, without a tap.
  if (MatchRecord::RejoinIfSaved(device(), rs)) return;
  rs.Connect();
}

void GameManager::DisplayPlayerInfo(Element* Playername) {
  if (Playername) Playername->SetText(m_GameDataScriptable->m_GuestLogin);
}

void GameManager::OnConnectedToMaster() {
  if (m_GuestNameText) m_GuestNameText->SetText(service().playerName());
}

// ---- coins, gifts and rewards

void GameManager::ShowWallet(std::int32_t shown) {
  const std::string text = std::to_string(shown);
  if (m_CurrentCoins_txt) m_CurrentCoins_txt->SetText(text);
  if (m_CurrentCoins_txtTop) m_CurrentCoins_txtTop->SetText(text);
}

void GameManager::ShowGiftOwed() {
  if (auto* wheel = FortuneWheelManager::Instance(); wheel && wheel->m_coinRewardPanel)
    wheel->m_coinRewardPanel->SetText(std::to_string(m_CurrentCoins));
}

void GameManager::OnUpdateCoins(int amt) {
  m_GameDataScriptable->m_TotalCoins += amt;
  ShowWallet(m_GameDataScriptable->m_TotalCoins);
}

std::optional<std::int32_t> GameManager::PurchasedCoins(const Product& product) {
  const PayoutDefinition* payout = product.definition.payout();
  if (!payout) {
    Debug::LogError("Product " + product.definition.id + " has no payout: nothing credited");
    return std::nullopt;
  }
  if (payout->type != PayoutType::Currency) return std::nullopt;
  const double q = std::trunc(payout->quantity);
  if (!std::isfinite(q) || q <= 0 || q > std::numeric_limits<std::int32_t>::max()) {
    Debug::LogError("Product " + product.definition.id + " pays an unusable quantity: nothing credited");
    return std::nullopt;
  }
  return static_cast<std::int32_t>(q);
}

// The profile store saves the new balance at the end of this frame, with every other wallet change.
void GameManager::OnPurchaseComplete(const Product& product) {
  if (auto coins = PurchasedCoins(product)) OnUpdateCoins(*coins);
}

void GameManager::CreditPurchase(const Product& product) {
  if (auto* gm = instance()) return gm->OnPurchaseComplete(product);
  if (auto coins = PurchasedCoins(product)) UserStatics::CreditSavedProfile(*coins);
}

void GameManager::ClaimNow() {
  // One claim per gift: a press during the claim's animation, or on a gift already taken, pays nothing.
  if (claiming_) return;
  claiming_ = true;
  // The count-up pays in steps of 20, so the credit is the gift rounded up to a multiple of 20.
  const std::int64_t gift = m_CurrentCoins;
  const std::int64_t credit = gift <= 0 ? 0 : (gift + 19) / 20 * 20;
  m_CurrentCoins = 0;
  m_GameDataScriptable->m_isReward = true;
  // The wallet takes the whole gift now and the store keeps it at once: a reload or a closed tab
  // during the count-up must not lose it. The count-up below only animates the labels.
  const std::int64_t before = m_GameDataScriptable->m_TotalCoins;
  const std::int64_t after = std::min<std::int64_t>(before + credit, std::numeric_limits<std::int32_t>::max());
  m_GameDataScriptable->m_TotalCoins = static_cast<std::int32_t>(after);
  UserStatics::SaveUserData();
  if (auto* audio = AudioManager::instance()) audio->CoinsCollectPlay();
  StartCoroutine(CoinAnimation());
  StartCoroutine(CountUp(static_cast<std::int32_t>(after - before), ++countUpRun_));
}

Routine GameManager::CoinAnimation() {
  Show(m_CoinsCollectAnim, true);
  co_await WaitForSeconds{1.5};
  Show(m_CoinsCollectAnim, false);
  Show(m_GiftPanel, false);
  claiming_ = false;
}

Routine GameManager::CountUp(std::int32_t credit, int run) {
  // The labels show the wallet less what is still to count, so a wallet change meanwhile shows too.
  // A later claim's count-up takes the labels over.
  counter = 0;
  for (;;) {
    if (run != countUpRun_) co_return;
    if (counter >= credit) {
      counter = 0;
      ShowWallet(m_GameDataScriptable->m_TotalCoins);
      co_return;
    }
    counter += 20;
    ShowWallet(m_GameDataScriptable->m_TotalCoins - (credit - std::min(counter, credit)));
    co_await WaitForSeconds{0.01};
  }
}

void GameManager::OnGetCoinRewardBtn() {
  isSpinReward = false;
  if (auto* ads = GameAdManager::Instance()) ads->ShowRewardedVideo();
}

void GameManager::OnGetSpinRewardBtn() {
  isSpinReward = true;
  if (auto* ads = GameAdManager::Instance()) ads->ShowRewardedVideo();
}

void GameManager::OnRewardedEvent() {
  Debug::Log(std::string("Rewarded video watched: ") + (isSpinReward ? "a spin" : "500 coins"));
  if (isSpinReward)
    OnSpinRewareded();
  else
    OnCoinRewareded();
}

void GameManager::OnCoinRewareded() {
  m_CurrentCoins = std::max(0, m_CurrentCoins) + 500;  // added to a gift still owed, never replacing it
  ShowGiftOwed();
  Show(m_GiftPanel, true);
}

void GameManager::OnSpinRewareded() { ShowScreen("Spin Wheel"); }

// ---- tickets and quick play

void GameManager::OnTicketPriceUpdate() {
  for (std::size_t i = 0; i < m_TicketsButtons.size(); ++i) {
    Element* b = m_TicketsButtons[i];
    if (b && b->childCount() > 0)
      b->GetChild(0)->SetText(CoinsText(m_OneTicketCost * static_cast<std::int32_t>(i + 1)));
  }
}

void GameManager::SelectTickets(int Tickets) {
  m_TicketsSelect = Tickets + 1;
  if (m_NoOfTickets) m_NoOfTickets->SetText("You are playing with " + std::to_string(m_TicketsSelect) + " Tickets");
  // Tickets cost coins, not money: the labels say coins.
  if (m_TotalCost) m_TotalCost->SetText("Total cost: " + CoinsText(m_OneTicketCost * m_TicketsSelect));
  if (m_TickeCost) m_TickeCost->SetText("One ticket: " + CoinsText(m_OneTicketCost));
}

void GameManager::ConfirmTicket() {
  // A second press while one start runs would start a second wait and a second room.
  if (quickPlayStarting_) return;
  quickPlayStarting_ = true;
  StartCoroutine(QuickPlayStart());
}

Routine GameManager::QuickPlayStart() {
  Show(m_NoRoomPanel, false);
  Show(Loading, true);
  if (LoadingSlider) LoadingSlider->SetValue(LoadingSlider->minValue());
  loadgame = true;
  MenuRoads::randomJoinBy = MenuRoads::Asker::MainMenu;
  if (!service().JoinRandomRoom(MenuRoads::kQuickPlayPool)) MenuRoads::randomJoinBy = MenuRoads::Asker::None;
  co_await WaitForSeconds{kQuickPlayWaitSeconds};
  loadgame = false;
  IsTimer = true;
  if (!service().InRoom()) {
    OnJoinRandomFailed(0, " null room");
    co_await WaitForSeconds{5};
  }
  const Room* room = service().InRoom() ? service().CurrentRoom() : nullptr;
  if (!room || room->pool() != MenuRoads::kQuickPlayPool) {
    // No endless wait, and never a match in a party room: say so and offer the way back.
    Debug::Log("Quick play reached no room");
    Show(Loading, false);
    Show(m_NoRoomPanel, true);
    quickPlayStarting_ = false;
    co_return;
  }
  if (service().BotsOffered() > 0) {
    // Company for a short table: the host asks for bots and starts once they sit (or at once
    // when none come). A guest leaves the start to the host, whose bots may still be arriving.
    const double since = device().time().unscaledTime();
    botsSeated_ = false;
    if (service().IsMasterClient()) StartCoroutine(FillWithBots());
    while (!botsSeated_ && service().InRoom() && device().time().unscaledTime() - since < kBotWaitSeconds)
      co_await NextFrame{};
    if (!service().InRoom()) {
      quickPlayStarting_ = false;
      co_return;
    }
  }
  if (service().IsMasterClient()) service().SetRoomFlags(false, false);
  service().LoadLevel("Game");
}

Routine GameManager::FillWithBots() {
  RoomService& rs = service();
  const Room* room = rs.CurrentRoom();
  const int missing = room ? kQuickPlayTable - room->playerCount() : 0;
  const int refused = rs.BotsRefused();
  if (missing <= 0 || !rs.AddBots(missing)) {
    botsSeated_ = true;
    co_return;
  }
  while (rs.InRoom() && rs.BotsRefused() == refused && rs.CurrentRoom()->playerCount() < kQuickPlayTable)
    co_await NextFrame{};
  botsSeated_ = true;
}

void GameManager::OnNoRoomBackClicked() {
  Show(m_NoRoomPanel, false);
  Show(Loading, false);
  if (service().InRoom()) service().LeaveRoom();
  ShowScreen("Main_Screen");
}

void GameManager::OnJoinRandomFailed(int returnCode, const std::string& message) {
  if (!networkmanager || !networkmanager->m_Play) return;
  // The lobby controller answers the random joins it asked for itself.
  if (MenuRoads::randomJoinBy() == MenuRoads::Asker::Lobby) return;
  MenuRoads::randomJoinBy = MenuRoads::Asker::None;
  Debug::Log("Random join failed (" + std::to_string(returnCode) + "):" + message + "; creating a quick-play room");
  RoomOptions options;
  options.maxPlayers = 6;
  options.pool = MenuRoads::kQuickPlayPool;
  service().CreateRoom("", options);
}

void GameManager::OnJoinedRoom() {
  if (networkmanager && networkmanager->m_Play) Debug::Log("Joined room " + service().CurrentRoom()->name() + " for quick play");
}

void GameManager::QuitApplication() { device().host().Quit(); }

}  // namespace quorlani
