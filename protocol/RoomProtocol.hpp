#pragma once
// The game's vocabulary on the room service: property keys, shared objects, remote
// calls, and the one policy table that both the devices and the service enforce.
// Pure data; builds for the browser and natively.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/PrizeKind.hpp"

namespace quorlani::protocol {

inline constexpr std::string_view kGameVersion = "1";

// Scenes.
inline constexpr std::string_view kSceneMainMenu = "MainMenu";
inline constexpr std::string_view kSceneGame = "Game";
inline constexpr std::string_view kSceneKelvado = "Kelvado";
inline constexpr std::string_view kSceneMapscene = "Mapscene";

// Published player properties.
inline constexpr std::string_view kIsPlayerReady = "IsPlayerReady";
inline constexpr std::string_view kPlayerLoadedLevel = "PlayerLoadedLevel";
inline constexpr std::string_view kPlayerMoney = "PlayerMoney";
inline constexpr std::string_view kPlayerClaim = "PlayerClaim";
inline constexpr std::string_view kPlayerClaimText = "PlayerClaimText";
// Set by a player the computer plays: the results mark it.
// The host-called mode's calling speed, on the host's table: seconds between automatic calls,
// 0 for calls at the host's Next only.
inline constexpr std::string_view kCallSpeed = "CallSpeed";
// The party room's prizes as its host sets them, on the host's table, for the guests to see:
// one field per prize kind in kPrizeKinds order, comma-separated, "-" for a prize not played,
// else its amount in coins.
inline constexpr std::string_view kPartyPrizes = "PartyPrizes";
// Local-only entries (never published; the rule keys come from the prize table).
inline constexpr std::string_view kNumberOfTickets = "NumberOfTickets";

// Shared objects.
inline constexpr std::string_view kNetworkManager = "NetworkManager";
inline constexpr std::string_view kLobbyManager = "LobbyManager";
inline constexpr std::string_view kRandomNumber = "RandomNumber";
inline constexpr std::string_view kCoinManager = "CoinManager";
inline constexpr std::string_view kTicketOverview = "TicketOverview";
inline constexpr std::string_view kMatchScreen = "MatchScreen";
inline constexpr std::string_view kFairDraw = "FairDraw";
inline constexpr std::string_view kReactions = "Reactions";

// Remote calls that are not per prize kind.
inline constexpr std::string_view kLoadGameScene = "LoadGameScene";
inline constexpr std::string_view kRpcRandomTicketNumberGenerator = "RpcRandomTicketNumberGenerator";
inline constexpr std::string_view kOneTicket = "OneTicket";
inline constexpr std::string_view kTwoTicket = "TwoTicket";
inline constexpr std::string_view kThreeTicket = "ThreeTicket";
inline constexpr std::string_view kRpcPlayRules = "RpcPlayRules";
inline constexpr std::string_view kLoseGame = "LoseGame";
// The winner's device shows its winning ticket to everybody (display only: each device checks the
// sender is the prize's winner).
inline constexpr std::string_view kWinningTicket = "WinningTicket";
// The checkable draw: before the first number the host publishes the hash binding its secret seed
// (FairDrawCommit), gives the seed to the service for whoever becomes host later in the match
// (FairDrawSeed, never passed on to the room), and shows it to everyone at the end (FairDrawReveal).
inline constexpr std::string_view kFairDrawCommit = "FairDrawCommit";
inline constexpr std::string_view kFairDrawSeed = "FairDrawSeed";
inline constexpr std::string_view kFairDrawReveal = "FairDrawReveal";
// A player's emoji reaction during a match: one of kReactionEmoji (clapping hands, tears of joy,
// open mouth, crying face, party popper, fire).
inline constexpr std::string_view kReact = "React";
inline constexpr std::array<std::string_view, 6> kReactionEmoji{"\xF0\x9F\x91\x8F", "\xF0\x9F\x98\x82",
                                                                "\xF0\x9F\x98\xAE", "\xF0\x9F\x98\xA2",
                                                                "\xF0\x9F\x8E\x89", "\xF0\x9F\x94\xA5"};
// Reactions a player may send: one per this many milliseconds (on top of the frame rate limit).
inline constexpr std::int32_t kReactionEveryMs = 2000;

enum class ArgType : std::uint8_t { None, Integer, String };
enum class ValueType : std::uint8_t { Bool, Integer, String };

struct CallPolicy {
  std::string_view method;
  ArgType arg;
  bool hostOnly;     // accepted only from the room's current host
  bool senderNamed;  // the string argument is the sender's player name; the service writes it
  std::array<std::string_view, 2> objects;  // shared objects that receive it ("" = unused slot)
  // The sender's own copy runs when the service's echo comes back, in the room's order, not at
  // once: the first of two racing calls must be the first on every device, the sender's included.
  bool ordered = false;
  // The service keeps the argument (the last one of the match) for whoever becomes the room's host
  // later in the match, and passes it to that player only; the room hears nothing of it.
  bool heldForHost = false;
  // The string arguments accepted (empty: any).
  std::span<const std::string_view> choices{};
  // At most one such call per player per this many milliseconds (0: no limit of its own).
  std::int32_t everyMs = 0;
  // Nothing of the match depends on it: not kept for returning players.
  bool transient = false;
};

struct PropertyPolicy {
  std::string_view key;
  ValueType type;
  bool published;  // false: a local-only entry, which never leaves the device
};

namespace detail {
inline constexpr std::size_t kCallCount = 12 + 3 * kPrizeKindCount;

constexpr std::array<CallPolicy, kCallCount> makeCallPolicies() {
  std::array<CallPolicy, kCallCount> calls{};
  std::size_t n = 0;
  calls[n++] = {kLoadGameScene, ArgType::None, true, false, {kNetworkManager, kLobbyManager}};
  calls[n++] = {kRpcRandomTicketNumberGenerator, ArgType::Integer, true, false, {kRandomNumber, ""}};
  calls[n++] = {kOneTicket, ArgType::None, false, false, {kTicketOverview, ""}};
  calls[n++] = {kTwoTicket, ArgType::None, false, false, {kTicketOverview, ""}};
  calls[n++] = {kThreeTicket, ArgType::None, false, false, {kTicketOverview, ""}};
  calls[n++] = {kRpcPlayRules, ArgType::Integer, true, false, {kCoinManager, ""}};
  for (const auto& kind : kPrizeKinds) {
    calls[n++] = {kind.amountCall, ArgType::Integer, true, false, {kCoinManager, ""}};
    calls[n++] = {kind.ruleCall, ArgType::None, true, false, {kTicketOverview, ""}};
    calls[n++] = {kind.closingCall, ArgType::String, false, true, {kTicketOverview, ""}, true};
  }
  calls[n++] = {kLoseGame, ArgType::String, false, true, {kTicketOverview, ""}};
  calls[n++] = {kWinningTicket, ArgType::String, false, false, {kMatchScreen, ""}};
  calls[n++] = {kFairDrawCommit, ArgType::String, true, false, {kFairDraw, ""}};
  calls[n++] = {kFairDrawSeed, ArgType::String, true, false, {kFairDraw, ""}, false, true};
  calls[n++] = {kFairDrawReveal, ArgType::String, true, false, {kFairDraw, ""}};
  // Ordered: the sender learns from the echo when the service took it, and paces the next.
  calls[n++] = {kReact, ArgType::String, false, false, {kReactions, ""}, true, false, kReactionEmoji, kReactionEveryMs,
                true};
  return calls;
}

inline constexpr std::size_t kPropertyCount = 8 + kPrizeKindCount;

constexpr std::array<PropertyPolicy, kPropertyCount> makePropertyPolicies() {
  std::array<PropertyPolicy, kPropertyCount> props{};
  std::size_t n = 0;
  props[n++] = {kIsPlayerReady, ValueType::Bool, true};
  props[n++] = {kPlayerLoadedLevel, ValueType::Bool, true};
  props[n++] = {kPlayerMoney, ValueType::Integer, true};
  props[n++] = {kPlayerClaim, ValueType::Integer, true};
  props[n++] = {kPlayerClaimText, ValueType::String, true};
  props[n++] = {kCallSpeed, ValueType::Integer, true};
  props[n++] = {kPartyPrizes, ValueType::String, true};
  props[n++] = {kNumberOfTickets, ValueType::Integer, false};
  for (const auto& kind : kPrizeKinds) props[n++] = {kind.ruleKey, ValueType::Bool, false};
  return props;
}
}  // namespace detail

// Every remote call of the game, with who may send it and what it carries.
inline constexpr auto kCallPolicies = detail::makeCallPolicies();
// Every player-property key of the game.
inline constexpr auto kPropertyPolicies = detail::makePropertyPolicies();

// nullptr when the method is not part of the game's vocabulary.
const CallPolicy* findCall(std::string_view method);
bool addressedTo(const CallPolicy& call, std::string_view object);
// Whether the argument is one the call accepts by value (every value when it has no choices).
bool choiceAllowed(const CallPolicy& call, std::string_view arg);
const PropertyPolicy* findProperty(std::string_view key);

// A bot is shown with this mark after its name, on every device, from the flag the service sets.
// The service takes the mark out of the names players choose, so nobody passes for a bot.
inline constexpr std::string_view kBotMark = "(bot)";
std::string withoutBotMark(std::string_view name);
std::string shownName(std::string_view name, bool bot);

}  // namespace quorlani::protocol
