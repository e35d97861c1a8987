#pragma once
// The room engine: every room, player, property and remote call of the service, with
// no sockets, clocks or threads. The caller passes the time into each entry point and
// takes the messages it produced from the outbox afterwards. Same inputs, same outputs.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/MatchLog.hpp"
#include "engine/RetiredTokens.hpp"
#include "engine/Settings.hpp"
#include "protocol/Wire.hpp"

namespace quorlani::server {

using ClientId = std::uint64_t;

// One message, encoded once however many clients receive it. Encoded when made, so that
// transports on other threads only read it.
class Outgoing {
 public:
  explicit Outgoing(wire::ServerMessage m, bool cached = false);
  // Encoded by another node of the service and relayed: only the text is known (`message` is empty).
  struct Relayed {};
  Outgoing(Relayed, std::string text, bool cached);
  const wire::ServerMessage message;
  const std::string& text() const { return text_; }
  // Part of the lobby's kept list: one copy shared by every reader, not made for this delivery.
  bool cached() const { return cached_; }

 private:
  const std::string text_;
  const bool cached_;
};

struct Delivery {
  ClientId to;
  std::shared_ptr<const Outgoing> message;
};

// The engine is done with a client; the transport sends what is queued, then closes.
struct Closing {
  ClientId client;
  wire::ErrorCode code;
  std::string reason;
};

// Bots the engine has promised a room: whoever runs the bots connects them (openBot) and they
// join the room by name while it is open.
struct BotRequest {
  std::string version;
  std::string room;
  int count = 0;
};

struct Outbox {
  std::vector<Delivery> deliveries;  // in order, per client and overall
  std::vector<Closing> closings;
  std::vector<BotRequest> bots;
  bool empty() const { return deliveries.empty() && closings.empty() && bots.empty(); }
};

struct Stats {
  std::size_t connections = 0;  // transports open, with or without "hello"
  std::size_t online = 0;       // said "hello"
  std::size_t rooms = 0;
  std::size_t playersInRooms = 0;  // active
  std::size_t inactivePlayers = 0;
  std::uint64_t framesIn = 0;
  std::uint64_t calls = 0;          // remote calls fanned out
  std::uint64_t deliveries = 0;     // messages addressed to clients
  std::uint64_t disconnectedForViolations = 0;
  std::size_t matchLogCalls = 0;      // calls held in the rooms' match logs
  std::uint64_t replaysSent = 0;      // returning players given their match's calls
  std::uint64_t matchLogsGivenUp = 0; // logs that outgrew their bound
  std::size_t bots = 0;               // bot connections
  std::size_t botsPromised = 0;       // asked for, not seated yet
  std::array<std::uint64_t, wire::kErrorCodeCount> errors{};  // error events sent, by code
};

class Engine {
 public:
  explicit Engine(Settings settings = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A transport accepted a connection; it has helloTimeout to say "hello".
  void open(ClientId client, Millis now);
  // A connection of the program that runs the bots: its player is a bot, which every device is
  // told. Only the embedding opens these; nothing a client sends makes one.
  void openBot(ClientId client, Millis now);
  // The "hello" of a client (opened or not: in-process transports call this directly).
  void connect(ClientId client, std::string name, std::string gameVersion, Millis now,
               std::string token = {});
  // A text frame as received: size, rate and syntax are checked here.
  void handleFrame(ClientId client, std::string_view frame, Millis now);
  // A decoded operation (rate-limited like a frame).
  void handle(ClientId client, const wire::ClientMessage& message, Millis now);
  // The transport is gone. Idempotent; unknown clients are ignored.
  void disconnect(ClientId client, Millis now);
  // Expiries: hello timeouts, inactive players, empty rooms; periodic counts.
  void tick(Millis now);

  Outbox take();
  const Outbox& outbox() const { return out_; }
  Stats stats() const;
  // The client is an active player of a room whose match has begun (a scene is loaded): the
  // transport watches its line closely, so that a silent phone passes the host on soon.
  bool inMatch(ClientId client) const;
  // The clients whose inMatch() may have changed since the last call (some perhaps twice, or
  // unchanged after all), so that the transport need not ask about every connection.
  std::vector<ClientId> takeMatchChanges() { return std::exchange(matchChanges_, {}); }
  const Settings& settings() const { return settings_; }

  // For a service of several nodes. A player moves between nodes' engines without noticing:
  // `release` forgets a client quietly, `adopt` takes it in as if it had said "hello" here
  // (token kept, nothing sent).
  struct Identity {
    std::string name;
    std::string version;
    std::string token;
    bool inLobby = false;
    bool inRoom = false;
  };
  std::optional<Identity> identity(ClientId client) const;
  void adopt(ClientId client, const Identity& who, Millis now);
  void release(ClientId client, Millis now);
  bool hasRoom(const std::string& version, std::string_view name) const;
  // The token holds a place (active or inactive) in a room of this engine.
  bool holdsSeat(const std::string& token) const;
  struct RoomSummary {
    std::string version;
    wire::RoomEntry entry;
    std::string pool;
    std::uint64_t serial = 0;  // creation order on this engine
    std::vector<std::string> tokens;  // of every seat, inactive ones too
  };
  std::vector<RoomSummary> rooms() const;
  // Changes whenever what rooms() would say changes (a room made, changed, or gone).
  std::uint64_t roomsRevision() const { return roomsRevision_; }
  // The other nodes' rooms of a game version, as lobby entries (open, visible ones are listed):
  // the whole set each time; the lobby gets the differences.
  void setForeignRooms(const std::string& version, std::vector<wire::RoomEntry> entries);
  // The other nodes' counts, added to this engine's own in every counts the players see.
  void setForeignCounts(wire::Counts counts) { foreignCounts_ = counts; }

 private:
  struct Member;
  struct Room;
  struct Client;
  struct Session;
  struct Space;

  Client* findClient(ClientId id);
  Space& space(const std::string& version);
  void pruneSpace(const std::string& version);
  Room* findRoom(const std::string& version, std::string_view name);
  Member* member(Room& room, int number);
  Member* memberOf(const Client& c);
  wire::Counts counts() const;

  void send(ClientId to, wire::ServerMessage m);
  void sendShared(ClientId to, const std::shared_ptr<const Outgoing>& m);
  void broadcast(Room& room, wire::ServerMessage m, int exceptNumber = 0);
  void error(Client& c, wire::ErrorCode code, std::string message, std::string_view op);
  void close(Client& c, wire::ErrorCode code, std::string reason);
  bool violation(wire::ErrorCode code) const;
  bool checkText(Client& c, std::string_view s, std::size_t max, const char* what, std::string_view op);

  void dispatch(Client& c, const wire::ClientMessage& m, Millis now);
  void onHello(Client& c, const wire::Hello& m);
  void onJoinLobby(Client& c);
  void onLeaveLobby(Client& c);
  void onCreateRoom(Client& c, const wire::CreateRoom& m);
  void onJoinRoom(Client& c, const wire::JoinRoom& m);
  void onJoinRandom(Client& c, const wire::JoinRandom& m);
  void onRejoin(Client& c);
  void onLeaveRoom(Client& c, const wire::LeaveRoom& m, Millis now);
  void onSetRoom(Client& c, const wire::SetRoom& m);
  void onSetProperties(Client& c, const wire::SetProperties& m);
  void onCall(Client& c, const wire::Call& m);
  void onLoadScene(Client& c, const wire::LoadScene& m);
  void onSpawn(Client& c, const wire::Spawn& m);
  bool refereeAllows(Client& c, Room& room, const std::string& method);
  void onAddBots(Client& c, const wire::AddBots& m);
  void releaseBots(Room& room, Millis now);
  void forgetPromisedBots(Room& room);

  void enterRoom(Client& c, Room& room);
  void returnToRoom(Client& c, Room& room, Member& m);
  void leaveRoom(Client& c, bool holdInactive, Millis now);
  void leaveLobbyQuietly(Client& c);
  void dropMember(Room& room, int number);
  void releaseSlot(const std::string& token, const Room& room);
  void chooseHost(Room& room);
  void giveHeldCalls(Room& room);
  void removeRoom(Room& room);
  void updateWatch(Room& room);
  void detach(Client& c, bool holdInactive, Millis now);
  void markDirty(Room& room);
  void flushRoomList();
  void buildRoomList(Space& sp);
  Room* oldestAbandonedRoom();
  void finish(Millis now);
  std::string nextToken();
  void retire(const std::string& token);
  wire::TokenSeat seatOf(const std::string& token, const std::string& version);

  wire::Joined joinedMessage(const Room& room, int you, bool rejoined) const;
  wire::PlayerInfo playerInfo(const Member& m) const;
  wire::RoomEntry entry(const Room& room) const;

  Settings settings_;
  std::unordered_map<ClientId, std::unique_ptr<Client>> clients_;
  std::unordered_map<std::string, std::unique_ptr<Session>> sessions_;  // by token
  RetiredTokens retired_;  // of sessions that ended
  std::map<std::string, std::unique_ptr<Space>> spaces_;                // by game version
  std::set<std::pair<Millis, ClientId>> awaitingHello_;
  // Keyed by creation serial, so that every walk over rooms is in a reproducible order.
  std::map<std::uint64_t, Room*> watched_;  // rooms with inactive members or without active ones
  std::map<std::uint64_t, Room*> dirty_;    // rooms whose room-list entry may have changed
  std::uint64_t roomsRevision_ = 0;
  std::vector<std::pair<std::string, wire::RoomEntry>> removedEntries_;  // version, entry
  std::vector<ClientId> matchChanges_;  // see takeMatchChanges
  std::vector<ClientId> doomed_;  // closed during this entry point; erased at its end
  Millis lastNow_{0};
  Outbox out_;
  Stats totals_;
  std::uint64_t roomSerial_ = 0;
  std::uint64_t tokenSerial_ = 0;
  std::uint64_t matchSerial_ = 0;
  std::size_t roomCount_ = 0;
  std::size_t activeInRooms_ = 0;
  std::size_t inactiveCount_ = 0;
  std::size_t online_ = 0;
  std::size_t bots_ = 0;          // bot connections that said hello
  std::size_t botsPromised_ = 0;  // over every room
  Millis lastCountsPush_{0};
  Millis lastListFlush_{0};
  wire::Counts lastCounts_{};
  wire::Counts foreignCounts_{};
  std::vector<std::pair<std::string, wire::RoomEntry>> foreignChanges_;  // version, entry
};

}  // namespace quorlani::server
