#pragma once
// The game's client of the room service, one per device (provided on the Device). Operations
// never block; what the service answers reaches the device's ServiceCallbacks components as
// callbacks during its frame, in arrival order. Remote calls run the method of the same name on
// this device's copy of a shared object; the sender's own copy runs at once, inside the send
// (an ordered call's copy runs when the service echoes it, in the room's order).
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Element.hpp"
#include "platform/Multiplayer.hpp"
#include "protocol/Wire.hpp"

namespace quorlani {

class Device;
class ServiceCallbacks;

// A value of a player property; std::monostate is "no value".
using PropertyValue = wire::PropValue;

// A player's property table, or the keys of one update.
class PropertyTable {
 public:
  using Map = std::map<std::string, PropertyValue, std::less<>>;

  PropertyTable() = default;
  PropertyTable(std::initializer_list<std::pair<const std::string, PropertyValue>> init) : map_(init) {}

  // The value of a key; nullptr when the key is missing or holds no value.
  const PropertyValue* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // The key is named, with or without a value (an update that removes it names it too).
  bool Contains(std::string_view key) const { return map_.find(key) != map_.end(); }
  std::optional<bool> GetBool(std::string_view key) const;
  std::optional<std::int32_t> GetInt(std::string_view key) const;
  std::optional<std::string> GetString(std::string_view key) const;

  void Set(std::string key, PropertyValue value) { map_[std::move(key)] = std::move(value); }
  void Remove(std::string_view key);
  // Merges an update as the service does: named keys take the new value, "no value" removes.
  void Merge(const PropertyTable& update);
  std::vector<std::string> keys() const;

  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  bool operator==(const PropertyTable&) const = default;

  static PropertyTable FromWire(const wire::Properties& props);
  wire::Properties ToWire() const;

 private:
  Map map_;
};

// One player of the current room, as this device sees it.
class Player {
 public:
  int number() const { return number_; }           // 0 outside a room
  const std::string& name() const { return name_; }  // as the service knows it
  bool isLocal() const { return local_; }
  bool isHost() const { return host_; }
  bool inactive() const { return inactive_; }        // held by the service; may come back
  // A bot the service seated (the service's word, never the player's own).
  bool isBot() const { return bot_; }
  // The name as lists show it: a bot's with its mark.
  std::string shownName() const;
  const PropertyTable& properties() const { return props_; }

 private:
  friend class RoomService;
  int number_ = 0;
  std::string name_;
  bool local_ = false;
  bool host_ = false;
  bool inactive_ = false;
  bool bot_ = false;
  PropertyTable props_;
};

// The room this device is in.
class Room {
 public:
  const std::string& name() const { return name_; }
  int playerCount() const { return static_cast<int>(members_.size()); }  // inactive ones included
  int maxPlayers() const { return maxPlayers_; }
  bool isOpen() const { return open_; }
  bool isVisible() const { return visible_; }
  const std::string& pool() const { return pool_; }
  int hostNumber() const { return host_; }
  const Player* host() const { return player(host_); }
  const Player* player(int number) const;
  // Every player, by ascending number.
  std::vector<const Player*> players() const;

 private:
  friend class RoomService;
  std::string name_;
  int maxPlayers_ = 0;
  bool open_ = true;
  bool visible_ = true;
  std::string pool_;
  int host_ = 0;
  std::map<int, Player*> members_;  // the local player's entry points at RoomService::local_
};

// One room of the lobby's list, as an update reports it.
struct RoomListEntry {
  std::string name;
  bool isOpen = true;
  bool isVisible = true;
  bool removedFromList = false;
  int playerCount = 0;
  int maxPlayers = 0;
  bool operator==(const RoomListEntry&) const = default;
};

struct RoomOptions {
  int maxPlayers = 8;
  bool isOpen = true;
  bool isVisible = true;
  std::string pool;  // matchmaking pool; random joins with the same pool find the room
};

enum class DisconnectCause {
  None,
  ClientDisconnect,  // this device asked for it
  ConnectFailed,     // the service could not be reached
  ConnectionLost,    // the connection dropped
  ClosedByService,   // the service ended the session (see disconnectMessage)
  NoTransport,       // this device has no way to reach a service
};
std::string_view toString(DisconnectCause cause);

// Where the reconnect token outlives the page: per browser tab (sessionStorage), so that a
// second tab never takes the first one's seat. Without one the token lives in memory.
class TokenKeeper {
 public:
  virtual ~TokenKeeper() = default;
  virtual std::string Load() = 0;
  virtual void Store(const std::string& token) = 0;
};

// A keeper in memory that a test shares between a device and the one that replaces it.
class SharedTokenKeeper : public TokenKeeper {
 public:
  explicit SharedTokenKeeper(std::shared_ptr<std::string> token) : token_(std::move(token)) {}
  std::string Load() override { return *token_; }
  void Store(const std::string& token) override { *token_ = token; }

