#pragma once
#include <map>
#include <optional>
#include <string>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

class PartyPlayerListEntity;
class SelectingGroup;

// The menu's controller for private rooms: a host opens a room named by a fresh 8-digit code,
// guests join by typing it, everyone marks ready, and the host starts the match for the room.
// It also keeps the quick-play flag and the local ticket count.
class NetworkManager : public ServiceCallbacks {
 public:
  static inline PerDevice<NetworkManager*> Instance;

  Element* PartyScreen = nullptr;
  Element* HostScreen = nullptr;
  Element* PartyNameInputField = nullptr;
  Element* m_secretkeyInputField = nullptr;
  Element* JoinScreen = nullptr;
  Element* m_lockpanel = nullptr;
  Element* InsideRoomPanel = nullptr;
  Element* RoomNameInput = nullptr;
  Element* StartGameButton = nullptr;
  // The host's way to seat a bot in its room, shown while the service has a bot for it.
  Element* AddBotButton = nullptr;
  Template PlayerListEntryPrefab;
  Element* PlayerListContent = nullptr;
  bool m_Party = false;
  bool m_Play = false;
  std::optional<std::map<int, PartyPlayerListEntity*>> playerListEntries;
  std::string m_gameVersion = "1";
  Element* m_DisconnectPanel = nullptr;
  SelectingGroup* m_selectionGroup = nullptr;
  PropertyTable CustomProperties;
  // Where a typed room code that is not one, or a failed join, is explained.
  Element* m_JoinMessage = nullptr;
  // The room screen's note of the tickets this player is dealt and what they cost.
  Element* m_TicketNote = nullptr;

  NetworkManager();
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  // Back from a match's results into the room it was played in, still in it: its screen, its
  // players and, for the host, its code and controls. Not ready yet, and nothing charged.
  void BackInRoom(bool party);

  // Service callbacks.
  void OnLeftRoom() override;
  void OnMasterClientSwitched(const Player& newMasterClient) override;
  void OnCreateRoomFailed(int returnCode, const std::string& message) override;
  void OnJoinRoomFailed(int returnCode, const std::string& message) override;
  void OnDisconnected(DisconnectCause cause) override;
  void OnJoinedRoom() override;
  void OnPlayerEnteredRoom(const Player& newPlayer) override;
  void OnPlayerLeftRoom(const Player& otherPlayer) override;
  void OnConnectedToMaster() override;
  void OnLeftLobby() override;
  void OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) override;

  // Menu controls.
  void OnPartyButtonClicked();
  void OnNumGeneratorClicked();
  void OnPartyButtonBackClicked();
  void OnNumGeneratorbackClicked();
  void OnPlayButtonClicked() { m_Play = true; }
  void OnPlayButtonBackClicked() { m_Play = false; }
  void OnTicketOneBuyButtonClick() { SetTicketCount(1); }
  void OnTicketTwoBuyButtonClick() { SetTicketCount(2); }
  void OnTicketThreeBuyButtonClick() { SetTicketCount(3); }
  void OnHostButtonClicked();
  void ReconnectToService();
  void OnCheckForparty();
  void OnCreateRoomButtonClicked();
  void OnKVDCreateRoomButton();
  void OnJoinButtonClicked();
  void KVDOnJoinButtonClicked();
  void OnBackButtonClicked();
  void OnLeaveGameButtonClicked();
  // Every way off the room screens: out of the room and the lobby, the room's road forgotten,
  // then the main screen, from which each menu button works.
  void LeaveToMainScreen();
  void OnShareBtnClick();
  void OnStartGameButtonClicked();
  void StartGameButtonClick();
  void OnAddBotClicked();
  void LoadGameScene();
  void ReconnectButtonPressed();
  bool CheckPlayersReady();
  void LocalPlayerPropertiesUpdated();

  // Eight decimal digits, each uniform, leading zeros allowed.
  static std::string DrawRoomCode();
  static bool IsRoomCode(const std::string& text);
  // The code in what a player typed or pasted: spaces and punctuation around or between the
  // digits dropped (" 1234 5678", "12345678." copied from the invitation); empty if what is left
  // is not a room code.
  static std::string RoomCodeIn(const std::string& typed);

 private:
  void SetTicketCount(int count);
  PartyPlayerListEntity* MakeRow(const Player& p);
  void ApplyStartButtonRule();
  bool CanAddBot();
  void ShowJoinMessage(const std::string& text);
  // A reloaded page's match or room could not be taken back: the menu says why, once.
  void SayWhyTheMatchIsGone(const std::string& why);
  void ClearTicketCount();
  void ForgetHostedCode();
  void ShowTicketNote();
  void HostIfPending();

  // A host press is waiting for the connection to be idle at the service.
  bool hostPending_ = false;
};

}  // namespace quorlani
