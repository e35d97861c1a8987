/*
 * Runs the lobby and rooms of a multiplayer game as a state machine: the caller passes in
 * connections, messages and the time, then collects the resulting messages and closings with
 * take(). A message goes through dispatch() to its handler, which answers a refusal with error()
 * or else changes the state and tells those concerned. Clients, sessions and rooms point at each
 * other and feed running counters, so seats change hands through enterRoom, returnToRoom,
 * leaveRoom and dropMember. Closed clients stay in memory until finish(), and time limits take
 * effect when tick() is called.
 */
#include "engine/Engine.hpp"

#include <algorithm>

#include "engine/MatchReferee.hpp"
#include "engine/TokenBucket.hpp"
#include "protocol/RoomProtocol.hpp"

namespace quorlani::server {

using wire::ErrorCode;

namespace {

// A table that grew for a crowd keeps its buckets after the crowd has gone: give them back
// once it is mostly empty.
template <class Map>
void shrinkIfSparse(Map& map) {
  // The factor 8 leaves a wide margin, so a table near the limit is not rebuilt again and again:
  // 4096 buckets with 500 entries shrink (4000 < 4096), with 512 they stay. rehash(0) lets the
  // container pick the smallest bucket count its load factor permits.
  if (map.bucket_count() > 1024 && map.size() * 8 < map.bucket_count()) map.rehash(0);
}

// Empties a list of the moment; one that grew for a crowd gives its buffer back.
template <class Vector>
void clearAndRelease(Vector& v) {
  v.clear();
  // clear() keeps the capacity, so the buffer is released by swapping with an empty temporary,
  // which frees it when it dies. Up to 256 elements the buffer is kept for the next use.
  if (v.capacity() > 256) Vector().swap(v);
}

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // the test below 0x20; the cast keeps such names allowed.
    auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7f;
  });
}

const char* typeName(protocol::ArgType t) {
  switch (t) {
    case protocol::ArgType::None: return "no argument";
    case protocol::ArgType::Integer: return "an integer argument";
    case protocol::ArgType::String: return "a string argument";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // still warn when a new argument type is not handled here.
  return "";
}

bool argMatches(const wire::CallArg& arg, protocol::ArgType t) {
  switch (t) {
    // A call without an argument carries std::monostate, so None demands that nothing was sent
    // rather than ignoring what was.
    case protocol::ArgType::None: return std::holds_alternative<std::monostate>(arg);
    case protocol::ArgType::Integer: return std::holds_alternative<std::int32_t>(arg);
    case protocol::ArgType::String: return std::holds_alternative<std::string>(arg);
  }
  return false;
}

bool valueMatches(const wire::PropValue& v, protocol::ValueType t) {
  switch (t) {
    case protocol::ValueType::Bool: return std::holds_alternative<bool>(v);
    case protocol::ValueType::Integer: return std::holds_alternative<std::int32_t>(v);
    case protocol::ValueType::String: return std::holds_alternative<std::string>(v);
  }
  return false;
}

// Longer lists are cut into several messages: 450 entries travel as 200, 200 and 50.
constexpr std::size_t kRoomListChunk = 200;

}  // namespace

// ---- internal records

struct Engine::Member {
  // Given out from Room::nextNumber, which starts at 1 and only grows. Thus 0 can stand for
  // "nobody" in Room::host and Client::number, and a number is not reused within a room.
  int number = 0;
  std::string name;
  // 0 while the member is inactive; a returning player brings a new connection id.
  ClientId client = 0;
  bool inactive = false;
  Millis inactiveSince{0};
  std::string token;
  wire::Properties props;
  std::uint64_t match = 0;  // the match this player was in when it began (MatchLog serial)
  std::map<std::string, Millis, std::less<>> pacedAt;  // the last accepted call of each paced method
  bool bot = false;
};

struct Engine::Room {
  std::uint64_t serial = 0;
  std::string version;
  std::string name;
  std::string pool;
  int maxPlayers = 0;
  bool open = true;
  bool visible = true;
  int host = 0;
  int nextNumber = 1;
  // Members with a connection. members.size() also counts the held seats of inactive players and
  // is what fullness is measured by; this count decides when the room is empty.
  int active = 0;
  // Number of the last broadcast call, which gives the calls of a room their order. Held calls
  // carry 0 instead.
  std::uint64_t seq = 0;
  std::string scene;
  std::vector<Member> members;  // ascending numbers
  std::vector<wire::SpawnedObject> objects;
  int nextObjectId = 1;
  ClientId creator = 0;
  MatchLog log;
  bool listed = false;  // the lobby was last told that the room is on the list
  bool empty = false;   // no active members since emptySince
  Millis emptySince{0};
  MatchReferee referee;  // the prizes of the room's match
  // Calls kept for the room's next host in this match (the last of each method), never broadcast.
  std::map<std::string, wire::CallEvent, std::less<>> heldForHost;
  int botsPromised = 0;  // bots asked for and not seated yet
};

struct Engine::Client {
  ClientId id = 0;
  Millis openedAt{0};
  // Set by open() and not by connect() or adopt(). It tells whether the client was entered in
  // awaitingHello_ and must be taken out again.
  bool opened = false;
  bool hello = false;
  // Set once the client has been detached. From then on findClient() no longer returns it, and the
  // record waits in doomed_ for finish().
  bool closing = false;
  std::string name;
  std::string version;
  std::string token;
  TokenBucket ops;
  TokenBucket violations;
  TokenBucket creates;
  std::uint64_t created = 0;  // serial of the last room this connection created
  bool inLobby = false;
  Room* room = nullptr;
  // The client's number in `room`, 0 outside a room. It must change together with `room`, since
  // memberOf() looks the member up by both.
  int number = 0;
  bool bot = false;  // opened by the embedding as a bot's connection
};

// A player identity across connections: the token of "welcome".
struct Engine::Session {
  // A token is honoured only for the game version it was issued for.
  std::string version;
  ClientId client = 0;  // 0 while disconnected
  Room* room = nullptr;  // the room of the player's slot, active or inactive
  int number = 0;
};

// Everything of one game version; versions never meet.
struct Engine::Space {
  std::map<std::string, std::unique_ptr<Room>, std::less<>> rooms;
  std::set<ClientId> lobby;
  std::map<std::string, wire::RoomEntry, std::less<>> foreign;  // other nodes' listed rooms
  // Counter for the names of rooms created without one. It goes when the space is pruned, so
  // numbering then starts again.
  std::uint64_t autoNames = 0;
  // The whole list as a joiner receives it, encoded once and shared by every joiner until the
  // list changes; empty: made again at the next join.
  std::vector<std::shared_ptr<const Outgoing>> list;
};

// The text is encoded from the member `message`, because the parameter `m` has been moved from by
// then. This needs `message` to be declared before `text_`, as members are initialised in the
// order of their declaration.
Outgoing::Outgoing(wire::ServerMessage m, bool cached)
    : message(std::move(m)), text_(wire::encode(message)), cached_(cached) {}
// For text that is already encoded: `message` stays default-constructed, so only the text is
// meaningful here.
Outgoing::Outgoing(Relayed, std::string text, bool cached) : message(), text_(std::move(text)), cached_(cached) {}

// ---- construction

Engine::Engine(Settings settings) : settings_(std::move(settings)) {}
Engine::~Engine() = default;

Outbox Engine::take() {
  Outbox out;
  // Swapping hands over everything queued so far and leaves an empty outbox, so nothing is
  // delivered twice.
  std::swap(out, out_);
  return out;
}

Stats Engine::stats() const {
  // Starts from the running totals and fills in the values of this moment, which are kept in
  // counters of their own and not in totals_.
  Stats s = totals_;
  s.connections = clients_.size();
  s.online = online_;
  s.rooms = roomCount_;
  s.playersInRooms = activeInRooms_;
  s.inactivePlayers = inactiveCount_;
  s.bots = bots_;
  s.botsPromised = botsPromised_;
  return s;
}

bool Engine::inMatch(ClientId id) const {
  auto it = clients_.find(id);
  if (it == clients_.end() || it->second->closing || !it->second->room) return false;
  // The log's serial is 0 until the first onLoadScene by a host starts it, so a room still waiting
  // for its first scene is not in a match.
  return it->second->room->log.serial() != 0;
}

