/*
 * Ranks the players of a match and shows, shares and closes its results. Room events and the
 * current player list feed known_, which keeps the last known figures of those who have left.
 * Standings turns that record into a ranked list, and Prizes reads the prize rows built by
 * CoinManager; the result card, the share text and the screen all draw on these two. Update
 * compares a text of the current state with the last one drawn and calls Refresh only when they
 * differ.
 */
#include "prizes/MatchResults.hpp"

#include <algorithm>

#include "prizes/CoinManager.hpp"
#include "prizes/Score.hpp"
#include "profile/GameDataScriptable.hpp"
#include "profile/StoreManager.hpp"
#include "profile/TambolaGame.hpp"
#include "rooms/MenuRoads.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/MatchRecord.hpp"
#include "rules/TicketOverview.hpp"
#include "services/Share.hpp"

namespace quorlani {

// Orders by coins, then by prizes won; the player number settles the rest, so equal players keep a
// fixed order. Equal coins and prizes share a rank and the next rank skips: coins of 500, 300, 300
// and 100 with equal prizes rank 1, 2, 2, 4.
std::vector<Standing> RankStandings(std::vector<Standing> players) {
  std::stable_sort(players.begin(), players.end(), [](const Standing& a, const Standing& b) {
    if (a.coins != b.coins) return a.coins > b.coins;
    if (a.prizes != b.prizes) return a.prizes > b.prizes;
    return a.number < b.number;
  });
  for (std::size_t i = 0; i < players.size(); ++i) {
    // Comparing with the row before is enough only because the list is already sorted.
    const bool level = i > 0 && players[i].coins == players[i - 1].coins && players[i].prizes == players[i - 1].prizes;
    players[i].rank = level ? players[i - 1].rank : static_cast<int>(i) + 1;
  }
  return players;
}

std::string Ordinal(int n) {
  const int tens = n % 100, units = n % 10;
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" in every hundred: 111 gives 111th, while 121 gives 121st.
  if (tens < 11 || tens > 13) {
    if (units == 1) suffix = "st";
    if (units == 2) suffix = "nd";
    if (units == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

namespace {

std::string PrizesText(int n) { return std::to_string(n) + (n == 1 ? " prize" : " prizes"); }

// The marks under a name: who it is, and what befell the player.
std::string MarksOf(const Standing& s, bool you) {
  std::vector<std::string> marks;
  if (you) marks.push_back("You");
  if (s.bot) marks.push_back("Bot");
  if (s.falseClaims > 0)
    marks.push_back(s.falseClaims == 1 ? "Out on a false claim" : std::to_string(s.falseClaims) + " false claims");
  if (s.left) marks.push_back("Left the match");
  std::string text;
  for (const std::string& m : marks) text += (text.empty() ? "" : " · ") + m;
  return text;
}

// Reuses the label if the row has it, so repeated refreshes do not pile up labels. The style is
// applied only on creation.
Element* LabelIn(Element* row, const std::string& name, const std::string& style) {
  if (Element* e = row->FindChild(name)) return e;
  Element* e = Element::Create(name, ElementKind::Label, row);
  e->SetStyle(style);
  return e;
}

// Always creates, so it suits only freshly made rows.
Element* NewLabel(Element* row, const std::string& name, const std::string& text, const std::string& style) {
  Element* e = Element::Create(name, ElementKind::Label, row);
  e->SetStyle(style);
  e->SetText(text);
  return e;
}

// The child pointer is compared but never dereferenced, which lets Refresh test a remembered row
// that may have been destroyed since.
bool Holds(const Element* parent, const Element* child) {
  const auto& kids = parent->children();
  return std::find(kids.begin(), kids.end(), child) != kids.end();
}

}  // namespace

void MatchResults::Awake() { Instance = this; }

void MatchResults::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void MatchResults::Start() {
  RoomService& rs = service();
  // The callbacks report only later changes, so the players already in the room are recorded here.
  for (const Player* p : rs.PlayerList()) Follow(*p, false);
  // Ready was for this match: a player still reading its results is not dealt into the next one.
  if (rs.InRoom() && rs.LocalPlayer().properties().GetBool(TambolaGame::PLAYER_READY).value_or(false))
    rs.SetPlayerProperties(PropertyTable{{TambolaGame::PLAYER_READY, false}});
}

// Creates the record on first sight and then updates it. An empty name or a missing property
// leaves the earlier value in place, so incomplete data does not wipe out a known result.
void MatchResults::Follow(const Player& p, bool left) {
  Standing& s = known_[p.number()];
  s.number = p.number();
  if (!p.name().empty()) s.name = p.name();
  const PropertyTable& props = p.properties();
  if (auto v = props.GetInt(CoinManager::PLAYER_MONEY)) s.coins = *v;
  if (auto v = props.GetInt(CoinManager::PLAYER_CLAIM)) s.prizes = *v;
  s.bot = p.isBot();  // the service's flag: no device can set it
  // A seat held for a player who went away counts as leaving until the player is back.
  s.left = left || p.inactive();
}

void MatchResults::OnPlayerEnteredRoom(const Player& newPlayer) { Follow(newPlayer, false); }
void MatchResults::OnPlayerLeftRoom(const Player& otherPlayer) { Follow(otherPlayer, true); }
void MatchResults::OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable&) {
  Follow(targetPlayer, false);
}

std::string MatchResults::LocalName() {
  RoomService& rs = service();
  return rs.LocalPlayer().name().empty() ? rs.playerName() : rs.LocalPlayer().name();
}

std::vector<Standing> MatchResults::Standings() {
  RoomService& rs = service();
  if (rs.InRoom()) {
    // Everyone is first marked as left, and Follow then clears the mark for those still listed, so
    // a departure is noticed even without its event. Outside a room the record stays as last seen.
    for (auto& [n, s] : known_) s.left = true;
    for (const Player* p : rs.PlayerList()) Follow(*p, false);
  }
  std::vector<Standing> list;
  // Each entry is copied, so the false-claim count looked up from the board does not alter known_.
  for (auto [n, s] : known_) {
    s.falseClaims = 0;
    if (board)
      if (auto it = board->FalseClaims().find(s.name); it != board->FalseClaims().end()) s.falseClaims = it->second;
    list.push_back(s);
  }
  return RankStandings(std::move(list));
}

std::vector<PrizeLine> MatchResults::Prizes() const {
  std::vector<PrizeLine> lines;
  if (!coins || !coins->m_Detailspage) return lines;
  // In the prize list's order, which is the order the match offered them in.
  for (Element* row : coins->m_Detailspage->children())
    for (const PrizeKindInfo& k : kPrizeKinds) {
      // A row is recognised by its name, which CoinManager sets to the quick-play or the
      // prize-table label. A changed label there must stay in step with the kind table, or the
      // prize drops out of the results.
      if (row->name() != k.quickPlayLabel && row->name() != k.prizeTableLabel) continue;
      PrizeLine line{k.kind, std::string(k.name), {}, RoundHalfEven(coins->AmountFor(k.kind))};
      // An empty winner means not won; Refresh relies on that for the style and the "Not won"
      // text.
      if (board && board->IsWon(k.kind)) line.winner = board->WinnerOf(k.kind);
      lines.push_back(line);
      break;
    }
  return lines;
}

ResultCard MatchResults::Card() {
  const std::vector<Standing> all = Standings();
  ResultCard card;
  card.game = Share::title;
  card.player = LocalName();
  card.address = device().host().AppAddress();
  for (const Standing& s : all)
    if (s.number == service().LocalPlayer().number()) {
      // The total counts those who left too, as in "2nd of 4". If the local player is not in the
      // standings, rank and winnings stay empty.
      card.rank = Ordinal(s.rank) + " of " + std::to_string(all.size());
      card.winnings = s.coins > 0 ? "Won " + CoinsText(s.coins) : "No prize this time";
    }
  for (const PrizeLine& p : Prizes()) card.prizes.push_back({p.name, p.winner, p.amount});
  return card;
}

std::string MatchResults::ShareText() {
  const ResultCard card = Card();
  // Recognises a win by the card's "Won " prefix and cuts those four characters to put it in lower
  // case mid-sentence. Rewording the winnings in Card means changing this test as well.
  std::string text = "I came " + card.rank + " in " + card.game + ": " +
                     (card.winnings.rfind("Won ", 0) == 0 ? "won " + card.winnings.substr(4) : "no prize this time") + ".";
  if (!card.address.empty()) text += " Play with me: " + card.address;
  return text;
}

void MatchResults::Update() {
  // Standings and prizes are worked out on each update, so a hidden scoreboard ends the method
  // before that work.
  if (!score || !score->ScoreBoard || !score->ScoreBoard->activeInHierarchy()) return;
  // Redrawn only when what it shows has changed (a late win, a player leaving, a rebuilt list).
  std::string now;
  for (const Standing& s : Standings())
    now += s.name + '|' + std::to_string(s.coins) + '|' + std::to_string(s.prizes) + '|' +
           std::to_string(s.falseClaims) + (s.left ? "L" : "") + (s.bot ? "B" : "") + ';';
  for (const PrizeLine& p : Prizes()) now += p.winner + ';';
  // The child counts catch a rebuilt list whose new rows still need their labels. When Refresh
  // itself adds a row to leftList, the count differs at the next update and causes one more
  // redraw, after which it settles.
  if (score->Parent) now += std::to_string(score->Parent->childCount());
  if (leftList) now += '/' + std::to_string(leftList->childCount());
  if (now == shown_) return;
  shown_ = now;
  Refresh();
}

void MatchResults::Refresh() {
  const std::vector<Standing> ranked = Standings();
  const int me = service().LocalPlayer().number();
  if (score && score->Parent) {
    Element* parent = score->Parent;
    // Counts only rows in the main list. If the second of three players has left, the first and
    // third get positions 0 and 1.
    int at = 0;
    for (const Standing& s : ranked) {
      Element* row = nullptr;
      // The remembered row is used only while it is still a child of the list, since the
      // scoreboard may have replaced it.
      if (auto it = score->playerListEntries.find(s.number); it != score->playerListEntries.end() && Holds(parent, it->second))
        row = it->second;
      if (!row && s.left && leftList) {
        // The list drops a player who leaves; the results keep a line for them below it.
        if (auto it = leftRows_.find(s.number); it != leftRows_.end() && Holds(leftList, it->second)) row = it->second;
        else if (score->ScoreboardEntity) {
          row = Instantiate(score->ScoreboardEntity, leftList);
          row->SetLocalScale(1.f);
          if (auto* e = row->GetComponent<ScoreBoardEntity>(); e && e->NameText) e->NameText->SetText(s.name);
          if (Element* details = row->FindChild("Details")) details->SetActive(false);
          leftRows_[s.number] = row;
        }
      }
      // A player with no row yet is passed over; a row added later changes the child count and
      // brings Update back here.
      if (!row) continue;
      // Built from scratch each time, so a player who returns loses the "left" style.
      std::string style = "score-row";
      if (s.number == me) style += " you";
      if (s.left) style += " left";
      if (s.bot) style += " bot";
      row->SetStyle(style);
      LabelIn(row, "Rank", "score-rank")->SetText(std::to_string(s.rank));
      LabelIn(row, "Won", "score-won")
          ->SetText(s.coins > 0 ? CoinsText(s.coins) + " · " + PrizesText(s.prizes) : std::string("No prize"));
      Element* marks = LabelIn(row, "Marks", "score-marks");
      marks->SetText(MarksOf(s, s.number == me));
      marks->SetActive(!marks->text().empty());
      if (row->parent() == parent) row->SetSiblingIndex(at++);
    }
  }
  if (leftTitle && leftList) leftTitle->SetActive(leftList->childCount() > 0);
  if (prizeList) {
    // Walks a copy of the child list, because destroying rows may change the original during the
    // loop.
    for (Element* row : std::vector<Element*>(prizeList->children())) Element::Destroy(row);
    for (const PrizeLine& p : Prizes()) {
      Element* row = Element::Create(p.name, ElementKind::Container, prizeList);
      row->SetStyle(p.winner.empty() ? "result-prize open" : "result-prize");
      NewLabel(row, "PrizeName", p.name, "result-prize-name");
      NewLabel(row, "PrizeWinner", p.winner.empty() ? "Not won" : p.winner, "result-prize-winner");
      NewLabel(row, "PrizeAmount", CoinsText(p.amount), "result-prize-amount");
    }
  }
  if (headline) {
    const ResultCard card = Card();
    // Without a rank the headline is emptied, not left showing an earlier result.
    headline->SetText(card.rank.empty() ? std::string() : "You came " + card.rank + ". " + card.winnings + ".");
  }
}

void MatchResults::Share() {
  Device& d = device();
  auto* sheet = d.Get<ShareSheet>();
  if (!sheet) {
    Debug::Log("No share sheet on this device");
    return;
  }
  sheet->ShareCard(Share::title, ShareText(), Card());
}

void MatchResults::PlayAgain() {
  RoomService& rs = service();
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  const bool room = data.m_isParty || data.m_isnumberGenerator;
  if (room && rs.InRoom()) {
    // The match is behind us, the room is not: nothing to restore on a reload but the room, and
    // each player says again that they are ready, so that nobody is dealt in without choosing.
    MatchRecord::Clear(device().settings());
    rs.SetPlayerProperties(PropertyTable{{TambolaGame::PLAYER_READY, false}});
    // The choice is stored before the scene loads, so it is already in place when the menu starts.
    MenuRoads::playAgain = MenuRoads::Again::Room;
    MenuRoads::playAgainParty = data.m_isParty;
    device().scenes().LoadScene("MainMenu");
    return;
  }
  // Reached by quick play, and also by a party or number-generator match whose room is gone. The
  // ticket count is read before the UI is told to leave, and falls back to 1 if the property is
  // missing.
  MenuRoads::playAgain = MenuRoads::Again::QuickPlay;
  MenuRoads::playAgainTickets = rs.LocalPlayer().properties().GetInt("NumberOfTickets").value_or(1);
  if (auto* gui = GameplayUIcontroller::Instance()) gui->OnLeaveButtonClicked(false);
  else device().scenes().LoadScene("MainMenu");
}

}  // namespace quorlani
