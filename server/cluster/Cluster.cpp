/*
 * Joins the nodes of the service through Redis: a node publishes its rooms, seats and counts under
 * keys that expire, and relays frames for players whose room is on another node. A client's frame
 * enters through frame() and goes to the local engine by way of atHome(), or through record() to
 * the node named in homes_. There onMessage() and onRecord() unpack it, and divert() turns the
 * engine's answers to such guests into records back. While a Redis lookup is out, later frames
 * wait in waiting_ until resolved() replays them. record() only fills a buffer, so whatever
 * records must end in flush(). When Redis is lost, setUp() falls back to local rooms.
 */
#include "cluster/Cluster.hpp"

#include <openssl/evp.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <sstream>
#include <utility>

namespace quorlani::cluster {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// One turn of the timer; four turns make the second on which counts, peers and match lists are
// exchanged.
constexpr auto kQuarter = std::chrono::milliseconds(250);
constexpr int kEntryTtlSeconds = 3;   // node liveness, room lists, counts: a dead node is gone in 3-4 s
constexpr int kNameTtlSeconds = 10;   // room names, refreshed each second

// A set without expiry: a dead node's name stays in it until some node's readPeers() finds the
// node key gone and removes it.
const std::string kNodes = "quorlani:nodes";
// Channel whose payload is just the name of the node whose room list changed; the list itself is
// read from Redis afterwards.
const std::string kChanged = "quorlani:changed";
std::string nodeKey(const std::string& n) { return "quorlani:node:" + n; }
std::string roomsKey(const std::string& n) { return "quorlani:rooms:" + n; }
std::string countsKey(const std::string& n) { return "quorlani:counts:" + n; }
std::string channelOf(const std::string& n) { return "quorlani:to:" + n; }
std::string seatsKey(const std::string& n) { return "quorlani:seats:" + n; }
// The length in front of the version keeps keys apart when a part holds a colon: version "1:2"
// with name "x" gives "3:1:2:x", version "1" with name "2:x" gives "1:1:2:x".
std::string nameKey(const std::string& version, const std::string& name) {
  return "quorlani:name:" + std::to_string(version.size()) + ":" + version + ":" + name;
}
// Tokens are secrets: Redis holds only their hash, as a field of the seats of the node.
std::string seatField(const std::string& token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string field;
  field.reserve(2 * size);
  // Two hex digits for a byte, high half first: 0xAF becomes "af". SHA-256 gives 32 bytes, so a
  // field has 64 characters.
  for (unsigned int i = 0; i < size; ++i) {
    field += hex[digest[i] >> 4];
    field += hex[digest[i] & 15];
  }
  return field;
}

// A script holds Redis for its whole run, and every node's relayed traffic waits behind it:
// the names are refreshed a quarter a turn, in scripts of at most this many keys.
constexpr std::size_t kRefreshKeys = 256;

// Names owned by this node (or by nobody) are taken for another while; others are counted.
const char* kRefreshScript = R"(
local bad = 0
for i = 1, #KEYS do
  local v = redis.call('GET', KEYS[i])
  if v == false or v == ARGV[1] then redis.call('SET', KEYS[i], ARGV[1], 'EX', ARGV[2]) else bad = bad + 1 end
end
return bad)";
// The first of the given nodes' seats holding the field: its index, or 0.
const char* kFindSeatScript = R"(
for i = 1, #KEYS do
  if redis.call('HEXISTS', KEYS[i], ARGV[1]) == 1 then return i end
end
return 0)";
// Compares and deletes in one script, so that no other node can take an expired name between the
// two steps and then lose it to this delete.
const char* kReleaseScript = R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0)";

// Wall time and not the steady clock, because room creation times are compared between nodes in
// bestRandomOwner().
long long wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Five numbers on the first line, the pool after it: an open, visible room with 3 of 8 players,
// created at 5000, in pool "duel" gives "1 1 3 8 5000\nduel". The pool comes last so that it may
// hold spaces.
std::string encodeEntry(const server::Engine::RoomSummary& r, long long created) {
  std::string v = std::to_string(r.entry.open) + " " + std::to_string(r.entry.visible) + " " +
                  std::to_string(r.entry.players) + " " + std::to_string(r.entry.maxPlayers) + " " +
                  std::to_string(created) + "\n" + r.pool;
  return v;
}

// Reverses encodeEntry(); the field is "version\nname", split at its first newline. On false some
// outputs may already be written, so the caller must drop them all.
bool decodeEntry(const std::string& field, const std::string& value, std::string& version, wire::RoomEntry& e,
                 std::string& pool, long long& created) {
  const auto nl = field.find('\n');
  const auto vl = value.find('\n');
  if (nl == std::string::npos || vl == std::string::npos) return false;
  version = field.substr(0, nl);
  e.name = field.substr(nl + 1);
  // sscanf's %d needs real ints, so the two flags are read into ints and turned into bools below.
  int open = 0, visible = 0;
  if (std::sscanf(value.c_str(), "%d %d %d %d %lld", &open, &visible, &e.players, &e.maxPlayers, &created) != 5)
    return false;
  e.open = open != 0;
  e.visible = visible != 0;
  e.removed = false;
  pool = value.substr(vl + 1);
  return true;
}

// Four parts joined by newlines. None of them may hold a newline itself, since decodeIdentity()
// accepts exactly four parts.
std::string encodeIdentity(const server::Engine::Identity& who) {
  return who.name + "\n" + who.version + "\n" + who.token + "\n" + (who.inLobby ? "1" : "0");
}

// Returns false without touching who unless there are exactly four parts and the token is not
// empty. The player arrives outside a room; the frame relayed behind the identity is what asks for
// one.
bool decodeIdentity(std::string_view s, server::Engine::Identity& who) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part, which no newline ends, is stored
  // too: "Ann\n1\nt\n0" gives four parts.
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == '\n') {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  if (parts.size() != 4 || parts[2].empty()) return false;
  who.name = parts[0];
  who.version = parts[1];
  who.token = parts[2];
  who.inLobby = parts[3] == "1";
  who.inRoom = false;
  return true;
}

}  // namespace

// Commands and the subscription have a connection each, as a subscribed Redis connection in the
// classic protocol takes hardly any other command.
Cluster::Cluster(asio::io_context& loop, RedisAddress redis, std::string node, Host& host)
    : loop_(loop), node_(std::move(node)), host_(host), commands_(loop, redis), subscriber_(loop, redis),
      quarter_(loop) {}

Cluster::~Cluster() { quarter_.cancel(); }

