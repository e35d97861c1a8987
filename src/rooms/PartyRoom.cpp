/*
 * Gives the party room its visible parts: a row per player with a name and a ready state, a way
 * out of the room, and plain lists of names and counts. Create makes a row and hands it its
 * player's number; Start later compares that number with the local player's to choose between a
 * display and a working button. A press changes the row, its button and the published player
 * property together.
 */
#include "rooms/PartyRoom.hpp"

#include "profile/TambolaGame.hpp"
#include "rooms/NetworkManager.hpp"

namespace quorlani {

PartyPlayerListEntity* PartyPlayerListEntity::Create(const Template& templ, Element* parent, const Player& player) {
  Element* row = Instantiate(templ, parent);
  if (!row) return nullptr;
  row->SetLocalScale(1);
  auto* entry = row->GetComponent<PartyPlayerListEntity>();
  // Start reads ownerId to decide whose row this is, so the number has to be set before Start
  // runs.
  if (entry) entry->Initialize(player.number(), player.shownName());
  if (entry && player.inactive()) entry->SetReconnecting(true);
  return entry;
}

void PartyPlayerListEntity::Initialize(int playerId, const std::string& playerName) {
  ownerId = playerId;
  m_name = playerName;
  if (PlayerNameText) PlayerNameText->SetText(playerName);
}

void PartyPlayerListEntity::SetReconnecting(bool away) {
  // Built from the stored name each time, so repeated calls do not pile up suffixes and false
  // restores the plain name.
  if (PlayerNameText) PlayerNameText->SetText(away ? m_name + " (reconnecting)" : m_name);
}

void PartyPlayerListEntity::SetPlayerReady(bool playerReady) {
  if (!PlayerReadyButton) return;
  if (Element* label = PlayerReadyButton->GetChild(0)) label->SetText(playerReady ? "I'm Ready!" : "Not Ready");
  if (Element* image = PlayerReadyButton->GetChild(1)) image->SetSprite(playerReady ? m_Readysprite : m_notreadysprite);
  PlayerReadyButton->SetStyle(playerReady ? "ready-button ready" : "ready-button");
}

void PartyPlayerListEntity::Start() {
  RoomService& rs = service();
  if (ownerId != rs.LocalPlayer().number()) {
    // Another player's row: the button only shows that player's state.
    if (PlayerReadyButton) PlayerReadyButton->SetInteractable(false);
    return;
  }
  // Back in a held seat the room still has the flag; a new seat starts not ready.
  if (auto held = rs.LocalPlayer().properties().GetBool(TambolaGame::PLAYER_READY)) isPlayerReady = *held;
  SetPlayerReady(isPlayerReady);
  // Published even without a press, so the room holds a value for this player from the start.
  rs.SetPlayerProperties(PropertyTable{{TambolaGame::PLAYER_READY, isPlayerReady}});
  if (PlayerReadyButton) PlayerReadyButton->AddOnClick([this] { OnReadyPressed(); });
}

void PartyPlayerListEntity::OnReadyPressed() {
  RoomService& rs = service();
  isPlayerReady = !isPlayerReady;
  SetPlayerReady(isPlayerReady);
  rs.SetPlayerProperties(PropertyTable{{TambolaGame::PLAYER_READY, isPlayerReady}});
  if (rs.IsMasterClient()) {
    if (auto* nm = NetworkManager::Instance()) nm->LocalPlayerPropertiesUpdated();
  }
}

void LeaveRoom::OnLeftRoom() { device().scenes().LoadScene("MainMenu"); }

void LeaveRoom::LeaveLobby() { service().LeaveRoom(); }

void PlayPlayerOverview::Start() {
  for (const Player* p : service().PlayerList()) {
    Element* row = Instantiate(rowTemplate, element());
    if (!row) continue;
    row->SetLocalScale(1);
    // The template may be the label itself or a container with a descendant called Name.
    Element* label = row->kind() == ElementKind::Label ? row : row->FindDescendant("Name");
    if (label) label->SetText(p->shownName());
    playerListEntries[p->number()] = row;
  }
}

void PlayPlayerOverview::OnPlayerLeftRoom(const Player& otherPlayer) {
  auto it = playerListEntries.find(otherPlayer.number());
  if (it == playerListEntries.end()) return;
  Element::Destroy(it->second);
  playerListEntries.erase(it);
}

void GameInfo::Start() {
  if (PlayerNumber) PlayerNumber->SetText(std::to_string(service().CountOfPlayers()));
}

}  // namespace quorlani
