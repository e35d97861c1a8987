#include "rooms/NetworkManager.hpp"

#include <cctype>

#include "prizes/SelectingGroup.hpp"
#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/StoreManager.hpp"
#include "profile/TambolaGame.hpp"
#include "rooms/MenuRoads.hpp"
#include "rooms/PartyRoom.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/MatchRecord.hpp"
#include "services/GameAdManager.hpp"
#include "services/Share.hpp"
#include "shell/screenManager.hpp"
#include "util/Delayed.hpp"

namespace quorlani {
namespace {

GameDataScriptable& Data() { return GameDataScriptable::RunAsset(); }

void Show(Element* e, bool shown) {
  if (e) e->SetActive(shown);
}

}  // namespace

std::string NetworkManager::DrawRoomCode() {
  // The device's random source, not a generator seeded from the clock at each call: two phones
  // asking in the same clock tick would draw the same code.
  std::string code(8, '0');
  for (char& c : code) c = static_cast<char>('0' + Random::Range(0, 10));
  return code;
}

bool NetworkManager::IsRoomCode(const std::string& text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string NetworkManager::RoomCodeIn(const std::string& typed) {
  std::string kept;
  for (char c : typed) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isspace(u) || std::ispunct(u)) continue;
    kept += c;
  }
  return IsRoomCode(kept) ? kept : std::string();
}

NetworkManager::NetworkManager() {
  ShareAs("NetworkManager");
  RemoteMethod("LoadGameScene", &NetworkManager::LoadGameScene);
}

void NetworkManager::Awake() {
  service().SetAutomaticallySyncScene(true);
  Instance = this;
}

void NetworkManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void NetworkManager::Start() {
  m_Party = false;
  m_Play = false;
  Data().m_isParty = false;
  Data().m_isnumberGenerator = false;
  service().SetLocalProperty("NumberOfTickets", std::monostate{});
  // Play again from a match's results: once the menu has chosen its first screen.
  if (MenuRoads::playAgain() != MenuRoads::Again::None) Delayed::Function([] { MenuRoads::TakePlayAgain(); }, 0.01f);
}

void NetworkManager::BackInRoom(bool party) {
  RoomService& rs = service();
  if (!rs.InRoom()) return;
  if (Data().m_TotalCoins < Data().m_OneTicketPrice) {
    // The next match deals a ticket this wallet cannot pay for.
    LeaveToMainScreen();
    if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly("NotEnoughCoins");
    return;
  }
  m_Party = party;
  Data().m_isParty = party;
  Data().m_isnumberGenerator = !party;
  Show(m_lockpanel, !party);
  const bool host = rs.IsMasterClient();
  if (host && m_secretkeyInputField) m_secretkeyInputField->SetText(rs.CurrentRoom()->name());
  if (auto* sm = screenManager::Instance()) sm->ShowScreen("CommonUI");
  Show(HostScreen, host);
  OnJoinedRoom();
}

// ---- modes

void NetworkManager::OnPartyButtonClicked() {
  ClearTicketCount();
  m_Party = true;
  Show(m_lockpanel, false);
  Data().m_isParty = true;
}

void NetworkManager::OnNumGeneratorClicked() {
  ClearTicketCount();
  Show(m_lockpanel, true);
  Data().m_isParty = false;
  Data().m_isnumberGenerator = true;
}

void NetworkManager::OnPartyButtonBackClicked() {
  hostPending_ = false;
  m_Party = false;
  Data().m_isParty = false;
}

void NetworkManager::OnNumGeneratorbackClicked() { Data().m_isnumberGenerator = false; }

void NetworkManager::SetTicketCount(int count) {
  CustomProperties.Set("NumberOfTickets", static_cast<std::int32_t>(count));
  service().ReplaceLocalProperties(CustomProperties);
}

// Each road starts without a count: the tickets chosen for quick play are not dealt in a party,
// whose room deals (and shows) one.
void NetworkManager::ClearTicketCount() {
  CustomProperties.Remove("NumberOfTickets");
  service().SetLocalProperty("NumberOfTickets", std::monostate{});
}

void NetworkManager::ShowTicketNote() {
  if (!m_TicketNote) return;
  // What the match will charge: the tickets dealt (one when none was chosen), each once.
  const int count = service().LocalPlayer().properties().GetInt("NumberOfTickets").value_or(1);
  const int price = Data().m_OneTicketPrice * count;
  m_TicketNote->SetText("You play with " + std::to_string(count) + (count == 1 ? " ticket" : " tickets") + ": " + CoinsText(price) +
                        ", taken when the game starts.");
}

// ---- hosting and joining

