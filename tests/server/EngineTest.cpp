// The room engine, driven without sockets or clocks.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "EngineHarness.hpp"
#include "protocol/RoomProtocol.hpp"

namespace quorlani::server::testing {
namespace {

using wire::ErrorCode;
using namespace std::chrono_literals;

// ---- host hand-over

TEST(Engine, HostHandOver) {
  // One row for each way a player can go. act gets the player to act on, leftInactive is what the
  // others must read in PlayerLeft, and newHost is the number every remaining player must be told.
  // The guest row is the counter-case: the host stays, so no HostSwitched may be sent.
  struct Case {
    const char* label;
    std::function<void(Harness&, ClientId)> act;  // done by or to the player numbered 1 or 2
    int actor;
    bool leftInactive;
    int newHost;  // 0: no hand-over
  };
  const Case cases[] = {
      {"host leaves", [](Harness& h, ClientId c) { h.op(c, wire::LeaveRoom{}); }, 1, false, 2},
      {"host goes inactive", [](Harness& h, ClientId c) { h.op(c, wire::LeaveRoom{true}); }, 1, true, 2},
      {"host's connection drops", [](Harness& h, ClientId c) { h.drop(c); }, 1, true, 2},
      {"guest leaves", [](Harness& h, ClientId c) { h.op(c, wire::LeaveRoom{}); }, 2, false, 0},
  };
  // Each row gets a fresh harness, so a room or hand-over left by one row can't affect the next. A
  // failed ASSERT returns from the whole test, so the rows after it don't run.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Harness h;
    ClientId a = h.hello("Asha"), b = h.hello("Bala"), c = h.hello("Chitra");
    // The order of this list fixes the player numbers 1, 2 and 3, and ids repeats that order. That
    // is why ids[actor - 1] finds the acting player: actor 2 gives ids[1], which is Bala.
    h.room("R", {a, b, c});
    const ClientId ids[] = {a, b, c};
    tc.act(h, ids[tc.actor - 1]);
    for (ClientId other : ids) {
      if (other == ids[tc.actor - 1]) continue;
      auto left = h.last<wire::PlayerLeft>(other);
      // The pointer must be checked before the next two lines read through it. An EXPECT here
      // would go on and dereference null.
      ASSERT_NE(left, nullptr);
      EXPECT_EQ(left->number, tc.actor);
      EXPECT_EQ(left->inactive, tc.leftInactive);
      auto switched = h.all<wire::HostSwitched>(other);
      if (tc.newHost == 0) {
        EXPECT_TRUE(switched.empty());
      } else {
        // Exactly one message, not just the right last one: a hand-over announced twice would
        // confuse the devices even if both named the same host.
        ASSERT_EQ(switched.size(), 1u);
        EXPECT_EQ(switched[0].host, tc.newHost);
      }
    }
    // A newcomer sees the host the service chose.
    ClientId d = h.hello("Devi");
    h.op(d, wire::JoinRoom{"R"});
    ASSERT_NE(h.last<wire::Joined>(d), nullptr);
    // The room as shown to a newcomer must agree with what the others were told: 2 after a
    // hand-over, and still 1 when the guest left. This catches a service that announces a new host
    // but doesn't store it.
    EXPECT_EQ(h.last<wire::Joined>(d)->room.host, tc.newHost ? tc.newHost : 1);
  }
}

// Two ways out of an empty room are followed here: someone arrives in time and takes it over, then
// nobody does and it expires. The watcher in the lobby is there to see the removal.
TEST(Engine, LastActivePlayerLeavingEmptiesTheRoomUntilItsTimeToLive) {
  Settings s;
  s.roomTtl = 10s;
  Harness h(s);
  ClientId a = h.hello("Asha"), watcher = h.hello("Lobby");
  h.op(watcher, wire::JoinLobby{});
  h.room("R", {a});
  h.op(a, wire::LeaveRoom{true});  // held as inactive: the room waits for its players
  // With no other active player there is nobody to hand the room to, so leaving as inactive must
  // not produce a HostSwitched.
  EXPECT_TRUE(h.all<wire::HostSwitched>(a).empty());
  EXPECT_EQ(h.engine.stats().rooms, 1u);

  // Someone arriving before the room expires becomes its host.
  ClientId b = h.hello("Bala");
  h.op(b, wire::JoinRoom{"R"});
  ASSERT_NE(h.last<wire::Joined>(b), nullptr);
  // Compared with the number the newcomer was given rather than a fixed one, since Asha's place is
  // still held and Bala is not player 1.
  EXPECT_EQ(h.last<wire::Joined>(b)->room.host, h.last<wire::Joined>(b)->you);
  // Bala leaves for good, but the room stays because Asha's held place still lets her return.
  h.op(b, wire::LeaveRoom{});
  h.clear();

  // Both sides of the limit are tested: after 9 s the room is still there, and one more second
  // makes the full 10 s of roomTtl, at which it is gone. The clear before this leaves the removal
  // as the list the watcher is checked for.
  h.advance(9s);
  EXPECT_EQ(h.engine.stats().rooms, 1u);
  h.advance(1s);
  EXPECT_EQ(h.engine.stats().rooms, 0u);
  auto list = h.last<wire::RoomList>(watcher);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rooms.size(), 1u);
  EXPECT_TRUE(list->rooms[0].removed);
  // Asha's held place went with the room, so coming back by name finds nothing, although she was a
  // member of it.
  h.op(a, wire::JoinRoom{"R"});
  EXPECT_EQ(h.lastError(a), ErrorCode::RoomNotFound);
}

TEST(Engine, ARoomNobodyMayReturnToIsFreedAtOnce) {
  // roomsAfter is the number of rooms right after the player goes: 0 when no place is held, 1 when
  // an inactive place keeps the room waiting.
  struct Case {
    const char* label;
    std::function<void(Harness&, ClientId)> leave;
    std::size_t roomsAfter;
  };
  const Case cases[] = {
      {"last player leaves for good", [](Harness& h, ClientId a) { h.op(a, wire::LeaveRoom{}); }, 0},
      {"last player goes inactive", [](Harness& h, ClientId a) { h.op(a, wire::LeaveRoom{true}); }, 1},
      {"last player's connection drops", [](Harness& h, ClientId a) { h.drop(a); }, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Settings s;
    // The player's time is far shorter than the room's, so when the room is gone at 5 s it is the
    // lapse of the last held place that freed it, not the 30 s of roomTtl.
    s.playerTtl = 5s;
    s.roomTtl = 30s;
    Harness h(s);
    ClientId a = h.hello("Asha");
    h.room("R", {a});
    tc.leave(h, a);
    EXPECT_EQ(h.engine.stats().rooms, tc.roomsAfter);
    // Once the held player's time is up, nobody may come back: the room goes with it.
    h.advance(5s);
    EXPECT_EQ(h.engine.stats().rooms, 0u);
  }
}

// Two separate limits on creating are tested in one run: how many rooms a connection holds, and
// how fast it may make them. The expected error code tells which of them refused a create.
TEST(Engine, AConnectionHoldsOneRoomItCreatedAndCreatesAtABoundedRate) {
  Settings s;
  // Six a minute is one create every 10 s, with two available at the start. R1 and the accepted R2
  // use those two, so the try for R3 is refused until 10 s have passed.
  s.createsPerMinute = 6;
  s.createsBurst = 2;
  Harness h(s);
  ClientId a = h.hello("Asha");
  h.op(a, create("R1", 8));
  ASSERT_NE(h.last<wire::Joined>(a), nullptr);
  // Its place in the first room, held as inactive, still counts.
  h.op(a, wire::LeaveRoom{true});
  h.clear();
  h.op(a, create("R2", 8));
  // This refusal must not use up a create. If it did, the burst of 2 would already be spent on R1
  // and this try, and the next R2 would fail with RateLimited.
  EXPECT_EQ(h.lastError(a), ErrorCode::TooManyRooms);
  // The held place can only be given up from inside the room, so she goes back first and then
  // leaves for good. After that the connection holds no room and may create again.
  h.op(a, wire::Rejoin{});
  h.op(a, wire::LeaveRoom{});
  h.clear();
  h.op(a, create("R2", 8));
  ASSERT_NE(h.last<wire::Joined>(a), nullptr);
  h.op(a, wire::LeaveRoom{});
  // The burst is spent: the next create waits for the bucket (one each 10 s here).
  h.clear();
  h.op(a, create("R3", 8));
  EXPECT_EQ(h.lastError(a), ErrorCode::RateLimited);
  // Exactly the time one create takes to come back. The clear after it matters, because an older
  // Joined from R2 would otherwise satisfy the final check.
  h.advance(10s);
  h.clear();
  h.op(a, create("R3", 8));
  EXPECT_NE(h.last<wire::Joined>(a), nullptr);
}

// The table of three goes through these states: R0, R1, R2, then R0, Mine, R2 once R1 is
// abandoned, then Also, Mine, R2 once R0 is abandoned. At that point each room has an active
// player and the next create must be refused.
TEST(Engine, AFullTableGivesTheOldestAbandonedRoomsPlaceToANewOne) {
  Settings s;
  s.maxRooms = 3;
  Harness h(s);
  std::vector<ClientId> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(h.hello("P" + std::to_string(i)));
    h.room("R" + std::to_string(i), {held.back()});
  }
  h.drop(held[1]);  // R1 waits for its player, and nobody plays in it
  ClientId honest = h.hello("Honest");
  h.op(honest, create("Mine", 8));
  ASSERT_NE(h.last<wire::Joined>(honest), nullptr);
  h.op(held[0], wire::LeaveRoom{true});  // R0 is now abandoned too, but the table is full again
  ClientId other = h.hello("Other");
  h.op(other, create("Also", 8));
  ASSERT_NE(h.last<wire::Joined>(other), nullptr);
  // Still three: each new room took the place of an abandoned one and did not grow the table past
  // maxRooms.
  EXPECT_EQ(h.engine.stats().rooms, 3u);
  // Rooms with players are never taken.
  ClientId late = h.hello("Late");
  h.op(late, create("None", 8));
  EXPECT_EQ(h.lastError(late), ErrorCode::TooManyRooms);
  // The refused create has not harmed the connection or the rooms in play: the same client can
  // still join R2, which kept its player throughout.
  h.op(late, wire::JoinRoom{"R2"});
  EXPECT_NE(h.last<wire::Joined>(late), nullptr);
}

