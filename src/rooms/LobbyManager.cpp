/*
 * Runs the menu's lobby and room flow: it turns button presses into room service requests and the
 * service's callbacks into list rows, player rows and a start button. Room news is merged into a
 * cache by name, and the visible rows are rebuilt from that cache. With m_party off, the player
 * callbacks leave the panels and rows alone. With it on, they keep one row per player number and
 * then reapply the start button rule. Random joins share MenuRoads::randomJoinBy with the main
 * menu, so it must be set before the request goes out.
 */
#include "rooms/LobbyManager.hpp"

#include "profile/TambolaGame.hpp"
#include "rooms/MenuRoads.hpp"
#include "rooms/PartyRoom.hpp"

namespace quorlani {
namespace {

void Show(Element* e, bool shown) {
  if (e) e->SetActive(shown);
}

}  // namespace

// ---- a room row

void RoomList::Awake() {
  // The handler reads roomName at the click, not here, so Initialize may fill the row in after
  // Awake.
  if (JoinRoomButton)
    JoinRoomButton->AddOnClick([this] {
      RoomService& rs = service();
      if (rs.InLobby()) rs.LeaveLobby();
      rs.JoinRoom(roomName);
    });
}

void RoomList::Initialize(const std::string& name, std::uint8_t currentPlayers, std::uint8_t maxPlayers) {
  roomName = name;
  if (RoomNameText) RoomNameText->SetText(name);
  // std::to_string promotes the bytes to int, so 3 and 8 give "3 / 8" rather than raw characters.
  if (RoomPlayersText) RoomPlayersText->SetText(std::to_string(currentPlayers) + " / " + std::to_string(maxPlayers));
}

// ---- the controller

LobbyManager::LobbyManager() {
  m_roomOptions.maxPlayers = m_maxUsers;
  CustomProperties = PropertyTable{};
  ShareAs("LobbyManager");
  RemoteMethod("LoadGameScene", &LobbyManager::LoadGameScene);
}

void LobbyManager::Awake() { Instance = this; }

void LobbyManager::OnDestroy() {
  // A newer controller may already have put itself in Instance during its Awake; the comparison
  // keeps this one from wiping that out.
  if (Instance() == this) Instance = nullptr;
}

void LobbyManager::Update() {
  // Adds the frame's delta time, so the slider follows elapsed time whatever the frame rate.
  if (LoadGame && WaitingTimeSlider)
    WaitingTimeSlider->SetValue(WaitingTimeSlider->value() + static_cast<float>(device().time().deltaTime()));
}

void LobbyManager::SetTicketCount(int count) {
  CustomProperties.Set("NumberOfTickets", static_cast<std::int32_t>(count));
  service().ReplaceLocalProperties(CustomProperties);
}

void LobbyManager::ConformBuyTicket() {
  LoadGame = true;
  // Claimed before the request, because OnJoinRandomFailed ignores a failure that isn't marked
  // Lobby. If the request is refused outright, the claim is dropped so that it can't answer some
  // later failure.
  MenuRoads::randomJoinBy = MenuRoads::Asker::Lobby;
  if (!service().JoinRandomRoom(MenuRoads::kQuickPlayPool)) MenuRoads::randomJoinBy = MenuRoads::Asker::None;
}

void LobbyManager::OnRoomListButtonClicked() {
  if (!service().InLobby()) service().JoinLobby();
}

void LobbyManager::OnBackButtonClicked() {
  if (service().InLobby()) service().LeaveLobby();
}

void LobbyManager::OnGeneratingTheRoomButtonClick() {
  std::string name = m_RoomNameInputField ? m_RoomNameInputField->text() : std::string();
  // The limit counts bytes: a name of 64 passes, one of 65 shows the message and creates nothing.
  if (name.size() > MenuRoads::kMaxRoomNameBytes) {
    if (m_RoomNameMessage) {
      m_RoomNameMessage->SetText("That room name is too long: at most " + std::to_string(MenuRoads::kMaxRoomNameBytes) +
                                 " letters.");
      m_RoomNameMessage->SetActive(true);
    }
    return;
  }
  Show(m_RoomNameMessage, false);
  // The upper bound is excluded, so the names run from "Room 1000" to "Room 9999".
  if (name.empty()) name = "Room " + std::to_string(Random::Range(1000, 10000));
  m_roomOptions.maxPlayers = 8;
  service().CreateRoom(name, m_roomOptions);
}

void LobbyManager::OnLeaveButtonClicked() { service().LeaveRoom(); }

void LobbyManager::StartGameButtonClick() {
  service().SetRoomFlags(false, false);
  // The string must match the name registered with RemoteMethod in the constructor.
  CallAll("LoadGameScene");
}

void LobbyManager::LoadGameScene() { service().LoadLevel("Game"); }

// Outside party mode there is no ready test and any client gets true. In a party the answer is
// true only on the master client, and only when each listed player, the host included, has the
// flag set to true. A flag never set counts as not ready: of three players, two ready and one
// without the flag give false.
bool LobbyManager::CheckPlayersReady() {
  if (!m_party) return true;
  RoomService& rs = service();
  if (!rs.IsMasterClient()) return false;
  for (const Player* p : rs.PlayerList()) {
    auto ready = p->properties().GetBool(TambolaGame::PLAYER_READY);
    if (!ready || !*ready) return false;
  }
  return true;
}

void LobbyManager::ApplyStartButtonRule() {
  if (m_party) Show(m_StartGameButton, CheckPlayersReady());
}

void LobbyManager::LocalPlayerPropertiesUpdated() { ApplyStartButtonRule(); }

// ---- room list

void LobbyManager::ClearRoomListView() {
  // Elements are destroyed before the map is emptied, since the map holds the only pointers used
  // here to reach them.
  for (auto& [name, row] : roomListEntries)
    if (row) Element::Destroy(row->element());
  roomListEntries.clear();
}

void LobbyManager::UpdateCachedRoomList(const std::vector<RoomListEntry>& roomList) {
  for (const auto& info : roomList) {
    // An update is merged, not taken as the full list: rooms it doesn't mention stay cached. One
    // that is closed, hidden or removed is erased, which does nothing if the name was never
    // cached.
    if (!info.isOpen || !info.isVisible || info.removedFromList) {
      cachedRoomList.erase(info.name);
      continue;
    }
    cachedRoomList[info.name] = info;
  }
}

void LobbyManager::UpdateRoomListView() {
  for (const auto& [name, info] : cachedRoomList) {
    Element* row = Instantiate(RoomListEntryPrefab, m_RoomListContentPaternt);
    if (!row) continue;
    row->SetLocalScale(1);
    auto* entry = row->GetComponent<RoomList>();
    if (!entry) continue;
    entry->Initialize(info.name, static_cast<std::uint8_t>(info.playerCount), static_cast<std::uint8_t>(info.maxPlayers));
    roomListEntries[name] = entry;
  }
}

void LobbyManager::OnRoomListUpdate(const std::vector<RoomListEntry>& roomList) {
  // Old rows go first because UpdateRoomListView only adds. Without this, a cached room would get
  // a second row and the map would lose its pointer to the first.
  ClearRoomListView();
  UpdateCachedRoomList(roomList);
  UpdateRoomListView();
}

void LobbyManager::OnLeftLobby() {
  cachedRoomList.clear();
  ClearRoomListView();
}

// ---- room callbacks

void LobbyManager::OnJoinRandomFailed(int returnCode, const std::string& message) {
  // Only the join this controller asked for: the main menu answers its own with a room of 6,
  // so one failure never makes two rooms.
  if (MenuRoads::randomJoinBy() != MenuRoads::Asker::Lobby) return;
  // Cleared before creating the room, so a further failure callback doesn't create another.
  MenuRoads::randomJoinBy = MenuRoads::Asker::None;
  Debug::Log("Random join failed (" + std::to_string(returnCode) + "): " + message + "; creating a room");
  // Works on a copy so the quick-play pool doesn't stick to m_roomOptions, which rooms created by
  // name also use.
  RoomOptions options = m_roomOptions;
  options.maxPlayers = m_maxUsers;
  options.pool = MenuRoads::kQuickPlayPool;
  service().CreateRoom("", options);
}

PartyPlayerListEntity* LobbyManager::MakeRow(const Player& p) {
  return PartyPlayerListEntity::Create(PlayerListEntryPrefab, m_InsideRoomPanelContent, p);
}

void LobbyManager::OnJoinedRoom() {
  if (!m_party) {
    Debug::Log("Joined room " + service().CurrentRoom()->name());
    return;
  }
  Show(m_InsideRoomPanel, true);
  Show(m_JoinPanel, false);
  Show(m_HostPanel, false);
  if (!playerListEntries) playerListEntries.emplace();
  for (const Player* p : service().PlayerList()) {
    PartyPlayerListEntity* entry = MakeRow(*p);
    if (!entry) continue;
    // Picks up flags players already had set; OnPlayerPropertiesUpdate passes on changes alone. A
    // player without the flag keeps the row as created.
    if (auto ready = p->properties().GetBool(TambolaGame::PLAYER_READY)) entry->SetPlayerReady(*ready);
    (*playerListEntries)[p->number()] = entry;
  }
  ApplyStartButtonRule();
  service().SetPlayerProperties(PropertyTable{{TambolaGame::PLAYER_LOADED_LEVEL, false}});
}

void LobbyManager::OnPlayerEnteredRoom(const Player& newPlayer) {
  if (!m_party) return;
  Show(m_InsideRoomPanel, true);
  if (!playerListEntries) playerListEntries.emplace();
  if (PartyPlayerListEntity* entry = MakeRow(newPlayer)) (*playerListEntries)[newPlayer.number()] = entry;
  ApplyStartButtonRule();
}

void LobbyManager::OnPlayerLeftRoom(const Player& otherPlayer) {
  if (!m_party) return;
  if (playerListEntries) {
    auto it = playerListEntries->find(otherPlayer.number());
    if (it != playerListEntries->end()) {
      if (it->second) Element::Destroy(it->second->element());
      playerListEntries->erase(it);
    }
  }
  // A departure can complete the ready test: if the one player who wasn't ready leaves, the host's
  // button appears.
  ApplyStartButtonRule();
}

void LobbyManager::OnMasterClientSwitched(const Player& newMasterClient) {
  // CheckPlayersReady depends on who is master, so the new host must run the rule again even
  // though no flag changed.
  if (m_party && newMasterClient.isLocal()) ApplyStartButtonRule();
}

void LobbyManager::OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) {
  if (!m_party) return;
  if (!playerListEntries) playerListEntries.emplace();
  auto it = playerListEntries->find(targetPlayer.number());
  // changedProps may concern other properties, so the row changes only when the ready flag is
  // among them and holds a bool. The button rule runs either way.
  if (it != playerListEntries->end() && it->second && changedProps.Contains(TambolaGame::PLAYER_READY)) {
    if (auto ready = changedProps.GetBool(TambolaGame::PLAYER_READY)) it->second->SetPlayerReady(*ready);
  }
  ApplyStartButtonRule();
}

void LobbyManager::OnLeftRoom() {
  if (!m_party) return;
  if (playerListEntries) {
    for (auto& [number, entry] : *playerListEntries)
      if (entry) Element::Destroy(entry->element());
    // Resets the optional itself, so the next party join starts from a new, empty map with no
    // pointers to destroyed rows.
    playerListEntries.reset();
  }
}

void LobbyManager::OnCreateRoomFailed(int returnCode, const std::string& message) {
  Debug::Log("Creating a room failed (" + std::to_string(returnCode) + "): " + message);
}

void LobbyManager::OnJoinRoomFailed(int returnCode, const std::string& message) {
  Debug::Log("Joining a room failed (" + std::to_string(returnCode) + "): " + message);
}

void LobbyManager::OnCreatedRoom() { Debug::Log("Room created"); }

void LobbyManager::OnDisconnected(DisconnectCause cause) {
  Debug::LogWarning("Disconnected: " + std::string(toString(cause)));
}

void LobbyManager::OnConnectedToMaster() { Debug::Log("Connected to the room service"); }

}  // namespace quorlani