 private:
  std::shared_ptr<std::string> token_;
};

class RoomService {
 public:
  RoomService(Device& device, std::unique_ptr<MultiplayerTransport> transport, std::string address = {});
  ~RoomService();
  RoomService(const RoomService&) = delete;
  RoomService& operator=(const RoomService&) = delete;

  // Provides a client on the device (replacing an earlier one).
  static RoomService& Install(Device& device, std::unique_ptr<MultiplayerTransport> transport,
                              std::string address = {});
  // The device's client; a device without one gets a client that cannot connect.
  static RoomService& Of(Device& device);
  static RoomService& Current();

  Device& device() const { return device_; }

  // ---- settings, before connecting
  void SetPlayerName(std::string name) {
    playerName_ = name;
    local_.name_ = std::move(name);
  }
  // The name set here, or after connecting the name the service knows.
  const std::string& playerName() const { return playerName_; }
  void SetGameVersion(std::string version) { gameVersion_ = std::move(version); }
  const std::string& gameVersion() const { return gameVersion_; }
  void SetAddress(std::string address) { address_ = std::move(address); }
  const std::string& address() const { return address_; }
  // When on, a scene that the room's host loads for the room is loaded here too.
  void SetAutomaticallySyncScene(bool on) { syncScene_ = on; }
  bool automaticallySyncScene() const { return syncScene_; }

  // ---- connection
  // Connects with the settings above; OnConnectedToMaster or OnDisconnected follows.
  bool Connect();
  // Connects again as the same player and takes back its place in the last room, keeping its
  // number (OnJoinedRoom, or OnJoinRoomFailed when the room no longer holds it).
  bool ReconnectAndRejoin();
  void Disconnect();
  // Keeps the token of every welcome there, and takes the one it holds now.
  void SetTokenKeeper(std::unique_ptr<TokenKeeper> keeper);
  // In a running match, ping the service every 2 s and take 6 s without a word as a lost
  // connection. For devices whose frames follow the wall clock (the browser, bots); off by
  // default, as a test that runs frames faster than time would see silence that is not there.
  void SetLineWatch(bool on) { lineWatch_ = on; }
  // This device (a reloaded page) held a seat in `room` and has what it takes to rebuild its
  // match there: a return with the match's log loads the room's scene and replays the whole log.
  // False when no token is kept (another tab's match, or none).
  bool ExpectMatchIn(std::string room);
  const std::string& token() const { return token_; }
  // What the service said of the token this device presented at its last welcome: whether a
  // seat was still held for it, or the player was gone, or the token was not known at all.
  wire::TokenSeat tokenSeat() const { return tokenSeat_; }

  bool IsConnected() const { return connecting_ || connected_; }  // up or on the way
  bool IsConnectedAndReady() const { return connected_; }
  // Connected to the service and idle: outside the lobby and rooms, no join under way.
  bool IsConnectedAndIdle() const;
  bool InLobby() const { return connected_ && inLobby_; }
  bool InRoom() const { return connected_ && room_.has_value(); }
  DisconnectCause disconnectCause() const { return cause_; }
  const std::string& disconnectMessage() const { return causeMessage_; }

  // ---- lobby and rooms
  bool JoinLobby();
  bool LeaveLobby();
  // Joins an open, visible room; only among rooms of `pool` when one is given.
  bool JoinRandomRoom(std::optional<std::string> pool = std::nullopt);
  // An empty name lets the service name the room.
  bool CreateRoom(std::string name, RoomOptions options = {});
  bool JoinRoom(std::string name);
  // `becomeInactive`: the service holds the player's place for a while (ReconnectAndRejoin).
  bool LeaveRoom(bool becomeInactive = false);
  // Host only; the change reaches every device of the room.
  void SetRoomOpen(bool open) { SetRoomFlags(open, std::nullopt); }
  void SetRoomVisible(bool visible) { SetRoomFlags(std::nullopt, visible); }
  void SetRoomFlags(std::optional<bool> open, std::optional<bool> visible);