TEST(Engine, LobbyJoinersShareOneEncodedListAndDifferencesComePerInterval) {
  Settings s;
  s.roomListInterval = 250ms;
  // Set far above what the test needs, so that the create limit can't interfere with filling the
  // lobby.
  s.createsBurst = 1000;
  Harness h(s);
  for (int i = 0; i < 450; ++i) {
    // Rooms of nobody go at once; each keeps its maker's place as inactive.
    ClientId c = h.hello("M" + std::to_string(i));
    h.room("R" + std::to_string(1000 + i), {c});
    h.op(c, wire::LeaveRoom{true});
  }
  // Drops what the making of 450 rooms left in the inboxes, so that the counts below see just the
  // lists of the two joiners.
  h.clear();
  ClientId one = h.hello("One"), two = h.hello("Two");
  std::vector<std::shared_ptr<const Outgoing>> firstChunks, secondChunks;
  for (auto [id, chunks] : {std::pair{one, &firstChunks}, std::pair{two, &secondChunks}}) {
    // The engine is called directly instead of through h.op, so that the outbox can be read before
    // pump hands its deliveries to the inboxes. The shared pointers are needed here, and the
    // inboxes are read by message type only.
    h.engine.handle(id, wire::JoinLobby{}, h.now);
    for (const auto& d : h.engine.outbox().deliveries)
      if (std::holds_alternative<wire::RoomList>(d.message->message)) chunks->push_back(d.message);
    h.pump();
  }
  // 450 rooms at 200 a list make 200 + 200 + 50, so three lists.
  ASSERT_EQ(firstChunks.size(), 3u);  // 200 rooms a list
  // Comparing vectors of shared_ptr compares addresses. Equal contents in separate objects would
  // fail, and that is the point: both joiners must be sent the very same encoded messages, not two
  // encodings of the same list.
  EXPECT_EQ(firstChunks, secondChunks);
  std::size_t listed = 0;
  for (const auto& l : h.all<wire::RoomList>(one)) listed += l.rooms.size();
  EXPECT_EQ(listed, 450u);

  // Changes within an interval reach the lobby together, after it.
  h.clear();
  // Lets an interval pass and then clears, so that differences still due from the 450 rooms can't
  // be counted with those of New1 and New2.
  h.advance(250ms);
  h.clear();
  ClientId x = h.hello("X"), y = h.hello("Y");
  h.op(x, create("New1", 8));
  h.op(y, create("New2", 8));
  // The clock has not moved since the two creates, so nothing may have gone out yet. Sending each
  // change at once would fail here, and sending them one by one would fail the single-list check
  // below.
  EXPECT_TRUE(h.all<wire::RoomList>(one).empty());
  h.advance(250ms);
  auto lists = h.all<wire::RoomList>(one);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].rooms.size(), 2u);
  // The kept list was made again for the next joiner, with the new rooms.
  ClientId three = h.hello("Three");
  h.op(three, wire::JoinLobby{});
  listed = 0;
  for (const auto& l : h.all<wire::RoomList>(three)) listed += l.rooms.size();
  // The 450 old rooms and the 2 new ones. A kept list that was not renewed after the changes would
  // still give 450.
  EXPECT_EQ(listed, 452u);
}

// ---- joining

TEST(Engine, JoinFailures) {
  // One row for each refused request. setup brings room R into the state that causes the refusal,
  // then a third player sends join and must get code. The create rows use the same path, because a
  // create also ends in a join when it succeeds.
  struct Case {
    const char* label;
    std::function<void(Harness&, ClientId host)> setup;  // the host made room "R" for 2
    wire::ClientMessage join;
    ErrorCode code;
  };
  const Case cases[] = {
      {"missing room", [](Harness&, ClientId) {}, wire::JoinRoom{"nope"}, ErrorCode::RoomNotFound},
      {"full room", [](Harness& h, ClientId) { h.op(h.hello("Bala"), wire::JoinRoom{"R"}); }, wire::JoinRoom{"R"},
       ErrorCode::RoomFull},
      {"closed room", [](Harness& h, ClientId host) { h.op(host, wire::SetRoom{false, std::nullopt}); },
       wire::JoinRoom{"R"}, ErrorCode::RoomClosed},
      {"random, only room closed", [](Harness& h, ClientId host) { h.op(host, wire::SetRoom{false, std::nullopt}); },
       wire::JoinRandom{}, ErrorCode::NoOpenRoom},
      {"random, only room hidden", [](Harness& h, ClientId host) { h.op(host, wire::SetRoom{std::nullopt, false}); },
       wire::JoinRandom{}, ErrorCode::NoOpenRoom},
      {"random, only room full", [](Harness& h, ClientId) { h.op(h.hello("Bala"), wire::JoinRoom{"R"}); },
       wire::JoinRandom{}, ErrorCode::NoOpenRoom},
      {"random, other pool", [](Harness&, ClientId) {}, wire::JoinRandom{"quick"}, ErrorCode::NoOpenRoom},
      {"create, name taken", [](Harness&, ClientId) {}, create("R", 4), ErrorCode::RoomExists},
      {"create, no player limit", [](Harness&, ClientId) {}, create("S", 0), ErrorCode::BadField},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Harness h;
    ClientId host = h.hello("Asha");
    // The limit of 2 is what lets the full-room rows work: the host is one player, and Bala, let
    // in by setup, is the second.
    h.op(host, create("R", 2));
    tc.setup(h, host);
    ClientId c = h.hello("Chitra");
    h.op(c, tc.join);
    auto err = h.last<wire::Error>(c);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, tc.code);
    // The error names the operation it answers, so that a client with several requests under way
    // can tell which one failed. Taking the name from the request itself covers the join, random
    // join and create rows alike.
    EXPECT_EQ(err->op, wire::opName(tc.join));
    EXPECT_FALSE(err->message.empty());
    // An error alone is not enough: a service that reported the failure and let the player in
    // anyway would be caught here.
    EXPECT_EQ(h.last<wire::Joined>(c), nullptr);
  }
}

TEST(Engine, RandomJoinWithNoRoomAtAll) {
  Harness h;
  ClientId a = h.hello("Asha");
  // With no room in the service, a random join fails and does not create one by itself. The client
  // must ask for a room in a second step, as below.
  h.op(a, wire::JoinRandom{});
  EXPECT_EQ(h.lastError(a), ErrorCode::NoOpenRoom);
  // The quick-play fallback: a room of its own, named by the service.
  h.op(a, create("", 6, true, true, "quick"));
  ASSERT_NE(h.last<wire::RoomCreated>(a), nullptr);
  EXPECT_FALSE(h.last<wire::RoomCreated>(a)->name.empty());
  ClientId b = h.hello("Bala");
  h.op(b, wire::JoinRandom{"quick"});
  ASSERT_NE(h.last<wire::Joined>(b), nullptr);
  // The second player names only the pool, so ending up in the room with the name the service
  // reported shows that the room is listed under that pool and can be joined at random.
  EXPECT_EQ(h.last<wire::Joined>(b)->room.name, h.last<wire::RoomCreated>(a)->name);
}

TEST(Engine, RandomJoinFillsTheOldestOpenRoomFirst) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala"), c = h.hello("Chitra");
  // The older room has the name that sorts last. Picking by name order would choose alpha, so
  // getting zeta shows that age decides.
  h.op(a, create("zeta", 6));
  h.op(b, create("alpha", 6));
  h.op(c, wire::JoinRandom{});
  ASSERT_NE(h.last<wire::Joined>(c), nullptr);
  EXPECT_EQ(h.last<wire::Joined>(c)->room.name, "zeta");
}

