// Bots at the table: a quick play that finds nobody is filled with bots that play the match
// through; party rooms get a bot only from their host; bots never claim falsely.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <set>

#include "multidevice/MatchTable.hpp"
#include "profile/GameManager.hpp"
#include "rooms/BotTable.hpp"
#include "rooms/NetworkManager.hpp"
#include "rooms/PartyRoom.hpp"
#include "shell/MainMenu.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani {
namespace {

// One frame at thirty a second. The service, the phones and the bots all move by this same step,
// which keeps their clocks together.
constexpr double kStep = 1.0 / 30;

// Changes only the limit on bots in a room; the other settings keep their defaults. Zero turns
// bots off.
server::Settings WithBots(int perRoom) {
  server::Settings s;
  s.maxBotsPerRoom = perRoom;
  return s;
}

// A person's phone: the real app, menu and match scenes.
struct Person {
  std::string name;
  std::vector<std::string> lines;  // the debug log (before the device, which logs as it ends)
  std::unique_ptr<headless::HeadlessDevice> h;

  // The order matters. The settings are filled in before the device exists, and the room service
  // and the log sink are in place before StartApp, so the app finds its transport and its first
  // lines are caught. The sink keeps this pointer, so a Person must not move; Table holds each one
  // through a unique_ptr for that reason.
  Person(std::string n, std::unique_ptr<MultiplayerTransport> transport, std::uint32_t seed) : name(std::move(n)) {
    headless::Options o;
    o.name = name;
    o.seed = seed;
    o.sharedSettings = std::make_shared<MemorySettingsStore>();
    testkit::LoggedInBefore(*o.sharedSettings, name, "5000");
    h = std::make_unique<headless::HeadlessDevice>(o);
    auto s = device().Enter();
    RoomService::Install(device(), std::move(transport));
    device().log().SetSink([this](LogLevel, const std::string&, const std::string& line) { lines.push_back(line); });
    StartApp(device());
  }
  Device& device() { return h->device(); }
  // Runs f with this phone entered, so that Instance() inside it finds this phone's objects and
  // not another's. The result is passed on exactly as f gives it, so f must not return a reference
  // to one of its own locals.
  template <class F>
  decltype(auto) Do(F&& f) {
    auto s = device().Enter();
    return f();
  }
  RoomService& rs() { return RoomService::Of(device()); }
  // False as well while the phone has no screen manager, so it can be polled across a change of
  // scene.
  bool Shown(const std::string& screen) {
    return Do([&] { return screenManager::Instance() && screenManager::Instance()->IsShown(screen); });
  }
  // False if there is no such element or if it refuses the press.
  bool Press(const std::string& element) {
    return Do([&] {
      Element* e = device().Find(element);
      return e && e->Press();
    });
  }
  // The results of the presses are not looked at; one that failed shows up later as a wait that
  // runs out.
  void QuickPlay(int tickets) {
    Press("QuickPlayButton");
    Press("Ticket" + std::to_string(tickets));
    Press("ConfirmButton");
  }
  // Collects the text of every element with this name, a parent before its children and siblings
  // in order, so a list on the screen comes out from top to bottom. It does not ask whether an
  // element is active.
  std::vector<std::string> Texts(const std::string& name) {
    return Do([&] {
      std::vector<std::string> out;
      std::function<void(Element&)> walk = [&](Element& e) {
        if (e.name() == name) out.push_back(e.text());
        for (Element* c : e.children()) walk(*c);
      };
      walk(device().sceneRoot());
      return out;
    });
  }
  // Null until the phone is in a match scene, which is how the tests tell that the match has
  // begun.
  GameplayUIcontroller* gui() { return Do([] { return GameplayUIcontroller::Instance(); }); }
};

// People and the service's bots around one in-process engine, on one virtual clock.
struct Table {
  // Declared before the bots and the people, so it is destroyed after them and outlives the
  // transports it handed out.
  inprocess::InProcessService service;
  BotTable bots;
  std::vector<std::unique_ptr<Person>> people;
  std::function<void()> afterStep;

