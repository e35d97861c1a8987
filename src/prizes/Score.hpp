#pragma once
#include <map>
#include <string>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

// One row of a scoreboard list.
class ScoreBoardEntity : public Behaviour {
 public:
  Element* NameText = nullptr;
  Element* Claims = nullptr;
  Element* Money = nullptr;
  std::string ClaimDetailText;

  // Opens the match screen's claim-details popup with this row's texts.
  void DetailButtonClicked();
  // Fills the row from a player's name and published results; missing keys keep their text.
  void Fill(const Player& p, bool results);
};

// The results list: each player's coins, claims and claim details, from their properties.
class Score : public ServiceCallbacks {
 public:
  Element* ScoreBoard = nullptr;
  Template ScoreboardEntity;
  Element* Parent = nullptr;
  std::map<int, Element*> playerListEntries;

  void Start() override;
  void OnScoreButtonClick();
  void clearlist();
  void ScoreBoardEnable();

  void OnPlayerLeftRoom(const Player& otherPlayer) override;
  void OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) override;
};

// The names list of the room's players, built once when it is created.
class ScoreBoard : public ServiceCallbacks {
 public:
  Template ScoreboardEntity;
  std::map<int, Element*> playerListEntries;

  void Awake() override;
  void OnPlayerLeftRoom(const Player& otherPlayer) override;
  void OnPlayerPropertiesUpdate(const Player& targetPlayer, const PropertyTable& changedProps) override;
};

}  // namespace quorlani