TEST(Engine, PoolsKeepQuickPlayOutOfPrivateRooms) {
  // roomPool is the pool the room is made in, join may or may not name one, and joins says whether
  // they must meet. A request that names a pool accepts that pool alone, while one without a pool
  // accepts both rooms in the table.
  struct Case {
    const char* label;
    std::string roomPool;
    wire::JoinRandom join;
    bool joins;
  };
  const Case cases[] = {
      {"quick play, party room", "", {std::string("quick")}, false},
      {"quick play, quick room", "quick", {std::string("quick")}, true},
      {"no filter, party room", "", {}, true},
      {"no filter, quick room", "quick", {}, true},
      {"other pool", "quick", {std::string("ranked")}, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Harness h;
    ClientId host = h.hello("Asha"), c = h.hello("Bala");
    h.op(host, create("12345678", 8, true, true, tc.roomPool));
    h.op(c, tc.join);
    // Both outcomes are checked in one line: the presence of a Joined message must equal the
    // expected flag, so an unwanted join fails just as a missing one does.
    EXPECT_EQ(h.last<wire::Joined>(c) != nullptr, tc.joins);
  }
}

TEST(Engine, GameVersionsNeverMeet) {
  Harness h;
  // Version 1 has one player, version 2 has a player and a lobby watcher. Everything the version 1
  // player makes must be invisible to the other two.
  ClientId one = h.hello("Asha", "1"), two = h.hello("Bala", "2"), lobby2 = h.hello("Lobby", "2");
  h.op(lobby2, wire::JoinLobby{});
  h.op(one, create("R", 8));
  // The single list is the one sent on entering the lobby, which was empty. A second list, or an
  // entry in the first, would mean that version 1's room leaked into this lobby.
  EXPECT_TRUE(h.all<wire::RoomList>(lobby2).size() == 1 && h.all<wire::RoomList>(lobby2)[0].rooms.empty());

  h.op(two, wire::JoinRoom{"R"});
  // The answer is the same as for a room that doesn't exist, so a client learns nothing about
  // rooms of another version.
  EXPECT_EQ(h.lastError(two), ErrorCode::RoomNotFound);
  h.op(two, wire::JoinRandom{});
  EXPECT_EQ(h.lastError(two), ErrorCode::NoOpenRoom);
  // The same name is free in the other version.
  h.op(two, create("R", 8));
  ASSERT_NE(h.last<wire::Joined>(two), nullptr);
  // Exactly one player shows that this is a new room of the same name and not a way into the
  // version 1 room, which would list two.
  EXPECT_EQ(h.last<wire::Joined>(two)->players.size(), 1u);
  // A token of another version does not carry the player over.
  ClientId again = h.hello("Asha", "2", h.tokens[one]);
  // The token presented belongs to version 1, so the service must issue a different one instead of
  // continuing that identity.
  EXPECT_NE(h.tokens[again], h.tokens[one]);
}

// ---- inactive players

TEST(Engine, InactivePlayerRejoinsWithItsNumber) {
  // leave is how Bala goes away and back is how he returns on a new connection. Whatever the pair,
  // he must get his number, his properties and his place again.
  struct Case {
    const char* label;
    std::function<void(Harness&, ClientId)> leave;
    std::function<void(Harness&, ClientId)> back;
  };
  const Case cases[] = {
      {"connection drops, rejoin", [](Harness& h, ClientId b) { h.drop(b); },
       [](Harness& h, ClientId b2) { h.op(b2, wire::Rejoin{}); }},
      {"connection drops, join by name", [](Harness& h, ClientId b) { h.drop(b); },
       [](Harness& h, ClientId b2) { h.op(b2, wire::JoinRoom{"R"}); }},
      {"asked to be held", [](Harness& h, ClientId b) { h.op(b, wire::LeaveRoom{true}); h.drop(b); },
       [](Harness& h, ClientId b2) { h.op(b2, wire::Rejoin{}); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Harness h;
    ClientId a = h.hello("Asha"), b = h.hello("Bala");
    h.room("R", {a, b});
    // Set before he goes, so that the Joined he gets on return can show that his properties were
    // kept while he was away.
    h.op(b, wire::SetProperties{{{"IsPlayerReady", true}}});
    // The room closes behind the players, as before a match: the slot is still there.
    h.op(a, wire::SetRoom{false, false});
    tc.leave(h, b);
    ClientId c = h.hello("Chitra");
    // The room must be open for a moment to let Chitra in, because closing it applies to
    // newcomers. It is closed again before Bala returns, so his return also shows that a held
    // place gets past a closed room.
    h.op(a, wire::SetRoom{true, std::nullopt});
    h.op(c, wire::JoinRoom{"R"});
    ASSERT_NE(h.last<wire::Joined>(c), nullptr);
    // She gets 3, not 2: a held place keeps its number, and giving it to someone else would leave
    // Bala with nothing to return to.
    EXPECT_EQ(h.last<wire::Joined>(c)->you, 3);
    h.op(a, wire::SetRoom{false, std::nullopt});
    // Removes earlier Joined and PlayerEntered messages, so that the ones read below must come
    // from the return.
    h.clear();

    // The old token is what ties this new connection to the held place. The service must also
    // answer with the same token, so that a second drop could be survived in the same way.
    ClientId b2 = h.hello("Bala", "1", h.tokens[b]);
    EXPECT_EQ(h.tokens[b2], h.tokens[b]);
    tc.back(h, b2);
    auto joined = h.last<wire::Joined>(b2);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->you, 2);
    EXPECT_TRUE(joined->rejoined);
    ASSERT_EQ(joined->players.size(), 3u);
    // The players are listed by number, so index 1 is player 2, who has just returned.
    EXPECT_EQ(joined->players[1].props, (wire::Properties{{"IsPlayerReady", true}}));
    for (ClientId other : {a, c}) {
      auto entered = h.last<wire::PlayerEntered>(other);
      ASSERT_NE(entered, nullptr);
      EXPECT_EQ(entered->player.number, 2);
      // returned tells the others that this is a known player coming back, so they can tell it
      // from a new arrival such as Chitra's.
      EXPECT_TRUE(entered->returned);
    }
  }
}

TEST(Engine, InactivePlayerIsDroppedAfterItsTimeToLive) {
  Settings s;
  s.playerTtl = 5s;
  Harness h(s);
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("R", {a, b});
  h.drop(b);
  EXPECT_EQ(h.engine.stats().inactivePlayers, 1u);
  h.advance(5s);
  EXPECT_EQ(h.engine.stats().inactivePlayers, 0u);
  // Asha hears of the loss twice: first when the connection drops, then when the held time runs
  // out. last takes the second message, where inactive is false because the place can no longer be
  // claimed.
  auto left = h.last<wire::PlayerLeft>(a);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->number, 2);
  EXPECT_FALSE(left->inactive);
  ClientId b2 = h.hello("Bala", "1", h.tokens[b]);
  h.op(b2, wire::Rejoin{});
  // The token is still accepted for the hello, but there is no place behind it any more.
  EXPECT_EQ(h.lastError(b2), ErrorCode::NoRoomToRejoin);
}

// The welcome says what the service knew of the token presented, so that a device that cannot
// go back into its match knows whether it was away too long or the service lost everything.
TEST(Engine, TheWelcomeSaysWhetherTheTokensSeatIsHeldGoneOrUnknown) {
  using Seat = wire::TokenSeat;
  // token plays out a story in the harness and returns the token to present afterwards. seat is
  // what the welcome to that token must say.
  struct Case {
    const char* what;
    std::function<std::string(Harness&)> token;  // after the story, the token Bala presents
    Seat seat;
  };
  // The common start of most stories: a room with Asha as host and Bala in it. Asha stays
  // connected, so the room outlives Bala's absence and only his own place is in question.
  auto inRoom = [](Harness& h) {
    ClientId a = h.hello("Asha"), b = h.hello("Bala");
    h.room("R", {a, b});
    return b;
  };
  // The stories at 29 s and 31 s use the harness's default settings and lie on either side of the
  // default time a place is held. Changing that default in Settings would break these rows.
  const Case cases[] = {
      {"no token", [](Harness&) { return std::string(); }, Seat::None},
      {"dropped, within the time-to-live",
       [&](Harness& h) {
         ClientId b = inRoom(h);
         h.drop(b);
         h.advance(29s);
         return h.tokens[b];
       },
       Seat::Held},
      {"still connected in the room (a phone that missed its drop)", [&](Harness& h) { return h.tokens[inRoom(h)]; },
       Seat::Held},
      {"dropped past the time-to-live",
       [&](Harness& h) {
         ClientId b = inRoom(h);
         h.drop(b);
         h.advance(31s);
         return h.tokens[b];
       },
       Seat::Gone},
      {"the room ended while it was away",
       [](Harness& h) {
         ClientId a = h.hello("Asha"), b = h.hello("Bala");
         h.room("R", {a, b});
         h.drop(b);
         // Bala is dropped first and Asha second, with no time between, so the room has no active
         // player while its time runs out.
         h.drop(a);  // nobody active: the room goes after its own time-to-live
         h.advance(31s);
         return h.tokens[b];
       },
       Seat::Gone},
      {"left the room for good, then the connection",
       [&](Harness& h) {
         ClientId b = inRoom(h);
         h.op(b, wire::LeaveRoom{false});
         h.drop(b);
         return h.tokens[b];
       },
       Seat::Gone},
      {"gone an hour ago: forgotten",
       [&](Harness& h) {
         ClientId b = inRoom(h);
         h.drop(b);
         h.advance(31s);
         // The 31 s before this end the held place, which makes the token gone. The further hour
         // outlasts the service's memory of gone tokens, so the answer changes from Gone to
         // Unknown.
         h.advance(3600s);
         return h.tokens[b];
       },
       Seat::Unknown},
      {"never given (a service that restarted)", [](Harness&) { return std::string("token-from-before"); },
       Seat::Unknown},
      {"of another game version",
       [](Harness& h) {
         // Bala's token is made under version 2, while the check below presents it under version
         // 1. It must be unknown there, even though its place in version 2 was just dropped.
         ClientId b = h.hello("Bala", "2");
         h.op(b, create("R", 4));
         h.drop(b);
         return h.tokens[b];
       },
       Seat::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    const std::string token = c.token(h);
    ClientId back = h.hello("Bala", "1", token);
    EXPECT_EQ(h.seats[back], c.seat);
    h.op(back, wire::Rejoin{});
    // The word in the welcome must match what a rejoin then does. Held is the one answer with a
    // place behind it. None, Gone and Unknown all end in the same NoRoomToRejoin, so a client can
    // tell those apart by the welcome alone.
    if (c.seat == Seat::Held) EXPECT_NE(h.last<wire::Joined>(back), nullptr) << "held: the rejoin takes it";
    else EXPECT_EQ(h.lastError(back), ErrorCode::NoRoomToRejoin);
  }
}

TEST(Engine, GoneTokensAreRememberedUpToTheirLimit) {
  using Seat = wire::TokenSeat;
  Settings s;
  // With room for two, retiring three tokens in the order Asha, Bala, Chitra pushes Asha's out
  // when Chitra's arrives. None of them was ever in a room, so a token is remembered as gone after
  // a plain disconnect too.
  s.maxRetiredTokens = 2;
  Harness h(s);
  std::vector<std::string> gone;
  for (const char* name : {"Asha", "Bala", "Chitra"}) {
    ClientId c = h.hello(name);
    gone.push_back(h.tokens[c]);
    h.drop(c);
    // Puts a second between the drops, so that it is clear which token is the oldest.
    h.advance(1s);
  }
  const Seat expected[] = {Seat::Unknown, Seat::Gone, Seat::Gone};  // the oldest made way
  for (std::size_t i = 0; i < gone.size(); ++i) EXPECT_EQ(h.seats[h.hello("X", "1", gone[i])], expected[i]) << i;
}

TEST(Engine, NewConnectionWithTheSameTokenReplacesTheOld) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("R", {a, b});
  // The first connection is still open here, as when a phone has switched networks and the service
  // hasn't noticed yet. The new one wins, and the old one is told Replaced so that it doesn't try
  // to take the place back.
  ClientId b2 = h.hello("Bala", "1", h.tokens[b]);
  EXPECT_EQ(h.closed[b], ErrorCode::Replaced);
  // Taking over the token doesn't by itself put the new connection into the room. It has to ask,
  // and then finds the old player's number 2 waiting.
  h.op(b2, wire::Rejoin{});
  ASSERT_NE(h.last<wire::Joined>(b2), nullptr);
  EXPECT_EQ(h.last<wire::Joined>(b2)->you, 2);
}

// ---- properties and calls

TEST(Engine, PropertyUpdatesMergeOnlyTheNamedKeys) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("R", {a, b});
  // Three updates in a row: set two keys, change one and add one, then clear one. Asha's
  // properties should end as money 450 and the claim text, with the ready flag gone.
  h.op(a, wire::SetProperties{{{"IsPlayerReady", false}, {"PlayerMoney", 150}}});
  h.op(a, wire::SetProperties{{{"PlayerMoney", 450}, {"PlayerClaimText", std::string("Top Line\n")}}});
  h.op(a, wire::SetProperties{{{"IsPlayerReady", std::monostate{}}}});
  for (ClientId id : {a, b}) {
    auto updates = h.all<wire::PropertiesUpdated>(id);
    // The sender gets its own updates as well, so all devices apply the same changes in the same
    // order.
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[1].number, 1);
    EXPECT_EQ(updates[1].props,
              (wire::Properties{{"PlayerClaimText", std::string("Top Line\n")}, {"PlayerMoney", 450}}));
    // The cleared key is sent on as an explicit empty value. Leaving it out would look like an
    // update that doesn't touch the key, and the others would keep the old flag.
    EXPECT_EQ(updates[2].props, (wire::Properties{{"IsPlayerReady", std::monostate{}}}));
  }
  ClientId c = h.hello("Chitra");
  h.op(c, wire::JoinRoom{"R"});
  ASSERT_NE(h.last<wire::Joined>(c), nullptr);
  // A late joiner gets the merged result. IsPlayerReady is missing altogether, so an empty value
  // removes a key and is not stored as one.
  EXPECT_EQ(h.last<wire::Joined>(c)->players[0].props,
            (wire::Properties{{"PlayerClaimText", std::string("Top Line\n")}, {"PlayerMoney", 450}}));
}

