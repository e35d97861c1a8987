#include "rules/GameplayUIcontroller.hpp"
#include "rules/TicketOverview.hpp"

#include <numeric>

#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "rooms/RoomService.hpp"
#include "rules/FairDraw.hpp"
#include "rules/GameStateManager.hpp"
#include "rules/MainGamePlay.hpp"
#include "rules/MatchRecord.hpp"
#include "rules/Ticket.hpp"
#include "services/GameAdManager.hpp"
#include "shell/screenManager.hpp"

namespace quorlani {

void GameplayUIcontroller::Awake() {
  Instance = this;
  if (!m_GameData) m_GameData = &GameDataScriptable::RunAsset();
}

void GameplayUIcontroller::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

// ---- the match opens

void GameplayUIcontroller::Start() {
  if (service().InRoom()) ShowPlayerCount();
  StartCoroutine(TicketNumberUpdateLater());
  StartCoroutine(ClaimLabelLater());
  cm = CoinManager::Instance();
  StartCoroutine(Waitforsync());
}

void GameplayUIcontroller::ShowPlayerCount() {
  const Room* room = service().CurrentRoom();
  const std::string text = std::to_string(room ? room->playerCount() : 0) + "Players";
  if (m_TotalNumberofplayer) m_TotalNumberofplayer->SetText(text);
  if (m_DetailsTotalNumberPlayer) m_DetailsTotalNumberPlayer->SetText(text);
}

Routine GameplayUIcontroller::TicketNumberUpdateLater() {
  co_await WaitForSeconds{1};
  TicketNumberUpdate();
}

Routine GameplayUIcontroller::ClaimLabelLater() {
  co_await WaitForSeconds{2};
  OnUpdateClaimeNumbers();
}

Routine GameplayUIcontroller::Waitforsync() {
  if (m_detailpage) m_detailpage->SetActive(true);
  co_await WaitForSeconds{0.25};
  if (m_ClaimTickets) m_ClaimTickets->SetText(PrizesLeftText(m_ClaimNumber));
  TicketNumberUpdate();
  StartCoroutine(waitforDetailPage());
  OnServiceDataSycn();
}

Routine GameplayUIcontroller::waitforDetailPage() {
  co_await WaitForSeconds{5};
  if (m_detailpage) m_detailpage->SetActive(false);
}

void GameplayUIcontroller::OnServiceDataSycn() {
  if (!m_GameData) return;
  if (m_username) m_username->SetText(m_GameData->m_GuestLogin);
  if (m_usericon) m_usericon->SetSprite(m_GameData->m_PlayerProfile);
  if (m_GameData->m_TotalCoins < 0) {
    m_GameData->m_TotalCoins = 0;
    if (m_usercoins) m_usercoins->SetText("000");
  } else if (m_usercoins) {
    m_usercoins->SetText(std::to_string(m_GameData->m_TotalCoins));
  }
}

void GameplayUIcontroller::TicketNumberUpdate() {
  m_sum = std::accumulate(m_TicketNumber.begin(), m_TicketNumber.end(), 0);
  UITicketNumberUpdate(m_TicketNumberText);
  UITicketNumberUpdate(m_TicketNumberText2);
}

void GameplayUIcontroller::UITicketNumberUpdate(Element* label) {
  m_sum = std::accumulate(m_TicketNumber.begin(), m_TicketNumber.end(), 0);
  if (label) label->SetText(std::to_string(m_sum) + " Tickets");
}

// ---- counts and announcements

void GameplayUIcontroller::OnUpdateClaimeNumbers(int amnt) {
  if (m_ClaimNumber > 0) m_ClaimNumber -= amnt;
  OnUpdateClaimeNumbers();
}

void GameplayUIcontroller::OnUpdateClaimeNumbers() {
  if (m_ClaimTickets) m_ClaimTickets->SetText(PrizesLeftText(m_ClaimNumber));
}

std::string GameplayUIcontroller::PrizesLeftText(int open) {
  return std::to_string(open) + (open == 1 ? " prize left" : " prizes left");
}

void GameplayUIcontroller::OnWinnerDisplay(const std::string& winnername, const std::string& winnermethod,
                                           bool Iswin) {
  StartCoroutine(waitforwinnername(service().ShownNameOf(winnername), winnermethod, Iswin));
}

void GameplayUIcontroller::OnAlreadyWonDisplay(const std::string& winnername, const std::string& winnermethod) {
  const std::string shown = service().ShownNameOf(winnername);
  StartCoroutine(waitforwinnername(shown, winnermethod, true, AlreadyWonText(shown, winnermethod)));
}

std::string GameplayUIcontroller::AlreadyWonText(const std::string& winnername, const std::string& winnermethod) {
  return winnermethod + "\nalready won by\n" + winnername;
}

Routine GameplayUIcontroller::waitforwinnername(std::string winnername, std::string winnermethod, bool Iswin,
                                                std::string text) {
  if (text.empty()) text = Iswin ? winnername + "\nWins by\n" + winnermethod : winnername + "'s \n  Ticket Boggie";
  if (m_message) m_message->SetText(text);
  if (auto* screens = screenManager::Instance()) screens->ShowScreenOnly("WinnerPanel");
  std::vector<Ticket*> tickets;
  if (m_TicketParent) tickets = m_TicketParent->GetComponentsInChildren<Ticket>();
  for (Ticket* t : tickets) t->CheckInterationButtons(false);
  co_await WaitForSeconds{3.5};
  if (auto* screens = screenManager::Instance()) screens->HideScreen("WinnerPanel");
  // Looked up again: nothing may have stayed the same over the wait.
  if (m_TicketParent)
    for (Ticket* t : m_TicketParent->GetComponentsInChildren<Ticket>()) t->CheckInterationButtons(true);
  if (auto* state = GameStateManager::Instance()) state->Gamestates = GamestatesEnum::Started;
}

void GameplayUIcontroller::CheckForGameover() {
  if (m_ClaimNumber <= 0) StartCoroutine(ShowScoreboard());
}

Routine GameplayUIcontroller::ShowScoreboard() {
  if (auto* fair = FairDraw::Instance()) fair->MatchOver();
  co_await WaitForSeconds{4};
  // The match is over: a reload from here on lands in the menu, not back in it.
  MatchRecord::Clear(device().settings());
  RoomRecord::Clear(device().settings());
  if (cm) cm->OnGameFinish();
  AskForInterstitial();
  if (auto* screens = screenManager::Instance()) screens->ShowScreenOnly("ScoreBoard");
}

void GameplayUIcontroller::ShowRandomNumber(int num) {
  if (!m_sidenumberspanel) return;
  if (Element* cell = m_sidenumberspanel->GetChild(num - 1)) {
    cell->SetActive(true);
    cell->SetColor(m_selectedColor);
  }
}

// ---- the details page, the board of 90 and the ticket area

void GameplayUIcontroller::OnShowDetail() {
  if (m_detailpage) m_detailpage->SetActive(true);
  if (auto* ads = GameAdManager::Instance()) ads->HideBanner();
}

void GameplayUIcontroller::OncloseDetail() {
  if (m_detailpage) m_detailpage->SetActive(false);
  if (auto* ads = GameAdManager::Instance()) ads->ShowBanner();
}

void GameplayUIcontroller::OnHideClaimDetails() {
  if (m_detailsclaims) m_detailsclaims->SetActive(false);
}

void GameplayUIcontroller::UpdateuserProfile() {
  if (m_username && m_GameData) m_username->SetText(m_GameData->m_GuestLogin);
}

void GameplayUIcontroller::AllNumber() {
  StartCoroutine(waitTillSwipe());
  if (!m_MainGamePanel) return;
  if (m_isAllNumber) {
    m_MainGamePanel->Play("SwipeRight");
    m_isAllNumber = false;
  } else {
    m_MainGamePanel->SetAnimatorEnabled(true);
    m_MainGamePanel->Play("SwipeLeft");
    m_isAllNumber = true;
  }
}

Routine GameplayUIcontroller::waitTillSwipe() {
  if (m_ShowNumber_btn) m_ShowNumber_btn->SetInteractable(false);
  co_await WaitForSeconds{1};
  if (m_ShowNumber_btn) m_ShowNumber_btn->SetInteractable(true);
}

void GameplayUIcontroller::DownClick() {
  m_IsDown = true;
  m_IsUp = false;
}

void GameplayUIcontroller::UpClick() {
  m_IsUp = true;
  m_IsDown = false;
}

void GameplayUIcontroller::Update() {
  TicketUpDown();
  // As the Leave button: the exit pop-up asks first.
  if (device().input().GetKeyUp(Key::P))
    if (auto* screens = screenManager::Instance()) screens->ShowScreenOnly("ExitGamePopup");
}

void GameplayUIcontroller::TicketUpDown() {
  if (!m_TicketParent) return;
  const float dt = device().time().deltaTime();
  if (m_IsDown) m_TicketParent->SetLocalPosition(EaseToward(m_TicketParent->localPosition(), m_UpPos, dt, speed));
  if (m_IsUp) m_TicketParent->SetLocalPosition(EaseToward(m_TicketParent->localPosition(), m_DownPos, dt, speed));
}

// ---- leaving, disconnecting, reconnecting

void GameplayUIcontroller::AskForInterstitial() {
  if (auto* ads = GameAdManager::Instance()) ads->showInterstial();
}

void GameplayUIcontroller::OnLeaveButtonClicked(bool keepSeat) {
  AskForInterstitial();
  if (auto* ads = GameAdManager::Instance()) ads->HideBanner();
  service().LeaveRoom(keepSeat);
}

void GameplayUIcontroller::OnLeftRoom() {
  Debug::Log("Leave room button pressed.");
  MatchRecord::Clear(device().settings());  // the match is behind us
  RoomRecord::Clear(device().settings());
  if (m_matchEnded) return;  // the reason stays on screen a moment; the menu follows
  AskForInterstitial();
  device().scenes().LoadScene("MainMenu");
}

void GameplayUIcontroller::OnPlayerLeftRoom(const Player&) {
  ShowPlayerCount();
  TicketNumberUpdate();
}

void GameplayUIcontroller::OnDisconnected(DisconnectCause cause) {
  if (m_matchEnded) return;
  if (m_Disconnectpanel) m_Disconnectpanel->SetActive(true);
  // A lost line in the middle of a match: back to the held seat on our own, a few times, within
  // the service's time-to-live. A disconnect this device asked for stays so.
  if (cause == DisconnectCause::ClientDisconnect || cause == DisconnectCause::NoTransport) return;
  if (!m_rejoinScheduled && m_rejoinAttempts < kRejoinAttempts) StartCoroutine(RejoinSoon());
}

Routine GameplayUIcontroller::RejoinSoon() {
  m_rejoinScheduled = true;
  co_await WaitForSeconds{1};
  m_rejoinScheduled = false;
  ++m_rejoinAttempts;
  if (m_matchEnded || service().IsConnected()) co_return;
  Rejoin();
}

void GameplayUIcontroller::Rejoin() {
  service().SetGameVersion(m_gameVersion);
  // Back into the match's room while the service still holds it; OnJoinRoomFailed when not.
  m_rejoining = service().ReconnectAndRejoin();
  if (!m_rejoining) service().Connect();
}

void GameplayUIcontroller::ReconnectButtonPressed() {
  if (m_matchEnded || service().IsConnected()) return;
  Rejoin();
}

void GameplayUIcontroller::OnConnectedToMaster() {
  if (m_Disconnectpanel) m_Disconnectpanel->SetActive(false);
  // Connected without a way back into the room: this device's match cannot go on.
  if (!m_rejoining && !service().InRoom()) GiveUpMatch(kInterruptedText);
}

void GameplayUIcontroller::OnJoinedRoom() {
  m_rejoining = false;
  m_rejoinAttempts = 0;
  if (m_Disconnectpanel) m_Disconnectpanel->SetActive(false);
  switch (service().matchReturn()) {
    case RoomService::MatchReturn::Unfit:
      return GiveUpMatch("This match could not be restored on this device.");
    case RoomService::MatchReturn::NotDealtIn:
      return GiveUpMatch("The match started while you were away.");
    default:
      ShowPlayerCount();
      TicketNumberUpdate();
      OnUpdateClaimeNumbers();
  }
}

void GameplayUIcontroller::OnJoinRoomFailed(int, const std::string& message) {
  m_rejoining = false;
  Debug::Log("Rejoining the match failed: " + message);
  GiveUpMatch(ReturnFailedText(service().tokenSeat()));
}

std::string GameplayUIcontroller::ReturnFailedText(wire::TokenSeat seat) {
  // The service knew this player but held no seat any more: the time-to-live passed, or the room
  // ended meanwhile. A token it does not know: it lost everything (it restarted, say).
  return seat == wire::TokenSeat::Held || seat == wire::TokenSeat::Gone
             ? std::string("The match is over: you were away too long.")
             : kInterruptedText;
}

// The one road out of a match that cannot go on here: the reason shown, the ticket price back
// when nothing was won, no record left to come back with, the room left, then the menu.
void GameplayUIcontroller::GiveUpMatch(const std::string& why) {
  if (m_matchEnded) return;
  m_matchEnded = true;
  LastReturnMessage = why;
  MatchRecord::Clear(device().settings());
  RoomRecord::Clear(device().settings());
  Debug::LogWarning(why);
  if (auto* state = GameStateManager::Instance()) state->Gamestates = GamestatesEnum::Gameover;
  TicketOverview* board = m_TicketParent ? m_TicketParent->GetComponentInChildren<TicketOverview>() : nullptr;
  if (cm && board && cm->m_Claims == 0 && board->ChargedCoins() > 0) cm->OnUpdateCoins(board->ChargedCoins());
  if (m_Disconnectpanel) m_Disconnectpanel->SetActive(false);
  if (m_message) m_message->SetText(why);
  if (auto* screens = screenManager::Instance()) screens->ShowScreenOnly("WinnerPanel");
  // Out of the room at once, so that nothing of another match runs here; the menu after the message.
  if (service().InRoom()) service().LeaveRoom();
  StartCoroutine(BackToMenuAfterInterruption());
}

Routine GameplayUIcontroller::BackToMenuAfterInterruption() {
  co_await WaitForSeconds{3};
  device().scenes().LoadScene("MainMenu");
}

}  // namespace quorlani