  // The bots' transports are made on demand through this pointer, so a Table has to stay where it
  // was built. The seed goes to the bots alone.
  explicit Table(server::Settings s, std::uint32_t seed = 7)
      : service(std::move(s)), bots([this] { return service.NewBotTransport(); }, {}, seed) {}
  // The seed is 500 plus the number of people already there, so each phone differs from the others
  // but behaves the same in every run.
  Person& Add(const std::string& name) {
    people.push_back(std::make_unique<Person>(name, service.NewTransport(), 500 + static_cast<std::uint32_t>(people.size())));
    people.back()->h->Frame(kStep);
    return *people.back();
  }
  // The service moves first, so its requests for bots are handed on in the same step, before the
  // phones and the bots take their frames. The hook runs last and sees the finished step.
  void Step() {
    service.Advance(kStep);
    for (const auto& r : service.TakeBotRequests()) bots.Want(r.version, r.room, r.count);
    for (auto& p : people) p->h->Frame(kStep);
    bots.Frame(kStep);
    if (afterStep) afterStep();
  }
  // Rounds to the nearest step. 0.3 seconds is nine steps, and without the added half a tiny error
  // in the division could cut it to eight.
  void Run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kStep + 0.5); ++i) Step();
  }
  // Tests the condition before each step and once more after the last, so a condition met on the
  // final step still counts. The condition may also record what it saw, as the waiting list does
  // below.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  bool Connected() {
    return RunUntil([&] {
      return std::all_of(people.begin(), people.end(), [](auto& p) { return p->rs().IsConnectedAndReady(); });
    }, 5);
  }
};

// Every name in the room as a list shows it, from one device.
std::vector<std::string> Shown(const RoomService& rs) {
  std::vector<std::string> out;
  for (const Player* p : rs.PlayerList()) out.push_back(p->shownName());
  return out;
}

// A person who marks every called number and claims whatever holds, at once.
void PlayAlong(Person& p) {
  p.Do([&] {
    GameplayUIcontroller* gui = GameplayUIcontroller::Instance();
    RandomNumber* rn = RandomNumber::Instance();
    // Does nothing outside a match, so it can run after every step, even while scenes change.
    if (!gui || !rn || !gui->m_TicketParent) return;
    for (Ticket* t : gui->m_TicketParent->GetComponentsInChildren<Ticket>()) {
      if (t->out()) continue;
      for (Element* cell : t->ttg->button) {
        // Blank cells have no number, and std::stoi would throw on them.
        if (cell->text().empty()) continue;
        const int n = std::stoi(cell->text());
        const auto& called = rn->m_RandomNumbers;
        const bool marked = std::find(t->m_TicketNumbers.begin(), t->m_TicketNumbers.end(), n) != t->m_TicketNumbers.end();
        // Pressed only when the number has been called and is not marked yet, since this function
        // sees the same cells again on every step.
        if (!marked && std::find(called.begin(), called.end(), n) != called.end()) cell->Press();
      }
      for (const auto& k : kPrizeKinds) {
        Element* b = nullptr;
        for (Element* w : t->m_Winbuttons)
          if (w->name() == k.claimButton) b = w;
        // Only a prize that the ticket really holds is claimed, so this player makes no false
        // claim. Prizes whose button is shut are passed over.
        if (!b || !b->activeSelf() || !b->interactable() || !t->Holds(k.kind)) continue;
        // The claim panel is opened first if it is not showing, and Back is called after the claim
        // unless the ticket has gone out.
        if (!t->m_ClaimTicketPanel->activeSelf()) t->m_Ticketnumber->Press();
        b->Press();
        if (!t->out()) t->Back();
      }
    }
  });
}