TEST(Engine, RefusedPropertyUpdatesChangeNothing) {
  // strict chooses whether keys must belong to the known vocabulary. The last two rows turn it
  // off, because their made-up keys would otherwise be refused as unknown before the limits on
  // count and length could be seen.
  struct Case {
    const char* label;
    bool strict;
    wire::Properties props;
    ErrorCode code;
  };
  const std::string longText(2000, 'x');
  const Case cases[] = {
      {"unknown key", true, {{"Score", 1}}, ErrorCode::UnknownProperty},
      {"ticket count stays on the device", true, {{"NumberOfTickets", 2}}, ErrorCode::LocalOnlyProperty},
      {"rule key stays on the device", true, {{"RulesTopLine", true}}, ErrorCode::LocalOnlyProperty},
      {"wrong type", true, {{"IsPlayerReady", 1}}, ErrorCode::BadPropertyValue},
      {"string too long", true, {{"PlayerClaimText", longText}}, ErrorCode::TooLarge},
      {"one bad key spoils the update", true, {{"PlayerMoney", 5}, {"Score", 1}}, ErrorCode::UnknownProperty},
      {"too many keys", false, {{"a", 1}, {"b", 1}, {"c", 1}}, ErrorCode::TooManyProperties},
      {"key too long", false, {{std::string(100, 'k'), 1}}, ErrorCode::TooLarge},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Settings s;
    s.strictVocabulary = tc.strict;
    // Small enough that three keys break the limit, yet enough for the strict row with two keys,
    // whose error must come from the unknown key and not from the count.
    s.maxProperties = 2;
    Harness h(s);
    ClientId a = h.hello("Asha"), b = h.hello("Bala");
    h.room("R", {a, b});
    h.op(a, wire::SetProperties{tc.props});
    EXPECT_EQ(h.lastError(a), tc.code);
    // The other player must see nothing at all. In the row with one bad key the valid PlayerMoney
    // would show up here if the service applied the good part of an update before reaching the bad
    // one.
    EXPECT_TRUE(h.all<wire::PropertiesUpdated>(b).empty());
  }
}

TEST(Engine, CallsReachEveryoneInOneOrderStampedWithTheSender) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala"), c = h.hello("Chitra");
  h.room("R", {a, b, c});
  // The senders are mixed, and some call more than once, so that an order kept per sender only
  // would not pass for one order across the room.
  const std::pair<ClientId, wire::Call> sent[] = {
      {b, {"TicketOverview", "TwoTicket", {}}},
      {a, {"RandomNumber", "RpcRandomTicketNumberGenerator", 42}},
      {c, {"TicketOverview", "OneTicket", {}}},
      {a, {"RandomNumber", "RpcRandomTicketNumberGenerator", 7}},
      {b, {"TicketOverview", "ThreeTicket", {}}},
  };
  for (const auto& [from, call] : sent) h.op(from, call);
  std::vector<wire::CallEvent> reference;
  for (ClientId id : {a, b, c}) {
    SCOPED_TRACE(id);
    auto got = h.all<wire::CallEvent>(id);
    ASSERT_EQ(got.size(), std::size(sent));
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].method, sent[i].second.method);
      EXPECT_EQ(got[i].arg, sent[i].second.arg);
      EXPECT_EQ(got[i].sender, static_cast<int>(sent[i].first));  // numbers 1, 2, 3 match the ids here
      // Only the rise is required here, not steps of one, since the aim is that devices can put
      // the calls in order.
      if (i) {
        EXPECT_GT(got[i].seq, got[i - 1].seq);
      }
    }
    // The first player's list becomes the reference, and the others must equal it in every field,
    // sequence numbers included. For the first player the comparison is with itself and adds
    // nothing.
    if (reference.empty()) reference = got;
    EXPECT_EQ(got, reference);
  }
}

TEST(Engine, HostOnlyCallsAreRefusedFromGuests) {
  Harness h;
  ClientId host = h.hello("Asha"), guest = h.hello("Bala");
  h.room("R", {host, guest});
  // The cases come from the policy table itself, so a host-only call added there later is tested
  // without a change here.
  for (const auto& policy : protocol::kCallPolicies) {
    if (!policy.hostOnly) continue;
    SCOPED_TRACE(std::string(policy.method));
    wire::Call call{std::string(policy.objects[0]), std::string(policy.method), {}};
    // The argument has to be well formed for the call. Otherwise a refusal could come from the
    // argument check, and the host's own call further down would fail.
    if (policy.arg == protocol::ArgType::Integer) call.arg = 5;
    if (policy.arg == protocol::ArgType::String) call.arg = std::string(64, 'a');
    h.clear();
    h.op(guest, call);
    EXPECT_EQ(h.lastError(guest), ErrorCode::NotHost);
    EXPECT_TRUE(h.all<wire::CallEvent>(host).empty());
    // The very same call from the host must go through, which shows that it was the sender and
    // nothing else that got it refused before.
    h.op(host, call);
    // A held call reaches nobody now (only a later host).
    EXPECT_EQ(h.all<wire::CallEvent>(guest).size(), policy.heldForHost ? 0u : 1u);
    // Keep the guest under the violation limit.
    h.now += 5s;
  }
  EXPECT_EQ(h.closed.count(guest), 0u);
}