// A second call does nothing. The callbacks are set and the channels named before either
// connection starts, so no state change or message can come too early for them.
void Cluster::start() {
  if (started_) return;
  started_ = true;
  // The flag passed in speaks for one connection only, so both are asked: commands without the
  // subscription would leave this node unable to hear the records sent to it.
  commands_.onState = [this](bool) { setUp(commands_.up() && subscriber_.up()); };
  subscriber_.onState = [this](bool) { setUp(commands_.up() && subscriber_.up()); };
  subscriber_.subscribe({channelOf(node_), kChanged},
                        [this](const std::string& ch, const std::string& payload) { onMessage(ch, payload); });
  commands_.start();
  subscriber_.start();
  everyQuarter();
}

// ---- frames

void Cluster::frame(ClientId id, std::string_view text) {
  // This test comes first: a frame that overtook the ones held for a lookup could reach the wrong
  // engine or arrive out of order.
  if (busy(id)) {
    waiting_[id].emplace_back(text);
    return;
  }
  if (auto h = homes_.find(id); h != homes_.end()) {
    ++counters_.framesRelayedOut;
    record(h->second, 'F', id, node_, text);
    return flush();
  }
  atHome(id, text);
  flush();
}

// Removing the waiting_ entry is also the signal to a lookup still out: its callback sees that the
// client is no longer busy and drops the answer. Only a client whose home is elsewhere needs a 'G'
// record, so that the node there can disconnect its guest.
void Cluster::gone(ClientId id) {
  waiting_.erase(id);
  if (auto h = homes_.find(id); h != homes_.end()) {
    record(h->second, 'G', id, node_, {});
    homes_.erase(h);
    matchChanges_.push_back(id);
    flush();
  }
}

namespace {
// A cheap filter that spares most traffic a second decoding. A false hit, such as a chat text with
// "hello" in it, does no harm: atHome() decodes it, finds no message of these types and passes it
// on.
bool mayMove(std::string_view t) {
  for (std::string_view op : {"hello", "createRoom", "joinRoom", "joinRandom", "rejoin"})
    if (t.find(op) != std::string_view::npos) return true;
  return false;
}
}  // namespace

// Handles a frame for a client that lives in this node's engine, be it a connection of its own or
// a guest. plain() leaves the answer to the engine; the other ways out refuse, move the client at
// once, or start a lookup whose callback must end in resolved(). Records made here are sent by the
// caller's flush().
void Cluster::atHome(ClientId e, std::string_view text) {
  auto& engine = host_.engine();
  const Millis now = host_.now();
  auto plain = [&] { engine.handleFrame(e, text, now); };
  if (!mayMove(text)) return plain();
  auto decoded = wire::decodeClient(text);
  if (!decoded) return plain();
  const wire::ClientMessage& m = decoded.value();
  // A guest's id stands in guestOf_; a client not found there is connected to this node itself.
  const bool local = !guestOf_.count(e);
  const auto who = engine.identity(e);
  // The lookups answer after this call has returned, when the view may point at nothing, so their
  // callbacks carry a copy.
  const std::string frame(text);

  if (const auto* hello = std::get_if<wire::Hello>(&m)) {
    // A player back through this node: its seat may be on another.
    if (!local || who || !up_ || hello->token.empty() || hello->token.size() > 128 || engine.holdsSeat(hello->token))
      return plain();
    // From here to resolved() the client counts as busy, and frame() queues what it sends.
    wait(e);
    findSeat(hello->token, [this, e, frame](const Reply& r) {
      // The client left while the lookup was out, and gone() has already dropped its entry.
      if (!busy(e)) return;
      if (r.kind == Reply::Kind::String && r.text != node_ && alive(r.text) && up_) {
        // What the engine has for this client goes out before the engine lets go of it.
        host_.pumpEngine();
        host_.engine().release(e, host_.now());
        homes_[e] = r.text;
        matchChanges_.push_back(e);
        ++counters_.moves;
        // 'N' must come before 'F': the other node drops a frame whose sender it knows neither as
        // a guest nor as one it forwards.
        record(r.text, 'N', e, node_, {});
        record(r.text, 'F', e, node_, frame);
      } else {
        // No seat found, no reply, or an owner that cannot be used: the hello is answered here, so
        // a returning player still gets a connection when the lookup fails.
        host_.engine().handleFrame(e, frame, host_.now());
      }
      // Needed on both paths; without it the client would stay busy and its frames would pile up
      // unplayed.
      resolved(e);
    });
    return;
  }
  if (!who || who->inRoom) return plain();  // the engine answers (not connected, already in a room)

  if (const auto* create = std::get_if<wire::CreateRoom>(&m)) {
    // Names the engine will not accept go to it directly, so that it answers and no key is taken
    // in Redis for them.
    if (create->name.empty() || create->name.size() > engine.settings().maxRoomNameBytes) return plain();
    if (!up_) return refuse(e, "createRoom");
    // The name is taken in Redis first: of two nodes creating it at once, one gets it.
    const std::string key = nameKey(who->version, create->name);
    // The callback needs these after who has gone out of scope.
    const std::string version = who->version, name = create->name;
    wait(e);
    // SET with NX and GET answers nil when the key was free and is now ours, or else the present
    // owner. If node a creates "duel" first it gets nil, and node b then gets "a" and tells its
    // player that the room exists.
    commands_.command({"SET", key, node_, "NX", "GET", "EX", std::to_string(kNameTtlSeconds)},
                      [this, e, frame, key, version, name](const Reply& r) {
                        if (!busy(e)) {
                          // Only nil means that this request took the name. Had the reply been
                          // this node's own name, an earlier room or request would still hold the
                          // key, and it must stay.
                          if (r.kind == Reply::Kind::Nil) commands_.command({"EVAL", kReleaseScript, "1", key, node_});
                          return;
                        }
                        // A name already held by this node goes to the engine too, which knows
                        // whether the room still exists.
                        if (r.kind == Reply::Kind::Nil || (r.kind == Reply::Kind::String && r.text == node_)) {
                          host_.engine().handleFrame(e, frame, host_.now());
                          // The engine made no room, so the name just taken is given back instead
                          // of staying blocked until it expires after 10 seconds.
                          if (r.kind == Reply::Kind::Nil && !host_.engine().hasRoom(version, name))
                            commands_.command({"EVAL", kReleaseScript, "1", key, node_});
                        } else if (r.kind == Reply::Kind::String) {
                          tell(e, wire::Error{wire::ErrorCode::RoomExists,
                                              "a room named \"" + name + "\" exists", "createRoom"});
                        } else {
                          refuse(e, "createRoom");
                        }
                        resolved(e);
                      });
    return;
  }
  if (const auto* join = std::get_if<wire::JoinRoom>(&m)) {
    // A room in this engine needs no lookup, even with Redis down.
    if (join->name.empty() || engine.hasRoom(who->version, join->name)) return plain();
    if (!up_) return refuse(e, "joinRoom");
    wait(e);
    // The name key holds the owning node. No reply is refused, since the room may well exist; nil,
    // this node's own name or an owner that is not alive leaves the answer to the engine.
    commands_.command({"GET", nameKey(who->version, join->name)}, [this, e, frame](const Reply& r) {
      if (!busy(e)) return;
      if (r.kind == Reply::Kind::String && r.text != node_ && alive(r.text) && up_) moveTo(e, r.text, frame);
      else if (r.kind == Reply::Kind::None) refuse(e, "joinRoom");
      else host_.engine().handleFrame(e, frame, host_.now());
      resolved(e);
    });
    return;
  }
  if (const auto* random = std::get_if<wire::JoinRandom>(&m)) {
    // Without Redis, this node's own rooms only.
    if (!up_) return plain();
    // Needs no lookup and no waiting: the other nodes' rooms are already in peers_, so the client
    // can be moved within this call.
    const std::string owner = bestRandomOwner(who->version, random->pool);
    if (owner.empty() || owner == node_) return plain();
    return moveTo(e, owner, frame);
  }
  if (std::holds_alternative<wire::Rejoin>(m)) {
    // The token comes from the identity the engine keeps for this client, not from the message.
    if (engine.holdsSeat(who->token)) return plain();
    if (!up_) return refuse(e, "rejoin");
    wait(e);
    findSeat(who->token, [this, e, frame](const Reply& r) {
      if (!busy(e)) return;
      if (r.kind == Reply::Kind::String && r.text != node_ && alive(r.text) && up_) moveTo(e, r.text, frame);
      else if (r.kind == Reply::Kind::None) refuse(e, "rejoin");
      else host_.engine().handleFrame(e, frame, host_.now());
      resolved(e);
    });
    return;
  }
  // Reached by messages that only happened to contain one of the words mayMove() looks for.
  plain();
}