  const Room* CurrentRoom() const { return room_ ? &*room_ : nullptr; }
  // The local player, in a room or not; its table keeps the local-only entries across rooms.
  const Player& LocalPlayer() const { return local_; }
  bool IsMasterClient() const { return room_ && room_->host_ != 0 && room_->host_ == local_.number_; }
  // Players of the room by ascending number; empty outside a room.
  std::vector<const Player*> PlayerList() const;

  // ---- player properties
  // Publishes the named keys of the local player: every device of the room merges them into its
  // copy and hears OnPlayerPropertiesUpdate with these keys. The local copy changes at once.
  // Local-only keys among them are written locally and never sent.
  void SetPlayerProperties(const PropertyTable& props);
  // Writes the local player's table on this device only.
  void SetLocalProperty(std::string key, PropertyValue value);
  void ReplaceLocalProperties(PropertyTable table);

  // ---- scenes, spawning, remote calls
  // Loads a scene for the room: from the host every device of the room loads it; from a guest,
  // or outside a room, only this device. Messages that arrive meanwhile wait for the new scene.
  void LoadLevel(const std::string& scene);
  // Named templates that spawns instantiate; scenes register theirs when they are built.
  void RegisterTemplate(std::string name, Template templ);
  bool HasTemplate(std::string_view name) const { return templates_.find(name) != templates_.end(); }
  // Instantiates the template at the origin here at once and on every other device of the room.
  Element* Spawn(const std::string& templateName);
  // A remote call to all players, this device included: its copy of `object` runs `method` at
  // once, the other devices' copies in arrival order. Returns false when nothing was sent. An
  // ordered call (the policy says so) runs here too only when its echo comes back.
  bool Call(std::string_view object, std::string_view method, wire::CallArg arg = {});
  // The player whose call is running, during a remote-call handler; nullptr otherwise.
  const Player* callSender() const { return callSender_; }
  // During a handler: the call is an old one, replayed to rebuild the match after a return to the
  // room. Handlers restore state and skip what belongs to the moment (sounds, announcements).
  bool replaying() const { return replaying_; }
  // The scene of the room's match this device plays (kept through a lost line); empty outside one.
  const std::string& matchScene() const { return matchScene_; }

  // How the last return to a held seat went, as OnJoinedRoom hears it.
  enum class MatchReturn {
    None,       // not a return into a running match
    Resumed,    // the match goes on here, with what was missed replayed
    NotDealtIn, // the match began while this player was away: it is not in it
    Unfit,      // the room's match is not the one on this device (or cannot be rebuilt)
    Restored,   // a reloaded device: the room's scene loads and the whole log is replayed in it
  };
  MatchReturn matchReturn() const { return matchReturn_; }
  // The last room joined was a held seat taken back (joined with `rejoined`).
  bool rejoined() const { return rejoined_; }

  // ---- service-wide counts (refreshed by the service; RequestCounts asks now)
  int CountOfPlayers() const { return counts_.online; }
  int CountOfPlayersInRooms() const { return counts_.inRooms; }
  int CountOfRooms() const { return counts_.rooms; }
  void RequestCounts();

  // ---- bots
  // How many bots the service seats in a room at most (0: it has none), as its welcome said.
  int BotsOffered() const { return botsOffered_; }
  // Host only: asks the service for `count` bots, which join the room as players (an error with
  // op "addBots" when none can come).
  bool AddBots(int count);
  // Requests for bots the service turned down, since this client was made.
  int BotsRefused() const { return botsRefused_; }
  // A player's name as the lists show it (a bot's with its mark): the running call's sender when
  // that is the one named, else the room's player of that name; an unknown name as it is.
  std::string ShownNameOf(const std::string& name) const;

  // The frame hook: takes the transport's events and delivers them. Runs before the components
  // tick; tests need not call it.
  void Pump();

 private:
  struct Item {
    enum class Kind {
      Opened,         // the transport is up
      Closed,         // the transport ended
      Message,        // one event of the service
      SpawnExisting,  // objects of the room joined, to make after its scene is loaded
      Disconnected,   // a disconnect this device decided on: only the callback is left
      Replay,         // a returning device's match log, to run once its scene is built
    } kind;
    wire::ServerMessage message;
    std::string text;
    bool failed = false;
    std::vector<wire::SpawnedObject> objects;
    DisconnectCause cause = DisconnectCause::None;
    std::vector<wire::CallEvent> calls;
  };
  enum class Pending { None, Create, Join, Random, Rejoin };

