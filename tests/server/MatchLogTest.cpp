// The match log: what a player back in its held seat is given with `joined`.

#include <gtest/gtest.h>

#include "EngineHarness.hpp"

namespace quorlani::server::testing {
namespace {

using wire::ErrorCode;
using namespace std::chrono_literals;

// The draw that the tests tell apart by its argument. The tests send it as the host, a, and n
// comes back in the replay as `arg`.
wire::Call number(int n) { return {"RandomNumber", "RpcRandomTicketNumberGenerator", n}; }

// Host a, guests b and c; the host has loaded the match scene.
struct Match {
  // Seats all three before the host loads the scene, so each of them is a player of the match. The
  // TwoTicket call goes out first on purpose: a log that wrongly began with the room would show it
  // as one call too many.
  explicit Match(Settings s = {}) : h(std::move(s)) {
    a = h.hello("Asha");
    b = h.hello("Bala");
    c = h.hello("Chitra");
    h.room("R", {a, b, c});
    h.op(b, wire::Call{"TicketOverview", "TwoTicket", {}});  // before the match: not kept
    h.op(a, wire::LoadScene{"Game"});
    // Drops what the clients have received so far, so that a later `all<wire::CallEvent>` holds
    // the match's calls without the earlier TwoTicket.
    h.clear();
  }
  // Connects a dropped player again under its old name and token, then sends `how` to take the
  // seat back. The new connection has its own id, so callers must read replies from the returned
  // one and not from `who`.
  ClientId back(ClientId who, const wire::ClientMessage& how = wire::Rejoin{}) {
    ClientId again = h.hello(who == b ? "Bala" : who == a ? "Asha" : "Chitra", "1", h.tokens[who]);
    h.op(again, how);
    return again;
  }
  Harness h;
  ClientId a = 0, b = 0, c = 0;
};

TEST(MatchLog, AReturningPlayerGetsTheMatchsCallsInOrder) {
  for (bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "join by name" : "rejoin");
    Match m;
    m.h.op(m.c, wire::Call{"TicketOverview", "OneTicket", {}});
    m.h.op(m.a, number(17));
    m.h.drop(m.b);
    m.h.op(m.a, number(42));
    m.h.op(m.c, wire::Call{"TicketOverview", "DisableEarlyFive", std::string("x")});
    // Player a stayed connected throughout, so its events are the reference: OneTicket, 17, 42 and
    // DisableEarlyFive, the last two sent while b was away.
    const auto seen = m.h.all<wire::CallEvent>(m.a);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(m.h.engine.stats().matchLogCalls, 4u);

    ClientId b2 = m.back(m.b, byName ? wire::ClientMessage(wire::JoinRoom{"R"}) : wire::ClientMessage(wire::Rejoin{}));
    auto joined = m.h.last<wire::Joined>(b2);
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(joined->rejoined);
    EXPECT_EQ(joined->replay, seen) << "every call of the match, as the others got them";
    // Chitra sent "x" as the argument, so the log must hold the call as the service passed it on,
    // not as it came in.
    EXPECT_EQ(std::get<std::string>(joined->replay.back().arg), "Chitra") << "the service's own name";
    EXPECT_EQ(m.h.engine.stats().replaysSent, 1u);
  }
}

TEST(MatchLog, NewcomersAndPlayersAwayAtTheStartGetNothing) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  h.room("R", {a, b});
  h.drop(b);                        // away when the match begins
  h.op(a, wire::LoadScene{"Game"});
  h.op(a, number(5));
  ClientId c = h.hello("Chitra");
  h.op(c, wire::JoinRoom{"R"});
  ASSERT_NE(h.last<wire::Joined>(c), nullptr);
  EXPECT_TRUE(h.last<wire::Joined>(c)->replay.empty());
  // Bala still gets the held seat back, so `rejoined` is true; only the replay is empty.
  ClientId b2 = h.hello("Bala", "1", h.tokens[b]);
  h.op(b2, wire::Rejoin{});
  ASSERT_NE(h.last<wire::Joined>(b2), nullptr);
  EXPECT_TRUE(h.last<wire::Joined>(b2)->rejoined);
  EXPECT_TRUE(h.last<wire::Joined>(b2)->replay.empty()) << "never dealt into this match";
  EXPECT_EQ(h.engine.stats().replaysSent, 0u);
}

