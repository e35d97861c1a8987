#pragma once
// The companions of the party-room controller: a row of the player list with its ready button,
// leaving the room, a list of the room's names, and the players-online label.
#include <cstdint>
#include <map>
#include <string>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

class PartyPlayerListEntity : public ServiceCallbacks {
 public:
  Element* PlayerNameText = nullptr;
  Element* PlayerReadyButton = nullptr;  // first child: its label; second: its image
  std::int32_t ownerId = 0;
  bool isPlayerReady = false;
  std::string m_Readysprite = "ready";
  std::string m_notreadysprite = "not-ready";

  void Start() override;

  void Initialize(int playerId, const std::string& playerName);
  // A row for `player` made from `templ` inside `parent`, at unit scale; none if the template has no row.
  static PartyPlayerListEntity* Create(const Template& templ, Element* parent, const Player& player);
  void SetPlayerReady(bool playerReady);
  // The player's seat is held while it is away: its row says so until it is back.
  void SetReconnecting(bool away);

 private:
  std::string m_name;
  void OnReadyPressed();
};

class LeaveRoom : public ServiceCallbacks {
 public:
  void OnLeftRoom() override;
  void LeaveLobby();
};

class PlayPlayerOverview : public ServiceCallbacks {
 public:
  Template rowTemplate;  // a row with a label
  std::map<int, Element*> playerListEntries;

  void Start() override;
  void OnPlayerLeftRoom(const Player& otherPlayer) override;
};

class GameInfo : public ServiceCallbacks {
 public:
  Element* PlayerNumber = nullptr;
  Element* m_ticketnumber = nullptr;

  void Start() override;
};

}  // namespace quorlani
