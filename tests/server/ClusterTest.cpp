// Several real `quorlani` nodes sharing one real Redis: players on different nodes meet in one
// room, names are once per service, counts and random join span the nodes; a node killed, Redis
// stopped and started again, a player back through another node.

#include "ClusterKit.hpp"

namespace quorlani::clusterkit {
namespace {

using wire::ErrorCode;

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!redis.start(why)) GTEST_SKIP() << why;
  }

  // `count` nodes, each seeing all the others.
  void startNodes(int count, std::vector<std::string> extra = {}) {
    for (int i = 0; i < count; ++i) {
      nodes.push_back(std::make_unique<Node>());
      nodes.back()->start(QUORLANI_BINARY, redis.url(), "n" + std::to_string(i + 1), extra);
    }
    for (auto& n : nodes)
      ASSERT_TRUE(eventually([&] { return metric(n->port, "quorlani_cluster_nodes") == count; }))
          << "node on " << n->port << " sees " << metric(n->port, "quorlani_cluster_nodes") << " nodes";
  }

  std::uint16_t port(int i) const { return nodes[static_cast<std::size_t>(i)]->port; }

  // A room created on node `i` and seen by node `j`'s mirror.
  void awaitRemoteRooms(int j, int rooms) {
    ASSERT_TRUE(eventually([&] { return metric(port(j), "quorlani_cluster_remote_rooms") == rooms; }))
        << metric(port(j), "quorlani_cluster_remote_rooms");
  }

  Redis redis;
  std::vector<std::unique_ptr<Node>> nodes;
};

wire::CreateRoom room(const std::string& name, const std::string& pool = "") {
  wire::CreateRoom c;
  c.name = name;
  c.maxPlayers = 4;
  c.pool = pool;
  return c;
}

TEST_F(ClusterTest, PlayersOnTwoNodesShareOneRoom) {
  startNodes(2);
  Device host(port(0)), guest(port(1));
  host.hello("Asha");
  guest.hello("Bala");
  host.send(room("table-1"));
  ASSERT_TRUE(host.expect<wire::Joined>());
  guest.send(wire::JoinRoom{"table-1"});
  auto joined = guest.expect<wire::Joined>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->you, 2);
  ASSERT_EQ(joined->players.size(), 2u);
  EXPECT_EQ(joined->players[0].name, "Asha");
  ASSERT_TRUE(host.expect<wire::PlayerEntered>([](const auto& e) { return e.player.name == "Bala"; }));

  // Both ways through the room's node: the guest's property, the host's call.
  guest.send(wire::SetProperties{{{"IsPlayerReady", true}}});
  EXPECT_TRUE(host.expect<wire::PropertiesUpdated>([](const auto& p) { return p.number == 2; }));
  host.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", std::int32_t{42}});
  auto call = guest.expect<wire::CallEvent>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->sender, 1);
  EXPECT_EQ(std::get<std::int32_t>(call->arg), 42);

  // A name exists once in the service, whichever node is asked.
  Device other(port(1));
  other.hello("Chitra");
  other.send(room("table-1"));
  EXPECT_EQ(other.expectError(), ErrorCode::RoomExists);
  EXPECT_GT(metric(port(1), "quorlani_cluster_frames_relayed_out_total"), 0);
  EXPECT_GT(metric(port(0), "quorlani_cluster_frames_relayed_in_total"), 0);
}

TEST_F(ClusterTest, ANameAskedOfEveryNodeAtOnceMakesOneRoom) {
  startNodes(3);
  std::vector<std::unique_ptr<Device>> devices;
  for (int i = 0; i < 3; ++i) {
    devices.push_back(std::make_unique<Device>(port(i)));
    devices.back()->hello("P" + std::to_string(i));
  }
  for (auto& d : devices) d->send(room("same-name"));
  int created = 0, refused = 0;
  for (auto& d : devices) {
    const auto answer = d->answer();
    if (answer && std::holds_alternative<wire::Joined>(*answer)) ++created;
    if (answer && std::holds_alternative<wire::Error>(*answer)) {
      EXPECT_EQ(std::get<wire::Error>(*answer).code, ErrorCode::RoomExists);
      ++refused;
    }
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, 2);
}