// The frames that came while a lookup was out, in order, wherever the client now is.
void Cluster::resolved(ClientId e) {
  auto it = waiting_.find(e);
  if (it == waiting_.end()) return;
  // The entry is removed before replaying, so that the client is no longer busy and a replayed
  // frame may start a lookup of its own.
  std::deque<std::string> queued = std::move(it->second);
  waiting_.erase(it);
  // Stops as soon as a replayed frame starts another lookup: with a join and a chat queued, the
  // join may make the client busy again, and the chat then has to wait for that answer. The
  // client's place is looked up anew for each frame, since the frame before may have moved it.
  while (!queued.empty() && !busy(e)) {
    std::string f = std::move(queued.front());
    queued.pop_front();
    if (auto h = homes_.find(e); h != homes_.end()) {
      record(h->second, 'F', e, node_, f);
    } else if (auto mv = moved_.find(e); mv != moved_.end()) {
      // A guest that has left this engine: its frames go to the node it moved to, under the id and
      // edge by which that node knows it, as the local id means nothing there.
      if (auto fw = forward_.find(mv->second); fw != forward_.end())
        record(fw->second.first, 'F', mv->second.id, mv->second.edge, f);
    } else {
      atHome(e, f);
    }
  }
  if (!queued.empty()) {
    // The replayed frame opened a new entry; the frames not yet played go into it in their old
    // order.
    auto& rest = waiting_[e];
    for (auto& f : queued) rest.push_back(std::move(f));
  }
  host_.pumpEngine();
  flush();
}

// Hands a player to the target node as two records, the identity ('A') and then the frame that
// caused the move ('F'), in that order because the target needs the player before its frame. A
// guest is passed on under its edge's id; a connection of this node gets a new home in homes_.
void Cluster::moveTo(ClientId e, const std::string& target, std::string_view text) {
  auto& engine = host_.engine();
  auto who = engine.identity(e);
  // Without an identity there is nothing to hand over, so the local engine answers.
  if (!who) return engine.handleFrame(e, text, host_.now());
  host_.pumpEngine();  // what the engine said to this player so far goes first
  engine.release(e, host_.now());
  const std::string payload = encodeIdentity(*who);
  ++counters_.moves;
  if (auto g = guestOf_.find(e); g != guestOf_.end()) {
    const Ref ref = g->second;
    guestOf_.erase(g);
    guests_.erase(ref);
    record(target, 'A', ref.id, ref.edge, payload);
    record(target, 'F', ref.id, ref.edge, text);
    // The edge learns the new home and sends later frames straight there. With a player connected
    // to a, playing on b and joining a room on c, b sends 'A' and 'F' to c and 'M' to a. If the
    // target is the edge itself, its handling of 'A' already clears the home.
    if (target != ref.edge) record(ref.edge, 'M', ref.id, ref.edge, target);
    // Frames the edge sent before it read 'M' still arrive here and are passed on through this
    // entry, which everyQuarter() drops after 30 seconds.
    forward_[ref] = {target, host_.now()};
    // Lets resolved() find the way for frames still queued under the guest's local id.
    moved_[e] = ref;
    return;
  }
  // From now on frame() relays this client's text instead of giving it to the engine.
  homes_[e] = target;
  matchChanges_.push_back(e);
  record(target, 'A', e, node_, payload);
  record(target, 'F', e, node_, text);
}

// Sends one message past the engine. The engine's own output is pumped first so that the client
// reads both in the order they arose; a guest's message travels to its edge as a 'D' record.
void Cluster::tell(ClientId e, wire::ServerMessage m) {
  host_.pumpEngine();
  auto out = std::make_shared<server::Outgoing>(std::move(m));
  if (auto g = guestOf_.find(e); g != guestOf_.end()) {
    record(g->second.edge, 'D', g->second.id, "-", out->text());
    return;
  }
  host_.deliver({{e, std::move(out)}}, {});
}

// Used when the answer depends on Redis: saying that a room does not exist could be untrue, so the
// client is told that the other nodes are out of reach.
void Cluster::refuse(ClientId e, std::string_view op) {
  ++counters_.refused;
  tell(e, wire::Error{wire::ErrorCode::ClusterUnavailable, "the service's other nodes cannot be reached now",
                      std::string(op)});
}