  void Enqueue(TransportEvent event);
  void Deliver(Item& item);
  void Handle(const wire::ServerMessage& message);
  void OnOpened();
  void OnClosed(std::string text, bool failed);
  void OnWelcome(const wire::Welcome& m);
  void OnError(const wire::Error& m);
  void OnJoined(const wire::Joined& m);
  void OnPlayerEntered(const wire::PlayerEntered& m);
  void OnPlayerLeft(const wire::PlayerLeft& m);
  void OnHostSwitched(const wire::HostSwitched& m);
  void OnPropertiesUpdated(const wire::PropertiesUpdated& m);
  void OnCall(const wire::CallEvent& m);
  // The sender's own copy runs at the echo (the policy's `ordered`).
  static bool IsOrdered(std::string_view method);
  void NoteSeq(std::uint64_t seq);
  void StartMatchRecord();
  void Replay(const std::vector<wire::CallEvent>& calls, bool skipOwn);
  void OnSceneLoad(const wire::SceneLoad& m);
  void OnSpawned(const wire::SpawnedObject& object);
  void SpawnExisting(const std::vector<wire::SpawnedObject>& objects);

  bool Send(const wire::ClientMessage& message);
  bool StartConnect(bool rejoin);
  bool NeedConnected(std::string_view what);
  void LeaveRoomLocally();
  void ResetConnection();
  void RefreshHostFlags();
  Player* FindPlayer(int number);
  void RunLocal(ServiceCallbacks* target, std::string_view object, std::string_view method,
                const wire::CallArg& arg, const Player* sender);
  ServiceCallbacks* FindShared(std::string_view object) const;
  Element* InstantiateTemplate(const std::string& name);
  template <class F>
  void Notify(F&& f);
  void Warn(std::string line);

  Device& device_;
  std::unique_ptr<MultiplayerTransport> transport_;
  std::shared_ptr<bool> alive_;  // the frame hook outlives a replaced client

  std::string playerName_;
  std::string gameVersion_;
  std::string address_;
  bool syncScene_ = false;

  bool connecting_ = false;  // Open or hello under way
  bool opened_ = false;      // the transport reported Opened for this connection
  bool connected_ = false;   // welcomed
  bool inLobby_ = false;
  bool leaving_ = false;
  bool rejoinAfterWelcome_ = false;
  bool useToken_ = false;
  Pending pending_ = Pending::None;
  std::string token_;
  wire::TokenSeat tokenSeat_ = wire::TokenSeat::None;
  DisconnectCause cause_ = DisconnectCause::None;
  std::string causeMessage_;
  std::optional<wire::Error> lastError_;  // the service's last word before it closed

  Player local_;
  std::map<int, std::unique_ptr<Player>> others_;
  std::optional<Room> room_;
  std::string lastRoom_;
  std::set<std::string, std::less<>> roomKeys_;           // local keys that came from or went to the room
  std::map<std::string, int, std::less<>> pendingOwn_;    // own published keys not yet echoed
  wire::Counts counts_;
  int botsOffered_ = 0;
  int botsRefused_ = 0;

  std::deque<Item> queue_;
  std::vector<TransportEvent> polled_;
  bool holding_ = false;  // a scene is loading for the room: the rest waits for it

  std::map<std::string, Template, std::less<>> templates_;
  std::map<int, Element::Id> objects_;                            // spawned: service id -> element
  std::deque<std::pair<std::string, Element::Id>> ownSpawns_;  // sent, not yet numbered
  const Player* callSender_ = nullptr;
  bool replaying_ = false;
  // The calls this device has had since the room's scene was loaded here, by seq: a returning
  // device keeps its match only when the service's log starts with one of them.
  std::string matchScene_;
  std::set<std::uint64_t> matchSeqs_;
  MatchReturn matchReturn_ = MatchReturn::None;
  std::string expectedMatchRoom_;
  bool rejoined_ = false;
  // The line in a running match, on the unscaled clock: a ping every kMatchPing seconds, and a
  // service silent for kMatchSilence seconds counts as a lost connection (the service does the
  // same from its side), so that a phone whose network went quiet stops acting as host.
  static constexpr double kMatchPing = 2;
  static constexpr double kMatchSilence = 6;
  bool lineWatch_ = false;
  double heardAt_ = 0;
  double pingedAt_ = 0;
  // Own calls of the match sent and not yet echoed: at a return, ones still missing never reached
  // the others, so what this device ran of them is its own; the match is then rebuilt from the log.
  int ownUnechoed_ = 0;
  void WatchLine();
  std::unique_ptr<TokenKeeper> tokenKeeper_;
};

}  // namespace quorlani