TEST_F(ClusterTest, RandomJoinAndCountsSpanTheNodes) {
  startNodes(2);
  Device a(port(0)), b(port(1)), c(port(1));
  a.hello("Asha");
  a.send(room("quick-1", "quick"));
  ASSERT_TRUE(a.expect<wire::Joined>());
  awaitRemoteRooms(1, 1);
  b.hello("Bala");
  // The only open room of the pool is on the other node.
  b.send(wire::JoinRandom{std::string("quick")});
  auto joined = b.expect<wire::Joined>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->room.name, "quick-1");
  // A pool with no room anywhere.
  c.hello("Chitra");
  c.send(wire::JoinRandom{std::string("other")});
  EXPECT_EQ(c.expectError(), ErrorCode::NoOpenRoom);

  // Three players online, two in one room, one room: summed over both nodes.
  wire::Counts want{3, 2, 1};
  EXPECT_TRUE(eventually([&] {
    c.send(wire::GetCounts{});
    auto got = c.expect<wire::Counts>({}, 2s);
    return got && *got == want;
  }));
}

TEST_F(ClusterTest, TheLobbyListsEveryNodesRoomsAndTheirChanges) {
  startNodes(2);
  Device watcher(port(1));
  watcher.hello("Watcher");
  watcher.send(wire::JoinLobby{});
  ASSERT_TRUE(watcher.expect<wire::JoinedLobby>());
  auto listed = [&](const std::string& name, std::function<bool(const wire::RoomEntry&)> match) {
    return watcher.expect<wire::RoomList>([&](const wire::RoomList& l) {
      return std::any_of(l.rooms.begin(), l.rooms.end(), [&](const auto& e) { return e.name == name && match(e); });
    });
  };
  Device host(port(0)), guest(port(1));
  host.hello("Asha");
  guest.hello("Bala");
  host.send(room("far"));
  ASSERT_TRUE(host.expect<wire::Joined>());
  EXPECT_TRUE(listed("far", [](const auto& e) { return !e.removed && e.players == 1; }));
  guest.send(wire::JoinRoom{"far"});
  ASSERT_TRUE(guest.expect<wire::Joined>());
  EXPECT_TRUE(listed("far", [](const auto& e) { return !e.removed && e.players == 2; }));
  host.send(wire::SetRoom{false, std::nullopt});
  EXPECT_TRUE(listed("far", [](const auto& e) { return e.removed; }));
  // Open again: a late joiner of the lobby on either node finds it in the whole list.
  host.send(wire::SetRoom{true, std::nullopt});
  EXPECT_TRUE(listed("far", [](const auto& e) { return !e.removed; }));
  for (int i : {0, 1}) {
    Device late(port(i));
    late.hello("Late");
    late.send(wire::JoinLobby{});
    EXPECT_TRUE(late.expect<wire::RoomList>([](const wire::RoomList& l) {
      return std::any_of(l.rooms.begin(), l.rooms.end(), [](const auto& e) { return e.name == "far"; });
    })) << "node " << i;
  }
}

TEST_F(ClusterTest, APlayerComesBackThroughAnotherNode) {
  startNodes(2);
  Device host(port(0));
  host.hello("Asha");
  host.send(room("table-2"));
  ASSERT_TRUE(host.expect<wire::Joined>());
  std::string token;
  {
    Device guest(port(0));
    token = guest.hello("Bala").token;
    guest.send(wire::JoinRoom{"table-2"});
    ASSERT_TRUE(guest.expect<wire::Joined>());
    guest.cut();
  }
  ASSERT_TRUE(host.expect<wire::PlayerLeft>([](const auto& p) { return p.inactive; }));
  // Once Redis knows the seat's node, the player reconnects to the other one.
  ASSERT_TRUE(eventually([&] { return metric(port(0), "quorlani_cluster_seats") == 2; }));
  Device back(port(1));
  EXPECT_EQ(back.hello("Bala", token).token, token);
  back.send(wire::Rejoin{});
  auto joined = back.expect<wire::Joined>();
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->rejoined);
  EXPECT_EQ(joined->you, 2);
  EXPECT_TRUE(host.expect<wire::PlayerEntered>([](const auto& e) { return e.returned; }));
}

