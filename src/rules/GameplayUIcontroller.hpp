#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

struct GameDataScriptable;
class CoinManager;

// The match screen: counts, profile, details page, tickets and the board of 90, the winner and
// bogey announcements, game over when the last open prize closes, leaving and reconnecting.
class GameplayUIcontroller : public ServiceCallbacks {
 public:
  static inline PerDevice<GameplayUIcontroller*> Instance;

  bool m_isAllNumber = false;
  Element* m_MainGamePanel = nullptr;
  Element* m_ShowNumber_btn = nullptr;
  Element* m_TotalNumberofplayer = nullptr;
  std::vector<std::int32_t> m_TicketNumber;
  std::int32_t m_ClaimNumber = 0;
  Element* m_detailpage = nullptr;
  Element* m_DetailsTotalNumberPlayer = nullptr;
  std::string m_gameVersion = "1";
  Element* m_Disconnectpanel = nullptr;
  Element* m_ClaimTickets = nullptr;
  std::int32_t m_sum = 0;
  Element* m_TicketNumberText = nullptr;
  Element* m_TicketNumberText2 = nullptr;
  Element* m_usercoins = nullptr;
  Element* m_username = nullptr;
  Element* m_usericon = nullptr;
  GameDataScriptable* m_GameData = nullptr;
  CoinManager* cm = nullptr;
  Element* m_message = nullptr;
  bool m_IsDown = false;
  bool m_IsUp = false;
  float speed = 5;
  Vec3 m_DownPos{0, -684, 0};
  Vec3 m_UpPos{0, -584, 0};
  Element* m_TicketParent = nullptr;
  Element* m_sidenumberspanel = nullptr;
  Color m_selectedColor = Color::Rgb(23, 184, 151);
  Element* m_playername = nullptr;
  Element* m_PlayerCoins = nullptr;
  Element* m_playerClaims = nullptr;
  Element* m_allclaims = nullptr;
  Element* m_detailsclaims = nullptr;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void OnUpdateClaimeNumbers(int amnt);
  void OnUpdateClaimeNumbers();
  // The top bar's count of the prizes still open: "6 prizes left", "1 prize left".
  static std::string PrizesLeftText(int open);
  void CheckForGameover();
  void OnWinnerDisplay(const std::string& winnername, const std::string& winnermethod, bool Iswin);
  // A local claim that came second: the prize went to `winnername` first.
  void OnAlreadyWonDisplay(const std::string& winnername, const std::string& winnermethod);
  static std::string AlreadyWonText(const std::string& winnername, const std::string& winnermethod);
  void ShowRandomNumber(int num);
  void TicketNumberUpdate();
  void UITicketNumberUpdate(Element* label);
  void OnShowDetail();
  void OncloseDetail();
  void OnHideClaimDetails();
  void AllNumber();
  void DownClick();
  void UpClick();
  // `keepSeat`: the room holds the seat a while, to come back to (a match still on); a match that
  // is over gives it up, so that a player who made the room can make another at once.
  void OnLeaveButtonClicked(bool keepSeat = true);
  void ReconnectButtonPressed();
  void UpdateuserProfile();
  void OnServiceDataSycn();

  void OnLeftRoom() override;
  void OnPlayerLeftRoom(const Player& otherPlayer) override;
  void OnDisconnected(DisconnectCause cause) override;
  void OnConnectedToMaster() override;
  void OnJoinedRoom() override;
  void OnJoinRoomFailed(int returnCode, const std::string& message) override;
  // The service lost the match's room (it restarted, say): the reason shown for it.
  static inline const std::string kInterruptedText = "The game was interrupted";
  // Why a return to the match's seat failed, from what the service said of the token.
  static std::string ReturnFailedText(wire::TokenSeat seat);
  // Why the match was given up on the way back (empty: it was not); the menu may show it.
  static inline PerDevice<std::string> LastReturnMessage;
  // The match cannot go on here: say why, give back the ticket price of a match in which nothing
  // was won, leave the room, then the menu.
  void GiveUpMatch(const std::string& why);
  static constexpr int kRejoinAttempts = 60;  // one a second, past the seat time-to-live: then the menu

 private:
  Routine BackToMenuAfterInterruption();
  bool m_rejoining = false;  // a rejoin asked of the service, not yet answered
  bool m_matchEnded = false;
  void Rejoin();
  Routine Waitforsync();
  Routine waitforDetailPage();
  Routine waitTillSwipe();
  Routine waitforwinnername(std::string winnername, std::string winnermethod, bool Iswin, std::string text = {});
  Routine ShowScoreboard();
  Routine TicketNumberUpdateLater();
  Routine ClaimLabelLater();
  Routine RejoinSoon();
  bool m_rejoinScheduled = false;
  int m_rejoinAttempts = 0;
  void TicketUpDown();
  void ShowPlayerCount();
  void AskForInterstitial();
};

}  // namespace quorlani
