#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

class PartyPlayerListEntity;

// One row of the lobby's room list.
class RoomList : public ServiceCallbacks {
 public:
  Element* RoomNameText = nullptr;
  Element* RoomPlayersText = nullptr;
  Element* JoinRoomButton = nullptr;
  std::string roomName;

  void Awake() override;
  void Initialize(const std::string& name, std::uint8_t currentPlayers, std::uint8_t maxPlayers);
};

// The menu's lobby-and-room controller outside the party screen: random joins, the browsable
// list of open rooms while in the lobby, rooms by name, and (in party mode) a player list with
// ready flags and a start button for the host.
class LobbyManager : public ServiceCallbacks {
 public:
  static inline PerDevice<LobbyManager*> Instance;

  Element* m_Username = nullptr;
  Element* m_HostPanel = nullptr;
  Element* m_RoomNameInputField = nullptr;
  Element* m_StartGameButton = nullptr;
  Template PlayerListEntryPrefab;
  Element* m_InsideRoomPanelContent = nullptr;
  Element* m_InsideRoomPanel = nullptr;
  Element* m_JoinPanel = nullptr;
  Template RoomListEntryPrefab;
  Element* m_RoomListContentPaternt = nullptr;
  Element* WaitingTimeSlider = nullptr;
  Element* WaitingPanel = nullptr;
  Element* BuyTicketPanel = nullptr;
  Element* TicketPopsPanel = nullptr;
  RoomOptions m_roomOptions;
  std::uint8_t m_maxUsers = 8;
  bool m_party = false;
  bool m_play = false;
  bool LoadGame = false;
  std::optional<std::map<int, PartyPlayerListEntity*>> playerListEntries;
  // By room name: the rows come out in name order.
  std::map<std::string, RoomListEntry> cachedRoomList;
  std::map<std::string, RoomList*> roomListEntries;
  PropertyTable CustomProperties;
  // Where a room name that is too long is explained.
  Element* m_RoomNameMessage = nullptr;

  LobbyManager();
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // Service callbacks.
  void OnLeftRoom() override;
  void OnMasterClientSwitched(const Player& newMasterClient) override;
  void OnCreateRoomFailed(int returnCode, const std::string& message) override;
  void OnJoinRoomFailed(int returnCode, const std::string& message) override;
  void OnCreatedRoom() override;
  void OnLeftLobby() override;
  void OnDisconnected(DisconnectCause cause) override;
  void OnRoomListUpdate(const std::vector<RoomListEntry>& roomList) override;
  void OnJoinedRoom() override;
  void OnPlayerEnteredRoom(const Player& newPlayer) override;
  void OnPlayerLeftRoom(const Player& otherPlayer) override;
  void OnJoinRandomFailed(int returnCode, const std::string& message) override;
  void OnConnectedToMaster() override;
  void OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) override;

  // Menu controls.
  void OnPlayButtonClicked() { m_play = true; }
  void OnPlayButtonBackClicked() { m_play = false; }
  void OnPartyButtonClicked() { m_party = true; }
  void OnPartyButtonBackClicked() { m_party = false; }
  void OnTicketOneBuyButtonClick() { SetTicketCount(1); }
  void OnTicketTwoBuyButtonClick() { SetTicketCount(2); }
  void OnTicketThreeBuyButtonClick() { SetTicketCount(3); }
  void ConformBuyTicket();
  void OnRoomListButtonClicked();
  void OnBackButtonClicked();
  void OnGeneratingTheRoomButtonClick();
  void OnLeaveButtonClicked();
  void StartGameButtonClick();
  void LoadGameScene();
  bool CheckPlayersReady();
  void LocalPlayerPropertiesUpdated();
  void ClearRoomListView();
  void UpdateCachedRoomList(const std::vector<RoomListEntry>& roomList);
  void UpdateRoomListView();

 private:
  void SetTicketCount(int count);
  PartyPlayerListEntity* MakeRow(const Player& p);
  void ApplyStartButtonRule();
};

}  // namespace quorlani