TEST(Bots, AQuickPlayAloneGetsTwoBotsWhoPlayTheMatchThroughShownAsBotsEverywhere) {
  Table t(WithBots(2));
  Person& asha = t.Add("Asha");
  ASSERT_TRUE(t.Connected());
  asha.QuickPlay(1);
  std::vector<std::string> waiting;
  ASSERT_TRUE(t.RunUntil([&] {
    waiting = asha.Texts("WaitingPlayer");
    return waiting.size() == 3;
  }, 12));
  EXPECT_EQ(waiting, (std::vector<std::string>{"Asha", "Meera (bot)", "Ravi (bot)"}));
  ASSERT_TRUE(t.RunUntil([&] { return asha.gui() != nullptr; }, 5)) << "the match starts with its bots";
  EXPECT_EQ(t.bots.size(), 2u);

  // Counted over both bots together: six prizes that each reach two bots make twelve moments, and
  // the end of the match makes two.
  std::map<BotMoment, int> moments;
  t.bots.onMoment = [&](Device&, BotMoment m) { ++moments[m]; };
  t.afterStep = [&] { PlayAlong(asha); };
  ASSERT_TRUE(t.RunUntil([&] { return asha.Shown("ScoreBoard"); }, 10 + 5 * 90 + 30)) << "the match ends";
  t.afterStep = nullptr;
  // Gives the last messages time to reach the bots before the moments are counted.
  t.Run(0.5);
  // Each bot heard of every prize won, its own or another's, and of the end.
  EXPECT_EQ(moments[BotMoment::PrizeWon] + moments[BotMoment::PrizeLost], 2 * 6);
  EXPECT_EQ(moments[BotMoment::MatchEnded], 2);

  // On every device of the room, the people and the bots are told apart the same way.
  std::vector<const RoomService*> devices{&asha.rs()};
  for (Device* d : t.bots.devices()) devices.push_back(&RoomService::Of(*d));
  ASSERT_EQ(devices.size(), 3u);
  for (const RoomService* rs : devices) {
    SCOPED_TRACE(rs->playerName());
    EXPECT_EQ(Shown(*rs), (std::vector<std::string>{"Asha", "Meera (bot)", "Ravi (bot)"}));
  }
  // The prize list names each winner as the room knows them.
  const auto winners = asha.Texts("Winner");
  EXPECT_FALSE(winners.empty());
  for (const auto& w : winners) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(w == "Won by Asha" || w == "Won by Meera (bot)" || w == "Won by Ravi (bot)");
  }
  EXPECT_TRUE(std::any_of(winners.begin(), winners.end(), [](const std::string& w) { return w.find("(bot)") != std::string::npos; }))
      << "the bots claimed too";
  // The results mark the bots from the service's flag.
  const auto marks = asha.Texts("Marks");
  // Looks for "Bot" with a capital, which the "(bot)" in a shown name does not match, so the two
  // hits come from the mark itself.
  EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const std::string& m) { return m.find("Bot") != std::string::npos; }), 2);

  // The bots stay at the table while Asha reads the results...
  t.Run(120);
  EXPECT_EQ(t.bots.size(), 2u);
  // ... and when she leaves, they go with her and the room is gone.
  asha.Do([&] { asha.rs().LeaveRoom(); });
  ASSERT_TRUE(t.RunUntil([&] { return t.bots.size() == 0; }, 5));
  EXPECT_EQ(t.service.engine().stats().rooms, 0u);
  EXPECT_EQ(t.service.engine().stats().bots, 0u);
}

TEST(Bots, AQuickPlayIsFilledToThreeAndNoFuller) {
  const char* names[] = {"Asha", "Bala", "Chen", "Devi"};
  for (int people : {1, 2, 3, 4}) {
    SCOPED_TRACE(std::to_string(people) + " people");
    Table t(WithBots(2));
    std::vector<Person*> ps;
    for (int i = 0; i < people; ++i) ps.push_back(&t.Add(names[i]));
    ASSERT_TRUE(t.Connected());
    for (Person* p : ps) {
      p->QuickPlay(1);
      // The last of four people confirms three seconds after the first, well inside the first
      // one's ten-second wait.
      t.Run(1);  // each a second after the one before, into the first one's room
    }
    ASSERT_TRUE(t.RunUntil([&] { return std::all_of(ps.begin(), ps.end(), [](Person* p) { return p->gui(); }); }, 15));
    // Gives 2, 1, 0 and 0 bots for one to four people: a table is filled up to three, and one that
    // already has three or more gets none.
    const int bots = std::max(0, 3 - people);
    for (Person* p : ps) {
      p->Do([&] {
        const auto players = p->rs().PlayerList();
        EXPECT_EQ(players.size(), static_cast<std::size_t>(people + bots)) << p->name;
        EXPECT_EQ(std::count_if(players.begin(), players.end(), [](const Player* q) { return q->isBot(); }), bots);
        EXPECT_EQ(GameplayUIcontroller::Instance()->m_TotalNumberofplayer->text(), std::to_string(people + bots) + "Players");
      });
    }
    EXPECT_EQ(t.bots.size(), static_cast<std::size_t>(bots));
    EXPECT_EQ(t.service.engine().stats().rooms, 1u) << "one match for everyone";
  }
}

