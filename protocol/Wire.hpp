#pragma once
// The room service's wire format: one JSON object per WebSocket text frame from a
// device ("op"), one JSON object or an array of them per frame from the service ("ev").
// docs/protocol.md describes every message. Decoding never throws and never trusts
// its input; it returns an error with a code instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorlani::wire {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::string_view kWebSocketPath = "/ws";

enum class ErrorCode : std::uint8_t {
  MalformedFrame,     // not JSON, not an object, or no "op"
  UnknownOperation,   // "op" names no operation
  BadField,           // a field is missing, of the wrong type or out of range
  FrameTooLarge,      // the frame is longer than the service accepts
  UnsupportedProtocol,
  NotConnected,       // an operation before "hello"
  AlreadyConnected,   // a second "hello"
  InvalidName,        // empty, too long, or with control characters
  RateLimited,
  TooManyErrors,      // the connection is closed for repeated violations
  ServerFull,
  Replaced,           // the same player connected again elsewhere
  HelloTimeout,
  NotInRoom,
  AlreadyInRoom,
  RoomExists,
  RoomNotFound,
  RoomFull,
  RoomClosed,
  NoOpenRoom,         // join-random found nothing
  NoRoomToRejoin,
  TooManyRooms,
  NotHost,
  UnknownCall,        // method not in the game's vocabulary, or not on that object
  BadArgument,        // the call's argument does not match its type
  UnknownProperty,
  LocalOnlyProperty,  // an entry that must stay on the device
  BadPropertyValue,
  TooManyProperties,
  TooLarge,           // a string longer than its limit
  TooManyObjects,
  PrizeNotInPlay,     // a closing call of a prize the match does not hold
  PrizeAlreadyWon,    // a closing call of a prize that an earlier call closed
  NoBots,             // the service seats no (more) bots in this room
  ClusterUnavailable, // the operation needs the other nodes of the service, which cannot be reached
  Count_
};
inline constexpr std::size_t kErrorCodeCount = static_cast<std::size_t>(ErrorCode::Count_);

std::string_view toString(ErrorCode code);
std::optional<ErrorCode> errorCodeFromString(std::string_view text);

// A property value; std::monostate is "no value" (the key is removed).
using PropValue = std::variant<std::monostate, bool, std::int32_t, std::string>;
// A remote call's argument: none, an integer or a string.
using CallArg = std::variant<std::monostate, std::int32_t, std::string>;
// Keys in ascending order, each once.
using Properties = std::vector<std::pair<std::string, PropValue>>;

// ---- Operations: device to service -------------------------------------------------

struct Hello {
  int protocol = kProtocolVersion;
  std::string name;
  std::string gameVersion;
  std::string token;  // empty: a new player; else the token of an earlier "welcome"
  bool operator==(const Hello&) const = default;
};
struct JoinLobby {
  bool operator==(const JoinLobby&) const = default;
};
struct LeaveLobby {
  bool operator==(const LeaveLobby&) const = default;
};
struct CreateRoom {
  std::string name;  // empty: the service names the room
  int maxPlayers = 8;
  bool open = true;
  bool visible = true;
  std::string pool;  // matchmaking pool; empty: none
  bool operator==(const CreateRoom&) const = default;
};
struct JoinRoom {
  std::string name;
  bool operator==(const JoinRoom&) const = default;
};
struct JoinRandom {
  std::optional<std::string> pool;  // none: any open visible room
  bool operator==(const JoinRandom&) const = default;
};
struct Rejoin {
  bool operator==(const Rejoin&) const = default;
};
struct LeaveRoom {
  bool inactive = false;  // ask to be held as inactive for the player time-to-live
  bool operator==(const LeaveRoom&) const = default;
};
struct SetRoom {
  std::optional<bool> open;
  std::optional<bool> visible;
  bool operator==(const SetRoom&) const = default;
};
struct SetProperties {
  Properties props;
  bool operator==(const SetProperties&) const = default;
};
struct Call {
  std::string object;
  std::string method;
  CallArg arg;
  bool operator==(const Call&) const = default;
};
struct LoadScene {
  std::string scene;
  bool operator==(const LoadScene&) const = default;
};
struct Spawn {
  std::string templateName;
  bool operator==(const Spawn&) const = default;
};
struct GetCounts {
  bool operator==(const GetCounts&) const = default;
};
struct Ping {
  std::int64_t t = 0;
  bool operator==(const Ping&) const = default;
};
// The host asks the service to seat `count` bots in its room.
struct AddBots {
  int count = 1;
  bool operator==(const AddBots&) const = default;
};

using ClientMessage = std::variant<Hello, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandom, Rejoin,
                                   LeaveRoom, SetRoom, SetProperties, Call, LoadScene, Spawn, GetCounts, Ping, AddBots>;

// The "op" name of a message.
std::string_view opName(const ClientMessage& message);

// ---- Events: service to device ------------------------------------------------------

