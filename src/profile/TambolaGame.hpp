#pragma once

namespace quorlani {

// Player-property key names of the room.
struct TambolaGame {
  static constexpr const char* PLAYER_READY = "IsPlayerReady";
  static constexpr const char* PLAYER_LOADED_LEVEL = "PlayerLoadedLevel";
  static constexpr const char* PARTY_TICKET_PRICE = "PartyTicketPrice";
};

}  // namespace quorlani