// The node holding a token's seat, of the other live nodes, as a GET of one key would answer:
// its name, nil, or no reply (Redis not reached).
void Cluster::findSeat(const std::string& token, std::function<void(const Reply&)> done) {
  std::vector<std::string> nodes;
  for (const auto& [n, p] : peers_) nodes.push_back(n);
  // With no peers the answer is known, but it is posted to the loop so that done does not run
  // inside this call.
  if (nodes.empty()) {
    Reply nil;
    nil.kind = up_ ? Reply::Kind::Nil : Reply::Kind::None;
    return asio::post(loop_, [done = std::move(done), nil] { done(nil); });
  }
  // EVAL takes the script, the number of keys, the keys and then the arguments, so the token's
  // field must come last.
  std::vector<std::string> eval{"EVAL", kFindSeatScript, std::to_string(nodes.size())};
  for (const auto& n : nodes) eval.push_back(seatsKey(n));
  eval.push_back(seatField(token));
  // The list of nodes travels with the callback in the order of the keys, because the script
  // answers with a position. Lua counts from 1: of a, b and c, a reply of 2 means nodes[1], which
  // is b; 0 means that none holds the seat.
  commands_.command(std::move(eval), [nodes = std::move(nodes), done = std::move(done)](const Reply& r) {
    Reply out;
    if (r.kind == Reply::Kind::Integer) {
      out.kind = Reply::Kind::Nil;
      if (r.integer >= 1 && static_cast<std::size_t>(r.integer) <= nodes.size()) {
        out.kind = Reply::Kind::String;
        out.text = nodes[static_cast<std::size_t>(r.integer - 1)];
      }
    }
    done(out);
  });
}

// The oldest open, visible, not full room of the version (and pool) on any node.
std::string Cluster::bestRandomOwner(const std::string& version, const std::optional<std::string>& pool) {
  // No pool asked for matches a room of any pool; a pool that was given must match exactly.
  auto fits = [&](const wire::RoomEntry& e, const std::string& p) {
    return e.open && e.visible && e.players < e.maxPlayers && (!pool || p == *pool);
  };
  std::string owner;
  long long best = 0;
  std::string bestNode;
  auto consider = [&](const std::string& node, long long created) {
    // Equal creation times are settled by the smaller node name, so the choice does not depend on
    // the order in which nodes are considered: rooms created at 100 on both b and a give a.
    if (owner.empty() || created < best || (created == best && node < bestNode)) {
      owner = node;
      best = created;
      bestNode = node;
    }
  };
  for (const auto& r : host_.engine().rooms()) {
    if (r.version != version || !fits(r.entry, r.pool)) continue;
    auto p = published_.find(r.version + "\n" + r.entry.name);
    // A room not yet published has no recorded time and counts as created now, which places it
    // behind older ones.
    consider(node_, p != published_.end() ? p->second.created : wallMillis());
  }
  for (const auto& [name, peer] : peers_)
    for (const auto& [key, room] : peer.rooms)
      if (key.first == version && fits(room.entry, room.pool)) consider(room.node, room.created);
  return owner;
}

// ---- messages between nodes

void Cluster::record(const std::string& to, char kind, ClientId id, const std::string& edge, std::string_view payload) {
  // The header gives kind, id, edge and payload length: 'F', 7, "a" and "hello" append "F 7 a
  // 5\nhello". The length lets a payload hold newlines. The edge must be neither empty nor contain
  // spaces, because onMessage() reads it with %255s; "-" fills the place where it has no use.
  std::string& buf = outbound_[to];
  buf += kind;
  buf += ' ';
  buf += std::to_string(id);
  buf += ' ';
  buf += edge;
  buf += ' ';
  buf += std::to_string(payload.size());
  buf += '\n';
  buf.append(payload);
}

void Cluster::flush() {
  if (outbound_.empty()) return;
  // The buffer is emptied before the loop, since handling a message to this node itself can record
  // and flush again while the loop runs.
  auto out = std::move(outbound_);
  outbound_.clear();
  for (auto& [to, records] : out) {
    // Records for this node are handled on the spot, in the same form as those from Redis but
    // without the round trip.
    if (to == node_) {
      onMessage(channelOf(node_), node_ + "\n" + records);
      continue;
    }
    // One message carries all records gathered for a node, in the order they were made, behind a
    // first line naming the sender.
    commands_.command({"PUBLISH", channelOf(to), node_ + "\n" + records});
  }
}

// Takes both channels: a change notice leads to a fresh reading of that peer, while a message to
// this node is cut into its records, which are handled in order. Afterwards the engine is pumped
// and the answers are flushed together.
void Cluster::onMessage(const std::string& channel, const std::string& payload) {
  if (channel == kChanged) {
    // This node listens on the channel it publishes to, so its own notices come back and are
    // skipped.
    if (payload != node_ && up_) readPeer(payload);
    return;
  }
  const auto nl = payload.find('\n');
  if (nl == std::string::npos) return;
  const std::string from = payload.substr(0, nl);
  std::size_t at = nl + 1;
  while (at < payload.size()) {
    const auto end = payload.find('\n', at);
    if (end == std::string::npos) break;
    const std::string head = payload.substr(at, end - at);
    char kind = 0;
    unsigned long long id = 0;
    char edge[256] = {0};
    std::size_t len = 0;
    // With an unreadable header, or a length beyond the end of the message, the start of the next
    // record is unknown, so the rest is dropped. Records already handled stay in effect.
    if (std::sscanf(head.c_str(), "%c %llu %255s %zu", &kind, &id, edge, &len) != 4) break;
    if (end + 1 + len > payload.size()) break;
    // Gathered messages go out before a record of another kind is handled, so that a closing, for
    // instance, does not overtake the last words meant for the same client.
    if (kind != 'D' && kind != 'd') deliverRelayed();
    onRecord(from, kind, id, edge, std::string_view(payload).substr(end + 1, len));
    at = end + 1 + len;
  }
  deliverRelayed();
  host_.pumpEngine();
  flush();
}

void Cluster::deliverRelayed() {
  if (relayed_.empty()) return;
  // The list is taken out before the call, leaving relayed_ empty for whatever is gathered next.
  host_.deliver(std::exchange(relayed_, {}), {});
}