void NetworkManager::OnHostButtonClicked() {
  RoomService& rs = service();
  if (!rs.IsConnectedAndIdle()) {
    // Busy in a lobby or room that an earlier road left behind: leave it, and host as soon as the
    // connection is idle (or at the next retry).
    hostPending_ = true;
    if (rs.InLobby()) rs.LeaveLobby();
    if (rs.InRoom()) rs.LeaveRoom();
    ReconnectToService();
    return;
  }
  hostPending_ = false;
  Show(PartyScreen, false);
  Show(HostScreen, false);
  auto* sm = screenManager::Instance();
  if (m_Party) Show(HostScreen, true);
  if (sm) sm->ShowScreen("CommonUI");
  OnCreateRoomButtonClicked();
  if (!m_Party) Show(HostScreen, true);
}

void NetworkManager::ReconnectToService() {
  if (!service().IsConnected())
    if (auto* gm = GameManager::instance()) gm->ConnectingToMasterServer();
  // The controller may be gone with its scene by then: ask whichever one is current, and only
  // while the player still waits to host.
  Delayed::Function(
      [] {
        if (auto* nm = NetworkManager::Instance(); nm && nm->hostPending_) nm->OnHostButtonClicked();
      },
      2.0f);
}

void NetworkManager::HostIfPending() {
  if (hostPending_ && service().IsConnectedAndIdle()) OnHostButtonClicked();
}

void NetworkManager::OnCheckForparty() {
  OnKVDCreateRoomButton();
  if (m_Party) {
    if (auto* sm = screenManager::Instance()) sm->ShowScreen("CommonUI");
    return;
  }
  OnCreateRoomButtonClicked();
}

void NetworkManager::OnKVDCreateRoomButton() {
  if (m_secretkeyInputField) m_secretkeyInputField->SetText(DrawRoomCode());
}

void NetworkManager::OnCreateRoomButtonClicked() {
  OnKVDCreateRoomButton();
  std::string name = m_secretkeyInputField ? m_secretkeyInputField->text() : std::string();
  if (name.empty()) name = "Room " + std::to_string(Random::Range(1000, 10000));
  RoomOptions options;
  options.maxPlayers = 8;
  service().CreateRoom(name, options);
}

void NetworkManager::OnJoinButtonClicked() {
  hostPending_ = false;
  if (!service().InLobby()) service().JoinLobby();
  if (m_secretkeyInputField) m_secretkeyInputField->SetText("");
  Show(HostScreen, false);
  Show(JoinScreen, true);
  Show(m_JoinMessage, false);
  if (auto* ads = GameAdManager::Instance()) ads->ShowBanner();
}

void NetworkManager::KVDOnJoinButtonClicked() {
  const std::string code = RoomCodeIn(RoomNameInput ? RoomNameInput->text() : std::string());
  if (code.empty()) {
    ShowJoinMessage("A room code is 8 digits, like 04718263.");
    return;
  }
  Show(m_JoinMessage, false);
  service().JoinRoom(code);
}

void NetworkManager::SayWhyTheMatchIsGone(const std::string& why) {
  GameplayUIcontroller::LastReturnMessage = why;
  if (auto* screens = screenManager::Instance()) screens->ShowReturnMessage();
}

void NetworkManager::ShowJoinMessage(const std::string& text) {
  if (!m_JoinMessage) return;
  m_JoinMessage->SetText(text);
  m_JoinMessage->SetActive(true);
}

void NetworkManager::OnBackButtonClicked() {
  if (service().InLobby()) service().LeaveLobby();
}

void NetworkManager::OnLeaveGameButtonClicked() {
  if (auto* ads = GameAdManager::Instance()) ads->HideBanner();
  service().LeaveRoom();
  // Joining by code entered the lobby: a lobby left behind keeps every later host press waiting.
  OnBackButtonClicked();
  Show(JoinScreen, false);
  ForgetHostedCode();
  m_Party = false;
  OnPartyButtonBackClicked();
}

void NetworkManager::LeaveToMainScreen() {
  OnLeaveGameButtonClicked();
  OnNumGeneratorbackClicked();
  if (auto* sm = screenManager::Instance()) sm->ShowScreen("Main_Screen");
}

void NetworkManager::ForgetHostedCode() {
  if (m_secretkeyInputField) m_secretkeyInputField->SetText("");
  Show(HostScreen, false);
}

void NetworkManager::OnShareBtnClick() {
  const std::string code = m_secretkeyInputField ? m_secretkeyInputField->text() : std::string();
  Share::ShareText(code);
}

// ---- starting