TEST(Engine, SenderNamedCallsCarryTheSendersOwnName) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("R", {a, b});
  // A party with every prize in play, so that each closing call is the first of its prize.
  h.op(a, wire::LoadScene{"Game"});
  // Each rule call puts its prize into play, and they have to come from the host, after the scene
  // load that starts the match. Without them the closing calls below would be refused and no
  // CallEvent would arrive.
  for (const auto& kind : kPrizeKinds) h.op(a, wire::Call{"TicketOverview", std::string(kind.ruleCall), {}});
  std::vector<std::string> methods{"LoseGame"};
  for (const auto& kind : kPrizeKinds) methods.emplace_back(kind.closingCall);
  for (const auto& method : methods) {
    SCOPED_TRACE(method);
    h.clear();
    // Bala claims to be Asha. Every device must read Bala, because the service replaces the name
    // with that of the connection the call came from, which makes a call in another's name
    // useless.
    h.op(b, wire::Call{"TicketOverview", method, std::string("Asha")});
    for (ClientId id : {a, b}) {
      auto got = h.last<wire::CallEvent>(id);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->arg, wire::CallArg(std::string("Bala")));
      EXPECT_EQ(got->sender, 2);
    }
  }
}

TEST(Engine, CallsOutsideTheVocabularyAreRefused) {
  // Each row breaks one rule and keeps to the others as far as it can, so the expected code shows
  // which check refused it. For instance OneTicket is a known method, but not on CoinManager.
  struct Case {
    const char* label;
    wire::Call call;
    ErrorCode code;
  };
  const Case cases[] = {
      {"unknown method", {"TicketOverview", "GiveMeCoins", {}}, ErrorCode::UnknownCall},
      {"method on the wrong object", {"CoinManager", "OneTicket", {}}, ErrorCode::UnknownCall},
      {"missing integer", {"RandomNumber", "RpcRandomTicketNumberGenerator", {}}, ErrorCode::BadArgument},
      {"argument where none is taken", {"TicketOverview", "OneTicket", 3}, ErrorCode::BadArgument},
      {"integer where a name is taken", {"TicketOverview", "LoseGame", 3}, ErrorCode::BadArgument},
      {"empty object", {"", "OneTicket", {}}, ErrorCode::BadField},
      {"string too long", {"TicketOverview", "LoseGame", std::string(5000, 'x')}, ErrorCode::TooLarge},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Harness h;
    ClientId a = h.hello("Asha"), b = h.hello("Bala");
    h.room("R", {a, b});
    h.op(a, tc.call);
    EXPECT_EQ(h.lastError(a), tc.code);
    // A refused call must stay between the sender and the service.
    EXPECT_TRUE(h.all<wire::CallEvent>(b).empty());
  }
}

TEST(Engine, SceneLoadsGoToTheRoomOnlyWhenTheHostAsks) {
  Harness h;
  ClientId host = h.hello("Asha"), guest = h.hello("Bala"), other = h.hello("Chitra");
  h.room("R", {host, guest, other});
  h.op(guest, wire::LoadScene{"Game"});
  EXPECT_TRUE(h.all<wire::SceneLoad>(host).empty());
  EXPECT_TRUE(h.all<wire::SceneLoad>(other).empty());
  // A guest's scene load is dropped in silence, unlike a guest's SetRoom, which gets NotHost. A
  // client that asks as a guest will therefore get no answer to wait for.
  EXPECT_FALSE(h.lastError(guest).has_value());
  h.op(host, wire::LoadScene{"Game"});
  EXPECT_TRUE(h.all<wire::SceneLoad>(host).empty());  // the host loads its own device itself
  for (ClientId id : {guest, other}) {
    ASSERT_EQ(h.all<wire::SceneLoad>(id).size(), 1u);
    EXPECT_EQ(h.all<wire::SceneLoad>(id)[0].scene, "Game");
  }
}

TEST(Engine, OnlyTheHostChangesTheRoom) {
  Harness h;
  ClientId host = h.hello("Asha"), guest = h.hello("Bala");
  h.room("R", {host, guest});
  // Both flags differ from those of a new room, so the guest's try would be visible if it had any
  // effect.
  h.op(guest, wire::SetRoom{false, false});
  EXPECT_EQ(h.lastError(guest), ErrorCode::NotHost);
  h.op(host, wire::SetRoom{false, false});
  // The host is told as well, so it can show the flags the service has set and needn't assume its
  // request worked.
  for (ClientId id : {host, guest}) {
    auto flags = h.last<wire::RoomFlags>(id);
    ASSERT_NE(flags, nullptr);
    EXPECT_FALSE(flags->open);
    EXPECT_FALSE(flags->visible);
  }
}

TEST(Engine, SpawnedObjectsReachEveryoneAndLaterJoiners) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("R", {a, b});
  h.op(b, wire::Spawn{"Confetti"});
  for (ClientId id : {a, b}) {
    auto s = h.last<wire::Spawned>(id);
    ASSERT_NE(s, nullptr);
    // The last 2 is the owner: Bala's player number, which the service adds, since the request
    // holds nothing but the name.
    EXPECT_EQ(s->object, (wire::SpawnedObject{1, "Confetti", 2}));
  }
  ClientId c = h.hello("Chitra");
  h.op(c, wire::JoinRoom{"R"});
  ASSERT_NE(h.last<wire::Joined>(c), nullptr);
  // The late joiner gets the same entry as those who were present, so an object is the same one on
  // all devices.
  EXPECT_EQ(h.last<wire::Joined>(c)->objects, (std::vector<wire::SpawnedObject>{{1, "Confetti", 2}}));
}

// The referee of a room's match: which closing calls reach the room, and what the sender hears.
TEST(Engine, TheRefereeLetsOnlyTheFirstCloseOfAnOpenPrizeThrough) {
  // The steps run in order on one room and each builds on the state left by those before. Moving
  // or removing one changes what the later ones should expect.
  struct Step {
    const char* label;
    int from;  // 0: host, 1: guest
    wire::ClientMessage op;
    std::optional<ErrorCode> refused;  // to the sender only; nothing reaches the room
  };
  auto call = [](std::string_view method) { return wire::Call{"TicketOverview", std::string(method), std::string("x")}; };
  auto close = [&](PrizeKind k) { return call(info(k).closingCall); };
  auto rule = [](PrizeKind k) { return wire::Call{"TicketOverview", std::string(info(k).ruleCall), {}}; };
  // Loading a game scene starts a match with the standard prizes open. The host's first rule call
  // switches the match to the party's own list, so Top Line is then out of play until a rule names
  // it. Loading a scene starts afresh, and the menu leaves no match at all. A prize that is not
  // open gives PrizeNotInPlay, one already closed gives PrizeAlreadyWon.
  const std::vector<Step> steps{
      {"no match yet", 1, close(PrizeKind::TopLine), ErrorCode::PrizeNotInPlay},
      {"quick play starts", 0, wire::LoadScene{"Game"}, std::nullopt},
      {"a standard prize", 1, close(PrizeKind::TopLine), std::nullopt},
      {"its second close", 0, close(PrizeKind::TopLine), ErrorCode::PrizeAlreadyWon},
      {"again, by the winner", 1, close(PrizeKind::TopLine), ErrorCode::PrizeAlreadyWon},
      {"a party prize in quick play", 1, close(PrizeKind::Bamboo), ErrorCode::PrizeNotInPlay},
      {"a false claim is no close", 1, wire::Call{"TicketOverview", "LoseGame", std::string("x")}, std::nullopt},
      {"a new match", 0, wire::LoadScene{"Game"}, std::nullopt},
      {"the party's rules", 0, rule(PrizeKind::Bamboo), std::nullopt},
      {"the party's rules, 2", 0, rule(PrizeKind::FullHouse), std::nullopt},
      {"a guest's rule call", 1, rule(PrizeKind::TopLine), ErrorCode::NotHost},
      {"a standard prize the party left out", 1, close(PrizeKind::TopLine), ErrorCode::PrizeNotInPlay},
      {"a party prize", 1, close(PrizeKind::Bamboo), std::nullopt},
      {"the other one", 0, close(PrizeKind::FullHouse), std::nullopt},
      {"after the last", 1, close(PrizeKind::FullHouse), ErrorCode::PrizeAlreadyWon},
      {"back to the menu", 0, wire::LoadScene{"MainMenu"}, std::nullopt},
      {"no match", 1, close(PrizeKind::Bamboo), ErrorCode::PrizeNotInPlay},
      {"host-called numbers", 0, wire::LoadScene{"Kelvado"}, std::nullopt},
      {"its standard prizes", 1, close(PrizeKind::FourCorners), std::nullopt},
  };
  Harness h;
  ClientId host = h.hello("Asha"), guest = h.hello("Bala");
  h.room("R", {host, guest});
  for (const Step& st : steps) {
    SCOPED_TRACE(st.label);
    h.clear();
    const ClientId sender = st.from == 0 ? host : guest, other = st.from == 0 ? guest : host;
    h.op(sender, st.op);
    // Null for the scene loads. Those steps set up the match, and the branch below that looks for
    // a CallEvent skips them.
    const auto* sent = std::get_if<wire::Call>(&st.op);
    if (st.refused) {
      EXPECT_EQ(h.lastError(sender), st.refused);
      // Every refused step in the table is a call, so the operation named in the error can be
      // fixed here.
      EXPECT_EQ(h.last<wire::Error>(sender)->op, "call");
      EXPECT_TRUE(h.all<wire::CallEvent>(sender).empty());
      EXPECT_TRUE(h.all<wire::CallEvent>(other).empty());
      EXPECT_EQ(h.last<wire::Error>(other), nullptr) << "to the sender only";
    } else if (sent) {
      EXPECT_EQ(h.last<wire::Error>(sender), nullptr);
      ASSERT_NE(h.last<wire::CallEvent>(other), nullptr);
      EXPECT_EQ(h.last<wire::CallEvent>(other)->method, sent->method);
    }
    h.now += 5s;  // under the violation limit
  }
  EXPECT_EQ(h.closed.count(guest), 0u) << "a refused close is an ordinary outcome of play";
  // The three are the host's second close of Top Line, the winner's repeat of it, and the guest's
  // close of Full House after the host had it. A new step that expects this code must raise the
  // number.
  EXPECT_EQ(h.engine.stats().errors[static_cast<std::size_t>(ErrorCode::PrizeAlreadyWon)], 3u);
}

