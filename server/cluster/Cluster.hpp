#pragma once
// Several `quorlani` nodes as one service, through Redis. Each room lives in the engine of the
// node that created it (its owner). A player connects to any node (its edge); while its room is
// on another node, the edge relays its frames to the owner and the owner's events back, over Redis
// pub/sub (one channel per node). The edge never parses game traffic: the owner's engine does.
//
// Redis holds: which node owns each room name (set with NX, so a name exists once), every node's
// room list and counts (expiring, refreshed by the owner each second), which node holds a
// player's seat (by a hash of its token). Every node mirrors the others' lists for random join
// and the lobby. Everything here runs on the engine's event loop.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cluster/RedisLink.hpp"
#include "engine/Engine.hpp"

namespace quorlani::cluster {

using server::ClientId;
using server::Millis;

// What the node's transport does for the cluster, on the engine's thread.
class Host {
 public:
  virtual ~Host() = default;
  virtual server::Engine& engine() = 0;
  virtual Millis now() = 0;
  // Hands on what the engine produced so far (events the cluster sends after them stay after).
  virtual void pumpEngine() = 0;
  // Events for this node's own connections, from a room on another node.
  virtual void deliver(std::vector<server::Delivery> deliveries, std::vector<server::Closing> closings) = 0;
  virtual ClientId newClientId() = 0;
};

struct ClusterCounters {
  std::uint64_t framesRelayedOut = 0;  // a connection here, its room elsewhere
  std::uint64_t framesRelayedIn = 0;   // a connection elsewhere, its room here
  std::uint64_t moves = 0;             // players whose room is on another node than before
  std::uint64_t refused = 0;           // requests refused with cluster_unavailable
  std::uint64_t redisLost = 0;
  std::uint64_t nodesLost = 0;
  std::uint64_t nameConflicts = 0;     // a room name found owned by another node at refresh
};

class Cluster {
 public:
  Cluster(boost::asio::io_context& loop, RedisAddress redis, std::string node, Host& host);
  ~Cluster();

  void start();
  // Every frame of every connection of this node, in order (the cluster hands it to an engine).
  void frame(ClientId client, std::string_view text);
  // A connection of this node is gone (before the engine hears it).
  void gone(ClientId client);
  // The engine's output before it goes to the connections: what is for players connected to
  // other nodes goes there.
  void divert(server::Outbox& out);
  bool up() const { return up_; }
  // A connection of this node relayed to a room on another node whose match is running there:
  // the transport watches its line as closely as its own players'.
  bool inMatch(ClientId client) const;
  // The connections whose inMatch() may have changed since the last call.
  std::vector<ClientId> takeMatchChanges() { return std::exchange(matchChanges_, {}); }
  const std::string& node() const { return node_; }
  std::string metrics() const;

 private:
  struct Ref {
    std::string edge;
    ClientId id = 0;
    auto operator<=>(const Ref&) const = default;
  };
  struct RemoteRoom {
    std::string node;
    wire::RoomEntry entry;
    std::string pool;
    long long created = 0;
  };
  struct Peer {
    wire::Counts counts;
    std::map<std::pair<std::string, std::string>, RemoteRoom> rooms;  // (version, name)
    std::string registry;    // the tag of its registry these rooms were read at
    bool unchanged = false;  // while gathering: the rooms known are still good
  };
  struct Published {
    std::string value;
    long long created = 0;
    std::uint64_t serial = 0;  // the room's on this engine
  };
  enum class Kind { Plain, Hello, Create, Join, Random, Rejoin };

  // The frame of engine client `e` (a connection here, or a guest from another edge), here.
  void atHome(ClientId e, std::string_view text);
  void resolved(ClientId e);
  void moveTo(ClientId e, const std::string& target, std::string_view text);
  bool busy(ClientId e) const { return waiting_.count(e) != 0; }
  void wait(ClientId e) { waiting_[e]; }
  void refuse(ClientId e, std::string_view op);
  void tell(ClientId e, wire::ServerMessage m);
  void findSeat(const std::string& token, std::function<void(const Reply&)> done);
  std::string bestRandomOwner(const std::string& version, const std::optional<std::string>& pool);
  bool alive(const std::string& node) const { return peers_.count(node) != 0; }

  void record(const std::string& to, char kind, ClientId id, const std::string& edge, std::string_view payload);
  void flush();
  void onMessage(const std::string& channel, const std::string& payload);
  void onRecord(const std::string& from, char kind, ClientId id, const std::string& edge, std::string_view payload);
  // The events of other nodes' rooms for this node's connections, read so far, handed on at once.
  void deliverRelayed();

  void setUp(bool up);
  void everyQuarter();
  void everySecond();
  // Registers what changed; refreshes the names of a quarter of the rooms, or of all of them.
  void syncRooms(bool all);
  // Takes these names for this node another while (in scripts of a bounded size).
  void refreshNames(std::vector<std::string> names);
  void readPeers();
  void readPeer(const std::string& node);
  // Adds the rooms of a node's registry hash (an HGETALL reply) to what this node knows of it.
  static void readRooms(Peer& peer, const std::string& node, const Reply& r);
  void applyPeers(std::map<std::string, Peer> peers);
  void lostNode(const std::string& node);
  void dropRemotes(const std::function<bool(const std::string&)>& which);
  void updateCounts();
  void updateForeign();
  void tellMatches();

  boost::asio::io_context& loop_;
  std::string node_;
  Host& host_;
  RedisLink commands_;
  RedisLink subscriber_;
  boost::asio::steady_timer quarter_;
  int quarters_ = 0;
  bool up_ = false;
  bool started_ = false;

  std::unordered_map<ClientId, std::string> homes_;  // this node's connections whose engine is elsewhere
  std::map<Ref, ClientId> guests_;                   // connections elsewhere whose engine is here
  std::unordered_map<ClientId, Ref> guestOf_;
  std::map<Ref, std::pair<std::string, Millis>> forward_;  // guests that moved on: late frames follow
  std::unordered_map<ClientId, Ref> moved_;                // their engine ids here, while forwarded
  std::unordered_map<ClientId, std::deque<std::string>> waiting_;  // frames behind a Redis answer
  std::map<std::string, std::string> outbound_;  // node -> records not yet published
  std::vector<server::Delivery> relayed_;         // events from other nodes not yet handed on

  std::map<std::string, Peer> peers_;  // the other live nodes
  std::map<std::string, Published> published_;  // this node's room list as Redis holds it
  std::optional<std::uint64_t> publishedRevision_;  // the engine's rooms revision it was made of
  long long registeredAt_ = 0;         // when this node last registered with Redis
  std::uint64_t registryChanges_ = 0;  // changes to its registry since
  std::string registryTag() const;
  std::unordered_map<std::string, std::string> seated_;  // token -> seat key, as Redis holds them
  std::uint64_t readSerial_ = 0;
  std::set<std::string> foreignVersions_;  // versions the engine was given other nodes' rooms of
  std::map<std::string, std::set<ClientId>> remoteInMatch_;  // by the node that said so
  std::vector<ClientId> matchChanges_;  // see takeMatchChanges
  std::set<std::string> watchedEdges_;  // edges told of players in a match last time
  ClusterCounters counters_;
};

}  // namespace quorlani::cluster