void NetworkManager::OnStartGameButtonClicked() {
  RoomService& rs = service();
  rs.SetRoomFlags(false, false);
  rs.LoadLevel(m_Party ? "Game" : "Kelvado");
}

void NetworkManager::StartGameButtonClick() {
  service().SetRoomFlags(false, false);
  CallAll("LoadGameScene");
}

void NetworkManager::LoadGameScene() { service().LoadLevel("Game"); }

void NetworkManager::ReconnectButtonPressed() {
  RoomService& rs = service();
  if (rs.IsConnected()) return;
  rs.SetGameVersion(m_gameVersion);
  rs.ReconnectAndRejoin();
  Show(m_DisconnectPanel, false);
}

// ---- the ready test and the start button

bool NetworkManager::CheckPlayersReady() {
  RoomService& rs = service();
  if (!rs.IsMasterClient()) return false;
  // A seat held for a player who is away neither blocks the start nor counts as a player.
  std::vector<const Player*> players;
  for (const Player* p : rs.PlayerList())
    if (!p->inactive()) players.push_back(p);
  for (const Player* p : players) {
    auto ready = p->properties().GetBool(TambolaGame::PLAYER_READY);
    if (!ready || !*ready) return false;
  }
  if (players.size() < 2) return !m_Party;
  if (!m_Party) return true;
  return m_selectionGroup && m_selectionGroup->m_remaingamount >= 0;
}

void NetworkManager::ApplyStartButtonRule() {
  Show(StartGameButton, CheckPlayersReady());
  Show(AddBotButton, CanAddBot());
  // Only the host's choice of prizes counts; the others see the editor but cannot change it.
  if (m_selectionGroup) m_selectionGroup->SetEditable(service().IsMasterClient());
}

bool NetworkManager::CanAddBot() {
  RoomService& rs = service();
  const Room* room = rs.CurrentRoom();
  if (!rs.IsMasterClient() || !room || !room->isOpen() || rs.BotsOffered() <= 0) return false;
  int bots = 0;
  for (const Player* p : rs.PlayerList()) bots += p->isBot() ? 1 : 0;
  return bots < rs.BotsOffered() && room->playerCount() < room->maxPlayers();
}

void NetworkManager::OnAddBotClicked() {
  if (CanAddBot()) service().AddBots(1);
}

void NetworkManager::LocalPlayerPropertiesUpdated() {
  if (service().CountOfPlayersInRooms() > 1) ApplyStartButtonRule();
}

// ---- room callbacks

PartyPlayerListEntity* NetworkManager::MakeRow(const Player& p) {
  return PartyPlayerListEntity::Create(PlayerListEntryPrefab, PlayerListContent, p);
}

void NetworkManager::OnJoinedRoom() {
  RoomService& back = service();
  if (back.matchReturn() == RoomService::MatchReturn::NotDealtIn ||
      back.matchReturn() == RoomService::MatchReturn::Unfit) {
    // The room's match began without us (or is not ours): no seat in it, no second charge.
    ShowJoinMessage("The match started while you were away.");
    MatchRecord::Clear(device().settings());
    RoomRecord::Clear(device().settings());
    back.LeaveRoom();
    return;
  }
  if (back.matchReturn() == RoomService::MatchReturn::Restored) return;  // the match scene follows
  RoomRecord::Capture(device());
  m_Party = Data().m_isParty;
  if (auto* sm = screenManager::Instance(); sm && back.rejoined() && !sm->IsShown("CommonUI")) {
    // Back in the room after a reload: its screen, as the host or the guest left it.
    sm->ShowScreen("CommonUI");
    if (m_Party && back.IsMasterClient()) Show(HostScreen, true);
  }
  Show(PartyScreen, false);
  Show(JoinScreen, false);
  // The code and its Share button only in the room this device opened under that code.
  if (!m_secretkeyInputField || service().CurrentRoom()->name() != m_secretkeyInputField->text()) ForgetHostedCode();
  ShowTicketNote();
  if (!playerListEntries) playerListEntries.emplace();
  RoomService& rs = service();
  for (const Player* p : rs.PlayerList()) {
    PartyPlayerListEntity* entry = MakeRow(*p);
    if (!entry) continue;
    if (auto ready = p->properties().GetBool(TambolaGame::PLAYER_READY)) entry->SetPlayerReady(*ready);
    (*playerListEntries)[p->number()] = entry;
  }
  // A guest waits for the host; a host (one back after a reload too) does not.
  if (auto* gm = GameManager::instance()) Show(gm->adminMsgTextObj, !rs.IsMasterClient());
  if (m_selectionGroup) m_selectionGroup->OnTotalPlayer();
  ApplyStartButtonRule();
  rs.SetPlayerProperties(PropertyTable{{TambolaGame::PLAYER_LOADED_LEVEL, false}});
}