TEST(Engine, TheRefereeIsPerRoom) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala"), c = h.hello("Chitra"), d = h.hello("Dev");
  h.room("R", {a, b});
  h.room("S", {c, d});
  // Each room needs its own match, as prizes are not in play before a scene is loaded.
  h.op(a, wire::LoadScene{"Game"});
  h.op(c, wire::LoadScene{"Game"});
  h.clear();
  const wire::Call top{"TicketOverview", "DisableTopLineButton", std::string("x")};
  // The same prize is closed in R first and then in S. If the rooms shared a record of won prizes,
  // the second call would be refused as already won.
  h.op(b, top);
  h.op(d, top);
  EXPECT_EQ(h.last<wire::Error>(d), nullptr) << "a prize won in another room is open here";
  ASSERT_NE(h.last<wire::CallEvent>(c), nullptr);
}

TEST(Engine, GuestsNeverTakeTheSpawnSlotsKeptForTheHost) {
  Settings s;
  // Of 10 slots 3 are kept for the host, so a guest can fill 10 - 3 = 7. The test then uses the
  // kept three and tries one more.
  s.maxObjectsPerRoom = 10;
  s.hostReservedObjects = 3;
  // The guest makes 20 tries and 13 of them are refused. The raised limit keeps the connection
  // from being closed for these refusals before the loop ends.
  s.violationsBurst = 100;
  Harness h(s);
  ClientId host = h.hello("Asha"), guest = h.hello("Bala");
  h.room("R", {host, guest});
  int spawned = 0;
  for (int i = 0; i < 20; ++i) {
    h.clear();
    h.op(guest, wire::Spawn{"Confetti"});
    if (h.last<wire::Spawned>(guest)) ++spawned;
    else EXPECT_EQ(h.lastError(guest), ErrorCode::TooManyObjects);
  }
  EXPECT_EQ(spawned, 7);
  for (const char* name : {"NextButton", "PauseButton", "Flag"}) {
    h.clear();
    h.op(host, wire::Spawn{name});
    // The guest is asked, not the host, to show that the object reached the room. Owner 1 confirms
    // that it was counted as the host's.
    ASSERT_NE(h.last<wire::Spawned>(guest), nullptr) << name;
    EXPECT_EQ(h.last<wire::Spawned>(guest)->object.owner, 1);
  }
  h.clear();
  h.op(host, wire::Spawn{"More"});
  EXPECT_EQ(h.lastError(host), ErrorCode::TooManyObjects) << "the room's limit still holds";
}

TEST(Engine, ServiceWideCounts) {
  Settings s;
  s.countsInterval = 1s;
  Harness h(s);
  ClientId a = h.hello("Asha"), b = h.hello("Bala"), idle = h.hello("Idle");
  h.room("R", {a, b});
  h.op(idle, wire::GetCounts{});
  ASSERT_NE(h.last<wire::Counts>(idle), nullptr);
  // Three players connected, two of them in rooms, one room. After Bala leaves, the middle number
  // drops to 1 and the others stay, because he is still connected and Asha keeps the room alive.
  EXPECT_EQ(*h.last<wire::Counts>(idle), (wire::Counts{3, 2, 1}));
  h.op(b, wire::LeaveRoom{});
  h.clear();
  h.advance(1s);
  ASSERT_NE(h.last<wire::Counts>(idle), nullptr);  // pushed to players outside rooms
  EXPECT_EQ(*h.last<wire::Counts>(idle), (wire::Counts{3, 1, 1}));
  // A player inside a room gets no counts pushed, so a match isn't burdened with messages meant
  // for the menu.
  EXPECT_EQ(h.last<wire::Counts>(a), nullptr);
}

// ---- the lobby

TEST(Engine, LobbyListSendsDifferences) {
  // The steps share one service and run in order. The expected entries give name, open, visible,
  // removed, players and limit, and an empty list means that the lobby must hear nothing.
  struct Step {
    const char* label;
    std::function<void(Harness&, ClientId host, ClientId guest)> act;
    std::vector<wire::RoomEntry> expected;  // entries of the update the lobby receives; none: no update
  };
  // For the lobby, a room that closes or hides is a room removed, so its entry has the removed
  // flag although the room lives on. Changes inside it are then kept quiet. When it opens again
  // the entry shows the count of that moment: the guest left while it was closed, so it comes back
  // with 1 and not 2.
  const Step steps[] = {
      {"visible room created", [](Harness& h, ClientId host, ClientId) { h.op(host, create("R", 8)); },
       {{"R", true, true, false, 1, 8}}},
      {"hidden room created",
       [](Harness& h, ClientId, ClientId guest) { h.op(guest, create("H", 8, true, false)); }, {}},
      {"player joins", [](Harness& h, ClientId, ClientId guest) {
         h.op(guest, wire::LeaveRoom{});
         h.op(guest, wire::JoinRoom{"R"});
       },
       {{"R", true, true, false, 2, 8}}},
      {"room closed", [](Harness& h, ClientId host, ClientId) { h.op(host, wire::SetRoom{false, std::nullopt}); },
       {{"R", false, true, true, 2, 8}}},
      {"closed room's count changes", [](Harness& h, ClientId, ClientId guest) { h.op(guest, wire::LeaveRoom{}); },
       {}},
      {"room opened again", [](Harness& h, ClientId host, ClientId) { h.op(host, wire::SetRoom{true, std::nullopt}); },
       {{"R", true, true, false, 1, 8}}},
      {"room hidden", [](Harness& h, ClientId host, ClientId) { h.op(host, wire::SetRoom{std::nullopt, false}); },
       {{"R", true, false, true, 1, 8}}},
      {"room shown", [](Harness& h, ClientId host, ClientId) { h.op(host, wire::SetRoom{std::nullopt, true}); },
       {{"R", true, true, false, 1, 8}}},
      {"room removed", [](Harness& h, ClientId host, ClientId) { h.op(host, wire::LeaveRoom{}); },
       {{"R", true, true, true, 0, 8}}},
  };
  Settings s;
  // With both times at zero a room goes as soon as it is empty, and differences go out with the
  // operation that caused them, so the steps need not move the clock.
  s.roomTtl = 0s;
  s.roomListInterval = 0s;
  Harness h(s);
  ClientId host = h.hello("Asha"), guest = h.hello("Bala"), lobby = h.hello("Lobby");
  h.op(lobby, wire::JoinLobby{});
  ASSERT_NE(h.last<wire::JoinedLobby>(lobby), nullptr);
  ASSERT_NE(h.last<wire::RoomList>(lobby), nullptr);
  EXPECT_TRUE(h.last<wire::RoomList>(lobby)->rooms.empty());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    h.clear();
    step.act(h, host, guest);
    auto lists = h.all<wire::RoomList>(lobby);
    if (step.expected.empty()) {
      EXPECT_TRUE(lists.empty());
    } else {
      // One step gives one list even where it holds two operations. In the step where a player
      // joins, the guest first leaves the hidden room H, and its end must not show here either.
      ASSERT_EQ(lists.size(), 1u);
      EXPECT_EQ(lists[0].rooms, step.expected);
    }
  }
  // Leaving ends the updates; joining again starts from the full list.
  h.op(host, create("S", 6));
  h.op(lobby, wire::LeaveLobby{});
  h.clear();
  h.op(guest, create("T", 6));
  EXPECT_TRUE(h.all<wire::RoomList>(lobby).empty());
  h.op(lobby, wire::JoinLobby{});
  ASSERT_NE(h.last<wire::RoomList>(lobby), nullptr);
  // T was made while this client was out of the lobby and it got no update for it, so the list on
  // entry has to be complete and not a continuation of earlier differences.
  EXPECT_EQ(h.last<wire::RoomList>(lobby)->rooms,
            (std::vector<wire::RoomEntry>{{"S", true, true, false, 1, 6}, {"T", true, true, false, 1, 6}}));
}