wire::Counts Engine::counts() const {
  return {static_cast<int>(online_) + foreignCounts_.online, static_cast<int>(activeInRooms_) + foreignCounts_.inRooms,
          static_cast<int>(roomCount_) + foreignCounts_.rooms};
}

// ---- several nodes

std::optional<Engine::Identity> Engine::identity(ClientId id) const {
  auto it = clients_.find(id);
  // A client that has not said hello has no token or version yet, so there is nothing to hand on.
  if (it == clients_.end() || it->second->closing || !it->second->hello) return std::nullopt;
  const Client& c = *it->second;
  return Identity{c.name, c.version, c.token, c.inLobby, c.room != nullptr};
}

// Takes in a client that has already been greeted: it gets its name, version and token without a
// hello, and no welcome is sent. An id already known or an empty token leaves everything as it is.
void Engine::adopt(ClientId id, const Identity& who, Millis now) {
  lastNow_ = now;
  if (clients_.count(id) || who.token.empty()) return;
  auto c = std::make_unique<Client>();
  c->id = id;
  c->hello = true;
  c->name = who.name;
  c->version = who.version;
  c->token = who.token;
  // operator[] leaves a null pointer for an unknown token. A session found here is kept as it is,
  // together with a seat it may hold, and is only pointed at the new connection.
  auto& s = sessions_[who.token];
  if (!s) {
    s = std::make_unique<Session>();
    s->version = who.version;
  }
  s->client = id;
  ++online_;
  if (who.inLobby) {
    // The client is put back in the lobby without a new JoinedLobby or list; it gets the
    // differences from the next flush on.
    space(who.version).lobby.insert(id);
    c->inLobby = true;
  }
  clients_.emplace(id, std::move(c));
  finish(now);
}

// Lets a client go without a message to it or an entry in the closings. Its seat is held like that
// of a lost connection when playerTtl is above 0.
void Engine::release(ClientId id, Millis now) {
  lastNow_ = now;
  auto it = clients_.find(id);
  if (it == clients_.end() || it->second->closing) return;
  detach(*it->second, settings_.playerTtl.count() > 0, now);
  it->second->closing = true;
  doomed_.push_back(id);
  finish(now);
}

// Replaces the known rooms of other nodes for one version and queues only the differences for the
// lobby. Entries that are closed, hidden or marked removed count as absent.
void Engine::setForeignRooms(const std::string& version, std::vector<wire::RoomEntry> entries) {
  std::map<std::string, wire::RoomEntry, std::less<>> next;
  for (auto& e : entries)
    if (e.open && e.visible && !e.removed) {
      // The key is copied out before the entry is moved, so it does not depend on the order in
      // which the two are built. Of two entries with one name the first stays.
      std::string name = e.name;
      next.emplace(std::move(name), std::move(e));
    }
  auto sit = spaces_.find(version);
  // space() would create a record for a version that nobody uses, only for pruneSpace to remove it
  // again.
  if (sit == spaces_.end() && next.empty()) return;
  Space& sp = space(version);
  bool changed = false;
  for (const auto& [name, e] : sp.foreign)
    if (!next.count(name)) {
      // Lobby clients need an explicit removal: the old entry is sent once more, marked removed
      // and with no players.
      wire::RoomEntry gone = e;
      gone.removed = true;
      gone.players = 0;
      foreignChanges_.emplace_back(version, std::move(gone));
      changed = true;
    }
  for (const auto& [name, e] : next)
    if (auto old = sp.foreign.find(name); old == sp.foreign.end() || !(old->second == e)) {
      foreignChanges_.emplace_back(version, e);
      changed = true;
    }
  sp.foreign = std::move(next);
  // The cached list for joiners still shows the old rooms; emptied, it is rebuilt at the next
  // join.
  if (changed) sp.list.clear();
  pruneSpace(version);
}

bool Engine::hasRoom(const std::string& version, std::string_view name) const {
  auto sit = spaces_.find(version);
  return sit != spaces_.end() && sit->second->rooms.find(name) != sit->second->rooms.end();
}

bool Engine::holdsSeat(const std::string& token) const {
  auto it = sessions_.find(token);
  // True for an active as well as a held seat, since the session keeps its room in both cases.
  return it != sessions_.end() && it->second->room != nullptr;
}

std::vector<Engine::RoomSummary> Engine::rooms() const {
  std::vector<RoomSummary> all;
  all.reserve(roomCount_);
  for (const auto& [version, sp] : spaces_)
    for (const auto& [name, room] : sp->rooms) {
      RoomSummary r{version, entry(*room), room->pool, room->serial, {}};
      r.tokens.reserve(room->members.size());
      for (const auto& m : room->members) r.tokens.push_back(m.token);
      all.push_back(std::move(r));
    }
  return all;
}

// ---- lookups

Engine::Client* Engine::findClient(ClientId id) {
  auto it = clients_.find(id);
  // A closing client counts as gone, so messages that still arrive for it, or a bot release that
  // reaches it, have no effect.
  if (it == clients_.end() || it->second->closing) return nullptr;
  return it->second.get();
}

// Creates the space on first use. The reference holds until pruneSpace() removes the space, which
// leaving the lobby or removing a room can cause, so take it after such steps.
Engine::Space& Engine::space(const std::string& version) {
  auto& s = spaces_[version];
  if (!s) s = std::make_unique<Space>();
  return *s;
}

Engine::Room* Engine::findRoom(const std::string& version, std::string_view name) {
  auto sit = spaces_.find(version);
  if (sit == spaces_.end()) return nullptr;
  auto it = sit->second->rooms.find(name);
  return it == sit->second->rooms.end() ? nullptr : it->second.get();
}

// Binary search, which relies on `members` being in ascending order. The pointer is valid until a
// member is added or erased.
Engine::Member* Engine::member(Room& room, int number) {
  auto it = std::lower_bound(room.members.begin(), room.members.end(), number,
                             [](const Member& m, int n) { return m.number < n; });
  return it != room.members.end() && it->number == number ? &*it : nullptr;
}

Engine::Member* Engine::memberOf(const Client& c) { return c.room ? member(*c.room, c.number) : nullptr; }

// ---- output

void Engine::sendShared(ClientId to, const std::shared_ptr<const Outgoing>& m) {
  out_.deliveries.push_back({to, m});
  ++totals_.deliveries;
}

void Engine::send(ClientId to, wire::ServerMessage m) { sendShared(to, std::make_shared<Outgoing>(std::move(m))); }

// Encodes the message once and shares it among all receivers. Inactive members have no connection
// and are skipped. As numbers start at 1, an exceptNumber of 0 leaves nobody out.
void Engine::broadcast(Room& room, wire::ServerMessage m, int exceptNumber) {
  auto shared = std::make_shared<Outgoing>(std::move(m));
  for (const auto& mem : room.members)
    if (!mem.inactive && mem.number != exceptNumber) sendShared(mem.client, shared);
}

// Separates what a well-behaved game does not send from refusals that are part of normal play,
// such as a full room. A code that is not listed does not count against the client.
bool Engine::violation(ErrorCode code) const {
  switch (code) {
    case ErrorCode::MalformedFrame:
    case ErrorCode::UnknownOperation:
    case ErrorCode::BadField:
    case ErrorCode::FrameTooLarge:
    case ErrorCode::NotConnected:
    case ErrorCode::AlreadyConnected:
    case ErrorCode::InvalidName:
    case ErrorCode::RateLimited:
    case ErrorCode::NotHost:
    case ErrorCode::UnknownCall:
    case ErrorCode::BadArgument:
    case ErrorCode::UnknownProperty:
    case ErrorCode::LocalOnlyProperty:
    case ErrorCode::BadPropertyValue:
    case ErrorCode::TooManyProperties:
    case ErrorCode::TooLarge:
    case ErrorCode::TooManyObjects:
      return true;
    default:
      return false;
  }
}