struct Counts {
  int online = 0;   // connected players, service-wide
  int inRooms = 0;  // active players in rooms, service-wide
  int rooms = 0;
  bool operator==(const Counts&) const = default;
};
// What the service knew of the token a "hello" presented ("seat" of "welcome").
enum class TokenSeat : std::uint8_t {
  None,     // no token was presented (or an older service said nothing)
  Held,     // the player's; a seat in a room is held for it: "rejoin" takes it back
  Gone,     // the player's, but no seat is held any more (its time-to-live passed, the room ended)
  Unknown,  // not a token this service knows: it restarted since, or the token is too old
};
std::string_view toString(TokenSeat seat);
struct Welcome {
  int protocol = kProtocolVersion;
  std::string name;
  std::string token;  // present it in a later "hello" to reconnect and rejoin
  Counts counts;
  TokenSeat seat = TokenSeat::None;
  int bots = 0;  // bots the service seats in a room at most; 0: none
  bool operator==(const Welcome&) const = default;
};
struct Error {
  ErrorCode code = ErrorCode::MalformedFrame;
  std::string message;
  std::string op;  // the operation that failed, when known
  bool operator==(const Error&) const = default;
};
struct JoinedLobby {
  bool operator==(const JoinedLobby&) const = default;
};
struct LeftLobby {
  bool operator==(const LeftLobby&) const = default;
};
struct RoomEntry {
  std::string name;
  bool open = true;
  bool visible = true;
  bool removed = false;  // removed from the list: gone, closed or hidden
  int players = 0;
  int maxPlayers = 0;
  bool operator==(const RoomEntry&) const = default;
};
struct RoomList {
  std::vector<RoomEntry> rooms;  // only the entries that changed
  bool operator==(const RoomList&) const = default;
};
struct RoomInfo {
  std::string name;
  bool open = true;
  bool visible = true;
  int maxPlayers = 0;
  int host = 0;  // player number of the host; 0: none
  std::string pool;
  std::string scene;  // last scene the host loaded for the room; empty: none
  bool operator==(const RoomInfo&) const = default;
};
struct PlayerInfo {
  int number = 0;
  std::string name;
  bool inactive = false;
  Properties props;
  bool bot = false;  // set by the service: a bot it seated, never a player's own claim
  bool operator==(const PlayerInfo&) const = default;
};
struct SpawnedObject {
  int id = 0;
  std::string templateName;
  int owner = 0;
  bool operator==(const SpawnedObject&) const = default;
};
struct RoomCreated {
  std::string name;
  bool operator==(const RoomCreated&) const = default;
};
struct CallEvent {
  std::uint64_t seq = 0;  // the room's order
  int sender = 0;         // stamped by the service
  std::string object;
  std::string method;
  CallArg arg;
  bool operator==(const CallEvent&) const = default;
};
struct Joined {
  RoomInfo room;
  int you = 0;
  bool rejoined = false;  // an inactive slot was taken back, number kept
  std::vector<PlayerInfo> players;
  std::vector<SpawnedObject> objects;
  Counts counts;
  // For a player back in its held seat: the room's calls since the host's last scene load, in
  // order, when this player was in the room at that load. Empty otherwise.
  std::vector<CallEvent> replay;
  bool operator==(const Joined&) const = default;
};
struct LeftRoom {
  bool operator==(const LeftRoom&) const = default;
};
struct PlayerEntered {
  PlayerInfo player;
  bool returned = false;  // an inactive player came back
  bool operator==(const PlayerEntered&) const = default;
};
struct PlayerLeft {
  int number = 0;
  bool inactive = false;  // held as inactive; may come back with the same number
  bool operator==(const PlayerLeft&) const = default;
};
struct HostSwitched {
  int host = 0;
  bool operator==(const HostSwitched&) const = default;
};
struct RoomFlags {
  bool open = true;
  bool visible = true;
  bool operator==(const RoomFlags&) const = default;
};
struct PropertiesUpdated {
  int number = 0;
  Properties props;  // only the keys of the update
  bool operator==(const PropertiesUpdated&) const = default;
};
struct SceneLoad {
  std::string scene;
  bool operator==(const SceneLoad&) const = default;
};
struct Spawned {
  SpawnedObject object;
  bool operator==(const Spawned&) const = default;
};
struct Pong {
  std::int64_t t = 0;
  bool operator==(const Pong&) const = default;
};

using ServerMessage =
    std::variant<Welcome, Error, JoinedLobby, LeftLobby, RoomList, RoomCreated, Joined, LeftRoom, PlayerEntered,
                 PlayerLeft, HostSwitched, RoomFlags, PropertiesUpdated, CallEvent, SceneLoad, Spawned, Counts, Pong>;

// The "ev" name of a message.
std::string_view eventName(const ServerMessage& message);

// ---- Codec --------------------------------------------------------------------------

struct DecodeError {
  ErrorCode code = ErrorCode::MalformedFrame;
  std::string message;
  std::string op;  // set when the frame named an operation or event
};

template <class T>
class Decoded {
 public:
  Decoded(T value) : v_(std::move(value)) {}
  Decoded(DecodeError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const DecodeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, DecodeError> v_;
};

std::string encode(const ClientMessage& message);
std::string encode(const ServerMessage& message);
// Several encoded events in one frame, in order.
std::string encodeBatch(const std::vector<std::string_view>& events);

Decoded<ClientMessage> decodeClient(std::string_view frame);
// The same through a JSON document, for every form (decodeClient reads the frequent plain ones
// directly); tests compare the two.
Decoded<ClientMessage> decodeClientByModel(std::string_view frame);
// A frame holds one event or an array of events. Events of a newer service that this
// codec does not know are left out; a malformed frame or known event is an error.
Decoded<std::vector<ServerMessage>> decodeServer(std::string_view frame);

// Value helpers for property tables.
const PropValue* findProp(const Properties& props, std::string_view key);
void mergeProps(Properties& into, const Properties& update);  // monostate removes
// Sorted by key, each key once (the last given wins), as the wire carries them.
Properties normalized(Properties props);

}  // namespace quorlani::wire
