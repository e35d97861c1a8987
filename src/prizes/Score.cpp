/*
 * Builds one row per player in the room for two lists, the results and the plain names, and keeps
 * the rows current through room callbacks. Both lists instantiate a template for each player, fill
 * it through ScoreBoardEntity and store the element in a map under the player's number, which the
 * callbacks use to find the row again. A change for a player who has no row is ignored, since no
 * callback here adds one.
 */
#include "prizes/Score.hpp"

#include "prizes/CoinManager.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameplayUIcontroller.hpp"

namespace quorlani {

namespace {
void RemoveRow(std::map<int, Element*>& rows, int number) {
  auto it = rows.find(number);
  if (it == rows.end()) return;
  Element::Destroy(it->second);
  rows.erase(it);
}

// True when a change touches a key that a results row displays, so other property changes do not
// refill the row.
bool NamesResults(const PropertyTable& changed) {
  return changed.Contains(CoinManager::PLAYER_MONEY) || changed.Contains(CoinManager::PLAYER_CLAIM) ||
         changed.Contains(CoinManager::PLAYER_CLAIMTEXT);
}
}  // namespace

// ---- a row

void ScoreBoardEntity::Fill(const Player& p, bool results) {
  if (NameText) NameText->SetText(p.name());
  // The names list passes false and stops here, so its rows carry no coins or claims.
  if (!results) return;
  const PropertyTable& props = p.properties();
  // The test is for presence, not for the amount: a published 0 is written as "0Coins".
  if (auto money = props.GetInt(CoinManager::PLAYER_MONEY); money && Money)
    Money->SetText(std::to_string(*money) + "Coins");
  if (auto claims = props.GetInt(CoinManager::PLAYER_CLAIM); claims && Claims)
    Claims->SetText(std::to_string(*claims) + "Claims");
  // Not displayed in the row itself; it is kept until DetailButtonClicked copies it into the
  // popup.
  if (auto text = props.GetString(CoinManager::PLAYER_CLAIMTEXT)) ClaimDetailText = *text + " \n";
}

void ScoreBoardEntity::DetailButtonClicked() {
  auto* gui = GameplayUIcontroller::Instance();
  if (!gui) return;
  if (gui->m_detailsclaims) gui->m_detailsclaims->SetActive(true);
  // The popup copies what the row displays instead of reading the player's properties again, so
  // the two agree.
  if (gui->m_playername && NameText) gui->m_playername->SetText(NameText->text());
  if (gui->m_playerClaims && Claims) gui->m_playerClaims->SetText(Claims->text());
  if (gui->m_PlayerCoins && Money) gui->m_PlayerCoins->SetText(Money->text());
  if (gui->m_allclaims) gui->m_allclaims->SetText(ClaimDetailText);
}

// ---- the results list

void Score::Start() { ScoreBoardEnable(); }

void Score::OnScoreButtonClick() {
  if (ScoreBoard) ScoreBoard->SetActive(true);
  ScoreBoardEnable();
}

void Score::ScoreBoardEnable() {
  playerListEntries = {};
  if (!ScoreboardEntity || !Parent) return;
  for (const Player* p : service().PlayerList()) {
    Element* row = Instantiate(ScoreboardEntity, Parent);
    row->SetLocalScale(1.f);
    if (auto* entity = row->GetComponent<ScoreBoardEntity>()) entity->Fill(*p, true);
    playerListEntries[p->number()] = row;
  }
}

void Score::clearlist() {
  if (playerListEntries.empty()) return;
  // The children are copied first, so destroying a row cannot disturb the list being walked.
  if (Parent)
    for (Element* row : std::vector<Element*>(Parent->children())) Element::Destroy(row);
  playerListEntries.clear();
}

void Score::OnPlayerLeftRoom(const Player& otherPlayer) { RemoveRow(playerListEntries, otherPlayer.number()); }

void Score::OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) {
  auto it = playerListEntries.find(targetPlayer.number());
  if (it == playerListEntries.end()) return;
  it->second->SetText(targetPlayer.name());
  // Rows follow later wins.
  if (NamesResults(changedProps))
    if (auto* entity = it->second->GetComponent<ScoreBoardEntity>()) entity->Fill(targetPlayer, true);
}

// ---- the names list

void ScoreBoard::Awake() {
  playerListEntries = {};
  if (!ScoreboardEntity) return;
  for (const Player* p : service().PlayerList()) {
    Element* row = Instantiate(ScoreboardEntity, element());
    row->SetLocalScale(1.f);
    if (auto* entity = row->GetComponent<ScoreBoardEntity>()) entity->Fill(*p, false);
    playerListEntries[p->number()] = row;
  }
}

void ScoreBoard::OnPlayerLeftRoom(const Player& otherPlayer) { RemoveRow(playerListEntries, otherPlayer.number()); }

void ScoreBoard::OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable&) {
  auto it = playerListEntries.find(targetPlayer.number());
  if (it != playerListEntries.end()) it->second->SetText(targetPlayer.name());
}

}  // namespace quorlani
