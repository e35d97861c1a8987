#pragma once
// The service's bots: headless devices that run the game's own client, each a player the
// service seated in a room at its host's request. Whoever embeds the table (a test, the bots'
// program) hands it the service's requests, a way to reach the service and the frames.
//
// A bot plays like a person: it marks each called number on its tickets after a short while,
// now and then late, and claims a prize when the prize's own test holds on its marks (now and
// then after a person would have), so it never claims falsely. It leaves when the room has no
// player left but bots, and a bot that fails or hangs is simply gone, as a dropped phone is.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Multiplayer.hpp"

namespace quorlani {

class Device;

struct BotTiming {
  // Seconds of game time from a call to the mark: usually in [markMin, markMax], with
  // probability lateShare in [lateMin, lateMax].
  double markMin = 0.7, markMax = 2.6;
  double lateShare = 0.15, lateMin = 3.5, lateMax = 8;
  // From the moment a pattern holds to the claim: usually [claimMin, claimMax], with probability
  // slowShare in [slowMin, slowMax].
  double claimMin = 0.6, claimMax = 2.5;
  double slowShare = 0.3, slowMin = 2.5, slowMax = 6;
  // Seconds of the bot's own frames it may take to connect and sit down before it gives up.
  double seatTimeout = 15;
  // A finished match keeps the bot at the table this long (its row stays on the results of
  // whoever still reads them), then it leaves; it leaves at once when the last person has.
  double afterMatch = 600;
};

// What a bot lives through at the table, for whatever it should do then (a reaction, say).
enum class BotMoment {
  MatchStarted,
  PrizeWon,    // this bot won a prize
  PrizeLost,   // somebody else did
  MatchEnded,
};

class BotTable {
 public:
  using TransportFactory = std::function<std::unique_ptr<MultiplayerTransport>()>;
  // `address`: where the transports connect (ignored by in-process ones). `seed` makes the bots'
  // choices reproducible.
  BotTable(TransportFactory transports, std::string address = {}, std::uint32_t seed = 1);
  ~BotTable();
  BotTable(const BotTable&) = delete;
  BotTable& operator=(const BotTable&) = delete;

  // The service promised `count` bots to `room` (of game `version`): they set off now.
  void Want(const std::string& version, const std::string& room, int count);
  // Runs one frame of `seconds` on every bot, then lets each act; finished bots are let go.
  void Frame(double seconds);
  // Game time runs this much faster than frame time on the bots (a test's raised time scale).
  void SetTimeScale(float scale);
  // Bots on real time watch their line in a match as phones do.
  void SetLineWatch(bool on) { lineWatch_ = on; }
  // Bots that play with people draw their secrets (a host's seed for the draw) from the system,
  // not from the table's seed, which would make them predictable.
  void SetSystemSecrets(bool on) { systemSecrets_ = on; }
  void SetTiming(const BotTiming& timing) { timing_ = timing; }
  std::size_t size() const { return bots_.size(); }
  // The bots' devices, for tests and tools that look at what a bot sees.
  std::vector<Device*> devices() const;
  // Called with a bot's name and what went wrong when a bot fails and is let go.
  std::function<void(const std::string&, const std::string&)> onFailure;
  // Called with the bot's device current, at each moment of its match.
  std::function<void(Device&, BotMoment)> onMoment;

  struct Bot;

 private:
  void Act(Bot& bot);
  void Play(Bot& bot);
  void Tell(Bot& bot, BotMoment moment);
  double Between(double lo, double hi);
  bool Chance(double p);

  TransportFactory transports_;
  std::string address_;
  std::mt19937 rng_;
  bool systemSecrets_ = false;
  float timeScale_ = 1;
  bool lineWatch_ = false;
  BotTiming timing_;
  std::uint32_t made_ = 0;
  std::vector<std::unique_ptr<Bot>> bots_;
};

}  // namespace quorlani