// Answers a refusal and, for a violation, charges the client's allowance. This may close the
// client and take it out of its room, so callers return right after it. It reads the time from
// lastNow_, which is why entry points set that first.
void Engine::error(Client& c, ErrorCode code, std::string message, std::string_view op) {
  ++totals_.errors[static_cast<std::size_t>(code)];
  send(c.id, wire::Error{code, std::move(message), std::string(op)});
  // The order matters: take() spends from the allowance, so it runs only when the code is a
  // violation.
  if (violation(code) &&
      !c.violations.take(lastNow_, settings_.violationsPerMinute, settings_.violationsBurst, 60'000)) {
    ++totals_.disconnectedForViolations;
    close(c, ErrorCode::TooManyErrors, "too many refused messages");
  }
}

void Engine::close(Client& c, ErrorCode code, std::string reason) {
  // Detaching twice would lower the counters twice, so a second close does nothing.
  if (c.closing) return;
  ++totals_.errors[static_cast<std::size_t>(code)];
  send(c.id, wire::Error{code, reason, ""});
  out_.closings.push_back({c.id, code, std::string(wire::toString(code))});
  // A player replaced by its own new connection keeps its slot; offenders do not.
  detach(c, code == ErrorCode::Replaced && settings_.playerTtl.count() > 0, lastNow_);
  c.closing = true;
  // The record is not erased here, because callers up the stack still hold a reference to this
  // client.
  doomed_.push_back(c.id);
}

// ---- entry points

void Engine::open(ClientId id, Millis now) {
  lastNow_ = now;
  if (clients_.count(id)) return;
  auto c = std::make_unique<Client>();
  c->id = id;
  c->opened = true;
  c->openedAt = now;
  // Ordered by opening time, so tick() need only look at the front. The same pair is needed to
  // take the entry out again, which is why openedAt is stored and left unchanged.
  awaitingHello_.insert({now, id});
  clients_.emplace(id, std::move(c));
}

void Engine::openBot(ClientId id, Millis now) {
  open(id, now);
  // The mark must be set before hello, since onHello() counts bots and treats their names
  // differently. open() ignores an id already in use, so without the test for hello a greeted
  // player could be turned into a bot.
  if (Client* c = findClient(id); c && !c->hello) c->bot = true;
}

void Engine::connect(ClientId id, std::string name, std::string gameVersion, Millis now, std::string token) {
  lastNow_ = now;
  // Creates the client itself if open() was not called; such a client has no hello timeout. The
  // hello is made here and goes through dispatch(), so the checks of onHello() apply, but the
  // message rate is not charged.
  if (!clients_.count(id)) {
    auto c = std::make_unique<Client>();
    c->id = id;
    clients_.emplace(id, std::move(c));
  }
  if (Client* c = findClient(id))
    dispatch(*c, wire::Hello{wire::kProtocolVersion, std::move(name), std::move(gameVersion), std::move(token)},
             now);
  finish(now);
}

void Engine::handleFrame(ClientId id, std::string_view frame, Millis now) {
  lastNow_ = now;
  Client* c = findClient(id);
  if (!c) return;
  ++totals_.framesIn;
  // The rate is checked first and decoding comes last, so a flood of frames costs little work.
  // Refused frames are counted in framesIn too.
  if (!c->ops.take(now, settings_.opsPerSecond, settings_.opsBurst, 1000)) {
    error(*c, ErrorCode::RateLimited, "more than " + std::to_string(settings_.opsPerSecond) + " messages per second", "");
  } else if (frame.size() > settings_.maxFrameBytes) {
    error(*c, ErrorCode::FrameTooLarge,
          "frames are limited to " + std::to_string(settings_.maxFrameBytes) + " bytes", "");
  } else {
    auto decoded = wire::decodeClient(frame);
    if (!decoded) {
      // A copy, so that its message can be moved into the reply.
      auto e = decoded.error();
      error(*c, e.code, std::move(e.message), e.op);
    } else {
      dispatch(*c, decoded.value(), now);
    }
  }
  finish(now);
}

// The same path as handleFrame() for a message that is already decoded: there is no frame size to
// check, and the operation's name is known for the reply.
void Engine::handle(ClientId id, const wire::ClientMessage& message, Millis now) {
  lastNow_ = now;
  Client* c = findClient(id);
  if (!c) return;
  ++totals_.framesIn;
  if (!c->ops.take(now, settings_.opsPerSecond, settings_.opsBurst, 1000))
    error(*c, ErrorCode::RateLimited, "more than " + std::to_string(settings_.opsPerSecond) + " messages per second",
          wire::opName(message));
  else
    dispatch(*c, message, now);
  finish(now);
}

void Engine::disconnect(ClientId id, Millis now) {
  lastNow_ = now;
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client& c = *it->second;
  // A client closed by the service was detached in close() and already waits in doomed_; only the
  // cleanup in finish() is left to do.
  if (!c.closing) {
    detach(c, settings_.playerTtl.count() > 0, now);
    c.closing = true;
    doomed_.push_back(id);
  }
  finish(now);
}

// Does what depends on time alone: closes connections without a hello, drops held seats and empty
// rooms that have run out, and pushes the counts. Limits are inclusive: a hello timeout of 5000 ms
// set at 1000 takes effect at 6000.
void Engine::tick(Millis now) {
  lastNow_ = now;
  while (!awaitingHello_.empty() && awaitingHello_.begin()->first + settings_.helloTimeout <= now) {
    ClientId id = awaitingHello_.begin()->second;
    awaitingHello_.erase(awaitingHello_.begin());
    if (Client* c = findClient(id)) close(*c, ErrorCode::HelloTimeout, "no hello in time");
  }

  // A copy of the pointers, because removeRoom() and updateWatch() erase from watched_ during the
  // loop. Each pass can remove no room but its own, so the other pointers stay valid.
  std::vector<Room*> rooms;
  rooms.reserve(watched_.size());
  for (auto& [serial, room] : watched_) rooms.push_back(room);
  for (Room* room : rooms) {
    // Collected first, because dropMember() erases from the vector being walked.
    std::vector<int> expired;
    for (const auto& m : room->members)
      if (m.inactive && m.inactiveSince + settings_.playerTtl <= now) expired.push_back(m.number);
    for (int number : expired) dropMember(*room, number);
    // An empty room goes when its last held seat has lapsed or when roomTtl is over, whichever
    // comes first. With seats held for 60 s and rooms for 300 s, it goes after 60 s.
    if (room->empty && (room->members.empty() || room->emptySince + settings_.roomTtl <= now)) {
      removeRoom(*room);
      continue;
    }
    updateWatch(*room);
    if (!expired.empty()) releaseBots(*room, now);  // may remove the room: nothing after it
  }

  if (settings_.countsInterval.count() > 0 && now - lastCountsPush_ >= settings_.countsInterval) {
    // The interval starts anew even when the counts are unchanged and nothing is sent.
    lastCountsPush_ = now;
    auto c = counts();
    if (c != lastCounts_) {
      lastCounts_ = c;
      auto shared = std::make_shared<Outgoing>(wire::ServerMessage(c));
      // Counts go to greeted clients outside rooms, whether or not they are in the lobby; players
      // in a room get them on joining or by asking.
      for (const auto& [id, client] : clients_)
        if (client->hello && !client->closing && !client->room) sendShared(id, shared);
    }
  }
  finish(now);
  shrinkIfSparse(clients_);
  shrinkIfSparse(sessions_);
}

// Last step of the entry points that change rooms or end connections. Room list changes are
// gathered and sent at most once per interval, or at each call when the interval is 0 or less.
void Engine::finish(Millis now) {
  if (settings_.roomListInterval.count() <= 0 || now - lastListFlush_ >= settings_.roomListInterval) {
    lastListFlush_ = now;
    flushRoomList();
  }
  // Erased only now, when no handler holds a reference to a client any more. An id that is listed
  // twice does no harm.
  for (ClientId id : doomed_) clients_.erase(id);
  clearAndRelease(doomed_);
}

// ---- dispatch

void Engine::dispatch(Client& c, const wire::ClientMessage& m, Millis now) {
  // Hello must come first and come once. The handlers below rely on it: they look the client's
  // token up in sessions_ without testing for its absence.
  const bool isHello = std::holds_alternative<wire::Hello>(m);
  if (!c.hello && !isHello) return error(c, ErrorCode::NotConnected, "say hello first", wire::opName(m));
  if (c.hello && isHello) return error(c, ErrorCode::AlreadyConnected, "hello was already said", "hello");
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Each message type is matched at compile time. A type without a branch here is dropped
        // without an answer, so a new message needs its line.
        if constexpr (std::is_same_v<T, wire::Hello>) onHello(c, x);
        else if constexpr (std::is_same_v<T, wire::JoinLobby>) onJoinLobby(c);
        else if constexpr (std::is_same_v<T, wire::LeaveLobby>) onLeaveLobby(c);
        else if constexpr (std::is_same_v<T, wire::CreateRoom>) onCreateRoom(c, x);
        else if constexpr (std::is_same_v<T, wire::JoinRoom>) onJoinRoom(c, x);
        else if constexpr (std::is_same_v<T, wire::JoinRandom>) onJoinRandom(c, x);
        else if constexpr (std::is_same_v<T, wire::Rejoin>) onRejoin(c);
        else if constexpr (std::is_same_v<T, wire::LeaveRoom>) onLeaveRoom(c, x, now);
        else if constexpr (std::is_same_v<T, wire::SetRoom>) onSetRoom(c, x);
        else if constexpr (std::is_same_v<T, wire::SetProperties>) onSetProperties(c, x);
        else if constexpr (std::is_same_v<T, wire::Call>) onCall(c, x);
        else if constexpr (std::is_same_v<T, wire::LoadScene>) onLoadScene(c, x);
        else if constexpr (std::is_same_v<T, wire::Spawn>) onSpawn(c, x);
        else if constexpr (std::is_same_v<T, wire::GetCounts>) send(c.id, counts());
        else if constexpr (std::is_same_v<T, wire::Ping>) send(c.id, wire::Pong{x.t});
        else if constexpr (std::is_same_v<T, wire::AddBots>) onAddBots(c, x);
      },
      m);
}

