#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"
#include "platform/ShareSheet.hpp"
#include "rooms/ServiceCallbacks.hpp"
#include "protocol/RoomProtocol.hpp"
#include "protocol/PrizeKind.hpp"

namespace quorlani {

class CoinManager;
class Score;
class TicketOverview;

// One player's line in a match's results.
struct Standing {
  std::string name;
  int number = 0;       // the player's number in the room: who came in first
  int coins = 0;        // won in this match
  int prizes = 0;       // prizes won
  int falseClaims = 0;  // each put a ticket out
  bool left = false;    // left the room before the results
  bool bot = false;     // played by the computer
  int rank = 0;         // 1 for the best; players level on coins and prizes share a rank
};

// Ranks the players: the most coins first; level on coins, the most prizes first; level on both,
// the same rank, listed in the order they came into the room.
std::vector<Standing> RankStandings(std::vector<Standing> players);
// "1st", "2nd", "3rd", "4th", "11th", "21st".
std::string Ordinal(int n);

// A prize of the match: its name, what it pays, and who won it (empty while nobody has).
struct PrizeLine {
  PrizeKind kind{};
  std::string name;
  std::string winner;
  int amount = 0;
};

// The results of the match on this device: it follows the players (those who leave too) and
// their published results, ranks them on the results screen's rows, lists the prizes, and
// offers Play again and Share.
class MatchResults : public ServiceCallbacks {
 public:
  static inline PerDevice<MatchResults*> Instance;
  // A player property a computer player sets: the results mark its row.

  TicketOverview* board = nullptr;
  CoinManager* coins = nullptr;
  Score* score = nullptr;        // its rows are ranked and marked here
  Element* leftList = nullptr;   // a row per player who left (the list drops them)
  Element* leftTitle = nullptr;  // over them, shown when there are any
  Element* prizeList = nullptr;  // a row per prize in play
  Element* headline = nullptr;   // how the local player did

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnPlayerEnteredRoom(const Player& newPlayer) override;
  void OnPlayerLeftRoom(const Player& otherPlayer) override;
  void OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) override;

  std::vector<Standing> Standings();
  std::vector<PrizeLine> Prizes() const;
  ResultCard Card();
  std::string ShareText();

  // Shows the standings, the prizes and the headline now.
  void Refresh();
  void Share();
  // Back to the same room for a party or host-called match (no new charge until its next match
  // deals a ticket); otherwise the menu opens the tickets of a new quick play, as many as before.
  void PlayAgain();

 private:
  void Follow(const Player& p, bool left);
  std::string LocalName();
  std::map<int, Standing> known_;
  std::map<int, Element*> leftRows_;
  std::string shown_;
};

}  // namespace quorlani