TEST(MatchLog, ANewSceneLoadStartsANewLog) {
  Match m;
  m.h.op(m.a, number(1));
  m.h.op(m.a, wire::LoadScene{"Game"});
  m.h.op(m.a, number(2));
  // The second load discards the call with 1, which leaves only the one with 2.
  EXPECT_EQ(m.h.engine.stats().matchLogCalls, 1u);
  m.h.drop(m.c);
  ClientId c2 = m.back(m.c);
  auto joined = m.h.last<wire::Joined>(c2);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->replay.size(), 1u);
  EXPECT_EQ(joined->replay[0].arg, wire::CallArg(2));
}

TEST(MatchLog, PastItsBoundTheLogIsGivenUp) {
  Settings s;
  s.maxMatchLogCalls = 3;
  // Leaves ample burst for the calls sent in quick succession, so that the log's bound is the
  // limit this test meets.
  s.opsBurst = 100;
  Match m(s);
  for (int n = 1; n <= 3; ++n) m.h.op(m.a, number(n));
  EXPECT_EQ(m.h.engine.stats().matchLogCalls, 3u);
  m.h.op(m.a, number(4));
  // The fourth call passes the bound of 3 and the count falls to 0: the whole log goes, not just
  // its oldest or newest call.
  EXPECT_EQ(m.h.engine.stats().matchLogCalls, 0u);
  EXPECT_EQ(m.h.engine.stats().matchLogsGivenUp, 1u);
  m.h.drop(m.b);
  ClientId b2 = m.back(m.b);
  ASSERT_NE(m.h.last<wire::Joined>(b2), nullptr);
  EXPECT_TRUE(m.h.last<wire::Joined>(b2)->replay.empty()) << "part of a match cannot rebuild it";
}

TEST(MatchLog, AGoneRoomTakesItsLogAlong) {
  Settings s;
  // The room expires long before the player does, so the rejoin below fails for want of a room
  // while Asha's token is still within its time.
  s.roomTtl = 1s;
  s.playerTtl = 60s;
  Harness h(s);
  ClientId a = h.hello("Asha");
  h.op(a, wire::CreateRoom{"R", 4, true, true, {}});
  h.op(a, wire::LoadScene{"Game"});
  h.op(a, number(9));
  EXPECT_EQ(h.engine.stats().matchLogCalls, 1u);
  h.drop(a);
  h.advance(1s);
  EXPECT_EQ(h.engine.stats().rooms, 0u);
  EXPECT_EQ(h.engine.stats().matchLogCalls, 0u);
  ClientId a2 = h.hello("Asha", "1", h.tokens[a]);
  h.op(a2, wire::Rejoin{});
  EXPECT_EQ(h.lastError(a2), ErrorCode::NoRoomToRejoin);
}

TEST(MatchLog, OnlyPlayersOfARunningMatchAreWatchedClosely) {
  Harness h;
  ClientId a = h.hello("Asha"), b = h.hello("Bala");
  EXPECT_FALSE(h.engine.inMatch(a));
  h.room("R", {a, b});
  EXPECT_FALSE(h.engine.inMatch(a)) << "a party room before its match";
  h.op(b, wire::LoadScene{"Game"});  // a guest's load is its own
  EXPECT_FALSE(h.engine.inMatch(b));
  // The host's load starts the match for everyone seated, so b counts as in it without another
  // load of its own.
  h.op(a, wire::LoadScene{"Game"});
  EXPECT_TRUE(h.engine.inMatch(a));
  EXPECT_TRUE(h.engine.inMatch(b));
  h.op(b, wire::LeaveRoom{});
  EXPECT_FALSE(h.engine.inMatch(b));
}

}  // namespace
}  // namespace quorlani::server::testing