// A crowd of rooms that goes at once: the lobby hears every removal, and the lists of changes,
// whose buffers are given back after such a crowd, still carry the changes after it.
TEST(Engine, ALobbyHearsACrowdOfRoomsGoAndTheChangesAfterIt) {
  Settings s;
  s.roomTtl = 0s;
  // The busiest client is hosts[0], which makes C0, then Single and C0 again in each of two
  // rounds: five creates in little time. The burst of 8 covers them without waiting.
  s.createsBurst = 8;
  Harness h(s);
  ClientId lobby = h.hello("Lobby");
  h.op(lobby, wire::JoinLobby{});
  std::vector<ClientId> hosts;
  for (int i = 0; i < 600; ++i) {
    hosts.push_back(h.hello("H" + std::to_string(i)));
    h.op(hosts.back(), create("C" + std::to_string(i), 6));
  }
  h.advance(250ms);
  h.clear();
  // Collects the names of removed rooms over all lists received, because one crowd can be spread
  // over several lists. Entries that are not removals are passed over.
  auto removals = [&] {
    std::set<std::string> names;
    for (const auto& l : h.all<wire::RoomList>(lobby))
      for (const auto& e : l.rooms)
        if (e.removed) names.insert(e.name);
    return names;
  };
  // The second round repeats everything after the lists have grown and shrunk once, which a single
  // round would not cover.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (std::size_t i = 0; i < hosts.size(); ++i) h.op(hosts[i], wire::LeaveRoom{});
    h.advance(250ms);
    // Every host alone made its room and leaves for good, so there must be one removal for each of
    // the 600.
    EXPECT_EQ(removals().size(), hosts.size());
    EXPECT_EQ(h.engine.stats().rooms, 0u);
    h.clear();
    // One room comes and goes, then the crowd again.
    h.op(hosts[0], create("Single", 6));
    h.advance(250ms);
    ASSERT_NE(h.last<wire::RoomList>(lobby), nullptr);
    EXPECT_EQ(h.last<wire::RoomList>(lobby)->rooms, (std::vector<wire::RoomEntry>{{"Single", true, true, false, 1, 6}}));
    h.op(hosts[0], wire::LeaveRoom{});
    h.advance(250ms);
    // No clear is needed before this: the list that announced Single is still in the inbox, but it
    // is no removal and isn't collected.
    EXPECT_EQ(removals(), (std::set<std::string>{"Single"}));
    // Builds the crowd again for the next round. The advance and clear after it make sure that the
    // next count of removals starts from an empty inbox.
    for (std::size_t i = 0; i < hosts.size(); ++i) h.op(hosts[i], create("C" + std::to_string(i), 6));
    h.advance(250ms);
    h.clear();
  }
}

TEST(Engine, JoiningARoomLeavesTheLobby) {
  Harness h;
  ClientId a = h.hello("Asha");
  h.op(a, wire::JoinLobby{});
  h.op(a, create("R", 8));
  EXPECT_NE(h.last<wire::LeftLobby>(a), nullptr);
  // Being in a room and being in the lobby exclude each other, in both directions: entering a room
  // ends the lobby, and the lobby can't be entered from a room.
  h.op(a, wire::JoinLobby{});
  EXPECT_EQ(h.lastError(a), ErrorCode::AlreadyInRoom);
}

// ---- limits and bad input

TEST(Engine, BadFramesGetErrorsAndChangeNothing) {
  // The frames are raw text, so these rows pass through the decoding that operations sent as
  // ready-made structs may not need. 4294967296 is 2 to the power of 32, one more than even an
  // unsigned 32-bit integer can hold.
  struct Case {
    const char* label;
    std::string frame;
    ErrorCode code;
  };
  const Case cases[] = {
      {"not JSON", "{\"op\":", ErrorCode::MalformedFrame},
      {"not an object", "[1,2,3]", ErrorCode::MalformedFrame},
      {"no op", "{\"name\":\"R\"}", ErrorCode::MalformedFrame},
      {"unknown op", "{\"op\":\"becomeHost\"}", ErrorCode::UnknownOperation},
      {"wrong field type", "{\"op\":\"joinRoom\",\"name\":5}", ErrorCode::BadField},
      {"integer out of range", "{\"op\":\"call\",\"object\":\"RandomNumber\",\"method\":"
                               "\"RpcRandomTicketNumberGenerator\",\"arg\":4294967296}",
       ErrorCode::BadField},
      {"float argument", "{\"op\":\"call\",\"object\":\"RandomNumber\",\"method\":"
                         "\"RpcRandomTicketNumberGenerator\",\"arg\":1.5}",
       ErrorCode::BadField},
      {"oversized", "{\"op\":\"ping\",\"pad\":\"" + std::string(5000, 'x') + "\"}", ErrorCode::FrameTooLarge},
      {"second hello", "{\"op\":\"hello\",\"protocol\":1,\"name\":\"X\",\"gameVersion\":\"1\"}",
       ErrorCode::AlreadyConnected},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Harness h;
    ClientId a = h.hello("Asha"), b = h.hello("Bala");
    h.room("R", {a, b});
    h.frame(a, tc.frame);
    EXPECT_EQ(h.lastError(a), tc.code);
    // The whole inbox is checked, not one type of message, so h.room has to leave it empty for
    // this to hold.
    EXPECT_TRUE(h.inbox[b].empty());
    EXPECT_EQ(h.closed.count(a), 0u);
    // Still served.
    h.op(a, wire::Call{"TicketOverview", "OneTicket", {}});
    // The bad frame came from the host's connection, and its next valid call still reaches the
    // other player. One bad frame costs an error, not the seat.
    EXPECT_EQ(h.all<wire::CallEvent>(b).size(), 1u);
  }
}

TEST(Engine, HelloRules) {
  // closes tells whether the connection ends with the error. A wrong protocol can't be mended by
  // trying again, so it ends. A bad name can be corrected and sent once more on the same
  // connection.
  struct Case {
    const char* label;
    std::string frame;
    ErrorCode code;
    bool closes;
  };
  const Case cases[] = {
      {"operation before hello", "{\"op\":\"joinLobby\"}", ErrorCode::NotConnected, false},
      {"other protocol", "{\"op\":\"hello\",\"protocol\":99,\"name\":\"A\",\"gameVersion\":\"1\"}",
       ErrorCode::UnsupportedProtocol, true},
      {"empty name", "{\"op\":\"hello\",\"protocol\":1,\"name\":\"\",\"gameVersion\":\"1\"}", ErrorCode::InvalidName,
       false},
      {"name too long", "{\"op\":\"hello\",\"protocol\":1,\"name\":\"" + std::string(40, 'n') +
                            "\",\"gameVersion\":\"1\"}",
       ErrorCode::TooLarge, false},
      {"control character", "{\"op\":\"hello\",\"protocol\":1,\"name\":\"a\\nb\",\"gameVersion\":\"1\"}",
       ErrorCode::InvalidName, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Harness h;
    // Opened directly in the engine with an id of the test's own, because h.hello would already
    // complete the hello that is being tested.
    h.engine.open(99, h.now);
    h.frame(99, tc.frame);
    EXPECT_EQ(h.lastError(99), tc.code);
    EXPECT_EQ(h.closed.count(99), tc.closes ? 1u : 0u);
  }
}

TEST(Engine, SilentConnectionsAreClosedAfterTheHelloTimeout) {
  Settings s;
  s.helloTimeout = 3s;
  Harness h(s);
  h.engine.open(99, h.now);
  h.advance(2s);
  EXPECT_EQ(h.closed.count(99), 0u);
  // Reaching the 3 s exactly is enough: 2 s leave the connection open, and one more second closes
  // it.
  h.advance(1s);
  EXPECT_EQ(h.closed[99], ErrorCode::HelloTimeout);
  EXPECT_EQ(h.engine.stats().connections, 0u);
}

TEST(Engine, FloodOverTheRateLimitEndsInADisconnect) {
  Settings s;
  s.opsPerSecond = 10;
  // The clock stands still during the loop, so the 10 a second never refill the bucket and the
  // numbers come out exactly.
  s.opsBurst = 20;
  s.violationsBurst = 5;
  Harness h(s);
  ClientId flood = h.hello("Flood"), a = h.hello("Asha");
  h.room("R", {flood, a});
  int sent = 0;
  // The cap of 100 ends the loop if the service fails to close the connection, so that such a
  // fault shows as a failed check and not as a test that hangs.
  while (!h.closed.count(flood) && sent < 100) {
    h.op(flood, wire::Call{"TicketOverview", "OneTicket", {}});
    ++sent;
  }
  // The burst (less the createRoom that made the room), the forgiven violations, the last straw.
  EXPECT_EQ(sent, 19 + 5 + 1);
  EXPECT_EQ(h.closed[flood], ErrorCode::TooManyErrors);
  // Only the calls within the limit reached the room. The 6 after them were refused and stayed
  // with the sender.
  EXPECT_EQ(h.all<wire::CallEvent>(a).size(), 19u);
  auto errors = h.all<wire::Error>(flood);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().code, ErrorCode::RateLimited);
  EXPECT_EQ(errors.back().code, ErrorCode::TooManyErrors);
  // The flooder is gone from the room; the others play on.
  auto left = h.last<wire::PlayerLeft>(a);
  ASSERT_NE(left, nullptr);
  // A player thrown out for flooding is not held as inactive, unlike one whose connection drops,
  // so there is no place to come back to.
  EXPECT_FALSE(left->inactive);
  EXPECT_EQ(h.last<wire::HostSwitched>(a)->host, 2);
  h.op(a, wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 9});
  // The 19 calls from before and Asha's own, which she also receives.
  EXPECT_EQ(h.all<wire::CallEvent>(a).size(), 20u);
}