TEST_F(ClusterTest, AKilledNodesRoomsGoAndItsRelayedPlayersSeeTheDisconnect) {
  startNodes(3);
  Device host(port(0)), guest(port(1)), bystander(port(2));
  host.hello("Asha");
  guest.hello("Bala");
  bystander.hello("Chitra");
  host.send(room("doomed"));
  ASSERT_TRUE(host.expect<wire::Joined>());
  bystander.send(room("survivor"));
  ASSERT_TRUE(bystander.expect<wire::Joined>());
  guest.send(wire::JoinRoom{"doomed"});
  ASSERT_TRUE(guest.expect<wire::Joined>());
  awaitRemoteRooms(1, 2);

  nodes[0]->kill9();
  EXPECT_TRUE(guest.expectClosed(8s));  // its room's node is gone: the device sees it
  awaitRemoteRooms(1, 1);
  awaitRemoteRooms(2, 0);
  Device late(port(1));
  late.hello("Dev");
  late.send(wire::JoinRoom{"doomed"});
  EXPECT_EQ(late.expectError(), ErrorCode::RoomNotFound);
  // The other nodes' rooms go on.
  late.send(wire::JoinRoom{"survivor"});
  EXPECT_TRUE(late.expect<wire::Joined>());
  EXPECT_TRUE(bystander.expect<wire::PlayerEntered>());
  EXPECT_EQ(metric(port(1), "quorlani_cluster_nodes"), 2);
}

TEST_F(ClusterTest, ARelayedPlayerGoneSilentInAMatchIsDroppedAsSoonAsALocalOne) {
  startNodes(2, {"--match-ping-interval-ms", "300", "--match-missed-pings", "3"});
  Device host(port(0)), guest(port(1));
  host.hello("Asha");
  guest.hello("Bala");
  host.send(room("silent"));
  ASSERT_TRUE(host.expect<wire::Joined>());
  guest.send(wire::JoinRoom{"silent"});
  ASSERT_TRUE(guest.expect<wire::Joined>());
  host.send(wire::LoadScene{"Game"});
  ASSERT_TRUE(guest.expect<wire::SceneLoad>());
  // The guest's device reads nothing from now on, so it answers no ping: its seat is held as
  // inactive after a few missed pings, well inside the wait (the idle timeout would take 60 s).
  EXPECT_TRUE(host.expect<wire::PlayerLeft>([](const auto& p) { return p.number == 2 && p.inactive; }));
  EXPECT_GE(metric(port(1), "quorlani_silent_players_dropped_total"), 1);
}

TEST_F(ClusterTest, WithoutRedisEachNodeKeepsItsRoomsAndRefusesWhatNeedsTheOthers) {
  startNodes(2);
  Device host(port(0)), guest(port(0)), relayed(port(1));
  host.hello("Asha");
  guest.hello("Bala");
  relayed.hello("Chitra");
  host.send(room("kept"));
  ASSERT_TRUE(host.expect<wire::Joined>());
  guest.send(wire::JoinRoom{"kept"});
  ASSERT_TRUE(guest.expect<wire::Joined>());
  relayed.send(wire::JoinRoom{"kept"});
  ASSERT_TRUE(relayed.expect<wire::Joined>());

  redis.stop();
  // The player relayed through the other node cannot be reached: its device sees it.
  EXPECT_TRUE(relayed.expectClosed());
  EXPECT_TRUE(host.expect<wire::PlayerLeft>([](const auto& p) { return p.number == 3 && p.inactive; }));
  ASSERT_TRUE(eventually([&] { return httpGet(port(0), "/healthz").body == "degraded\n"; }));
  EXPECT_EQ(metric(port(0), "quorlani_cluster_up"), 0);
  // The room on this node plays on.
  host.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", std::int32_t{7}});
  EXPECT_TRUE(guest.expect<wire::CallEvent>());
  // What needs the other nodes is refused, with its own code.
  Device late(port(0));
  late.hello("Chitra");
  struct Case {
    const char* what;
    wire::ClientMessage op;
  } cases[] = {
      {"a named room (its name must be unique everywhere)", room("new-one")},
      {"a room that is not on this node", wire::JoinRoom{"elsewhere"}},
  };
  for (const auto& c : cases) {
    late.send(c.op);
    EXPECT_EQ(late.expectError(), ErrorCode::ClusterUnavailable) << c.what;
  }
  EXPECT_GE(metric(port(0), "quorlani_cluster_refused_total"), 2);

  // Redis back, empty: the nodes find it and register their rooms again.
  std::string why;
  ASSERT_TRUE(redis.restart(why)) << why;
  ASSERT_TRUE(eventually([&] { return httpGet(port(0), "/healthz").body == "ok\n"; }));
  awaitRemoteRooms(1, 1);
  Device third(port(1));
  third.hello("Dev");
  third.send(wire::JoinRoom{"kept"});
  auto joined = third.expect<wire::Joined>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->players.size(), 4u) << "the relayed player's seat is held";
  // And its name is taken again.
  Device fourth(port(1));
  fourth.hello("Esha");
  fourth.send(room("kept"));
  EXPECT_EQ(fourth.expectError(), ErrorCode::RoomExists);
}

}  // namespace
}  // namespace quorlani::clusterkit