TEST(Bots, ABotThatFailsMidMatchIsADroppedPlayerAndTheMatchGoesOn) {
  enum class Failure { LineDrops, CodeFails };
  for (Failure failure : {Failure::LineDrops, Failure::CodeFails}) {
    SCOPED_TRACE(failure == Failure::LineDrops ? "its line drops" : "its code fails");
    Table t(WithBots(2));
    Person& asha = t.Add("Asha");
    ASSERT_TRUE(t.Connected());
    asha.QuickPlay(1);
    ASSERT_TRUE(t.RunUntil([&] { return asha.gui() != nullptr; }, 15));
    t.afterStep = [&] { PlayAlong(asha); };
    t.Run(20);
    // Used only to compare addresses, so it does no harm that the bot behind it may be gone later.
    Device* first = t.bots.devices().front();
    if (failure == Failure::LineDrops) {
      t.service.Sever(1);  // Asha's transport was the first, the bots' the next two
    } else {
      // At the next prize won (the first of the match).
      t.bots.onMoment = [first](Device& d, BotMoment) {
        // Thrown from inside the bot's own frame of play, this must cost only that one bot its
        // seat; the other bot and Asha's phone carry on.
        if (&d == first) throw std::runtime_error("a fault in the bot");
      };
    }
    ASSERT_TRUE(t.RunUntil([&] { return t.bots.size() == 1; }, 5 * 90)) << "the failed bot is let go";
    asha.Do([&] {
      int away = 0;
      for (const Player* p : asha.rs().PlayerList()) away += p->inactive() ? 1 : 0;
      // The dropped bot may still be listed as away or may already have been removed, and both are
      // fine. Two away would mean that the failure had spread.
      EXPECT_LE(away, 1);
    });
    // Taken after the bot has gone, so a higher count at the end proves that calling continued
    // without it.
    const std::size_t calledThen = asha.Do([] { return RandomNumber::Instance()->m_RandomNumbers.size(); });
    ASSERT_TRUE(t.RunUntil([&] { return asha.Shown("ScoreBoard"); }, 5 * 90 + 30)) << "the match still ends";
    EXPECT_GT(asha.Do([] { return RandomNumber::Instance()->m_RandomNumbers.size(); }), calledThen);
  }
}

TEST(Bots, WithoutBotsAQuickPlayAloneStartsAtTenSecondsAsBefore) {
  Table t(WithBots(0));
  Person& asha = t.Add("Asha");
  ASSERT_TRUE(t.Connected());
  asha.QuickPlay(1);
  // Brackets the start: no match at 9.8 seconds, and one by 10.2.
  t.Run(9.8);
  EXPECT_EQ(asha.gui(), nullptr);
  t.Run(0.4);
  EXPECT_NE(asha.gui(), nullptr);
  asha.Do([&] { EXPECT_EQ(asha.rs().PlayerList().size(), 1u); });
  EXPECT_EQ(t.bots.size(), 0u);
  // Stricter than counting bots: the service must not even have planned for one.
  EXPECT_EQ(t.service.engine().stats().botsPromised, 0u);
}

TEST(Bots, APartyRoomGetsABotOnlyFromItsHostsControl) {
  // Bots are allowed here, up to two, so a room without any shows that nobody asked for one, not
  // that they are turned off.
  Table t(WithBots(2));
  Person& host = t.Add("Hema");
  Person& guest = t.Add("Gita");
  ASSERT_TRUE(t.Connected());
  host.Do([&] {
    MainMenu::Instance()->OnCheckCoinsAvailable(true);
    NetworkManager::Instance()->OnHostButtonClicked();
  });
  t.Run(0.3);
  const std::string code = host.Do([&] { return host.rs().CurrentRoom()->name(); });
  guest.Do([&] { guest.rs().JoinRoom(code); });
  t.Run(20);  // longer than any quick-play wait
  EXPECT_EQ(t.bots.size(), 0u);
  host.Do([&] { EXPECT_EQ(Shown(host.rs()), (std::vector<std::string>{"Hema", "Gita"})); });
  // The request itself is refused, so the rule does not rest only on the guest's screen lacking
  // the button.
  EXPECT_FALSE(guest.Do([&] { return guest.rs().AddBots(1); })) << "a guest has no such control";
  guest.Do([&] { EXPECT_EQ(guest.device().Find("AddBotButton"), nullptr); });

  ASSERT_TRUE(host.Press("AddBotButton"));
  // Watched from the guest's phone, so the new player must have come through the service and not
  // just appear in the host's own list.
  ASSERT_TRUE(t.RunUntil([&] { return guest.Do([&] { return guest.rs().PlayerList().size() == 3; }); }, 3));
  for (Person* p : {&host, &guest}) {
    SCOPED_TRACE(p->name);
    p->Do([&] { EXPECT_EQ(Shown(p->rs()), (std::vector<std::string>{"Hema", "Gita", "Meera (bot)"})); });
  }
  const auto rows = host.Texts("PlayerName");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Meera (bot)"), rows.end());
  // The bot is ready at once, so the party can start.
  t.Run(0.5);
  host.Do([&] {
    for (const Player* p : host.rs().PlayerList()) {
      if (p->isBot()) {
        EXPECT_EQ(p->properties().GetBool("IsPlayerReady"), true);
      }
    }
  });
}