// Applies one record. Edge and id name a connection at the node it is made to; for a guest,
// guests_ leads from that pair to the local id used by this engine, and guestOf_ leads back. The
// two maps must change together.
void Cluster::onRecord(const std::string& from, char kind, ClientId id, const std::string& edge,
                       std::string_view payload) {
  auto& engine = host_.engine();
  const Millis now = host_.now();
  const Ref ref{edge, id};
  switch (kind) {
    case 'N':  // a connection of another node: its hello follows
      // A connection of this node's own or a guest already known is left alone, so a repeated
      // record opens nothing twice.
      if (edge == node_ || guests_.count(ref)) return;
      {
        const ClientId vid = host_.newClientId();
        guests_[ref] = vid;
        guestOf_[vid] = ref;
        engine.open(vid, now);
      }
      return;
    case 'A': {  // a player moves into this node's engine
      server::Engine::Identity who;
      if (!decodeIdentity(payload, who)) return;
      // The player comes home: it gets back the id of its real connection, and without an entry in
      // homes_ its frames go to the local engine again.
      if (edge == node_) {
        homes_.erase(id);
        matchChanges_.push_back(id);
        engine.adopt(id, who, now);
        return;
      }
      if (guests_.count(ref)) return;
      const ClientId vid = host_.newClientId();
      guests_[ref] = vid;
      guestOf_[vid] = ref;
      // The player may have been here before and moved on; the old forwarding no longer holds now
      // that it is back.
      forward_.erase(ref);
      engine.adopt(vid, who, now);
      return;
    }
    case 'F':
      if (edge == node_) {
        // A frame of a connection of ours that reached its old home after the move.
        if (!homes_.count(id)) return frame(id, payload);
        // Its home has changed since the frame was first sent, so the frame goes on to the present
        // one.
        record(homes_[id], 'F', id, node_, payload);
        return;
      }
      if (auto g = guests_.find(ref); g != guests_.end()) {
        ++counters_.framesRelayedIn;
        const ClientId vid = g->second;
        // Guests wait for their lookups just as local clients do in frame().
        if (busy(vid)) {
          waiting_[vid].emplace_back(payload);
          return;
        }
        return atHome(vid, payload);
      }
      // Passed on with its first edge and id, by which the next node knows the player. With no
      // forwarding entry the frame is dropped.
      if (auto f = forward_.find(ref); f != forward_.end()) record(f->second.first, 'F', id, edge, payload);
      return;
    case 'G':
      // The connection ended while its player was on the way back to this node, so the local
      // engine has to be told.
      if (edge == node_) return engine.disconnect(id, now);
      if (auto g = guests_.find(ref); g != guests_.end()) {
        const ClientId vid = g->second;
        // Ends a lookup still out for this guest: its callback finds the client no longer busy.
        waiting_.erase(vid);
        guestOf_.erase(vid);
        guests_.erase(g);
        engine.disconnect(vid, now);
        return;
      }
      if (auto f = forward_.find(ref); f != forward_.end()) {
        // The player has moved on, so its leaving follows it; nothing more will need this
        // forwarding entry.
        record(f->second.first, 'G', id, edge, payload);
        forward_.erase(f);
      }
      return;
    case 'D':
    case 'd':
      // Handed on together at the end of the message (or before a record of another kind).
      relayed_.push_back(
          {id, std::make_shared<server::Outgoing>(server::Outgoing::Relayed{}, std::string(payload), kind == 'd')});
      return;
    case 'C': {
      // The payload is the code, a newline and the reason, as divert() writes it. A code this node
      // does not know is passed on as ClusterUnavailable.
      const auto nl = payload.find('\n');
      const auto code = wire::errorCodeFromString(payload.substr(0, nl));
      homes_.erase(id);
      matchChanges_.push_back(id);
      host_.deliver({}, {{id, code.value_or(wire::ErrorCode::ClusterUnavailable),
                          std::string(nl == std::string_view::npos ? "" : payload.substr(nl + 1))}});
      return;
    }
    case 'M':
      // Only a player still living elsewhere is redirected; if it has come home or left, the
      // notice is out of date.
      if (auto h = homes_.find(id); h != homes_.end()) {
        h->second = std::string(payload);
        matchChanges_.push_back(id);
      }
      return;
    case 'W': {
      // The sender gives its whole list each time, and only the differences are reported: after 1
      // and 2, a list of 2 and 3 marks 1 and 3 as changed. The comparison relies on both sets
      // being sorted.
      auto& set = remoteInMatch_[from];
      std::set<ClientId> now;
      std::istringstream in{std::string(payload)};
      for (unsigned long long v = 0; in >> v;) now.insert(v);
      std::set_symmetric_difference(set.begin(), set.end(), now.begin(), now.end(), std::back_inserter(matchChanges_));
      set = std::move(now);
      return;
    }
    default:
      return;
  }
}

// Takes the messages and closings for guests out of the outbox and records them to their edges;
// those for local clients stay. Messages are recorded before closings, so a guest gets its last
// messages before its connection ends.
void Cluster::divert(server::Outbox& out) {
  if (guestOf_.empty()) return;
  // Kept items are moved to the front over the ones taken out, in their order, and the tail is cut
  // off after the loop.
  auto kept = out.deliveries.begin();
  for (auto& d : out.deliveries) {
    auto g = guestOf_.find(d.to);
    if (g == guestOf_.end()) {
      *kept++ = std::move(d);
      continue;
    }
    // The small 'd' tells the edge that the message was a cached one, a mark that would otherwise
    // be lost with the text alone.
    record(g->second.edge, d.message->cached() ? 'd' : 'D', g->second.id, "-", d.message->text());
  }
  out.deliveries.erase(kept, out.deliveries.end());
  auto keptC = out.closings.begin();
  for (auto& c : out.closings) {
    auto g = guestOf_.find(c.client);
    if (g == guestOf_.end()) {
      *keptC++ = std::move(c);
      continue;
    }
    record(g->second.edge, 'C', g->second.id, "-", std::string(wire::toString(c.code)) + "\n" + c.reason);
    // guests_ is cleared first because its key is read from the guestOf_ entry, which is erased
    // last.
    guests_.erase(g->second);
    waiting_.erase(c.client);
    guestOf_.erase(g);
  }
  out.closings.erase(keptC, out.closings.end());
  flush();
}

// ---- Redis up and down

void Cluster::setUp(bool up) {
  // Each of the two connections reports its changes, so the combined state often stays the same
  // and must not start a second round.
  if (up == up_) return;
  up_ = up;
  if (!up) {
    ++counters_.redisLost;
    std::fprintf(stderr, "quorlani: Redis lost: this node serves its own rooms only\n");
    // Relayed players cannot be reached: their devices see the disconnect and come back.
    dropRemotes([](const std::string&) { return true; });
    peers_.clear();
    // The players listed as in a match elsewhere are marked as changed before the lists are
    // dropped.
    for (const auto& [n, ids] : remoteInMatch_) matchChanges_.insert(matchChanges_.end(), ids.begin(), ids.end());
    remoteInMatch_.clear();
    updateCounts();
    updateForeign();
    // Records still buffered, including those caused by dropping the guests, are for nodes out of
    // reach and must not be sent after a later reconnection.
    outbound_.clear();
    return;
  }
  std::fprintf(stderr, "quorlani: Redis reached: node %s joins the service\n", node_.c_str());
  // Redis may have lost or expired the keys meanwhile, so what was published is forgotten and
  // syncRooms(true) writes all of it again.
  published_.clear();
  publishedRevision_.reset();
  registeredAt_ = wallMillis();
  registryChanges_ = 0;
  seated_.clear();
  // Goes out before the writes of syncRooms(), so that rooms and seats left from an earlier
  // registration do not mix with the present ones.
  commands_.command({"DEL", roomsKey(node_), seatsKey(node_)});
  syncRooms(true);
  everySecond();
}

