#pragma once
// The game's vocabulary on the room service: property keys, shared objects, remote
// calls, and the one policy table that both the devices and the service enforce.
// Pure data; builds for the browser and natively.

#include <array>
#include <cstdint>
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
// The host-called mode's calling speed, on the host's table: seconds between automatic calls,
// 0 for calls at the host's Next only.
inline constexpr std::string_view kCallSpeed = "CallSpeed";
// Local-only entries (never published; the rule keys come from the prize table).
inline constexpr std::string_view kNumberOfTickets = "NumberOfTickets";

// Shared objects.
inline constexpr std::string_view kNetworkManager = "NetworkManager";
inline constexpr std::string_view kLobbyManager = "LobbyManager";
inline constexpr std::string_view kRandomNumber = "RandomNumber";
inline constexpr std::string_view kCoinManager = "CoinManager";
inline constexpr std::string_view kTicketOverview = "TicketOverview";
inline constexpr std::string_view kMatchScreen = "MatchScreen";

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
};

struct PropertyPolicy {
  std::string_view key;
  ValueType type;
  bool published;  // false: a local-only entry, which never leaves the device
};

namespace detail {
inline constexpr std::size_t kCallCount = 8 + 3 * kPrizeKindCount;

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
  return calls;
}

inline constexpr std::size_t kPropertyCount = 7 + kPrizeKindCount;

constexpr std::array<PropertyPolicy, kPropertyCount> makePropertyPolicies() {
  std::array<PropertyPolicy, kPropertyCount> props{};
  std::size_t n = 0;
  props[n++] = {kIsPlayerReady, ValueType::Bool, true};
  props[n++] = {kPlayerLoadedLevel, ValueType::Bool, true};
  props[n++] = {kPlayerMoney, ValueType::Integer, true};
  props[n++] = {kPlayerClaim, ValueType::Integer, true};
  props[n++] = {kPlayerClaimText, ValueType::String, true};
  props[n++] = {kCallSpeed, ValueType::Integer, true};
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
const PropertyPolicy* findProperty(std::string_view key);

}  // namespace quorlani::protocol
