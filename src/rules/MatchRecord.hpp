#pragma once
// What a device keeps of the match it plays, so that a reloaded page comes back into it: the room,
// the mode, the tickets dealt (their 27 cells), the marks, the tickets out after a false claim,
// the claims made and the charge. Kept in the settings store, written as it changes; the
// reconnect token lives apart, per tab (RoomService's TokenKeeper), so another tab never uses it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorlani {

class Device;
class RoomService;
class SettingsStore;

struct MatchRecord {
  std::string room;
  std::string scene;
  bool party = false;
  bool hostCalled = false;
  std::int32_t charged = 0;  // coins taken for the tickets
  std::vector<std::vector<std::int32_t>> cells;  // per ticket, 27, row-major, 0 = blank
  std::vector<std::vector<std::int32_t>> marks;  // per ticket, in marking order
  std::vector<bool> out;                         // per ticket: out after a false claim
  std::int32_t claims = 0;
  std::vector<std::int32_t> paid;                // prize kinds (their index) won and paid here
  std::string claimText;

  static constexpr const char* kKey = "MatchRecord";

  // Each ticket has 27 cells of 15 numbers in 1..90, marks among them.
  bool Fits() const;
  std::string ToText() const;
  static std::optional<MatchRecord> FromText(const std::string& text);

  static std::optional<MatchRecord> Load(SettingsStore& store);
  static void Clear(SettingsStore& store);
  void Save(SettingsStore& store) const;

  // The match scene of `device` as it is now (its room, tickets, marks), saved.
  static void Capture(Device& device);
  // At start: a record of this tab's match (or party room) and a kept token: connects and takes
  // the seat back.
  static bool RejoinIfSaved(Device& device, RoomService& rs);
};

// The party room this tab sits in before its match: a reload lands back in it, ready flag kept
// (the service holds the flag with the seat).
struct RoomRecord {
  std::string room;
  bool party = false;
  bool hostCalled = false;
  std::int32_t tickets = 0;  // the local ticket count chosen before the room; 0: none

  static constexpr const char* kKey = "RoomRecord";
  static std::optional<RoomRecord> Load(SettingsStore& store);
  static void Clear(SettingsStore& store);
  void Save(SettingsStore& store) const;
  // The room `device` is in now, with its mode and ticket count, saved.
  static void Capture(Device& device);
};

}  // namespace quorlani
