#pragma once
// Limits and lifetimes of the room engine. Every value has a default that suits a
// phone game on a small server; the program exposes each one as a flag.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quorlani::server {

using Millis = std::chrono::milliseconds;  // time since an arbitrary, steady epoch

struct Settings {
  // Sizes.
  std::size_t maxFrameBytes = 4096;       // longer frames get "frame_too_large"
  std::size_t maxNameBytes = 32;          // player names
  std::size_t maxRoomNameBytes = 64;      // room names, pools, game versions
  std::size_t maxIdentifierBytes = 64;    // objects, methods, scenes, templates, property keys
  std::size_t maxStringBytes = 1024;      // string property values and call arguments
  std::size_t maxProperties = 32;         // keys per player
  int maxPlayersPerRoom = 255;            // upper bound of a room's player limit
  std::size_t maxObjectsPerRoom = 64;     // spawned objects
  std::size_t hostReservedObjects = 8;    // of those, never taken by guests (the host's controls)
  std::size_t maxMatchLogCalls = 512;     // calls kept per room for returning players; 0: none
  std::size_t maxRooms = 20000;
  std::size_t maxClients = 20000;
  // Bots: at most this many in one room, seated at its host's request; 0: no bots at all.
  int maxBotsPerRoom = 0;
  std::size_t maxBots = 200;  // service-wide, seated or on their way

  // Per-client rate: a token bucket of operations.
  int opsPerSecond = 30;
  int opsBurst = 60;
  // Violations (malformed frames, refused operations, ...) drain a second bucket; an
  // empty one disconnects the client.
  int violationsPerMinute = 30;
  int violationsBurst = 20;
  // Rooms one connection may create: a bucket of its own. A connection also holds at most one
  // room it created at a time (while its place there, active or inactive, lasts).
  int createsPerMinute = 12;
  int createsBurst = 4;

  // Lifetimes.
  Millis helloTimeout{10'000};    // a connection must say "hello" within this
  Millis playerTtl{30'000};       // inactive players are held this long; 0: never held
  Millis roomTtl{30'000};         // a room with only inactive players lives this long; one with
                                  // no players at all goes at once
  Millis roomListInterval{0};     // lobby differences are gathered this long; 0: sent at once
  Millis countsInterval{5'000};   // push of service-wide counts to players outside rooms; 0: off
  // A token whose player is gone (its seat expired, its room ended, it left) is remembered this
  // long, and at most this many, so that a late return hears "gone" rather than "unknown".
  Millis retiredTokenTtl{3'600'000};
  std::size_t maxRetiredTokens = 100'000;

  // Rooms created without a name are named this and a number (nodes of one service differ).
  std::string autoRoomPrefix = "room-";

  // Only the game's own calls and property keys are accepted (the policy table).
  bool strictVocabulary = true;

  // Reconnect tokens. The default is deterministic (for tests); the program passes a
  // source of unguessable tokens.
  std::function<std::string()> makeToken;
};

}  // namespace quorlani::server