// Answers the client itself when the text is refused, so a caller just returns on false. Empty
// text is an error here; callers with an optional text test for that first. Lengths are in bytes,
// not characters.
bool Engine::checkText(Client& c, std::string_view s, std::size_t max, const char* what, std::string_view op) {
  if (s.empty()) {
    error(c, op == "hello" ? ErrorCode::InvalidName : ErrorCode::BadField, std::string(what) + " must not be empty", op);
    return false;
  }
  if (s.size() > max) {
    error(c, ErrorCode::TooLarge, std::string(what) + " is longer than " + std::to_string(max) + " bytes", op);
    return false;
  }
  if (hasControl(s)) {
    error(c, ErrorCode::InvalidName, std::string(what) + " contains control characters", op);
    return false;
  }
  return true;
}

void Engine::onHello(Client& c, const wire::Hello& m) {
  if (m.protocol != wire::kProtocolVersion)
    return close(c, ErrorCode::UnsupportedProtocol,
                 "this service speaks protocol " + std::to_string(wire::kProtocolVersion));
  // Only the service marks bots: a player's own name never carries the mark.
  const std::string name = c.bot ? m.name : protocol::withoutBotMark(m.name);
  if (!checkText(c, name, settings_.maxNameBytes, "the player name", "hello")) return;
  if (!checkText(c, m.gameVersion, settings_.maxRoomNameBytes, "the game version", "hello")) return;
  // Tested before the client is counted in online_, so with a limit of 100 the hundredth hello is
  // accepted and the next refused.
  if (online_ >= settings_.maxClients) return close(c, ErrorCode::ServerFull, "the service is full");

  // A known token of the same game version takes its identity back; its old connection
  // (a phone that has not noticed it lost the network) makes way first.
  std::string token;
  // Looked up before the old connection is closed, since closing it may end the session and change
  // the answer. The welcome reports this to the client.
  const wire::TokenSeat seat = m.token.empty() ? wire::TokenSeat::None : seatOf(m.token, m.gameVersion);
  if (!m.token.empty() && m.token.size() <= 128) {
    auto it = sessions_.find(m.token);
    if (it != sessions_.end() && it->second->version == m.gameVersion) {
      // Replacing holds the old connection's seat as inactive when playerTtl permits, so the
      // player can then take it back with rejoin or joinRoom.
      if (it->second->client != 0)
        if (Client* old = findClient(it->second->client)) close(*old, ErrorCode::Replaced, "connected again elsewhere");
      token = m.token;  // closing the old connection may have ended the session: made again below
    }
  }
  // A token that is unknown, too long or of another version is not an error: the player gets a new
  // identity.
  if (token.empty()) token = nextToken();
  if (!sessions_.count(token)) {
    auto s = std::make_unique<Session>();
    s->version = m.gameVersion;
    sessions_.emplace(token, std::move(s));
  }
  Session& s = *sessions_.at(token);
  s.client = c.id;

  c.hello = true;
  c.name = name;
  // Bots are counted from hello on, and detach() takes off only greeted ones, so the two must stay
  // in step.
  if (c.bot) ++bots_;
  c.version = m.gameVersion;
  c.token = token;
  ++online_;
  if (c.opened) awaitingHello_.erase({c.openedAt, c.id});
  send(c.id, wire::Welcome{wire::kProtocolVersion, c.name, token, counts(), seat, std::max(0, settings_.maxBotsPerRoom)});
}

void Engine::onJoinLobby(Client& c) {
  if (c.room) return error(c, ErrorCode::AlreadyInRoom, "leave the room before joining the lobby", "joinLobby");
  Space& sp = space(c.version);
  // The lobby is a set, so joining again is harmless: the client is answered and gets the full
  // list once more.
  sp.lobby.insert(c.id);
  c.inLobby = true;
  send(c.id, wire::JoinedLobby{});
  // The first list holds every listed room; later ones only differences.
  if (sp.list.empty()) buildRoomList(sp);
  for (const auto& chunk : sp.list) sendShared(c.id, chunk);
}

// Fills the space's cache with the list in chunks, the rooms of this node first. If another node
// lists a room of the same name, the local one wins.
void Engine::buildRoomList(Space& sp) {
  wire::RoomList list;
  auto add = [&](wire::RoomEntry e) {
    list.rooms.push_back(std::move(e));
    if (list.rooms.size() == kRoomListChunk)
      sp.list.push_back(std::make_shared<Outgoing>(std::exchange(list, {}), true));
  };
  for (const auto& [name, room] : sp.rooms)
    if (room->open && room->visible) add(entry(*room));
  for (const auto& [name, e] : sp.foreign)
    if (!sp.rooms.count(name)) add(e);
  // Sends the rest, or a single message without rooms when there are none. So a joiner gets at
  // least one list, and an empty cache always means "not built". Exactly 200 rooms give one full
  // chunk and no empty one after it.
  if (!list.rooms.empty() || sp.list.empty()) sp.list.push_back(std::make_shared<Outgoing>(std::move(list), true));
}

void Engine::onLeaveLobby(Client& c) {
  if (c.inLobby) {
    leaveLobbyQuietly(c);
  } else {
    // Leaving is answered even when the client was not in the lobby.
    send(c.id, wire::LeftLobby{});
  }
}

void Engine::leaveLobbyQuietly(Client& c) {
  // Sends LeftLobby only to a client that was in the lobby, so entering a room can call it in
  // either case. It may destroy the version's space.
  if (!c.inLobby) return;
  c.inLobby = false;
  auto it = spaces_.find(c.version);
  if (it != spaces_.end()) {
    it->second->lobby.erase(c.id);
    pruneSpace(c.version);
  }
  send(c.id, wire::LeftLobby{});
}

// Drops a version's space once it has no rooms, no lobby clients and no rooms of other nodes.
// References to the space are invalid afterwards.
void Engine::pruneSpace(const std::string& version) {
  auto it = spaces_.find(version);
  if (it != spaces_.end() && it->second->rooms.empty() && it->second->lobby.empty() && it->second->foreign.empty())
    spaces_.erase(it);
}