TEST(Engine, TheRateRecoversWithTime) {
  Settings s;
  s.opsPerSecond = 10;
  s.opsBurst = 10;
  Harness h(s);
  ClientId a = h.hello("Asha");
  for (int i = 0; i < 10; ++i) h.op(a, wire::Ping{i});
  // The eleventh ping at the same instant, with a burst of 10.
  h.op(a, wire::Ping{10});
  EXPECT_EQ(h.lastError(a), ErrorCode::RateLimited);
  // At 10 operations a second one comes back every 100 ms. Only the clock is moved, so the refill
  // must be worked out when the next operation arrives.
  h.now += 100ms;  // one token back
  h.clear();
  h.op(a, wire::Ping{11});
  ASSERT_NE(h.last<wire::Pong>(a), nullptr);
  EXPECT_EQ(h.last<wire::Pong>(a)->t, 11);
}

TEST(Engine, ServerFull) {
  Settings s;
  s.maxClients = 1;
  Harness h(s);
  // Takes the one place there is, so the second connection has to be closed with ServerFull.
  h.hello("Asha");
  h.engine.open(50, h.now);
  h.frame(50, "{\"op\":\"hello\",\"protocol\":1,\"name\":\"B\",\"gameVersion\":\"1\"}");
  EXPECT_EQ(h.closed[50], ErrorCode::ServerFull);
}

}  // namespace
}  // namespace quorlani::server::testing

// ---- the draw's seed, held for the next host; reactions

namespace quorlani::server::testing {
namespace {

// Builds the call that the service keeps for a later host instead of passing it on to the room.
wire::Call Held(std::string seed) { return wire::Call{"FairDraw", "FairDrawSeed", std::move(seed)}; }

TEST(Engine, AHeldCallReachesOnlyWhoeverBecomesHostLaterInTheMatch) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala"), c = h.hello("Chitra");
  h.room("R", {a, b, c});
  h.op(a, wire::LoadScene{"Game"});
  h.op(a, Held("first"));
  h.op(a, Held("seed"));  // the last one counts
  // A normal call after the two held ones, to show that they left no trace in what the players
  // receive or in the numbering.
  h.op(a, wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 7});
  for (ClientId id : {a, b, c}) {
    ASSERT_EQ(h.all<wire::CallEvent>(id).size(), 1u) << id << ": only the number";
    EXPECT_EQ(h.all<wire::CallEvent>(id)[0].seq, 1u) << "a held call takes no place in the room's order";
  }
  h.op(b, Held("guest's"));
  EXPECT_EQ(h.lastError(b), ErrorCode::NotHost);

  // Chitra drops and comes back: her replay holds the number only.
  h.drop(c);
  ClientId c2 = h.hello("Chitra", "1", h.tokens[c]);
  h.clear();
  h.op(c2, wire::Rejoin{});
  ASSERT_NE(h.last<wire::Joined>(c2), nullptr);
  ASSERT_EQ(h.last<wire::Joined>(c2)->replay.size(), 1u);
  EXPECT_EQ(h.last<wire::Joined>(c2)->replay[0].method, "RpcRandomTicketNumberGenerator");

  // The host goes: Bala, the next host, gets the seed before he hears he is host; nobody else.
  h.clear();
  h.op(a, wire::LeaveRoom{false});
  // Read as raw messages, because h.all sorts out one type and would lose the order between the
  // seed and the news of the new host.
  const auto& got = h.inbox[b];
  auto held = std::find_if(got.begin(), got.end(), [](const auto& m) { return std::holds_alternative<wire::CallEvent>(m); });
  auto switched = std::find_if(got.begin(), got.end(), [](const auto& m) { return std::holds_alternative<wire::HostSwitched>(m); });
  // Both must be found before they are compared: a missing HostSwitched would give the end of the
  // inbox, and the seed would then seem to come before it.
  ASSERT_NE(held, got.end());
  ASSERT_NE(switched, got.end());
  EXPECT_LT(held, switched);
  const auto& call = std::get<wire::CallEvent>(*held);
  // The text is that of the second held call, so the first one was replaced and not sent along
  // with it.
  EXPECT_EQ(call, (wire::CallEvent{0, 1, "FairDraw", "FairDrawSeed", std::string("seed")}));
  EXPECT_TRUE(h.all<wire::CallEvent>(c2).empty());
  EXPECT_TRUE(h.all<wire::CallEvent>(a).empty());

  // A new match forgets it: a later host gets nothing.
  h.op(b, wire::LoadScene{"Game"});
  h.clear();
  h.op(b, wire::LeaveRoom{false});
  EXPECT_TRUE(h.all<wire::CallEvent>(c2).empty());
  // Chitra did become host, so the missing CallEvent above means that nothing was held, not that
  // the hand-over failed.
  EXPECT_NE(h.last<wire::HostSwitched>(c2), nullptr);
}

TEST(Engine, AHeldCallGoesToAPlayerThatBecomesHostOnEnteringAnEmptyRoom) {
  Harness h;
  ClientId a = h.hello("Asha");
  h.room("R", {a});
  h.op(a, wire::LoadScene{"Game"});
  h.op(a, Held("seed"));
  h.drop(a);  // the room has no active player, so no host
  ClientId a2 = h.hello("Asha", "1", h.tokens[a]);
  h.clear();
  h.op(a2, wire::Rejoin{});
  // Hosts are also made without a hand-over, when a player enters a room that has none. The held
  // call must be sent on that path too, and just once, even though this player is the one who sent
  // it.
  ASSERT_EQ(h.all<wire::CallEvent>(a2).size(), 1u);
  EXPECT_EQ(std::get<std::string>(h.all<wire::CallEvent>(a2)[0].arg), "seed");
}

TEST(Engine, ReactionsAreOneOfTheSixAtMostOneEveryTwoSecondsAndNotKeptForReturns) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("R", {a, b});
  h.op(a, wire::LoadScene{"Game"});
  auto react = [&](ClientId who, std::string emoji) { h.op(who, wire::Call{"Reactions", "React", std::move(emoji)}); };
  // after is added to the clock before the row's reaction, so the times add up from row to row: 0,
  // 100, 100, 1999, 2000, 4000, 4000 and 4000 ms.
  struct Row {
    ClientId who;
    Millis after;
    std::string emoji;
    std::optional<ErrorCode> refused;
  };
  const std::string clap(protocol::kReactionEmoji[0]), fire(protocol::kReactionEmoji[5]);
  // Asha's taken reactions are at 0, 2000 and 4000 ms. The refusals at 100 and 1999 ms don't
  // restart her two seconds, or the one at 2000 ms would fail. The two bad arguments at 4000 ms
  // don't use up her turn either.
  const Row rows[] = {
      {a, 0ms, clap, std::nullopt},
      {a, 100ms, fire, ErrorCode::RateLimited},      // too soon
      {b, 0ms, fire, std::nullopt},                  // per player
      {a, 1'899ms, clap, ErrorCode::RateLimited},    // 1.999 s after the last taken one
      {a, 1ms, clap, std::nullopt},                  // 2 s
      {a, 2'000ms, "\xF0\x9F\x8D\x95", ErrorCode::BadArgument},  // not one of the six
      {a, 0ms, "clap", ErrorCode::BadArgument},
      {a, 0ms, fire, std::nullopt},  // a refused one did not count
  };
  int taken = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.emoji + " +" + std::to_string(r.after.count()));
    h.now += r.after;
    h.clear();
    react(r.who, r.emoji);
    EXPECT_EQ(h.lastError(r.who), r.refused);
    const ClientId other = r.who == a ? b : a;
    // The other player serves as witness: a refused reaction must not reach the room, and a taken
    // one must arrive exactly once.
    EXPECT_EQ(h.all<wire::CallEvent>(other).size(), r.refused ? 0u : 1u);
    if (!r.refused) ++taken;
  }
  // Rows one, three, five and eight. It also makes sure that the empty replay below follows
  // reactions that were really sent.
  EXPECT_EQ(taken, 4);
  h.drop(b);
  ClientId b2 = h.hello("Bala", "1", h.tokens[b]);
  h.op(b2, wire::Rejoin{});
  ASSERT_NE(h.last<wire::Joined>(b2), nullptr);
  EXPECT_TRUE(h.last<wire::Joined>(b2)->replay.empty()) << "reactions are not part of the match's record";
}

}  // namespace
}  // namespace quorlani::server::testing
