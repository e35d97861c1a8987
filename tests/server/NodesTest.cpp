// What the engine offers a service of several nodes: players moved between engines without a
// word to them, other nodes' rooms in the lobby, counts summed.

#include <gtest/gtest.h>

#include "EngineHarness.hpp"

namespace quorlani::server::testing {
namespace {

using wire::ErrorCode;
using namespace std::chrono_literals;

// Drives one or two engines through the harness, with the test passing between them what nodes
// would tell each other. A move is identity, then release on the first engine and adopt on the
// second, and the token ties the player to a seat. Foreign rooms and counts are handed in from
// outside and read back from what clients are sent, while the engine's own figures leave them out.
TEST(Nodes, APlayerMovesBetweenEnginesSilentlyWithItsTokenAndLobby) {
  Harness from, to;
  ClientId a = from.hello("Asha");
  from.op(a, wire::JoinLobby{});
  from.clear();
  // Asked for before the release, since afterwards the engine has no identity to give for this
  // client.
  auto who = from.engine.identity(a);
  ASSERT_TRUE(who);
  EXPECT_EQ(who->name, "Asha");
  EXPECT_TRUE(who->inLobby);
  EXPECT_FALSE(who->inRoom);
  from.engine.release(a, from.now);
  from.pump();
  EXPECT_TRUE(from.inbox[a].empty()) << "released without a word";
  EXPECT_FALSE(from.engine.identity(a));
  EXPECT_EQ(from.engine.stats().online, 0u);

  ClientId host = to.hello("Bala");
  to.room("R", {host});
  // The caller chooses the id, and nothing ties it to the one used on the first engine; the token
  // is what stays the same.
  const ClientId moved = 77;
  to.engine.adopt(moved, *who, to.now);
  to.pump();
  EXPECT_TRUE(to.inbox[moved].empty()) << "no second welcome";
  EXPECT_EQ(to.engine.stats().online, 2u);
  to.op(moved, wire::JoinRoom{"R"});
  // It was in the lobby: it leaves it for the room, as on one node.
  ASSERT_EQ(to.inbox[moved].size(), 2u);
  EXPECT_TRUE(std::holds_alternative<wire::LeftLobby>(to.inbox[moved][0]));
  ASSERT_TRUE(std::holds_alternative<wire::Joined>(to.inbox[moved][1]));
  EXPECT_TRUE(to.engine.holdsSeat(who->token));
  EXPECT_TRUE(to.engine.identity(moved)->inRoom);

  // Its seat is held under the token it came with: it comes back with that token.
  to.drop(moved);
  ClientId back = to.hello("Asha", "1", who->token);
  EXPECT_EQ(to.tokens[back], who->token);
  to.op(back, wire::Rejoin{});
  ASSERT_NE(to.last<wire::Joined>(back), nullptr);
  EXPECT_TRUE(to.last<wire::Joined>(back)->rejoined);
}

TEST(Nodes, RoomsOfOtherNodesAreInTheLobbyAndItsDifferences) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("mine", {b});
  auto entry = [](std::string name, int players, bool open = true) {
    return wire::RoomEntry{std::move(name), open, true, false, players, 6};
  };
  h.engine.setForeignRooms("1", {entry("far-1", 1), entry("far-closed", 1, false)});
  h.op(a, wire::JoinLobby{});
  std::set<std::string> listed;
  for (const auto& l : h.all<wire::RoomList>(a))
    for (const auto& e : l.rooms) listed.insert(e.name);
  EXPECT_EQ(listed, (std::set<std::string>{"mine", "far-1"}));

  // The cases run in order on one engine, each starting from the rooms the last one left. `next`
  // is the full new set and `told` only the difference: when far-1 goes, far-2 is not sent again,
  // and far-1 comes with its fourth field true and no players. The first case also drops
  // far-closed, without a word, as it was never listed.
  struct Case {
    const char* what;
    std::vector<wire::RoomEntry> next;
    std::vector<wire::RoomEntry> told;
  } cases[] = {
      {"a player more", {entry("far-1", 2)}, {entry("far-1", 2)}},
      {"nothing changed", {entry("far-1", 2)}, {}},
      {"a new room", {entry("far-1", 2), entry("far-2", 1)}, {entry("far-2", 1)}},
      {"a room gone", {entry("far-2", 1)}, {wire::RoomEntry{"far-1", true, true, true, 0, 6}}},
      {"a room closed", {entry("far-2", 1, false)}, {wire::RoomEntry{"far-2", true, true, true, 0, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.clear();
    h.engine.setForeignRooms("1", c.next);
    h.advance(1ms);
    std::vector<wire::RoomEntry> told;
    for (const auto& l : h.all<wire::RoomList>(a)) told.insert(told.end(), l.rooms.begin(), l.rooms.end());
    EXPECT_EQ(told, c.told);
  }
  // Another version hears nothing of them.
  ClientId other = h.hello("Chitra", "2");
  h.op(other, wire::JoinLobby{});
  for (const auto& l : h.all<wire::RoomList>(other)) EXPECT_TRUE(l.rooms.empty());
}

TEST(Nodes, CountsAddTheOtherNodesAndNamesCarryTheNode) {
  Settings s;
  s.autoRoomPrefix = "room-n2-";
  Harness h(s);
  ClientId a = h.hello("Asha");
  // Added field by field to the engine's own figures: 5+1, 3+1 and 2+1 give the {6, 4, 3} sent on
  // joining.
  h.engine.setForeignCounts({5, 3, 2});
  // With an empty name the engine makes one from the prefix and a number, here room-n2- and 1.
  h.op(a, wire::CreateRoom{"", 4, true, true, ""});
  ASSERT_NE(h.last<wire::RoomCreated>(a), nullptr);
  EXPECT_EQ(h.last<wire::RoomCreated>(a)->name, "room-n2-1");
  ASSERT_NE(h.last<wire::Joined>(a), nullptr);
  EXPECT_EQ(h.last<wire::Joined>(a)->counts, (wire::Counts{6, 4, 3}));
  EXPECT_EQ(h.engine.stats().online, 1u) << "its own figures stay its own";
  const auto rooms = h.engine.rooms();
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].entry.players, 1);
  EXPECT_EQ(rooms[0].tokens, std::vector<std::string>{h.tokens[a]});
  // A room is found by game version and name together, so the same name under "2" is another room.
  EXPECT_TRUE(h.engine.hasRoom("1", "room-n2-1"));
  EXPECT_FALSE(h.engine.hasRoom("2", "room-n2-1"));
}

}  // namespace
}  // namespace quorlani::server::testing