void NetworkManager::OnPlayerEnteredRoom(const Player& newPlayer) {
  if (!playerListEntries) playerListEntries.emplace();
  if (auto it = playerListEntries->find(newPlayer.number()); it != playerListEntries->end() && it->second) {
    it->second->SetReconnecting(false);  // back in its held seat
    if (auto ready = newPlayer.properties().GetBool(TambolaGame::PLAYER_READY)) it->second->SetPlayerReady(*ready);
  } else if (PartyPlayerListEntity* entry = MakeRow(newPlayer)) {
    (*playerListEntries)[newPlayer.number()] = entry;
  }
  ApplyStartButtonRule();
  if (m_selectionGroup) m_selectionGroup->OnTotalPlayer();
}

void NetworkManager::OnPlayerLeftRoom(const Player& otherPlayer) {
  if (playerListEntries) {
    auto it = playerListEntries->find(otherPlayer.number());
    if (it != playerListEntries->end() && it->second && otherPlayer.inactive()) {
      it->second->SetReconnecting(true);
    } else if (it != playerListEntries->end()) {
      if (it->second) Element::Destroy(it->second->element());
      playerListEntries->erase(it);
    }
  }
  ApplyStartButtonRule();
  if (m_selectionGroup) m_selectionGroup->OnTotalPlayer();
}

void NetworkManager::OnMasterClientSwitched(const Player& newMasterClient) {
  if (!newMasterClient.isLocal()) return;
  ApplyStartButtonRule();
  // A guest of a room joined by its code, on the room screen, now holds the room: it is told so,
  // gets the code to share and the host's controls, and waits for no host any more.
  const Room* room = service().CurrentRoom();
  if (!room || !room->pool().empty() || !playerListEntries) return;
  if (auto* gm = GameManager::instance()) Show(gm->adminMsgTextObj, false);
  if (m_secretkeyInputField) m_secretkeyInputField->SetText(room->name());
  Show(HostScreen, true);
  if (auto* sm = screenManager::Instance())
    sm->ShowResponsePopUp("You are the host now", m_Party ? "The host left. Share the room code, choose the prizes and start the game."
                                                          : "The host left. Share the room code and start the game.");
}

void NetworkManager::OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) {
  if (!playerListEntries) playerListEntries.emplace();
  auto it = playerListEntries->find(targetPlayer.number());
  if (it != playerListEntries->end() && it->second && changedProps.Contains(TambolaGame::PLAYER_READY)) {
    if (auto ready = changedProps.GetBool(TambolaGame::PLAYER_READY)) it->second->SetPlayerReady(*ready);
  }
  ApplyStartButtonRule();
}

void NetworkManager::OnLeftRoom() {
  RoomRecord::Clear(device().settings());
  if (playerListEntries) {
    for (auto& [number, entry] : *playerListEntries)
      if (entry) Element::Destroy(entry->element());
    playerListEntries.reset();
  }
  if (auto* gm = GameManager::instance()) Show(gm->adminMsgTextObj, false);
  ForgetHostedCode();
  HostIfPending();
}

void NetworkManager::OnLeftLobby() { HostIfPending(); }

void NetworkManager::OnCreateRoomFailed(int returnCode, const std::string& message) {
  Debug::Log("Creating the room failed (" + std::to_string(returnCode) + "): " + message);
}

void NetworkManager::OnJoinRoomFailed(int returnCode, const std::string& message) {
  Debug::Log("Joining the room failed (" + std::to_string(returnCode) + "): " + message);
  if (MatchRecord::Load(device().settings()) || RoomRecord::Load(device().settings())) {
    // The page came back too late for its match or room (the seat or the room is gone), or the
    // service lost them.
    MatchRecord::Clear(device().settings());
    RoomRecord::Clear(device().settings());
    SayWhyTheMatchIsGone(GameplayUIcontroller::ReturnFailedText(service().tokenSeat()));
    return;
  }
  if (JoinScreen && JoinScreen->activeInHierarchy()) ShowJoinMessage("No open room has that code. Check it with the host.");
}

void NetworkManager::OnDisconnected(DisconnectCause cause) {
  Debug::LogWarning("Disconnected from the room service: " + std::string(toString(cause)));
  Show(m_DisconnectPanel, true);
}

void NetworkManager::OnConnectedToMaster() {
  Debug::Log("Connected to the room service");
  Show(m_DisconnectPanel, false);  // connected again by another way than its button (the page's retry)
  HostIfPending();
}

}  // namespace quorlani