void Engine::onCreateRoom(Client& c, const wire::CreateRoom& m) {
  const char* op = "createRoom";
  if (c.room) return error(c, ErrorCode::AlreadyInRoom, "already in a room", op);
  if (c.bot) return error(c, ErrorCode::NoBots, "a bot only joins the room it was asked for", op);
  if (!m.name.empty() && !checkText(c, m.name, settings_.maxRoomNameBytes, "the room name", op)) return;
  if (!m.pool.empty() && !checkText(c, m.pool, settings_.maxRoomNameBytes, "the pool", op)) return;
  if (m.maxPlayers < 1 || m.maxPlayers > settings_.maxPlayersPerRoom)
    return error(c, ErrorCode::BadField,
                 "maxPlayers must be 1 to " + std::to_string(settings_.maxPlayersPerRoom), op);
  // The place this connection holds in the room it created last (active or inactive).
  if (const Session& s = *sessions_.at(c.token); c.created && s.room && s.room->serial == c.created)
    return error(c, ErrorCode::TooManyRooms, "the room \"" + s.room->name + "\" you created still holds your place",
                 op);
  // Charged after the checks above, so a request refused by them costs no allowance; one refused
  // further down does.
  if (!c.creates.take(lastNow_, settings_.createsPerMinute, settings_.createsBurst, 60'000))
    return error(c, ErrorCode::RateLimited,
                 "more than " + std::to_string(settings_.createsPerMinute) + " rooms a minute", op);
  if (roomCount_ >= settings_.maxRooms) {
    // A room that nobody plays in gives its place to one that somebody will.
    Room* abandoned = oldestAbandonedRoom();
    if (!abandoned) return error(c, ErrorCode::TooManyRooms, "the service holds no more rooms", op);
    removeRoom(*abandoned);
  }

  // Fetched only now, because removing the abandoned room may have destroyed this version's space.
  Space& sp = space(c.version);
  std::string name = m.name;
  if (name.empty()) {
    // Counts on past names that players have chosen themselves: with a prefix of "R" and an
    // existing "R1", the next room is "R2".
    do name = settings_.autoRoomPrefix + std::to_string(++sp.autoNames);
    while (sp.rooms.count(name));
  } else if (sp.rooms.count(name)) {
    return error(c, ErrorCode::RoomExists, "a room named \"" + name + "\" exists", op);
  }

  auto room = std::make_unique<Room>();
  room->serial = ++roomSerial_;
  room->version = c.version;
  room->name = name;
  room->pool = m.pool;
  room->maxPlayers = m.maxPlayers;
  room->open = m.open;
  room->visible = m.visible;
  room->creator = c.id;
  c.created = room->serial;
  // The reference is to the room itself, which stays where it is when its unique_ptr moves into
  // the map.
  Room& r = *room;
  // Must come before enterRoom(): that takes the client out of the lobby, and a space without any
  // room might then be pruned.
  sp.rooms.emplace(name, std::move(room));
  ++roomCount_;
  send(c.id, wire::RoomCreated{name});
  enterRoom(c, r);
}

void Engine::onJoinRoom(Client& c, const wire::JoinRoom& m) {
  const char* op = "joinRoom";
  if (c.room) return error(c, ErrorCode::AlreadyInRoom, "already in a room", op);
  if (!checkText(c, m.name, settings_.maxRoomNameBytes, "the room name", op)) return;
  Room* room = findRoom(c.version, m.name);
  if (!room) return error(c, ErrorCode::RoomNotFound, "no room named \"" + m.name + "\"", op);
  // The player's own inactive slot is taken back, whatever the room's state.
  Session& s = *sessions_.at(c.token);
  // Comes before the tests for closed and full, because the held seat is already counted among the
  // members and would otherwise keep its own player out.
  if (s.room == room)
    if (Member* mem = member(*room, s.number); mem && mem->inactive) return returnToRoom(c, *room, *mem);
  if (!room->open) return error(c, ErrorCode::RoomClosed, "the room \"" + m.name + "\" is closed", op);
  // Counts held seats too: in a room for 4 with 2 active and 2 inactive players, a stranger is
  // refused.
  if (static_cast<int>(room->members.size()) >= room->maxPlayers)
    return error(c, ErrorCode::RoomFull, "the room \"" + m.name + "\" is full", op);
  // A bot needs a promise made by onAddBots() that is still open; enterRoom() then uses it up.
  if (c.bot && room->botsPromised <= 0) return error(c, ErrorCode::NoBots, "the room asked for no bot", op);
  enterRoom(c, *room);
}

void Engine::onJoinRandom(Client& c, const wire::JoinRandom& m) {
  const char* op = "joinRandom";
  if (c.room) return error(c, ErrorCode::AlreadyInRoom, "already in a room", op);
  if (c.bot) return error(c, ErrorCode::NoBots, "a bot only joins the room it was asked for", op);
  if (m.pool && !m.pool->empty() && !checkText(c, *m.pool, settings_.maxRoomNameBytes, "the pool", op)) return;
  Room* best = nullptr;
  auto sit = spaces_.find(c.version);
  if (sit != spaces_.end()) {
    for (const auto& [name, room] : sit->second->rooms) {
      if (!room->open || !room->visible) continue;
      if (static_cast<int>(room->members.size()) >= room->maxPlayers) continue;
      // Without a pool, rooms of any pool match. A pool given as an empty text matches only rooms
      // that have none.
      if (m.pool && room->pool != *m.pool) continue;
      // Fill the oldest room first, so that players meet rather than wait alone.
      if (!best || room->serial < best->serial) best = room.get();
    }
  }
  if (!best) return error(c, ErrorCode::NoOpenRoom, "no open room to join", op);
  enterRoom(c, *best);
}

void Engine::onRejoin(Client& c) {
  const char* op = "rejoin";
  if (c.room) return error(c, ErrorCode::AlreadyInRoom, "already in a room", op);
  Session& s = *sessions_.at(c.token);
  // The session remembers the room, so no name is needed. The seat must still exist and be
  // inactive.
  if (s.room)
    if (Member* mem = member(*s.room, s.number); mem && mem->inactive) return returnToRoom(c, *s.room, *mem);
  error(c, ErrorCode::NoRoomToRejoin, "no room holds this player", op);
}

void Engine::onLeaveRoom(Client& c, const wire::LeaveRoom& m, Millis now) {
  if (!c.room) return error(c, ErrorCode::NotInRoom, "not in a room", "leaveRoom");
  // The request to keep the seat is granted only if seats are held at all. The room may be gone
  // after this call.
  leaveRoom(c, m.inactive && settings_.playerTtl.count() > 0, now);
  send(c.id, wire::LeftRoom{});
}

void Engine::onSetRoom(Client& c, const wire::SetRoom& m) {
  const char* op = "setRoom";
  if (!c.room) return error(c, ErrorCode::NotInRoom, "not in a room", op);
  Room& room = *c.room;
  if (room.host != c.number) return error(c, ErrorCode::NotHost, "only the host changes the room", op);
  if (!m.open && !m.visible) return error(c, ErrorCode::BadField, "give open, visible or both", op);
  const bool open = m.open.value_or(room.open);
  const bool visible = m.visible.value_or(room.visible);
  // Nothing changes, so there is neither a broadcast nor a list update, and the request is not
  // answered.
  if (open == room.open && visible == room.visible) return;
  room.open = open;
  room.visible = visible;
  // A closed room seats nobody more: bots still on their way are not expected.
  if (!open) forgetPromisedBots(room);
  broadcast(room, wire::RoomFlags{open, visible});
  markDirty(room);
}

void Engine::onSetProperties(Client& c, const wire::SetProperties& m) {
  const char* op = "setProps";
  if (!c.room) return error(c, ErrorCode::NotInRoom, "not in a room", op);
  if (m.props.empty()) return error(c, ErrorCode::BadField, "props must name at least one key", op);
  // Never null here, since a client with a room has a member record in it.
  Member& me = *memberOf(c);
  const wire::Properties update = wire::normalized(m.props);

  // Works out how many properties the player would hold, before anything is changed. With a, b and
  // c held, adding d and removing a gives 3 + 1 - 1 = 3; overwriting b changes nothing. A refusal
  // at any key leaves all properties untouched.
  std::size_t count = me.props.size();
  for (const auto& [key, value] : update) {
    if (!checkText(c, key, settings_.maxIdentifierBytes, "a property key", op)) return;
    if (settings_.strictVocabulary) {
      const auto* policy = protocol::findProperty(key);
      if (!policy) return error(c, ErrorCode::UnknownProperty, "\"" + key + "\" is not a property of the game", op);
      if (!policy->published)
        return error(c, ErrorCode::LocalOnlyProperty, "\"" + key + "\" stays on the device", op);
      if (!std::holds_alternative<std::monostate>(value) && !valueMatches(value, policy->type))
        return error(c, ErrorCode::BadPropertyValue, "\"" + key + "\" has the wrong type", op);
    }
    if (const auto* s = std::get_if<std::string>(&value); s && s->size() > settings_.maxStringBytes)
      return error(c, ErrorCode::TooLarge,
                   "\"" + key + "\" is longer than " + std::to_string(settings_.maxStringBytes) + " bytes", op);
    const bool exists = wire::findProp(me.props, key) != nullptr;
    const bool removes = std::holds_alternative<std::monostate>(value);
    if (!exists && !removes) ++count;
    if (exists && removes) --count;
  }
  if (count > settings_.maxProperties)
    return error(c, ErrorCode::TooManyProperties,
                 "a player holds at most " + std::to_string(settings_.maxProperties) + " properties", op);

  // Only the update is broadcast, not the whole set, with removals as empty values that receivers
  // apply in the same way.
  wire::mergeProps(me.props, update);
  broadcast(*c.room, wire::PropertiesUpdated{c.number, update});
}

void Engine::onCall(Client& c, const wire::Call& m) {
  const char* op = "call";
  if (!c.room) return error(c, ErrorCode::NotInRoom, "not in a room", op);
  if (!checkText(c, m.object, settings_.maxIdentifierBytes, "the object", op)) return;
  if (!checkText(c, m.method, settings_.maxIdentifierBytes, "the method", op)) return;
  if (const auto* s = std::get_if<std::string>(&m.arg); s && s->size() > settings_.maxStringBytes)
    return error(c, ErrorCode::TooLarge,
                 "the argument is longer than " + std::to_string(settings_.maxStringBytes) + " bytes", op);
  Room& room = *c.room;
  // A copy, because the argument may be replaced by the sender's name below and is moved into the
  // event at the end.
  wire::CallArg arg = m.arg;
  if (settings_.strictVocabulary) {
    const auto* policy = protocol::findCall(m.method);
    if (!policy) return error(c, ErrorCode::UnknownCall, "\"" + m.method + "\" is not a call of the game", op);
    if (!protocol::addressedTo(*policy, m.object))
      return error(c, ErrorCode::UnknownCall, "\"" + m.method + "\" is not a method of \"" + m.object + "\"", op);
    if (!argMatches(m.arg, policy->arg))
      return error(c, ErrorCode::BadArgument, "\"" + m.method + "\" takes " + typeName(policy->arg), op);
    if (policy->hostOnly && room.host != c.number)
      return error(c, ErrorCode::NotHost, "only the room's host sends \"" + m.method + "\"", op);
    if (const auto* s = std::get_if<std::string>(&m.arg); s && !protocol::choiceAllowed(*policy, *s))
      return error(c, ErrorCode::BadArgument, "\"" + m.method + "\" does not take \"" + *s + "\"", op);
    // The name is the one the service knows, whatever the client wrote.
    if (policy->senderNamed) arg = memberOf(c)->name;
    if (!refereeAllows(c, room, m.method)) return;
  }
  // Whatever the vocabulary setting: a held argument is a secret of the host role, and a paced
  // call is a rate.
  if (const auto* policy = protocol::findCall(m.method)) {
    // Measured per player and method from the last accepted call; a refused one does not extend
    // the wait. With 500 ms and an accepted call at 1000, one at 1400 is refused and one at 1500
    // passes.
    if (policy->everyMs > 0) {
      Member& me = *memberOf(c);
      auto last = me.pacedAt.find(m.method);
      if (last != me.pacedAt.end() && lastNow_ - last->second < Millis{policy->everyMs})
        return error(c, ErrorCode::RateLimited,
                     "\"" + m.method + "\" at most once per " + std::to_string(policy->everyMs) + " ms", op);
      me.pacedAt[m.method] = lastNow_;
    }
    if (policy->heldForHost) {
      if (room.host != c.number) return error(c, ErrorCode::NotHost, "only the room's host sends \"" + m.method + "\"", op);
      // Replaces an earlier call of the same method, so the next host gets just the latest. It
      // returns before the sequence number, the call counter and the log are touched.
      room.heldForHost[m.method] = wire::CallEvent{0, c.number, m.object, m.method, std::move(arg)};
      return;
    }
  }
  ++totals_.calls;
  wire::CallEvent call{++room.seq, c.number, m.object, m.method, std::move(arg)};
  const auto* known = protocol::findCall(m.method);
  // Transient calls are broadcast but not logged, so a returning player does not get them in the
  // replay. A limit of 0 or less turns the log off.
  if (settings_.maxMatchLogCalls > 0 && !(known && known->transient)) {
    // The size and state are read before the append, so the total follows the log in either
    // direction and a log that overflows is counted once.
    const std::size_t before = room.log.size();
    const bool wasUsable = room.log.usable();
    room.log.append(call, settings_.maxMatchLogCalls);
    totals_.matchLogCalls = totals_.matchLogCalls + room.log.size() - before;
    if (wasUsable && room.log.overflowed()) ++totals_.matchLogsGivenUp;
  }
  // The event is moved away here, so logging it has to come first.
  broadcast(room, wire::ServerMessage(std::move(call)));
}

void Engine::onLoadScene(Client& c, const wire::LoadScene& m) {
  const char* op = "loadScene";
  if (!c.room) return error(c, ErrorCode::NotInRoom, "not in a room", op);
  if (!checkText(c, m.scene, settings_.maxIdentifierBytes, "the scene", op)) return;
  Room& room = *c.room;
  // A guest's request loads only its own device, which has done so already.
  if (room.host != c.number) return;
  // The scene is kept for later joiners, who receive it in their Joined message. The referee and
  // the held calls are reset with it, as they belong to one match.
  room.scene = m.scene;
  room.referee.SceneLoaded(m.scene);
  room.heldForHost.clear();
  // A new match: what returning players will be given starts here, for those here now.
  totals_.matchLogCalls -= room.log.size();
  // A new serial for each load, even of the same scene, so a player who was away cannot be taken
  // for one of the new match. The old log's calls must leave the total first, while its size is
  // still known.
  room.log.start(++matchSerial_);
  for (auto& mem : room.members)
    if (!mem.inactive) {
      mem.match = room.log.serial();
      matchChanges_.push_back(mem.client);
    }
  broadcast(room, wire::SceneLoad{m.scene}, c.number);
}

// A closing call of a prize that the room's match does not hold open is answered to its sender
// only; the room never hears it.
bool Engine::refereeAllows(Client& c, Room& room, const std::string& method) {
  // Each verdict but Accepted has been answered with an error by the time this returns false.
  switch (room.referee.Judge(method)) {
    case MatchReferee::Verdict::Accepted: return true;
    case MatchReferee::Verdict::AlreadyWon:
      error(c, ErrorCode::PrizeAlreadyWon, "\"" + method + "\": the prize was already won in this match", "call");
      return false;
    case MatchReferee::Verdict::NotInPlay:
      error(c, ErrorCode::PrizeNotInPlay, "\"" + method + "\": the prize is not in play in this match", "call");
      return false;
  }
  return false;
}

void Engine::onSpawn(Client& c, const wire::Spawn& m) {
  const char* op = "spawn";
  if (!c.room) return error(c, ErrorCode::NotInRoom, "not in a room", op);
  if (!checkText(c, m.templateName, settings_.maxIdentifierBytes, "the template", op)) return;
  Room& room = *c.room;
  if (room.objects.size() >= settings_.maxObjectsPerRoom)
    return error(c, ErrorCode::TooManyObjects,
                 "a room holds at most " + std::to_string(settings_.maxObjectsPerRoom) + " objects", op);
  // Guests never crowd out the controls the host spawns.
  const std::size_t reserved = std::min(settings_.hostReservedObjects, settings_.maxObjectsPerRoom);
  if (room.host != c.number && room.objects.size() + reserved >= settings_.maxObjectsPerRoom)
    return error(c, ErrorCode::TooManyObjects,
                 "the last " + std::to_string(reserved) + " objects of a room are kept for its host", op);
  wire::SpawnedObject object{room.nextObjectId++, m.templateName, c.number};
  room.objects.push_back(object);
  broadcast(room, wire::Spawned{object});
}

// ---- rooms

void Engine::enterRoom(Client& c, Room& room) {
  leaveLobbyQuietly(c);
  Member m;
  // Numbers only grow and members are appended, which keeps the list sorted for member().
  m.number = room.nextNumber++;
  m.name = c.name;
  m.client = c.id;
  m.token = c.token;
  m.bot = c.bot;
  // The promise turns into a seat: leaving it open would count this bot twice in onAddBots().
  if (c.bot && room.botsPromised > 0) {
    --room.botsPromised;
    --botsPromised_;
  }
  room.members.push_back(m);
  ++room.active;
  ++activeInRooms_;
  c.room = &room;
  c.number = m.number;
  matchChanges_.push_back(c.id);
  Session& s = *sessions_.at(c.token);
  // The session now belongs to this room, even if an inactive seat in another room still carries
  // the same token; releaseSlot() allows for that.
  s.room = &room;
  s.number = m.number;
  // Host is 0 in a new room and in one that had no active players left, so the first to arrive
  // takes the role.
  if (room.host == 0) room.host = m.number;
  room.empty = false;
  updateWatch(room);
  // The newcomer gets the full state first, then any held calls if it is host. The others hear
  // only that a player entered.
  send(c.id, joinedMessage(room, m.number, false));
  if (room.host == m.number) giveHeldCalls(room);
  broadcast(room, wire::PlayerEntered{playerInfo(room.members.back()), false}, m.number);
  markDirty(room);
}

void Engine::returnToRoom(Client& c, Room& room, Member& m) {
  leaveLobbyQuietly(c);
  // The seat keeps its number, name and properties and gets a new connection. The session already
  // points here, and the member count shown in the lobby is unchanged, so the room is not marked
  // dirty.
  m.inactive = false;
  m.client = c.id;
  ++room.active;
  ++activeInRooms_;
  --inactiveCount_;
  c.room = &room;
  c.number = m.number;
  matchChanges_.push_back(c.id);
  if (room.host == 0) room.host = m.number;
  room.empty = false;
  updateWatch(room);
  wire::Joined joined = joinedMessage(room, m.number, true);
  // Only a player of this match gets its calls; one away when it began was never dealt in.
  if (m.match != 0 && m.match == room.log.serial() && room.log.usable() && !room.log.calls().empty()) {
    // The calls travel inside the Joined message, so they arrive together with the state and
    // before any later broadcast.
    joined.replay = room.log.calls();
    ++totals_.replaysSent;
  }
  send(c.id, std::move(joined));
  if (room.host == m.number) giveHeldCalls(room);
  broadcast(room, wire::PlayerEntered{playerInfo(m), true}, m.number);
}

// Takes a client out of its room, either holding its seat as inactive or erasing it. It may remove
// the room, also by way of releaseBots(), so callers must not use the room afterwards.
void Engine::leaveRoom(Client& c, bool holdInactive, Millis now) {
  Room& room = *c.room;
  const int number = c.number;
  Session* s = nullptr;
  if (auto it = sessions_.find(c.token); it != sessions_.end()) s = it->second.get();
  if (holdInactive) {
    Member& m = *member(room, number);
    m.inactive = true;
    m.client = 0;
    m.inactiveSince = now;
    ++inactiveCount_;
  } else {
    room.members.erase(std::find_if(room.members.begin(), room.members.end(),
                                    [&](const Member& m) { return m.number == number; }));
    // A held seat leaves the session pointing at the room; that link is what lets the player
    // return.
    if (s) s->room = nullptr;
  }
  --room.active;
  --activeInRooms_;
  c.room = nullptr;
  c.number = 0;
  matchChanges_.push_back(c.id);
  // Sent after the seat was erased or made inactive, so the leaver does not get it. The new host
  // is announced after it.
  broadcast(room, wire::PlayerLeft{number, holdInactive});
  if (room.host == number) chooseHost(room);
  markDirty(room);
  if (room.active == 0) {
    room.empty = true;
    room.emptySince = now;
    // Nobody may come back to a room without players: its place is free at once.
    if (settings_.roomTtl.count() <= 0 || room.members.empty()) return removeRoom(room);
  }
  updateWatch(room);
  releaseBots(room, now);
}

// Gives up a seat whose time is over. No new host is needed, because tick() passes only inactive
// members and the role has left them already.
void Engine::dropMember(Room& room, int number) {
  auto it = std::find_if(room.members.begin(), room.members.end(),
                         [&](const Member& m) { return m.number == number; });
  if (it == room.members.end()) return;
  if (it->inactive) --inactiveCount_;
  // Has to come before the erase, as the token is a reference into the member.
  releaseSlot(it->token, room);
  room.members.erase(it);
  broadcast(room, wire::PlayerLeft{number, false});
  markDirty(room);
}

void Engine::releaseSlot(const std::string& token, const Room& room) {
  auto it = sessions_.find(token);
  // The player may have entered another room since; the session is then tied to that one and must
  // stay as it is.
  if (it == sessions_.end() || it->second->room != &room) return;
  // Without a connection, the seat was the session's last reason to exist, so the token is
  // retired. With one, the session lives on without a room.
  if (it->second->client == 0) {
    retire(token);
    sessions_.erase(it);
  } else {
    it->second->room = nullptr;
  }
}

void Engine::chooseHost(Room& room) {
  int host = 0;
  // Picks the active member who has been in the room longest: if 1 leaves while 2 is inactive, 3
  // becomes host. With no one active the host is 0 until somebody enters.
  for (const auto& m : room.members)
    if (!m.inactive) {
      host = m.number;
      break;
    }
  room.host = host;
  if (host == 0) return;
  // The new host has what the role holds before it hears that it is host.
  giveHeldCalls(room);
  broadcast(room, wire::HostSwitched{host});
}

// Only to the host, with seq 0: no place in the room's order, no entry in the match log.
void Engine::giveHeldCalls(Room& room) {
  const Member* host = member(room, room.host);
  // The held calls stay stored after being sent, so a later host of the same match gets them too.
  if (!host || host->inactive) return;
  for (const auto& [method, call] : room.heldForHost) send(host->client, call);
}

// Called only for rooms without active members.
void Engine::removeRoom(Room& room) {
  if (room.listed) {
    // The entry is copied now, because the room no longer exists when the list is flushed.
    wire::RoomEntry e = entry(room);
    e.removed = true;
    e.players = 0;
    removedEntries_.emplace_back(room.version, std::move(e));
  }
  forgetPromisedBots(room);
  for (const auto& m : room.members) {
    if (m.inactive) --inactiveCount_;
    releaseSlot(m.token, room);
  }
  // Both maps hold raw pointers to the room, so it must leave them before it is destroyed.
  watched_.erase(room.serial);
  dirty_.erase(room.serial);
  ++roomsRevision_;
  --roomCount_;
  totals_.matchLogCalls -= room.log.size();
  // A copy, because the room's own string is gone when pruneSpace() needs it.
  const std::string version = room.version;
  auto& rooms = spaces_.at(version)->rooms;
  rooms.erase(rooms.find(room.name));  // destroys `room`
  pruneSpace(version);
}

Engine::Room* Engine::oldestAbandonedRoom() {
  // Watched rooms in creation order: those without active players are the abandoned ones.
  for (auto& [serial, room] : watched_)
    if (room->active == 0) return room;
  return nullptr;
}

// Keeps watched_ to the rooms that tick() must look at: empty ones and those with held seats. It
// has to be called after each change of either, or a seat or room would not expire.
void Engine::updateWatch(Room& room) {
  const bool needs = room.empty || std::any_of(room.members.begin(), room.members.end(),
                                               [](const Member& m) { return m.inactive; });
  if (needs) watched_[room.serial] = &room;
  else watched_.erase(room.serial);
}

// Undoes all that a client takes part in and adjusts the counters. It must run once per client,
// which callers ensure by testing `closing`.
void Engine::detach(Client& c, bool holdInactive, Millis now) {
  if (c.hello && c.bot) --bots_;
  if (c.inLobby) {
    c.inLobby = false;
    if (auto it = spaces_.find(c.version); it != spaces_.end()) {
      it->second->lobby.erase(c.id);
      pruneSpace(c.version);
    }
  }
  // Before the session is looked at, since leaving decides whether the session still has a room.
  if (c.room) leaveRoom(c, holdInactive, now);
  if (c.opened && !c.hello) awaitingHello_.erase({c.openedAt, c.id});
  if (c.hello) {
    --online_;
    auto it = sessions_.find(c.token);
    // If a newer connection has taken over the session, it must not be ended here. Otherwise the
    // session survives only while a seat is held for it.
    if (it != sessions_.end() && it->second->client == c.id) {
      it->second->client = 0;
      if (!it->second->room) {
        retire(c.token);
        sessions_.erase(it);
      }
    }
  }
}

// ---- room list

void Engine::markDirty(Room& room) {
  // Keyed by serial, so several changes before a flush become one entry with the final state.
  dirty_[room.serial] = &room;
  ++roomsRevision_;
}

void Engine::flushRoomList() {
  if (dirty_.empty() && removedEntries_.empty() && foreignChanges_.empty()) return;
  std::map<std::string, std::vector<wire::RoomEntry>> byVersion;
  // Removals go before the current states: if a room is removed and another is created under its
  // name in one interval, clients end up with the new one.
  for (auto& [version, e] : removedEntries_) byVersion[version].push_back(std::move(e));
  clearAndRelease(removedEntries_);
  for (auto& [version, e] : foreignChanges_) byVersion[version].push_back(std::move(e));
  clearAndRelease(foreignChanges_);
  for (auto& [serial, room] : dirty_) {
    const bool listed = room->open && room->visible;
    // A room that is hidden and was not listed before is left out entirely. One that was listed
    // and is now closed or hidden goes out marked as removed.
    if (listed || room->listed) {
      wire::RoomEntry e = entry(*room);
      e.removed = !listed;
      byVersion[room->version].push_back(std::move(e));
    }
    room->listed = listed;
  }
  dirty_.clear();
  for (auto& [version, entries] : byVersion) {
    auto sit = spaces_.find(version);
    if (sit == spaces_.end()) continue;
    // Emptied even when nobody is in the lobby, so the next joiner does not get an outdated list.
    sit->second->list.clear();
    if (sit->second->lobby.empty()) continue;
    for (std::size_t i = 0; i < entries.size(); i += kRoomListChunk) {
      wire::RoomList list;
      const auto end = std::min(entries.size(), i + kRoomListChunk);
      list.rooms.assign(entries.begin() + static_cast<std::ptrdiff_t>(i),
                        entries.begin() + static_cast<std::ptrdiff_t>(end));
      auto shared = std::make_shared<Outgoing>(std::move(list));
      for (ClientId id : sit->second->lobby) sendShared(id, shared);
    }
  }
}

// ---- messages

wire::RoomEntry Engine::entry(const Room& room) const {
  // The player count includes held seats, in line with the test for a full room.
  return {room.name, room.open, room.visible, false, static_cast<int>(room.members.size()), room.maxPlayers};
}

wire::PlayerInfo Engine::playerInfo(const Member& m) const { return {m.number, m.name, m.inactive, m.props, m.bot}; }

// ---- bots

// The host asks for bots; the engine promises what the room, its own limits and the humans'
// seats allow, and the embedding's bots come to take them.
void Engine::onAddBots(Client& c, const wire::AddBots& m) {
  const char* op = "addBots";
  if (!c.room) return error(c, ErrorCode::NotInRoom, "not in a room", op);
  Room& room = *c.room;
  if (room.host != c.number) return error(c, ErrorCode::NotHost, "only the host adds bots", op);
  if (m.count < 1) return error(c, ErrorCode::BadField, "count must be at least 1", op);
  if (settings_.maxBotsPerRoom <= 0) return error(c, ErrorCode::NoBots, "this service has no bots", op);
  if (!room.open) return error(c, ErrorCode::NoBots, "the room is closed", op);
  int seated = 0;
  for (const auto& mem : room.members) seated += mem.bot ? 1 : 0;
  // Every seat counts, held ones too: a bot never takes the place of a player coming back.
  const int freeSeats = room.maxPlayers - static_cast<int>(room.members.size()) - room.botsPromised;
  const int allowed = settings_.maxBotsPerRoom - seated - room.botsPromised;
  const std::size_t used = bots_ + botsPromised_;
  // Tested before subtracting, as the values are unsigned. The cap of 255 keeps the result well
  // within an int.
  const int service = used >= settings_.maxBots ? 0 : static_cast<int>(std::min<std::size_t>(settings_.maxBots - used, 255));
  const int count = std::min({m.count, freeSeats, allowed, service});
  if (count <= 0) return error(c, ErrorCode::NoBots, "no more bots fit in this room", op);
  room.botsPromised += count;
  botsPromised_ += static_cast<std::size_t>(count);
  // Nothing is seated yet: the request leaves with the outbox, and each bot later joins like any
  // other client.
  out_.bots.push_back({room.version, room.name, count});
}

// Both counters have to fall together: the service-wide one is the sum over the rooms.
void Engine::forgetPromisedBots(Room& room) {
  botsPromised_ -= static_cast<std::size_t>(room.botsPromised);
  room.botsPromised = 0;
}

// Bots stay only while a player does (active or held): then they leave the room.
void Engine::releaseBots(Room& room, Millis now) {
  std::vector<ClientId> bots;
  for (const auto& m : room.members) {
    // One human seat, active or held, is enough to keep the bots.
    if (!m.bot) return;
    if (!m.inactive) bots.push_back(m.client);
  }
  forgetPromisedBots(room);
  for (ClientId id : bots) {
    Client* b = findClient(id);
    // leaveRoom() calls releaseBots() again while bots remain, so the first pass may already have
    // taken out the others. They are skipped here, and `room` must not be touched after the first
    // call.
    if (!b || !b->room) continue;
    leaveRoom(*b, false, now);  // the last one removes the room
    send(id, wire::LeftRoom{});
  }
}

wire::Joined Engine::joinedMessage(const Room& room, int you, bool rejoined) const {
  wire::Joined j;
  j.room = {room.name, room.open, room.visible, room.maxPlayers, room.host, room.pool, room.scene};
  j.you = you;
  j.rejoined = rejoined;
  j.players.reserve(room.members.size());
  for (const auto& m : room.members) j.players.push_back(playerInfo(m));
  j.objects = room.objects;
  j.counts = counts();
  return j;
}

wire::TokenSeat Engine::seatOf(const std::string& token, const std::string& version) {
  // Held means the session has a room, Gone that the seat or the session has ended, Unknown that
  // the token was never seen, is long forgotten or belongs to another version.
  if (auto it = sessions_.find(token); it != sessions_.end())
    return it->second->version != version ? wire::TokenSeat::Unknown
           : it->second->room             ? wire::TokenSeat::Held
                                          : wire::TokenSeat::Gone;
  retire({});  // forgets what is too old
  return retired_.has(token) ? wire::TokenSeat::Gone : wire::TokenSeat::Unknown;
}

// Remembers an ended session's token (an empty one only forgets the old ones).
void Engine::retire(const std::string& token) {
  if (!token.empty() && settings_.maxRetiredTokens > 0) retired_.add(token, lastNow_);
  // Runs on each call, so the list of ended tokens stays within its age and size limits without a
  // timer.
  retired_.expire(lastNow_, settings_.retiredTokenTtl, settings_.maxRetiredTokens);
}

std::string Engine::nextToken() {
  for (;;) {
    std::string t = settings_.makeToken ? settings_.makeToken() : "token-" + std::to_string(++tokenSerial_);
    // Tries again on an empty token, which elsewhere means "none", and on one in use, which would
    // give two players the same session.
    if (!t.empty() && !sessions_.count(t)) return t;
  }
}

}  // namespace quorlani::server