// Cuts the ties to the nodes that which() picks, in three steps: players of this node living there
// get an error and are closed, guests from there are disconnected from the engine, and forwarding
// to there is forgotten.
void Cluster::dropRemotes(const std::function<bool(const std::string&)>& which) {
  std::vector<server::Delivery> errors;
  std::vector<server::Closing> closings;
  auto err = std::make_shared<server::Outgoing>(
      wire::Error{wire::ErrorCode::ClusterUnavailable, "the node of this room is gone", ""});
  for (auto it = homes_.begin(); it != homes_.end();) {
    if (!which(it->second)) {
      ++it;
      continue;
    }
    errors.push_back({it->first, err});
    closings.push_back({it->first, wire::ErrorCode::ClusterUnavailable, "cluster_unavailable"});
    waiting_.erase(it->first);
    matchChanges_.push_back(it->first);
    it = homes_.erase(it);
  }
  // homes_ is already cleared here, so a gone() that follows from a closing finds no home to send
  // a record to.
  if (!errors.empty()) host_.deliver(std::move(errors), std::move(closings));
  for (auto it = guests_.begin(); it != guests_.end();) {
    if (!which(it->first.edge)) {
      ++it;
      continue;
    }
    const ClientId vid = it->second;
    waiting_.erase(vid);
    guestOf_.erase(vid);
    it = guests_.erase(it);
    host_.engine().disconnect(vid, host_.now());  // held as inactive: the player may come back
  }
  for (auto it = forward_.begin(); it != forward_.end();)
    it = which(it->second.first) ? forward_.erase(it) : std::next(it);
  host_.pumpEngine();
}

void Cluster::lostNode(const std::string& node) {
  ++counters_.nodesLost;
  std::fprintf(stderr, "quorlani: node %s is gone\n", node.c_str());
  dropRemotes([&](const std::string& n) { return n == node; });
}

// ---- the registry

