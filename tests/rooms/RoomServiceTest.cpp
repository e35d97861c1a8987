// The room client against the real room engine in-process: several phones on one virtual clock.
#include <gtest/gtest.h>

#include "rooms/RoomsHarness.hpp"

namespace quorlani::roomstest {
namespace {

using Lines = std::vector<std::string>;

// One line of text for everything a device believes about its room, so that the views of several
// phones can be compared with one string.
std::string roster(RoomService& rs) {
  std::vector<std::string> out;
  for (const Player* p : rs.PlayerList())
    out.push_back(std::to_string(p->number()) + " " + p->name() + (p->isHost() ? " host" : "") +
                  (p->inactive() ? " inactive" : ""));
  return joined(out);
}

// Asha creates room "alpha" (number 1, host); Bilal and Chen join it (2 and 3).
struct ThreeInARoom {
  // Declared ahead of the references because members are initialised in this order and the phones
  // are added to this table. The order of adding also gives the index that Sever takes: 0 is Asha,
  // 1 is Bilal.
  Table t;
  Phone& a;
  Phone& b;
  Phone& c;
  explicit ThreeInARoom(server::Settings s = {})
      : t(std::move(s)), a(t.Add("Asha")), b(t.Add("Bilal")), c(t.Add("Chen")) {
    // Each step settles before the next one starts; otherwise the joins could reach the service in
    // another order and the numbers 1, 2 and 3 would not be fixed.
    t.ConnectAll();
    a.rs().CreateRoom("alpha");
    t.Settle();
    b.rs().JoinRoom("alpha");
    t.Settle();
    c.rs().JoinRoom("alpha");
    t.Settle();
  }
  std::vector<Phone*> all() { return {&a, &b, &c}; }
  // Empties both records of every phone, the callbacks and the calls received, so that later
  // checks see only what the test itself causes.
  void Forget() {
    for (Phone* p : all()) {
      p->log->Take();
      p->TakeJournal();
    }
  }
  // The host loads the match scene for the room.
  void ToGame() {
    // Only the host loads; the guests follow through the room. Forget then drops what the loading
    // brought with it.
    a.rs().LoadLevel("Game");
    t.Settle();
    Forget();
  }
};

TEST(RoomService, StateQueriesFollowTheConnection) {
  struct Row {
    const char* label;
    std::function<void(RoomService&)> act;
    bool connected, ready, idle, lobby, room;
    Lines callbacks;
  };
  // One phone runs through all the rows, each starting in the state the row before it left, so
  // their order matters.
  Table t;
  Phone& p = t.Add("Asha");
  const Row rows[] = {
      {"before connecting", [](RoomService&) {}, false, false, false, false, false, {}},
      {"connected", [](RoomService& s) { s.Connect(); }, true, true, true, false, false, {"OnConnectedToMaster"}},
      {"in the lobby", [](RoomService& s) { s.JoinLobby(); }, true, true, false, true, false,
       {"OnJoinedLobby", "OnRoomListUpdate:"}},
      {"out of the lobby", [](RoomService& s) { s.LeaveLobby(); }, true, true, true, false, false, {"OnLeftLobby"}},
      {"in a room", [](RoomService& s) { s.CreateRoom("solo"); }, true, true, false, false, true,
       {"OnCreatedRoom", "OnJoinedRoom"}},
      {"out of the room", [](RoomService& s) { s.LeaveRoom(); }, true, true, true, false, false, {"OnLeftRoom"}},
      {"disconnected", [](RoomService& s) { s.Disconnect(); }, false, false, false, false, false,
       {"OnDisconnected:ClientDisconnect"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    row.act(p.rs());
    t.Settle();
    EXPECT_EQ(p.rs().IsConnected(), row.connected);
    EXPECT_EQ(p.rs().IsConnectedAndReady(), row.ready);
    // Idle is narrower than ready: a phone in a lobby or a room is ready but not idle, and only an
    // idle one stands outside both.
    EXPECT_EQ(p.rs().IsConnectedAndIdle(), row.idle);
    EXPECT_EQ(p.rs().InLobby(), row.lobby);
    EXPECT_EQ(p.rs().InRoom(), row.room);
    // Take also empties the log, so each row is compared with its own callbacks alone.
    EXPECT_EQ(p.log->Take(), row.callbacks);
  }
}

TEST(RoomService, ConnectingCountsAsConnectedBeforeTheServiceAnswers) {
  Table t;
  Phone& p = t.Add("Asha");
  EXPECT_TRUE(p.rs().Connect());
  EXPECT_TRUE(p.rs().IsConnected());
  EXPECT_FALSE(p.rs().IsConnectedAndReady());
  // The result says whether an attempt was started, not whether it succeeded. The single callback
  // below shows that the refused call had no effect later either.
  EXPECT_FALSE(p.rs().Connect()) << "a second connect while the first is under way";
  t.Settle();
  EXPECT_EQ(p.log->Take(), Lines{"OnConnectedToMaster"});
}

TEST(RoomService, FailedJoinsReportTheServicesCode) {
  struct Row {
    const char* label;
    std::function<void(Table&, RoomService& host)> setup;
    std::function<void(RoomService& guest)> attempt;
    std::string callback;
  };
  const Row rows[] = {
      {"join of a missing room", [](Table&, RoomService&) {}, [](RoomService& g) { g.JoinRoom("nowhere"); },
       "OnJoinRoomFailed:room_not_found"},
      {"join of a full room", [](Table&, RoomService& h) {
         RoomOptions one;
         // The host fills the only place, so the first guest already finds the room full.
         one.maxPlayers = 1;
         h.CreateRoom("duo", one);
       },
       [](RoomService& g) { g.JoinRoom("duo"); }, "OnJoinRoomFailed:room_full"},
      {"join of a closed room",
       [](Table& t, RoomService& h) {
         h.CreateRoom("shut");
         // The room exists for the host only after the service has answered, so the change of its
         // state has to wait for that.
         t.Settle();
         h.SetRoomOpen(false);
       },
       [](RoomService& g) { g.JoinRoom("shut"); }, "OnJoinRoomFailed:room_closed"},
      {"random join with no open room", [](Table&, RoomService&) {}, [](RoomService& g) { g.JoinRandomRoom(); },
       "OnJoinRandomFailed:no_open_room"},
      {"random join in a pool without rooms", [](Table&, RoomService& h) { h.CreateRoom("party"); },
       [](RoomService& g) { g.JoinRandomRoom("quickplay"); }, "OnJoinRandomFailed:no_open_room"},
      {"random join of a hidden room",
       [](Table& t, RoomService& h) {
         h.CreateRoom("secret");
         t.Settle();
         h.SetRoomVisible(false);
       },
       [](RoomService& g) { g.JoinRandomRoom(); }, "OnJoinRandomFailed:no_open_room"},
      {"create under a taken name", [](Table&, RoomService& h) { h.CreateRoom("taken"); },
       [](RoomService& g) { g.CreateRoom("taken"); }, "OnCreateRoomFailed:room_exists"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A new service for each row, so that rooms from an earlier row cannot satisfy a random join.
    Table t;
    Phone& host = t.Add("Asha");
    Phone& guest = t.Add("Bilal");
    t.ConnectAll();
    row.setup(t, host.rs());
    t.Settle();
    // Drops the callback of connecting, which leaves the log to the failed attempt.
    guest.log->Take();
    row.attempt(guest.rs());
    t.Settle();
    EXPECT_EQ(guest.log->Take(), Lines{row.callback});
    // A failed join must leave the phone connected and outside any room, not stuck halfway into
    // one.
    EXPECT_TRUE(guest.rs().IsConnectedAndIdle()) << "the device may try again";
  }
}

TEST(RoomService, ThreeDevicesMeetInARoomByName) {
  ThreeInARoom r;
  // A phone hears only of players who come after it: Asha of 2 and 3, Bilal of 3, Chen of nobody.
  // Those already present are in the roster on joining, without a callback.
  EXPECT_EQ(r.a.log->Take(), (Lines{"OnConnectedToMaster", "OnCreatedRoom", "OnJoinedRoom", "OnPlayerEnteredRoom:2",
                                    "OnPlayerEnteredRoom:3"}));
  EXPECT_EQ(r.b.log->Take(), (Lines{"OnConnectedToMaster", "OnJoinedRoom", "OnPlayerEnteredRoom:3"}));
  EXPECT_EQ(r.c.log->Take(), (Lines{"OnConnectedToMaster", "OnJoinedRoom"}));
  // Follows the order of r.all(), which is the order of joining, so it equals each phone's own
  // player number and 1 marks the host.
  int number = 1;
  for (Phone* p : r.all()) {
    SCOPED_TRACE(p->device().name());
    EXPECT_EQ(roster(p->rs()), "1 Asha host,2 Bilal,3 Chen");
    ASSERT_NE(p->rs().CurrentRoom(), nullptr);
    EXPECT_EQ(p->rs().CurrentRoom()->name(), "alpha");
    EXPECT_EQ(p->rs().CurrentRoom()->playerCount(), 3);
    EXPECT_EQ(p->rs().LocalPlayer().number(), number);
    EXPECT_EQ(p->rs().IsMasterClient(), number == 1);
    EXPECT_EQ(p->rs().CountOfPlayers(), 3);
    EXPECT_EQ(p->rs().CountOfPlayersInRooms(), 3);
    ++number;
  }
}

TEST(RoomService, PublishingMergesOnlyTheNamedKeysEverywhere) {
  ThreeInARoom r;
  r.Forget();
  r.b.rs().SetPlayerProperties({{"IsPlayerReady", false}, {"PlayerMoney", 10}});
  // Checked before anything settles, so the value cannot have come back from the service.
  EXPECT_EQ(r.b.rs().LocalPlayer().properties().GetInt("PlayerMoney"), 10) << "the local copy changes at once";
  r.t.Settle();
  // Names one key only. IsPlayerReady has to survive on every phone, which it would not if an
  // update replaced the whole table.
  r.b.rs().SetPlayerProperties({{"PlayerMoney", 20}});
  r.t.Settle();
  for (Phone* p : r.all()) {
    SCOPED_TRACE(p->device().name());
    // The publisher is among the phones checked: it gets the same callbacks for its own updates as
    // the others do.
    EXPECT_EQ(p->log->Take(), (Lines{"OnPlayerPropertiesUpdate:2:IsPlayerReady,PlayerMoney",
                                     "OnPlayerPropertiesUpdate:2:PlayerMoney"}));
    const PropertyTable& bilal = p->rs().CurrentRoom()->player(2)->properties();
    EXPECT_EQ(bilal.GetBool("IsPlayerReady"), false) << "a key the update did not name keeps its value";
    EXPECT_EQ(bilal.GetInt("PlayerMoney"), 20);
    EXPECT_FALSE(bilal.Has("PlayerClaim")) << "a key never published reads as no value";
  }
}

// What the publisher's own copy holds when each of its updates comes back.
struct OwnValueProbe : ServiceCallbacks {
  std::vector<std::int32_t> seen;
  void OnPlayerPropertiesUpdate(const Player& p, const PropertyTable&) override {
    // Reads the player's table and not the update's, since the question is what the device holds
    // at that moment. -1 stands for no value.
    seen.push_back(p.properties().GetInt("PlayerMoney").value_or(-1));
  }
};

TEST(RoomService, ALaterOwnValueIsNotUndoneByTheEchoOfAnEarlierOne) {
  ThreeInARoom r;
  OwnValueProbe* own;
  OwnValueProbe* other;
  {
    // The element is created on the current device, so each probe needs the scope of the phone it
    // is to listen on.
    auto scope = r.b.device().Enter();
    own = Element::Create("probe")->AddComponent<OwnValueProbe>();
  }
  {
    auto scope = r.a.device().Enter();
    other = Element::Create("probe")->AddComponent<OwnValueProbe>();
  }
  r.b.rs().SetPlayerProperties({{"PlayerMoney", 30}});
  // Sent before the first update has come back, so Bilal's copy already holds 40 when the echo of
  // 30 arrives. Applying that echo would show 30 there for a moment; the probe expects 40 both
  // times.
  r.b.rs().SetPlayerProperties({{"PlayerMoney", 40}});
  r.t.Settle();
  EXPECT_EQ(own->seen, (std::vector<std::int32_t>{40, 40}));
  // The other phone has no newer value of its own and takes both updates as they come.
  EXPECT_EQ(other->seen, (std::vector<std::int32_t>{30, 40}));
}

TEST(RoomService, LocalOnlyEntriesNeverLeaveTheDevice) {
  Table t;
  std::vector<std::string> sent;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal", [&](std::unique_ptr<MultiplayerTransport> inner) {
    // Wraps the real transport, so the traffic still flows while the frames Bilal sends are also
    // copied into the list.
    return std::make_unique<RecordingTransport>(std::move(inner), &sent);
  });
  // The ticket purchase replaces the table before any room exists.
  b.rs().ReplaceLocalProperties({{"NumberOfTickets", 3}});
  t.ConnectAll();
  a.rs().CreateRoom("alpha");
  t.Settle();
  b.rs().JoinRoom("alpha");
  t.Settle();
  a.log->Take();
  b.rs().SetLocalProperty("RulesTopLine", true);
  // One call mixes both kinds: the ticket count changes from 3 to 2 on this phone only, while
  // IsPlayerReady also goes to the service.
  b.rs().SetPlayerProperties({{"NumberOfTickets", 2}, {"IsPlayerReady", true}});
  t.Settle();

  for (const auto& frame : sent) {
    // The raw frames are searched rather than the other phone's table, so a key that was sent and
    // then dropped on arrival would be noticed too.
    EXPECT_EQ(frame.find("NumberOfTickets"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("RulesTopLine"), std::string::npos) << frame;
  }
  const PropertyTable& mine = b.rs().LocalPlayer().properties();
  EXPECT_EQ(mine.GetInt("NumberOfTickets"), 2);
  EXPECT_EQ(mine.GetBool("RulesTopLine"), true);
  EXPECT_EQ(mine.GetBool("IsPlayerReady"), true);
  const PropertyTable& seen = a.rs().CurrentRoom()->player(2)->properties();
  EXPECT_FALSE(seen.Has("NumberOfTickets"));
  EXPECT_FALSE(seen.Has("RulesTopLine"));
  EXPECT_EQ(seen.GetBool("IsPlayerReady"), true);
  // The update is announced with the published key alone; the local one is not even named.
  EXPECT_EQ(a.log->Take(), Lines{"OnPlayerPropertiesUpdate:2:IsPlayerReady"});

  // The entries stay with the device's player from room to room; the published key stays behind.
  b.rs().LeaveRoom();
  t.Settle();
  b.rs().CreateRoom("beta");
  t.Settle();
  EXPECT_EQ(b.rs().LocalPlayer().properties().GetInt("NumberOfTickets"), 2);
  EXPECT_EQ(b.rs().LocalPlayer().properties().GetBool("RulesTopLine"), true);
  // Published keys belong to the player's place in a room, so a new room starts without them.
  EXPECT_FALSE(b.rs().LocalPlayer().properties().Has("IsPlayerReady"));
}

TEST(RoomService, CallsRunOnEveryCopyTheSendersAtOnceTheOthersInArrivalOrder) {
  ThreeInARoom r;
  // The calls below are received by copies in the match scene, which is why the journal lines
  // begin with "game:".
  r.ToGame();
  // The host draws: its own copy has run when the send returns, the others' on their next frame.
  EXPECT_TRUE(r.a.rs().Call("RandomNumber", "RpcRandomTicketNumberGenerator", 17));
  EXPECT_EQ(r.a.TakeJournal(), Lines{"game:RpcRandomTicketNumberGenerator(17) from 1"});
  // Nothing has run on the guests yet, because a call from elsewhere waits for their next frame.
  EXPECT_TRUE(r.b.journal.empty());
  r.t.Settle();
  EXPECT_EQ(r.b.TakeJournal(), Lines{"game:RpcRandomTicketNumberGenerator(17) from 1"});
  EXPECT_EQ(r.c.TakeJournal(), Lines{"game:RpcRandomTicketNumberGenerator(17) from 1"});

  // Three senders within one frame; the service orders them, each sender ran its own first.
  r.a.rs().Call("RandomNumber", "RpcRandomTicketNumberGenerator", 42);
  r.b.rs().Call("TicketOverview", "TwoTicket");
  r.c.rs().Call("TicketOverview", "OneTicket");
  r.c.rs().Call("TicketOverview", "ThreeTicket");
  r.t.Settle();
  const std::string n42 = "game:RpcRandomTicketNumberGenerator(42) from 1";
  const std::string two = "game:TwoTicket() from 2";
  const std::string one = "game:OneTicket() from 3";
  const std::string three = "game:ThreeTicket() from 3";
  // The service's order is 42, two, one, three. Each sender has already run its own calls and
  // skips them when they come round, so Bilal sees two first and Chen one and three first, with
  // the rest in the service's order.
  EXPECT_EQ(r.a.TakeJournal(), (Lines{n42, two, one, three}));
  EXPECT_EQ(r.b.TakeJournal(), (Lines{two, n42, one, three}));
  EXPECT_EQ(r.c.TakeJournal(), (Lines{one, three, n42, two}));
}

TEST(RoomService, CallsAreCheckedAgainstTheSharedTableBeforeTheyLeave) {
  struct Row {
    const char* label;
    const char* object;
    const char* method;
    wire::CallArg arg;
    bool sent;
    std::string everywhere;  // what every device's copy receives; "" when nothing runs
  };
  // The name in a closing call is replaced by the sender's: Bilal sends "Mallory" or "Asha" and
  // each copy receives "Bilal". The other rows break one rule each, in role, method, object or
  // argument.
  const Row rows[] = {
      {"a closing call carries the name the service knows", "TicketOverview", "DisableTopLineButton",
       std::string("Mallory"), true, "game:DisableTopLineButton(Bilal) from 2"},
      {"LoseGame likewise", "TicketOverview", "LoseGame", std::string("Asha"), true, "game:LoseGame(Bilal) from 2"},
      {"a guest's host-only call", "RandomNumber", "RpcRandomTicketNumberGenerator", 5, false, ""},
      {"a guest's rule call", "TicketOverview", "SettingRuleTopLine", {}, false, ""},
      {"an unknown method", "TicketOverview", "Cheat", {}, false, ""},
      {"a method of another object", "CoinManager", "OneTicket", {}, false, ""},
      {"a wrong argument", "TicketOverview", "OneTicket", 3, false, ""},
  };
  // One room serves all the rows, which works because the journals are emptied after each call and
  // the refused calls leave nothing behind.
  ThreeInARoom r;
  r.ToGame();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(r.b.rs().Call(row.object, row.method, row.arg), row.sent);
    r.t.Settle();
    for (Phone* p : r.all()) {
      SCOPED_TRACE(p->device().name());
      // The sender's own copy is included: a refused call must not run there either, and a
      // corrected name must show there too.
      EXPECT_EQ(p->TakeJournal(), row.everywhere.empty() ? Lines{} : Lines{row.everywhere});
    }
  }
}

TEST(RoomService, WhenTheHostGoesTheRoleMovesOnEveryDevice) {
  struct Row {
    const char* label;
    std::function<void(ThreeInARoom&)> go;
    std::string left;
    std::string roster;
  };
  // Leaving for good removes the player from the roster. Leaving to come back, disconnecting and
  // losing the network keep the place as inactive, but in all four cases the host role passes to
  // number 2.
  const Row rows[] = {
      {"leaves", [](ThreeInARoom& r) { r.a.rs().LeaveRoom(); }, "OnPlayerLeftRoom:1", "2 Bilal host,3 Chen"},
      {"leaves to come back", [](ThreeInARoom& r) { r.a.rs().LeaveRoom(true); }, "OnPlayerLeftRoom:1 inactive",
       "1 Asha inactive,2 Bilal host,3 Chen"},
      {"disconnects", [](ThreeInARoom& r) { r.a.rs().Disconnect(); }, "OnPlayerLeftRoom:1 inactive",
       "1 Asha inactive,2 Bilal host,3 Chen"},
      {"loses the network", [](ThreeInARoom& r) { r.t.service().Sever(0); }, "OnPlayerLeftRoom:1 inactive",
       "1 Asha inactive,2 Bilal host,3 Chen"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row needs a full room again, since the row before it has cost the room its host.
    ThreeInARoom r;
    r.Forget();
    row.go(r);
    r.t.Settle();
    for (Phone* p : {&r.b, &r.c}) {
      SCOPED_TRACE(p->device().name());
      // The departure is reported before the new host, and nothing else may be reported in
      // between.
      EXPECT_EQ(p->log->Take(), (Lines{row.left, "OnMasterClientSwitched:2"}));
      EXPECT_EQ(roster(p->rs()), row.roster);
      EXPECT_EQ(p->rs().CurrentRoom()->hostNumber(), 2);
    }
    EXPECT_TRUE(r.b.rs().IsMasterClient());
    EXPECT_FALSE(r.c.rs().IsMasterClient());
    // Even where the place is kept, the phone that went no longer counts itself as being in the
    // room.
    EXPECT_FALSE(r.a.rs().InRoom());
  }
}

TEST(RoomService, TheNewHostCarriesOnWithHostOnlyCalls) {
  ThreeInARoom r;
  r.ToGame();
  r.a.rs().LeaveRoom();
  r.t.Settle();
  // Clears the callbacks of the change of host, so the journal checked below holds only the new
  // host's call.
  r.Forget();
  EXPECT_TRUE(r.b.rs().Call("RandomNumber", "RpcRandomTicketNumberGenerator", 9));
  r.t.Settle();
  EXPECT_EQ(r.c.TakeJournal(), Lines{"game:RpcRandomTicketNumberGenerator(9) from 2"});
}

TEST(RoomService, ASceneLoadedForTheRoomReceivesTheMessagesThatFollowIt) {
  struct Row {
    const char* label;
    std::function<void(RoomService& host)> start;
    Lines host, guest, sender;
  };
  // The call is the same in each row; only the prefix, which tells the scene of the receiving
  // copy, differs between the phones.
  const std::string one = "OneTicket() from 3";
  const Row rows[] = {
      {"the host loads the scene for the room", [](RoomService& h) { h.LoadLevel("Game"); },
       {"game:" + one}, {"game:" + one}, {"menu:" + one}},
      {"the host's start call loads it on every device",
       [](RoomService& h) { h.Call("NetworkManager", "LoadGameScene"); },
       {"menu:LoadGameScene() from 1", "game:" + one},
       {"menu:LoadGameScene() from 1", "game:" + one},
       {"menu:" + one, "menu:LoadGameScene() from 1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ThreeInARoom r;
    r.Forget();
    // In the same frame as the host's start, a guest still in the menu sends a call; the other
    // guest receives both together and must hand the call to the match scene's copy.
    row.start(r.a.rs());
    // Chen's own copy runs at once and is therefore still the menu's, also when the start call
    // arrives later. The other phones take the start first and receive this call in the match.
    r.c.rs().Call("TicketOverview", "OneTicket");
    r.t.Settle();
    EXPECT_EQ(r.a.TakeJournal(), row.host);
    EXPECT_EQ(r.b.TakeJournal(), row.guest);
    EXPECT_EQ(r.c.TakeJournal(), row.sender);
    for (Phone* p : r.all()) {
      SCOPED_TRACE(p->device().name());
      EXPECT_EQ(p->device().scenes().activeScene(), "Game");
      // A phone can learn of the match from the start call and from the room's scene, and must
      // still not load it twice.
      EXPECT_EQ(p->device().scenes().loadCount(), 2) << "the menu, then the match once";
    }
  }
}

TEST(RoomService, AGuestsSceneLoadStaysOnItsDevice) {
  ThreeInARoom r;
  r.b.rs().LoadLevel("Game");
  // Time enough for a scene change to reach the others if a guest's load were passed on, as the
  // host's is.
  r.t.Settle();
  EXPECT_EQ(r.a.device().scenes().activeScene(), "MainMenu");
  EXPECT_EQ(r.b.device().scenes().activeScene(), "Game");
  EXPECT_EQ(r.c.device().scenes().activeScene(), "MainMenu");
}

TEST(RoomService, ASpawnMakesTheObjectAtTheOriginOnEveryDeviceAndForLateComers) {
  ThreeInARoom r;
  r.ToGame();
  // Taken before anything settles: the host gets its object directly, not by way of the service.
  Element* mine = r.a.rs().Spawn("NextButton");
  ASSERT_NE(mine, nullptr) << "the sender's copy exists when Spawn returns";
  EXPECT_EQ(mine->localPosition(), Vec3{});
  r.t.Settle();
  // Joins after the spawn has been sent, so the object must reach this phone from what the room
  // remembers.
  Phone& d = r.t.Add("Dev");
  d.rs().Connect();
  r.t.Settle();
  d.rs().JoinRoom("alpha");
  r.t.Settle();
  for (Phone* p : {&r.a, &r.b, &r.c, &d}) {
    SCOPED_TRACE(p->device().name());
    EXPECT_EQ(p->device().scenes().activeScene(), "Game") << "a late comer follows the room's scene";
    // One NextButton on each phone, the host included: the spawn coming back from the service must
    // not make a second one there.
    EXPECT_EQ(p->sceneTop(), (Lines{"Match", "NextButton"}));
    Element* e = p->device().Find("NextButton");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->localPosition(), Vec3{});
  }
}

TEST(RoomService, ReconnectAndRejoinKeepsThePlayersNumberAndEntries) {
  struct Row {
    const char* label;
    std::function<void(Table&)> wait;  // between the loss and the attempt
    std::function<void(RoomService&)> back;
    Lines callbacks;
    std::string roster;
  };
  // The second row asks to rejoin while its own Connect is still under way. It must end like the
  // first, with one connection and one join.
  const Row rows[] = {
      {"rejoin", [](Table&) {}, [](RoomService& s) { s.ReconnectAndRejoin(); },
       {"OnConnectedToMaster", "OnJoinedRoom"}, "1 Asha host,2 Bilal,3 Chen"},
      {"connect and rejoin in one go", [](Table&) {},
       [](RoomService& s) {
         s.Connect();
         s.ReconnectAndRejoin();
       },
       {"OnConnectedToMaster", "OnJoinedRoom"}, "1 Asha host,2 Bilal,3 Chen"},
      {"too late: the service let the place go", [](Table& t) { t.Step(31 * 30); },
       [](RoomService& s) { s.ReconnectAndRejoin(); }, {"OnConnectedToMaster", "OnJoinRoomFailed:no_room_to_rejoin"},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ThreeInARoom r;
    // One entry that stays on the phone and one that the room keeps a copy of, because they return
    // in different ways: the first never leaves the device, the second comes back with the place.
    r.b.rs().SetLocalProperty("NumberOfTickets", 2);
    r.b.rs().SetPlayerProperties({{"IsPlayerReady", true}});
    r.t.Settle();
    r.Forget();
    // Index 1 is Bilal, the second phone added. The cut gives no notice to the client, which
    // reports it as ConnectionLost.
    r.t.service().Sever(1);
    r.t.Settle();
    EXPECT_EQ(r.b.log->Take(), Lines{"OnDisconnected:ConnectionLost"});
    EXPECT_EQ(r.a.log->Take(), Lines{"OnPlayerLeftRoom:2 inactive"});
    row.wait(r.t);
    // Drops whatever the host heard during the wait, so that only the return is compared below.
    r.a.log->Take();
    row.back(r.b.rs());
    r.t.Settle();
    EXPECT_EQ(r.b.log->Take(), row.callbacks);
    EXPECT_EQ(roster(r.b.rs()), row.roster);
    EXPECT_EQ(r.b.rs().LocalPlayer().properties().GetInt("NumberOfTickets"), 2) << "local-only entries stay";
    // An empty roster marks the row where rejoining fails; without a room there is no number or
    // published entry to check.
    if (row.roster.empty()) continue;
    EXPECT_EQ(r.b.rs().LocalPlayer().number(), 2);
    EXPECT_EQ(r.b.rs().LocalPlayer().properties().GetBool("IsPlayerReady"), true) << "the room's copy came back";
    // For the others a return looks like an arrival under the old number, so the roster has no
    // fourth player.
    EXPECT_EQ(r.a.log->Take(), Lines{"OnPlayerEnteredRoom:2"});
    EXPECT_EQ(roster(r.a.rs()), "1 Asha host,2 Bilal,3 Chen");
  }
}

TEST(RoomService, DisconnectCausesTellWhatEndedTheConnection) {
  auto welcome = [] { return wire::encode(wire::ServerMessage(wire::Welcome{1, "Asha", "t-1", {}})); };
  // An error frame ahead of the close is what separates ClosedByService from ConnectionLost, so
  // the script has to deliver it first.
  auto closing = [] { return wire::encode(wire::ServerMessage(wire::Error{wire::ErrorCode::Replaced, "elsewhere", ""})); };
  struct Row {
    const char* label;
    std::vector<TransportEvent> script;  // empty: the in-process engine
    std::function<void(Table&, Phone&)> act;
    std::string cause;
  };
  using K = TransportEvent::Kind;
  const Row rows[] = {
      {"the device asks", {}, [](Table&, Phone& p) { p.rs().Disconnect(); }, "ClientDisconnect"},
      {"the network drops", {}, [](Table& t, Phone&) { t.service().Sever(0); }, "ConnectionLost"},
      {"nobody answers", {{K::Closed, "refused", true}}, [](Table&, Phone&) {}, "ConnectFailed"},
      {"the service sends the player away",
       {{K::Opened, "", false}, {K::Frame, welcome(), false}, {K::Frame, closing(), false}, {K::Closed, "", false}},
       [](Table&, Phone&) {}, "ClosedByService"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Table t;
    // A copy that can be changed, since the rows are const and the transport takes a pointer to
    // its script.
    std::vector<TransportEvent> script = row.script;
    // With a script, the transport to the in-process engine is passed over and the scripted events
    // are all the client sees.
    Phone& p = row.script.empty() ? t.Add("Asha") : t.Add("Asha", [&](std::unique_ptr<MultiplayerTransport>) {
      return std::make_unique<ScriptedTransport>(&script);
    });
    p.rs().Connect();
    t.Settle();
    row.act(t, p);
    t.Settle();
    // Looks for one entry instead of comparing the whole log, because some rows connect first and
    // others never do.
    EXPECT_TRUE(p.log->Saw("OnDisconnected:" + row.cause)) << joined(p.log->lines, " | ");
    EXPECT_EQ(toString(p.rs().disconnectCause()), row.cause);
    EXPECT_FALSE(p.rs().IsConnected());
  }
}

TEST(RoomService, ADeviceWithoutAServiceSaysSoOnItsFrame) {
  Phone p("Asha", nullptr);
  // The call itself returns false, but the cause arrives as a callback on the next frame, in the
  // same way as any other end of a connection.
  EXPECT_FALSE(p.rs().Connect());
  p.h->Frame();
  EXPECT_EQ(p.log->Take(), Lines{"OnDisconnected:NoTransport"});
}

TEST(RoomService, AClientInstalledLaterKeepsWhatComponentsSetBefore) {
  headless::HeadlessDevice h;
  inprocess::InProcessService service;
  {
    // RoomService::Current() finds its client through the entered device, so the scope must
    // surround these calls.
    auto scope = h.device().Enter();
    RoomService& early = RoomService::Current();  // a component asked before the platform installed one
    early.SetPlayerName("Asha");
    early.SetGameVersion("1");
    early.SetAutomaticallySyncScene(true);
    early.SetLocalProperty("NumberOfTickets", 3);
  }
  // Installs the client with a transport after settings were already made; name, scene setting and
  // local entries must carry over to it.
  RoomService& rs = RoomService::Install(h.device(), service.NewTransport());
  // Lookups after the install must find the new client; a component asking again would otherwise
  // talk to one without a transport.
  EXPECT_EQ(&RoomService::Of(h.device()), &rs);
  EXPECT_EQ(rs.playerName(), "Asha");
  EXPECT_TRUE(rs.automaticallySyncScene());
  EXPECT_EQ(rs.LocalPlayer().properties().GetInt("NumberOfTickets"), 3);
  EXPECT_EQ(rs.LocalPlayer().name(), "Asha");
  rs.Connect();
  h.Advance(0.1);
  EXPECT_TRUE(rs.IsConnectedAndReady());
}

TEST(RoomService, MalformedFramesFromTheServiceAreLoggedAndDropped) {
  // Text that is no JSON, JSON that is no object, an object without a kind, a field of the wrong
  // type, missing fields and an empty frame.
  const char* frames[] = {
      "not json",
      "[1, 2]",
      "{}",
      "{\"ev\":\"props\",\"number\":\"two\"}",
      "{\"ev\":\"joined\"}",
      "{\"ev\":\"call\",\"object\":7}",
      "",
  };
  for (const char* bad : frames) {
    SCOPED_TRACE(bad);
    // The bad frame sits between the opening and a valid welcome, so the client becomes connected
    // only if it carries on past it.
    std::vector<TransportEvent> script{
        {TransportEvent::Kind::Opened, "", false},
        {TransportEvent::Kind::Frame, bad, false},
        {TransportEvent::Kind::Frame, wire::encode(wire::ServerMessage(wire::Welcome{1, "Asha", "t-1", {}})), false}};
    Phone p("Asha", std::make_unique<ScriptedTransport>(&script));
    p.rs().Connect();
    // One frame takes in the whole script, the bad frame and the welcome behind it.
    p.h->Frame();
    EXPECT_TRUE(p.device().log().ContainsPart("Dropped a frame from the room service"));
    EXPECT_EQ(p.log->Take(), Lines{"OnConnectedToMaster"}) << "the next frame is handled";
  }
}

TEST(RoomService, TheLobbyHearsWhatChangesInTheRoomList) {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& d = t.Add("Dev");
  t.ConnectAll();
  // Enters the lobby while there are no rooms, which gives the first, empty list; what follows is
  // reported as changes.
  d.rs().JoinLobby();
  t.Settle();
  a.rs().CreateRoom("alpha");
  t.Settle();
  // Open and visible change together, so the lobby hears of it once. A hidden room is reported as
  // removed, though it still exists with its one player of eight.
  a.rs().SetRoomFlags(false, false);
  t.Settle();
  d.rs().LeaveLobby();
  t.Settle();
  EXPECT_EQ(d.log->Take(), (Lines{"OnConnectedToMaster", "OnJoinedLobby", "OnRoomListUpdate:",
                                  "OnRoomListUpdate:alpha 1/8", "OnRoomListUpdate:alpha removed closed hidden 1/8",
                                  "OnLeftLobby"}));
  // The room's own members still see it, with both flags off.
  EXPECT_FALSE(a.rs().CurrentRoom()->isOpen());
  EXPECT_FALSE(a.rs().CurrentRoom()->isVisible());
}

}  // namespace
}  // namespace quorlani::roomstest