TEST(Bots, ABotTheHostAddsToAHostCalledRoomPlaysItsMatch) {
  Table t(WithBots(2));
  Person& host = t.Add("Hema");
  ASSERT_TRUE(t.Connected());
  host.Do([&] {
    // False makes the room a host-called one; the party test above passes true.
    MainMenu::Instance()->OnCheckCoinsAvailable(false);
    NetworkManager::Instance()->OnHostButtonClicked();
  });
  t.Run(0.3);
  ASSERT_TRUE(host.Press("AddBotButton"));
  ASSERT_TRUE(t.RunUntil([&] { return host.Do([&] { return host.rs().PlayerList().size() == 2; }); }, 3));
  host.Do([&] {
    NetworkManager& nm = *NetworkManager::Instance();
    // The host's own row is found by player number. Only the host has to press ready, since the
    // bot is ready by itself, and the half second after it lets that reach the room before the
    // start is pressed.
    nm.playerListEntries.value().at(host.rs().LocalPlayer().number())->PlayerReadyButton->Press();
  });
  t.Run(0.5);
  host.Do([&] { NetworkManager::Instance()->StartGameButton->Press(); });
  ASSERT_TRUE(t.RunUntil([&] { return host.gui() != nullptr; }, 3));
  // The host plays no part after the start, and either of these two screenings counts as the end
  // of the wait.
  ASSERT_TRUE(t.RunUntil([&] { return host.Shown("ScoreBoard") || host.Shown("ExitGamePopup"); }, 10 + 5 * 90 + 30));
  ASSERT_EQ(t.bots.size(), 1u);
  Device& bot = *t.bots.devices().front();
  // Stays entered to the end of the test, so the Instance() calls below find the bot's objects,
  // not the host's.
  auto scope = bot.Enter();
  ASSERT_NE(GameplayUIcontroller::Instance(), nullptr) << "the bot plays in the host-called scene";
  std::size_t marks = 0;
  for (Ticket* tk : GameplayUIcontroller::Instance()->m_TicketParent->GetComponentsInChildren<Ticket>()) {
    EXPECT_FALSE(tk->out());
    marks += tk->m_TicketNumbers.size();
  }
  // Tickets still in play would also fit a bot that did nothing; marked numbers show that it
  // really played.
  EXPECT_GT(marks, 0u);
}

TEST(Bots, NeverClaimFalselyAndWinWhatTheyHold) {
  // Only the bots' seed changes from round to round; Asha's phone has the same one each time.
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Table t(WithBots(2), seed);
    Person& asha = t.Add("Asha");  // who buys a ticket and never marks it
    ASSERT_TRUE(t.Connected());
    asha.QuickPlay(1);
    ASSERT_TRUE(t.RunUntil([&] { return asha.gui() != nullptr; }, 15));
    ASSERT_TRUE(t.RunUntil([&] { return asha.Shown("ScoreBoard"); }, 10 + 5 * 90 + 30));
    const auto winners = asha.Texts("Winner");
    // Asha claims nothing, so six winners means that the bots found and claimed each prize
    // themselves.
    EXPECT_EQ(winners.size(), 6u) << "the bots won every prize";
    for (const auto& w : winners) EXPECT_NE(w.find("(bot)"), std::string::npos) << w;
    for (Device* d : t.bots.devices()) {
      EXPECT_FALSE(d->log().Contains("Rpc Lose Game Called.")) << "nobody's ticket went out";
    }
    EXPECT_EQ(std::count(asha.lines.begin(), asha.lines.end(), "Rpc Lose Game Called."), 0);
  }
}

}  // namespace
}  // namespace quorlani
