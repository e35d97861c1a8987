#pragma once
// What the menu's room controllers share: the quick-play matchmaking pool, who asked for the
// pending random join, and the mode flags set from the road a match is reached by.
#include <cstddef>
#include <string>

#include "platform/Runtime.hpp"

namespace quorlani {

struct MenuRoads {
  // Quick play joins and creates its rooms in this pool only, so a random join never lands in a
  // waiting party or host-called room.
  static inline const std::string kQuickPlayPool = "quickplay";
  // The service's longest player name, in bytes.
  static constexpr std::size_t kMaxPlayerNameBytes = 32;
  // The service's longest room name, in bytes.
  static constexpr std::size_t kMaxRoomNameBytes = 64;

  enum class Asker { None, MainMenu, Lobby };
  // The controller whose random join is under way; only it answers a failure with a room.
  static inline PerDevice<Asker> randomJoinBy{Asker::None};

  // Play again from a match's results: the road the menu takes when it opens next. Back into the
  // room it is still in (party and host-called), or a new quick play with as many tickets.
  enum class Again { None, Room, QuickPlay };
  static inline PerDevice<Again> playAgain{Again::None};
  static inline PerDevice<int> playAgainTickets{1};
  static inline PerDevice<bool> playAgainParty{true};  // a party room, else host-called
  // Takes the pending road, if any (the menu, once its screens are up).
  static void TakePlayAgain();

  // Sets the shared game data's mode flags when a match scene opens, from the room it opens in:
  // a quick-play room plays neither mode, another room "Game" as a party and "Kelvado" as
  // host-called numbers. Installed once per device.
  static void InstallModeFlags(Device& device);
  static void SetModeFlagsFor(const std::string& scene);
};

}  // namespace quorlani
