// Bots in the room engine: only the embedding opens a bot's connection, only a room's host asks
// for bots, a bot takes only a seat promised to it, and bots leave with the last person.
#include <gtest/gtest.h>

#include "EngineHarness.hpp"

namespace quorlani::server::testing {
namespace {

// Runs the room engine in-process through Harness, without sockets, to check how bots are asked
// for, seated, shown to others and removed. Each test, and each table row, builds a fresh engine
// whose bot cap comes from Bots. Operations go in through h.op, which pumps the engine's output
// into an inbox per client; the tests then read the newest message of a type, the last error, or
// the engine's counters.
Settings Bots(int perRoom) {
  Settings s;
  s.maxBotsPerRoom = perRoom;
  return s;
}

// Returns a copy, so the list can still be checked after a pump has taken the outbox.
std::vector<BotRequest> Requests(Harness& h) { return h.engine.outbox().bots; }

// The pointer leads into `j`, which usually lives in a harness inbox, so use it before the next
// pump or clear. It is nullptr when nobody has that name.
const wire::PlayerInfo* Seat(const wire::Joined& j, const std::string& name) {
  for (const auto& p : j.players)
    if (p.name == name) return &p;
  return nullptr;
}

TEST(BotSeats, APlayerCannotPassForABotByName) {
  // `kept` is the name left once each "(bot)" is cut out, in any letter case and at any position:
  // "Ash(Bot)a" becomes "Asha". A bare "Bot" without parentheses stays.
  struct Case {
    const char* label;
    const char* name;
    const char* kept;  // nullptr: refused
  } cases[] = {{"mark after", "Asha (bot)", "Asha"},
               {"shouted first", "(BOT) Asha", "Asha"},
               {"inside", "Ash(Bot)a", "Asha"},
               {"twice", "(bot)Asha (bot)", "Asha"},
               {"nothing else", " (bot) ", nullptr},
               {"an honest name", "Bot Builder", "Bot Builder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h(Bots(2));
    const ClientId id = 1;
    h.engine.open(id, h.now);
    // Connects by hand because h.hello() empties the inbox afterwards, which would lose the
    // Welcome or the error checked below.
    h.engine.connect(id, c.name, "1", h.now);
    h.pump();
    if (!c.kept) {
      EXPECT_EQ(h.lastError(id), wire::ErrorCode::InvalidName);
      continue;
    }
    ASSERT_NE(h.last<wire::Welcome>(id), nullptr);
    EXPECT_EQ(h.last<wire::Welcome>(id)->name, c.kept);
    h.op(id, wire::CreateRoom{.name = "r", .maxPlayers = 6, .open = true, .visible = true, .pool = ""});
    const auto* joined = h.last<wire::Joined>(id);
    ASSERT_NE(joined, nullptr);
    EXPECT_FALSE(joined->players.front().bot);
  }
  // A claim in a frame is only an unknown field.
  Harness h(Bots(2));
  const ClientId asha = h.hello("Asha");
  // Sent as raw text so that the extra key really passes through the frame decoder. The room is
  // still created, with its creator as an ordinary player.
  h.frame(asha, R"({"op":"createRoom","name":"r","maxPlayers":6,"bot":true})");
  ASSERT_NE(h.last<wire::Joined>(asha), nullptr);
  EXPECT_FALSE(h.last<wire::Joined>(asha)->players.front().bot);
}

TEST(BotSeats, OnlyTheHostOfAnOpenRoomGetsBotsAndNeverMoreThanFit) {
  struct Case {
    const char* label;
    int perRoom;
    bool byGuest;
    bool closed;
    int count;
    int heldSeats;  // players away, their seats kept
    std::optional<wire::ErrorCode> refused;
    int promised;
  } cases[] = {
      {"two for a host alone", 2, false, false, 2, 0, std::nullopt, 2},
      {"no bots on this service", 0, false, false, 2, 0, wire::ErrorCode::NoBots, 0},
      {"a guest asks", 2, true, false, 1, 0, wire::ErrorCode::NotHost, 0},
      {"a closed room", 2, false, true, 1, 0, wire::ErrorCode::NoBots, 0},
      {"none asked", 2, false, false, 0, 0, wire::ErrorCode::BadField, 0},
      {"more than a room takes", 2, false, false, 5, 0, std::nullopt, 2},
      {"held seats stay free", 5, false, false, 5, 2, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h(Bots(c.perRoom));
    const ClientId host = h.hello("Hema");
    const ClientId guest = h.hello("Gita");
    // Five places, two of them taken. Asking for 5 bots with a cap of 2 promises 2, as three
    // places are free; with a cap of 5 and two held seats, only 5 - 4 = 1 is promised.
    h.room("r", {host, guest}, 5);
    for (int i = 0; i < c.heldSeats; ++i) {
      const ClientId away = h.hello("Away" + std::to_string(i));
      h.op(away, wire::JoinRoom{"r"});
      // Leaving with `true` keeps the seat, so it still counts against the room's five places.
      h.op(away, wire::LeaveRoom{true});
    }
    if (c.closed) h.op(host, wire::SetRoom{false, std::nullopt});
    const ClientId asker = c.byGuest ? guest : host;
    // Not h.op(), which pumps at once: pump() keeps only deliveries and closings, so the bot
    // request must be read from the outbox first.
    h.engine.handle(asker, wire::AddBots{c.count}, h.now);
    const auto requests = Requests(h);
    h.pump();
    if (c.refused) {
      EXPECT_EQ(h.lastError(asker), *c.refused);
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].room, "r");
      EXPECT_EQ(requests[0].version, "1");
      EXPECT_EQ(requests[0].count, c.promised);
    }
    // No bot has joined yet, so the whole promise is still outstanding.
    EXPECT_EQ(h.engine.stats().botsPromised, static_cast<std::size_t>(c.promised));
  }
}

TEST(BotSeats, ABotTakesOnlyAPromisedSeatAndEveryoneSeesItIsABot) {
  Harness h(Bots(2));
  const ClientId host = h.hello("Hema");
  // Open, visible and in the pool that the bot names below, so its random join is not refused for
  // want of a matching room.
  h.op(host, wire::CreateRoom{"r", 6, true, true, "quickplay"});
  const ClientId meera = h.bot("Meera");
  h.op(meera, wire::JoinRoom{"r"});
  EXPECT_EQ(h.lastError(meera), wire::ErrorCode::NoBots) << "nobody asked";
  h.op(meera, wire::JoinRandom{std::string("quickplay")});
  EXPECT_EQ(h.lastError(meera), wire::ErrorCode::NoBots) << "bots never take a random seat";
  h.op(meera, wire::CreateRoom{.name = "mine", .maxPlayers = 6, .open = true, .visible = true, .pool = ""});
  EXPECT_EQ(h.lastError(meera), wire::ErrorCode::NoBots);

  h.op(host, wire::AddBots{1});
  h.op(meera, wire::JoinRoom{"r"});
  ASSERT_NE(h.last<wire::Joined>(meera), nullptr);
  EXPECT_TRUE(Seat(*h.last<wire::Joined>(meera), "Meera")->bot);
  EXPECT_FALSE(Seat(*h.last<wire::Joined>(meera), "Hema")->bot);
  ASSERT_NE(h.last<wire::PlayerEntered>(host), nullptr);
  EXPECT_TRUE(h.last<wire::PlayerEntered>(host)->player.bot);
  // Taking the seat uses up the promise: the count goes from 1 back to 0.
  EXPECT_EQ(h.engine.stats().botsPromised, 0u);
  EXPECT_EQ(h.engine.stats().bots, 1u);

  const ClientId ravi = h.bot("Ravi");
  // Only two of the six places are taken, so the refusal comes from the missing promise and not
  // from a full room.
  h.op(ravi, wire::JoinRoom{"r"});
  EXPECT_EQ(h.lastError(ravi), wire::ErrorCode::NoBots) << "one seat was promised, and it is taken";
  // A person joining later sees the bot as one too.
  const ClientId gita = h.hello("Gita");
  h.op(gita, wire::JoinRoom{"r"});
  EXPECT_TRUE(Seat(*h.last<wire::Joined>(gita), "Meera")->bot);
}

TEST(BotSeats, PromisesEndWithTheOpenRoomAndBotsLeaveWithTheLastPerson) {
  Harness h(Bots(2));
  const ClientId host = h.hello("Hema");
  h.op(host, wire::CreateRoom{.name = "r", .maxPlayers = 6, .open = true, .visible = true, .pool = ""});
  h.op(host, wire::AddBots{2});
  const ClientId meera = h.bot("Meera");
  h.op(meera, wire::JoinRoom{"r"});
  // Two bots were promised and Meera took one seat; closing the room cancels the one promise left,
  // while Meera stays seated.
  h.op(host, wire::SetRoom{false, false});
  EXPECT_EQ(h.engine.stats().botsPromised, 0u) << "the second bot is no longer expected";
  const ClientId ravi = h.bot("Ravi");
  h.op(ravi, wire::JoinRoom{"r"});
  EXPECT_EQ(h.lastError(ravi), wire::ErrorCode::RoomClosed);

  // The host's line drops: its seat is held, so the bot stays (and hosts meanwhile).
  h.clear();
  h.drop(host);
  EXPECT_EQ(h.last<wire::LeftRoom>(meera), nullptr);
  ASSERT_NE(h.last<wire::HostSwitched>(meera), nullptr);
  // Its seat given up, nobody but the bot is left: the bot leaves and the room goes.
  h.advance(h.engine.settings().playerTtl + Millis(1));
  // The clock is now one millisecond past playerTtl, so the tick has given up the host's held
  // seat.
  EXPECT_NE(h.last<wire::LeftRoom>(meera), nullptr);
  EXPECT_EQ(h.engine.stats().rooms, 0u);
}

}  // namespace
}  // namespace quorlani::server::testing