void Cluster::everyQuarter() {
  quarter_.expires_after(kQuarter);
  quarter_.async_wait([this](error_code ec) {
    // A cancelled wait ends the chain, since the timer is only set again at the end of a turn.
    if (ec) return;
    // True on turns 4, 8, 12 and so on.
    const bool second = ++quarters_ % 4 == 0;
    if (up_) {
      syncRooms(false);
      if (second) everySecond();
      if (second) tellMatches();
    }
    const Millis now = host_.now();
    // Forwarding entries go first, as a moved_ entry is kept only while its forwarding entry
    // exists.
    for (auto it = forward_.begin(); it != forward_.end();)
      it = now - it->second.second > Millis(30'000) ? forward_.erase(it) : std::next(it);
    for (auto it = moved_.begin(); it != moved_.end();)
      it = forward_.count(it->second) ? std::next(it) : moved_.erase(it);
    flush();
    everyQuarter();
  });
}

// Writes to Redis what changed in this node's rooms and seats since the last call, and refreshes a
// share of the room names. With all set, every name is refreshed at once.
void Cluster::syncRooms(bool all) {
  if (!up_) return;
  // The quarter of the names due now: a room with serial 6 falls into 6 % 4 = 2 and is refreshed
  // on turns 2, 6, 10 and so on, well within the 10 seconds a name lasts.
  const std::size_t slice = static_cast<std::size_t>(quarters_ % 4);
  std::vector<std::string> names;
  const auto revision = host_.engine().roomsRevision();
  if (!all && publishedRevision_ == revision) {
    // Nothing changed: only this quarter's names are refreshed.
    for (const auto& [field, p] : published_)
      if (p.serial % 4 == slice) {
        const auto nl = field.find('\n');
        names.push_back(nameKey(field.substr(0, nl), field.substr(nl + 1)));
      }
    return refreshNames(std::move(names));
  }
  publishedRevision_ = revision;
  const auto rooms = host_.engine().rooms();
  std::map<std::string, Published> now;
  // These lists start with two words, the command and its key, so a size above 2 means that there
  // is something to send.
  std::vector<std::string> hset{"HSET", roomsKey(node_)};
  std::vector<std::string> hdel{"HDEL", roomsKey(node_)};
  std::vector<std::string> seatsIn{"HSET", seatsKey(node_)};
  std::vector<std::string> seatsOut{"HDEL", seatsKey(node_)};
  std::unordered_map<std::string, std::string> seated;
  seated.reserve(seated_.size());
  for (const auto& r : rooms) {
    std::string field = r.version + "\n" + r.entry.name;
    auto old = published_.find(field);
    // The first time is kept when an entry changes; otherwise each player joining would make the
    // room look new to bestRandomOwner().
    const long long created = old != published_.end() ? old->second.created : wallMillis();
    std::string value = encodeEntry(r, created);
    if (old == published_.end() || old->second.value != value) {
      hset.push_back(field);
      hset.push_back(value);
    }
    // Each name once a second, a quarter of them each turn (a room's serial picks its quarter);
    // all of them when Redis is back.
    if (all || r.serial % 4 == slice) names.push_back(nameKey(r.version, r.entry.name));
    for (const auto& t : r.tokens) {
      // A new seat is told at once: its player may come back through another node soon. (Each
      // token's field is hashed once.)
      if (seated.count(t)) continue;
      auto known = seated_.find(t);
      // Seats still in use move from seated_ to seated, so what is left in seated_ after the loop
      // are the seats that have gone.
      if (known != seated_.end()) {
        seated.emplace(t, std::move(known->second));
        seated_.erase(known);
        continue;
      }
      std::string f = seatField(t);
      seatsIn.push_back(f);
      // The value stays empty because lookups ask only whether the field exists.
      seatsIn.emplace_back();
      seated.emplace(t, std::move(f));
    }
    now.emplace(std::move(field), Published{std::move(value), created, r.serial});
  }
  for (auto& [token, f] : seated_) seatsOut.push_back(std::move(f));  // seats gone since
  for (const auto& [field, p] : published_)
    if (!now.count(field)) {
      hdel.push_back(field);
      const auto nl = field.find('\n');
      // The name is given up at once, so another node need not wait for it to expire.
      commands_.command({"EVAL", kReleaseScript, "1", nameKey(field.substr(0, nl), field.substr(nl + 1)), node_});
    }
  const bool changed = hset.size() > 2 || hdel.size() > 2;
  if (changed) ++registryChanges_;
  const std::string ttl = std::to_string(kEntryTtlSeconds);
  if (hset.size() > 2) {
    commands_.command(std::move(hset));
    // HSET creates a missing key without an expiry, so one is set with each write; otherwise the
    // rooms of a dead node could remain.
    commands_.command({"EXPIRE", roomsKey(node_), ttl});
  }
  if (hdel.size() > 2) commands_.command(std::move(hdel));
  if (seatsIn.size() > 2) {
    commands_.command(std::move(seatsIn));
    commands_.command({"EXPIRE", seatsKey(node_), ttl});
  }
  if (seatsOut.size() > 2) commands_.command(std::move(seatsOut));
  published_ = std::move(now);
  seated_ = std::move(seated);
  if (changed) {
    // The order matters: rooms first, then the node key with its new tag, then the notice. A peer
    // that sees the new tag will then also read the new rooms.
    commands_.command({"SET", nodeKey(node_), std::to_string(wallMillis()) + " " + registryTag(), "EX", ttl});
    commands_.command({"PUBLISH", kChanged, node_});
  }
  refreshNames(std::move(names));
}

// Unique to this registration (a restart of the node or of Redis starts a new one) and change.
std::string Cluster::registryTag() const {
  return std::to_string(registeredAt_) + "." + std::to_string(registryChanges_);
}

void Cluster::refreshNames(std::vector<std::string> names) {
  // 600 names go out as scripts of 256, 256 and 88 keys.
  for (std::size_t at = 0; at < names.size(); at += kRefreshKeys) {
    const std::size_t n = std::min(kRefreshKeys, names.size() - at);
    std::vector<std::string> eval{"EVAL", kRefreshScript, std::to_string(n)};
    for (std::size_t i = at; i < at + n; ++i) eval.push_back(std::move(names[i]));
    eval.push_back(node_);
    eval.push_back(std::to_string(kNameTtlSeconds));
    // A name held by another node is only counted here; the room and the key both stay as they
    // are.
    commands_.command(std::move(eval), [this](const Reply& r) {
      if (r.kind == Reply::Kind::Integer && r.integer > 0) counters_.nameConflicts += static_cast<std::uint64_t>(r.integer);
    });
  }
}

// Renews this node's keys, which last 3 seconds, so a single late turn does not make the node look
// dead. Then it reads the others.
void Cluster::everySecond() {
  if (!up_) return;
  const auto stats = host_.engine().stats();
  const std::string ttl = std::to_string(kEntryTtlSeconds);
  commands_.command({"SET", nodeKey(node_), std::to_string(wallMillis()) + " " + registryTag(), "EX", ttl});
  // Repeated each time, because another node removes the name from the set when it finds the node
  // key expired.
  commands_.command({"SADD", kNodes, node_});
  commands_.command({"SET", countsKey(node_),
                     std::to_string(stats.online) + " " + std::to_string(stats.playersInRooms) + " " +
                         std::to_string(stats.rooms),
                     "EX", ttl});
  commands_.command({"EXPIRE", roomsKey(node_), ttl});
  commands_.command({"EXPIRE", seatsKey(node_), ttl});
  readPeers();
}

// A peer's rooms are read again only when its registry changed since: the node key carries the
// serial of its last change, set after the change itself on the same connection.
void Cluster::readPeers() {
  // Only the latest reading may be applied; one that finishes after a newer one has begun is
  // ignored.
  const std::uint64_t serial = ++readSerial_;
  commands_.command({"SMEMBERS", kNodes}, [this, serial](const Reply& list) {
    if (!up_ || list.kind != Reply::Kind::Array) return;
    struct Gather {
      std::map<std::string, Peer> peers;
      std::size_t left = 0;
      bool failed = false;
    };
    auto g = std::make_shared<Gather>();
    std::vector<std::string> others;
    for (const auto& item : list.items)
      if (item.text != node_) others.push_back(item.text);
    if (others.empty()) {
      if (serial == readSerial_) applyPeers({});
      return;
    }
    // Set to the full number before any command is sent, as done() counts down from it.
    g->left = others.size();
    // Must run exactly once for each node, whichever way its reading ends. If Redis failed to
    // answer for even one node, the whole reading is thrown away, so that a missing reply is not
    // taken for a lost node.
    auto done = [this, g, serial] {
      if (--g->left == 0 && !g->failed && serial == readSerial_) applyPeers(std::move(g->peers));
    };
    for (const auto& n : others) {
      commands_.command({"GET", nodeKey(n)}, [this, g, n](const Reply& r) {
        if (r.kind == Reply::Kind::None) g->failed = true;
        // The node key has expired: the node is taken off the set and stays out of the gathered
        // peers, by which applyPeers() sees it as lost.
        if (r.kind == Reply::Kind::Nil) commands_.command({"SREM", kNodes, n});
        if (r.kind != Reply::Kind::String) return;
        const auto space = r.text.find(' ');
        // The value is a time, a space and the tag: "5000 4000.3" leaves "4000.3". The time
        // changes each second and would hide that the rooms are the same.
        g->peers[n].registry = space == std::string::npos ? std::string() : r.text.substr(space + 1);
      });
      // Answered after the node key: the peer is known alive (or not) here.
      commands_.command({"GET", countsKey(n)}, [this, g, n, done](const Reply& r) {
        auto p = g->peers.find(n);
        if (p == g->peers.end()) return done();
        Peer& peer = p->second;
        wire::Counts c;
        if (r.kind == Reply::Kind::String && std::sscanf(r.text.c_str(), "%d %d %d", &c.online, &c.inRooms, &c.rooms) == 3)
          peer.counts = c;
        if (auto known = peers_.find(n);
            known != peers_.end() && !peer.registry.empty() && known->second.registry == peer.registry) {
          // The tag is the one already known, so the rooms are not read again; applyPeers() takes
          // them over from the old entry.
          peer.unchanged = true;
          return done();
        }
        commands_.command({"HGETALL", roomsKey(n)}, [g, n, done](const Reply& rooms) {
          if (rooms.kind == Reply::Kind::None) g->failed = true;
          if (auto q = g->peers.find(n); q != g->peers.end()) readRooms(q->second, n, rooms);
          done();
        });
      });
    }
  });
}

// Reads one peer's rooms as soon as it announces a change, without waiting for the next full
// reading.
void Cluster::readPeer(const std::string& node) {
  commands_.command({"GET", nodeKey(node)}, [this, node](const Reply& r) {
    if (r.kind != Reply::Kind::String) return;
    const auto space = r.text.find(' ');
    std::string registry = space == std::string::npos ? std::string() : r.text.substr(space + 1);
    // The tag is read before the rooms. If they change in between, the stored tag is older than
    // the rooms, and the next full reading sees a difference and reads them again.
    commands_.command({"HGETALL", roomsKey(node)}, [this, node, registry](const Reply& rooms) {
      auto p = peers_.find(node);
      // A node not yet known is left to readPeers(), which also reads its counts.
      if (rooms.kind != Reply::Kind::Array || p == peers_.end()) return;
      p->second.rooms.clear();
      p->second.registry = registry;
      readRooms(p->second, node, rooms);
      updateForeign();
    });
  });
}

void Cluster::readRooms(Peer& peer, const std::string& node, const Reply& r) {
  if (r.kind != Reply::Kind::Array) return;
  // HGETALL answers with one flat list of field, value, field, value. Entries that cannot be
  // decoded are left out and the others are kept.
  for (std::size_t i = 0; i + 1 < r.items.size(); i += 2) {
    RemoteRoom room;
    std::string version;
    if (decodeEntry(r.items[i].text, r.items[i + 1].text, version, room.entry, room.pool, room.created)) {
      room.node = node;
      peer.rooms[{version, room.entry.name}] = std::move(room);
    }
  }
}

// Replaces the known peers with a complete reading and handles the nodes missing from it. The
// engine's list of foreign rooms is rebuilt only if a node was lost or some peer's rooms were read
// anew.
void Cluster::applyPeers(std::map<std::string, Peer> peers) {
  std::vector<std::string> lost;
  for (const auto& [n, p] : peers_)
    if (!peers.count(n)) lost.push_back(n);
  bool changed = !lost.empty();
  for (auto& [n, p] : peers) {
    auto old = peers_.find(n);
    if (p.unchanged && old != peers_.end()) p.rooms = std::move(old->second.rooms);
    else changed = true;
    p.unchanged = false;
  }
  // The new list is in place before the lost nodes are handled, so what that sets off already sees
  // only live peers.
  peers_ = std::move(peers);
  for (const auto& n : lost) lostNode(n);
  for (const auto& n : lost)
    if (auto w = remoteInMatch_.find(n); w != remoteInMatch_.end()) {
      // These are players connected here whose match ran on the lost node; they are marked as
      // changed because inMatch() now answers differently for them.
      matchChanges_.insert(matchChanges_.end(), w->second.begin(), w->second.end());
      remoteInMatch_.erase(w);
    }
  updateCounts();
  if (changed) updateForeign();
  flush();
}

// Sums up the other nodes only; this node's own numbers are not part of it.
void Cluster::updateCounts() {
  wire::Counts sum;
  for (const auto& [n, p] : peers_) {
    sum.online += p.counts.online;
    sum.inRooms += p.counts.inRooms;
    sum.rooms += p.counts.rooms;
  }
  host_.engine().setForeignCounts(sum);
}

void Cluster::updateForeign() {
  std::map<std::string, std::vector<wire::RoomEntry>> byVersion;
  for (const auto& [n, p] : peers_)
    for (const auto& [key, room] : p.rooms) byVersion[key.first].push_back(room.entry);
  // A version that had foreign rooms before but has none now gets an empty list, which clears the
  // old rooms from the engine. It is told once, as only versions with rooms are remembered.
  for (const auto& v : foreignVersions_) byVersion[v];
  foreignVersions_.clear();
  for (auto& [version, entries] : byVersion) {
    if (!entries.empty()) foreignVersions_.insert(version);
    host_.engine().setForeignRooms(version, std::move(entries));
  }
}

// Answers for players living on another node, from the last list that node sent. A client without
// a home elsewhere gives false, even if it is in a match in the local engine.
bool Cluster::inMatch(ClientId id) const {
  auto h = homes_.find(id);
  if (h == homes_.end()) return false;
  auto w = remoteInMatch_.find(h->second);
  return w != remoteInMatch_.end() && w->second.count(id);
}

// Each edge hears which of its players here are in a running match.
void Cluster::tellMatches() {
  std::map<std::string, std::string> lists;
  for (const auto& [vid, ref] : guestOf_)
    if (host_.engine().inMatch(vid)) lists[ref.edge] += std::to_string(ref.id) + " ";
  // An edge whose last list had players gets an empty one when the last of them is done, and is
  // then left out until there is someone to report. Without it the edge would go on believing the
  // old list.
  for (const auto& edge : watchedEdges_) lists[edge];
  watchedEdges_.clear();
  for (const auto& [edge, ids] : lists) {
    if (!ids.empty()) watchedEdges_.insert(edge);
    // This record concerns the whole list and no single client, so id 0 and "-" only fill their
    // places.
    record(edge, 'W', 0, "-", ids);
  }
}

// Writes the numbers in the Prometheus text format, with a HELP and a TYPE line ahead of each
// value. Counters only grow while the process runs; gauges are read from the present state.
std::string Cluster::metrics() const {
  std::ostringstream o;
  auto line = [&](const char* name, const char* type, const char* help, auto value) {
    o << "# HELP " << name << " " << help << "\n# TYPE " << name << " " << type << "\n" << name << " " << value
      << "\n";
  };
  line("quorlani_cluster_up", "gauge", "1 while Redis is reached; 0: degraded, this node's own rooms only", up_ ? 1 : 0);
  line("quorlani_cluster_nodes", "gauge", "live nodes of the service, this one included", peers_.size() + 1);
  std::size_t remote = 0;
  for (const auto& [n, p] : peers_) remote += p.rooms.size();
  line("quorlani_cluster_remote_rooms", "gauge", "rooms of the other nodes, as this node last read them", remote);
  line("quorlani_cluster_seats", "gauge", "seats of this node's rooms registered for players coming back",
       seated_.size());
  line("quorlani_cluster_relayed_players", "gauge", "connections here whose room is on another node", homes_.size());
  line("quorlani_cluster_guest_players", "gauge", "players of rooms here connected to other nodes", guests_.size());
  line("quorlani_cluster_frames_relayed_out_total", "counter", "frames relayed to another node",
       counters_.framesRelayedOut);
  line("quorlani_cluster_frames_relayed_in_total", "counter", "frames relayed from another node",
       counters_.framesRelayedIn);
  line("quorlani_cluster_moves_total", "counter", "players moved to another node's engine", counters_.moves);
  line("quorlani_cluster_refused_total", "counter", "requests refused with cluster_unavailable", counters_.refused);
  line("quorlani_cluster_redis_lost_total", "counter", "times Redis was lost", counters_.redisLost);
  line("quorlani_cluster_nodes_lost_total", "counter", "nodes seen to go away", counters_.nodesLost);
  line("quorlani_cluster_name_conflicts_total", "counter", "room names found owned by another node at refresh",
       counters_.nameConflicts);
  return o.str();
}

}  // namespace quorlani::cluster
