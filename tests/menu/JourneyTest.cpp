// The roads between the menu's screens, as a player walks them: backing out of rooms, leaving and
// hosting again, the room code shown, the tickets a road deals, double presses and pasted codes.
#include <gtest/gtest.h>

#include "menu/MenuKit.hpp"
#include "rooms/MenuRoads.hpp"
#include "rooms/PartyRoom.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketOverview.hpp"
#include "profile/TambolaGame.hpp"

namespace quorlani {
namespace {

using menutest::Phone;
using menutest::Table;

// The phone plays its matches in the real match scenes, so that the tickets are dealt and charged.
void RealMatches(Phone& p) {
  // Registers its own builders under both match scene names. Each load first writes the scene's
  // name to `matches` and then builds the real scene, so `matches` lists every match the phone was
  // taken into, in order.
  p.Do([&] {
    for (const char* scene : {"Game", "Kelvado"}) {
      const std::string n = scene;
      // `n` is captured by value because the builder runs long after the loop's string is gone;
      // `p` is captured by reference and has to outlive its device's scenes.
      p.device().scenes().Register(n, [&p, n](Device& d) {
        p.matches.push_back(n);
        (n == "Game" ? scenes::BuildGame : scenes::BuildKelvado)(d);
      });
    }
  });
}

// Find gives shown elements only, so pressing a hidden button fails here. The ASSERT leaves just
// the lambda: the test is marked as failed, but the caller goes on with its next step.
void Press(Phone& p, const std::string& name) {
  p.Do([&] {
    Element* e = p.device().Find(name);
    ASSERT_NE(e, nullptr) << name << " is not shown";
    EXPECT_TRUE(e->Press()) << name;
  });
}

// The tap is only queued, so frames must follow before the menu can act on it. Whatever needs an
// answer from the service still needs a Settle afterwards.
void BackKey(Table& t, Phone& p) {
  p.Do([&] { p.device().input().QueueTap(Key::Back); });
  t.Step(2);
}

bool InRoom(Phone& p) { return p.Do([&] { return p.rs().InRoom(); }); }
bool InLobby(Phone& p) { return p.Do([&] { return p.rs().InLobby(); }); }
// Gives an empty string outside a room, because CurrentRoom is only followed when InRoom holds.
// Callers can therefore compare the result with a code without a check of their own.
std::string RoomName(Phone& p) {
  return p.Do([&] { return p.rs().InRoom() ? p.rs().CurrentRoom()->name() : std::string(); });
}
std::string Text(Phone& p, const std::string& name) { return p.Do([&] { return p.Named(name)->text(); }); }

// Hosts a room from the main screen through the party screen's controls; returns its code.
std::string Host(Table& t, Phone& h, bool party = true) {
  // The phone must be on the main screen, where both entry buttons are. The name is read after
  // Settle, once the service has had time to make the room; it stays empty if hosting failed, and
  // the caller has to notice that.
  Press(h, party ? "PartyButton" : "HostCalledButton");
  Press(h, "HostButton");
  t.Settle();
  return RoomName(h);
}

// Types `typed` exactly as given, so any tidying of a pasted code is the menu's work. Nothing here
// checks that the join succeeded; callers compare RoomName with the code.
void JoinByCode(Table& t, Phone& g, const std::string& typed, bool party = true) {
  Press(g, party ? "PartyButton" : "HostCalledButton");
  Press(g, "JoinButton");
  g.Do([&] { g.nm().RoomNameInput->TypeText(typed); });
  Press(g, "JoinRoomButton");
  t.Settle();
}

void Ready(Table& t, Phone& p) {
  p.Do([&] {
    // The list of rows is optional and value() throws when there is none, so the phone must
    // already be on a room screen. Rows are keyed by player number, and each phone presses the
    // button in its own row.
    auto rows = p.nm().playerListEntries.value();
    rows.at(p.rs().LocalPlayer().number())->PlayerReadyButton->Press();
  });
  // Lets the new ready mark reach the other phones; the host's start button depends on everyone's.
  t.Settle();
}

// Everyone named marks ready and the host plays early five for the whole budget.
void ReadyParty(Table& t, Phone& h, std::vector<Phone*> ready) {
  // `ready` may be empty when the players have marked themselves before; then only the prize is
  // chosen.
  for (Phone* p : ready) Ready(t, *p);
  h.Do([&] {
    h.editor().EarlyFive->Press();
    h.editor().defaultValueToggle->Press();
  });
  t.Run(0.6);
  // A failed ASSERT returns from this helper alone. StartParty would still go on to press the
  // button, and Press would then report it as not shown.
  ASSERT_TRUE(h.Do([&] { return h.nm().StartGameButton->activeSelf(); }));
}

void StartParty(Table& t, Phone& h, std::vector<Phone*> ready) {
  ReadyParty(t, h, ready);
  Press(h, "StartGameButton");
}

// Three connected phones share one table and so one service, each standing on the main screen with
// the real match scenes in place. `t` has to stay declared above the phones: members are
// initialised in that order, and each reference comes from t.Add.
struct Journey : ::testing::Test {
  Table t;
  Phone& hema = t.Add("Hema");
  Phone& gita = t.Add("Gita");
  Phone& ravi = t.Add("Ravi");
  void SetUp() override {
    ASSERT_TRUE(t.AllConnected());
    for (Phone* p : {&hema, &gita, &ravi}) {
      RealMatches(*p);
      ASSERT_TRUE(p->Shown("Main_Screen"));
    }
  }
  int Wallet(Phone& p) { return p.data().m_TotalCoins; }
  // Read from Hema's phone but also used for Gita's charges, so the tests count on one ticket
  // price for all phones.
  int Price() { return hema.data().m_OneTicketPrice; }
};

// ---- the back key on the room screens

TEST_F(Journey, BackInAPartyRoomLeavesItAndALaterStartNeitherPullsInNorCharges) {
  const std::string code = Host(t, hema);
  JoinByCode(t, gita, code);
  JoinByCode(t, ravi, code);
  ASSERT_EQ(RoomName(gita), code);
  // Taken while Gita is still in the room and before any start, so a charge made by the later
  // match would show up as a difference.
  const int before = Wallet(gita);

  BackKey(t, gita);
  t.Settle();
  EXPECT_TRUE(gita.Shown("Main_Screen"));
  EXPECT_FALSE(gita.Shown("CommonUI"));
  EXPECT_FALSE(InRoom(gita));
  EXPECT_FALSE(InLobby(gita));
  // Three players less Gita. It is asked on the host's phone, which shows that the others heard of
  // the leave and that it was more than a change of screen on Gita's side.
  EXPECT_EQ(hema.Do([&] { return hema.rs().CurrentRoom()->playerCount(); }), 2);

  // Only the two who stayed mark ready; the start button would not appear if Gita's place still
  // counted.
  StartParty(t, hema, {&hema, &ravi});
  t.Run(2);
  EXPECT_EQ(hema.matches, std::vector<std::string>{"Game"});
  EXPECT_EQ(ravi.matches, std::vector<std::string>{"Game"});
  EXPECT_TRUE(gita.matches.empty());
  EXPECT_EQ(Wallet(gita), before);
  EXPECT_TRUE(gita.Shown("Main_Screen"));

  // Every menu button works from there: quick play makes a quick-play room and plays alone.
  Press(gita, "QuickPlayButton");
  Press(gita, "Ticket1");
  Press(gita, "ConfirmButton");
  // A quick play that nobody else joins is expected to have begun its match by the end of this
  // run.
  t.Run(10.5);
  EXPECT_EQ(gita.matches, std::vector<std::string>{"Game"});
  gita.Do([&] { EXPECT_EQ(gita.rs().CurrentRoom()->pool(), MenuRoads::kQuickPlayPool); });
}

TEST_F(Journey, ALeaveThatCrossesTheHostsStartKeepsThePlayerOut) {
  const std::string code = Host(t, hema);
  JoinByCode(t, gita, code);
  JoinByCode(t, ravi, code);
  // ReadyParty rather than StartParty, so that the wallet can be read before the start, and the
  // start and the leave can follow each other directly.
  ReadyParty(t, hema, {&hema, &gita, &ravi});
  const int before = Wallet(gita);
  // The start goes out first; Gita leaves before her phone has heard of it.
  Press(hema, "StartGameButton");
  // No step or Settle may come between these two presses. With one, Gita's phone could hear of the
  // start first, and the crossing would not be tried at all.
  Press(gita, "LeaveButton");
  t.Run(2);
  EXPECT_EQ(hema.matches, std::vector<std::string>{"Game"});
  EXPECT_EQ(ravi.matches, std::vector<std::string>{"Game"});
  EXPECT_TRUE(gita.matches.empty());
  EXPECT_EQ(Wallet(gita), before);
  EXPECT_FALSE(InRoom(gita));
  EXPECT_TRUE(gita.Shown("Main_Screen"));
}

// A room outlives its host: when Hema leaves, the guest who remains takes over as master client.
TEST_F(Journey, TheHostsBackLeavesTheRoomToTheGuest) {
  const std::string code = Host(t, hema);
  JoinByCode(t, gita, code);
  BackKey(t, hema);
  t.Settle();
  EXPECT_FALSE(InRoom(hema));
  EXPECT_TRUE(hema.Shown("Main_Screen"));
  EXPECT_TRUE(gita.Do([&] { return gita.rs().IsMasterClient(); }));
}

TEST_F(Journey, EveryRoadOutOfARoomOrTheLobbyLetsHostARoomHost) {
  // One way of entering and leaving, with the label that names it in a failure. Walks do not
  // settle after their last press, so a leave may still be unanswered when the loop below hosts.
  struct Road {
    const char* label;
    std::function<void(Table&, Phone&)> walk;  // from the main screen back to it
  };
  const Road roads[] = {
      {"join with a code, then Leave the room",
       [](Table& t, Phone& p) {
         // No code is typed and JoinRoomButton is not pressed, so this road turns back before it
         // has entered any room.
         Press(p, "PartyButton");
         Press(p, "JoinButton");
         t.Settle();
         Press(p, "LeaveButton");
       }},
      {"join with a code, then the back key",
       [](Table& t, Phone& p) {
         Press(p, "PartyButton");
         Press(p, "JoinButton");
         t.Settle();
         BackKey(t, p);
       }},
      {"open rooms, then the back key twice (the room list on top closes first)",
       [](Table& t, Phone& p) {
         Press(p, "HostCalledButton");
         Press(p, "RoomListButton");
         t.Settle();
         BackKey(t, p);
         BackKey(t, p);
       }},
      {"open rooms, its Back, then the party screen's Back",
       [](Table& t, Phone& p) {
         Press(p, "PartyButton");
         Press(p, "RoomListButton");
         t.Settle();
         // Looked up inside its panel because "Close" is not a unique name: the ticket pop-up has
         // a child called that too.
         p.Do([&] { p.Named("RoomListPanel")->FindChild("Close")->Press(); });
         Press(p, "BackButton");
       }},
      {"host, then Leave the room",
       [](Table& t, Phone& p) {
         // Host settles before it returns, so there is a real room to leave; the leave itself is
         // then left pending.
         Host(t, p);
         Press(p, "LeaveButton");
       }},
      {"host, then the back key",
       [](Table& t, Phone& p) {
         Host(t, p, false);
         BackKey(t, p);
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.label);
    // A new table for each road, so that no room or pending leave of one road can help or hinder
    // the next.
    Table table;
    Phone& p = table.Add("Gita");
    ASSERT_TRUE(table.AllConnected());
    road.walk(table, p);
    EXPECT_TRUE(p.Shown("Main_Screen"));
    // Empty for the roads that entered no room. Otherwise the old room may still be current, and
    // its name has to be told apart from the new one below.
    const std::string left = RoomName(p);  // a room on its way out, if any
    // Host at once, before the service has answered the leave: the press waits for it.
    Press(p, "PartyButton");
    Press(p, "HostButton");
    // True once the phone is in a room with a well-formed code, that room is not the one being
    // left, the screen shows the same code and the host's controls are up. Without the comparison
    // with `left`, the old room could pass for the new one.
    auto hosting = [&] {
      const std::string room = RoomName(p);
      return NetworkManager::IsRoomCode(room) && room != left && Text(p, "RoomCode") == room &&
             p.Do([&] { return p.nm().HostScreen->activeSelf(); });
    };
    // The limit of one second is shorter than the 2-s retry, so hosting that only came about
    // through the retry would fail here.
    ASSERT_TRUE(table.StepUntil(hosting, 1.0)) << "hosting waits for nothing";
    const std::string room = RoomName(p);
    const std::size_t rooms = table.service().engine().stats().rooms;
    table.Run(4);  // the 2-s retry finds nothing left to do
    EXPECT_EQ(RoomName(p), room);
    // At most as many rooms as before, not exactly as many: the room that was left may disappear
    // during the run, while a second hosting by the retry would add one.
    EXPECT_LE(table.service().engine().stats().rooms, rooms);
  }
}

// ---- the code on the room screen

TEST_F(Journey, ARoomEnteredFromTheRoomListOrTheLobbyShowsNoOldCode) {
  // Hosting and leaving first gives Hema's code field an old code to hold on to. If the two codes
  // were equal, the checks below could not tell a leftover from the truth, hence the ASSERT_NE.
  const std::string old = Host(t, hema);
  Press(hema, "LeaveButton");
  t.Settle();
  const std::string code = Host(t, gita);
  ASSERT_NE(code, old);

  // From the room list.
  Press(hema, "PartyButton");
  Press(hema, "RoomListButton");
  t.Settle();
  hema.Do([&] {
    // Stays null when Gita's room is not listed. The ASSERT then ends this lambda, and the
    // comparison of room names after Settle fails as well.
    Element* join = nullptr;
    for (auto& [name, row] : hema.lobby().roomListEntries)
      if (name == code) join = row->JoinRoomButton;
    ASSERT_NE(join, nullptr);
    join->Press();
  });
  t.Settle();
  ASSERT_EQ(RoomName(hema), code);
  EXPECT_TRUE(hema.Shown("CommonUI"));
  hema.Do([&] {
    // Hema is a guest in this room, so neither the host's controls nor the code of her earlier
    // room may appear.
    EXPECT_FALSE(hema.nm().HostScreen->activeSelf());
    EXPECT_EQ(hema.nm().m_secretkeyInputField->text(), "");
  });

  // From the lobby's own room by name, after hosting once more.
  Press(hema, "LeaveButton");
  t.Settle();
  // Hosts again to fill the code field once more; otherwise it would still be empty from the first
  // half, and the check at the end would prove nothing.
  Host(t, hema);
  Press(hema, "LeaveButton");
  t.Settle();
  Press(hema, "PartyButton");
  Press(hema, "RoomListButton");
  t.Settle();
  hema.Do([&] {
    // A room made in the lobby carries the typed name instead of a code, so the code field has
    // nothing to show.
    hema.lobby().m_RoomNameInputField->TypeText("Hema's table");
    hema.Named("CreateButton")->Press();
  });
  t.Settle();
  ASSERT_EQ(RoomName(hema), "Hema's table");
  hema.Do([&] {
    EXPECT_FALSE(hema.nm().HostScreen->activeSelf());
    EXPECT_EQ(hema.nm().m_secretkeyInputField->text(), "");
  });
}

// ---- the tickets of each road

TEST_F(Journey, APartyDealsWhatItsScreenShowsAfterThreeTicketsWereChosenForQuickPlay) {
  for (bool party : {true, false}) {
    SCOPED_TRACE(party ? "party" : "host-called");
    Table table;
    Phone& h = table.Add("Hema");
    Phone& g = table.Add("Gita");
    ASSERT_TRUE(table.AllConnected());
    RealMatches(h);
    RealMatches(g);
    // Three tickets for quick play, then backing out of it.
    Press(g, "QuickPlayButton");
    // The three tickets are chosen but never confirmed. The count must not follow Gita into the
    // room, where one ticket is shown, dealt and charged.
    Press(g, "Ticket3");
    ASSERT_TRUE(g.Shown("TicketDetails_PopUp"));
    g.Do([&] { g.Named("TicketDetails_PopUp")->FindChild("Close")->Press(); });
    g.Do([&] { g.Named("TicketMenu")->FindChild("Back")->Press(); });

    const std::string code = Host(table, h, party);
    JoinByCode(table, g, code, party);
    ASSERT_EQ(RoomName(g), code);
    const int price = g.data().m_OneTicketPrice;
    const int charge = price;  // one ticket, charged once, on either road
    for (Phone* p : {&h, &g})
      EXPECT_EQ(Text(*p, "TicketNote"), "You play with 1 ticket: " + std::to_string(charge) + " coins, taken when the game starts.");
    // Read after joining and before the start, because the note promises that the coins are taken
    // only when the game starts.
    const int before = g.data().m_TotalCoins;
    if (party) {
      StartParty(table, h, {&h, &g});
    } else {
      // On the host-called road no prize is chosen: both players mark ready and the host starts,
      // so StartParty does not fit.
      Ready(table, h);
      Ready(table, g);
      Press(h, "StartGameButton");
    }
    table.Run(2);
    ASSERT_EQ(g.matches.size(), 1u);
    // Counts the tickets actually dealt in the scene. Together with the wallet check it ties the
    // number dealt, the number charged and the number in the note to one.
    g.Do([&] { EXPECT_EQ(g.device().FindObjectsOfType<Ticket>().size(), 1u); });
    EXPECT_EQ(g.data().m_TotalCoins, before - charge);
  }
}

TEST_F(Journey, QuickPlayChargesThePriceItsPopupShowed) {
  Press(gita, "QuickPlayButton");
  Press(gita, "Ticket3");
  // Read before confirming, so the promise and the charge are compared independently. With a price
  // of 100 the pop-up says 300 coins and the wallet must fall by 300.
  const std::string shown = Text(gita, "TotalCost");
  EXPECT_EQ(shown, "Total cost: " + std::to_string(3 * Price()) + " coins");
  const int before = Wallet(gita);
  Press(gita, "ConfirmButton");
  t.Run(10.5);
  ASSERT_EQ(gita.matches, std::vector<std::string>{"Game"});
  EXPECT_EQ(Wallet(gita), before - 3 * Price());
}

// ---- play again from the results

// `p`'s device makes a valid claim of `kind` on its own ticket.
void Wins(Phone& p, PrizeKind kind) {
  // Needs a running match built by the real scene, since the claim goes through the TicketOverview
  // found there. Without one the ASSERT ends the lambda and no claim is made.
  p.Do([&] {
    auto* board = p.device().FindObjectOfType<TicketOverview>();
    ASSERT_NE(board, nullptr);
    board->ClaimWin(kind, p.rs().LocalPlayer().name());
  });
}

bool ResultsShown(Phone& p) {
  // A phone without a screen manager counts as not showing results, so this can be polled while
  // scenes change.
  return p.Do([&] { return screenManager::Instance() && screenManager::Instance()->IsShown("ScoreBoard"); });
}

bool ReadyFlag(Phone& p) {
  // A player who has never set the flag counts as not ready.
  return p.Do([&] { return p.rs().LocalPlayer().properties().GetBool(TambolaGame::PLAYER_READY).value_or(false); });
}

TEST_F(Journey, PlayAgainInAPartyGoesBackToTheSameRoomAndChargesOnlyTheNextMatchsTicket) {
  const std::string code = Host(t, hema);
  JoinByCode(t, gita, code);
  JoinByCode(t, ravi, code);
  StartParty(t, hema, {&hema, &gita, &ravi});
  t.Run(2);
  const int price = Price();
  // Both wallets are read after the first ticket was charged, so later differences hold only
  // winnings and the second ticket.
  const int hemaPaid = Wallet(hema), gitaPaid = Wallet(gita);
  Wins(gita, PrizeKind::EarlyFive);  // the only prize: the match ends
  ASSERT_TRUE(t.StepUntil([&] { return ResultsShown(hema) && ResultsShown(gita) && ResultsShown(ravi); }, 15));
  // Gita's gain over her wallet after the charge. It must be above zero, or the later check that
  // the winnings are kept would say nothing.
  const int won = Wallet(gita) - gitaPaid;
  EXPECT_GT(won, 0);

  // Ravi is left out on purpose: he stays on the results so that the next start can be tried with
  // one player not back yet.
  for (Phone* p : {&gita, &hema}) Press(*p, "PlayAgain");
  t.Run(1);
  for (Phone* p : {&hema, &gita}) {
    SCOPED_TRACE(p->device().name());
    EXPECT_TRUE(p->Shown("CommonUI"));
    EXPECT_FALSE(ResultsShown(*p));
    EXPECT_EQ(RoomName(*p), code) << "the same room, never left";
    EXPECT_FALSE(ReadyFlag(*p)) << "ready again only when the player says so";
  }
  EXPECT_TRUE(hema.Do([&] { return hema.nm().HostScreen->activeSelf(); })) << "the host's code and controls";
  EXPECT_EQ(hema.Do([&] { return hema.nm().m_secretkeyInputField->text(); }), code);
  EXPECT_EQ(Wallet(hema), hemaPaid) << "nothing charged for going back";
  EXPECT_EQ(Wallet(gita), gitaPaid + won) << "the winnings kept";
  EXPECT_EQ(gita.Do([&] { return gita.nm().playerListEntries->size(); }), 3u) << "Ravi is still in the room";

  // Ravi, still reading the results, is not pulled into a match: the start waits for him to be
  // ready, and he goes home instead.
  Ready(t, hema);
  Ready(t, gita);
  EXPECT_FALSE(hema.Do([&] { return hema.nm().StartGameButton->activeSelf(); }));
  ravi.Do([&] { EXPECT_TRUE(ravi.device().Find("ScoreBoard")->FindDescendant("Leave")->Press()); });
  t.Settle();
  EXPECT_FALSE(InRoom(ravi));
  // Nobody is passed as ready because Hema and Gita marked themselves above. The prize is chosen
  // again, and the start button has to appear now that Ravi has left.
  StartParty(t, hema, {});
  t.Run(2);
  EXPECT_EQ(hema.matches, (std::vector<std::string>{"Game", "Game"}));
  EXPECT_EQ(gita.matches, (std::vector<std::string>{"Game", "Game"}));
  EXPECT_EQ(ravi.matches, (std::vector<std::string>{"Game"}));
  EXPECT_EQ(Wallet(hema), hemaPaid - price) << "one new ticket, charged once";
  // Example with a price of 100: if Gita had 900 after the first charge and won 200, she ends with
  // 900 + 200 - 100 = 1000.
  EXPECT_EQ(Wallet(gita), gitaPaid + won - price);
}

TEST_F(Journey, PlayAgainAfterQuickPlayOffersTheSameTicketsAndChargesThemOnlyWhenPlayed) {
  Press(gita, "QuickPlayButton");
  Press(gita, "Ticket2");
  const int before = Wallet(gita);
  Press(gita, "ConfirmButton");
  t.Run(10.5);
  ASSERT_EQ(gita.matches, std::vector<std::string>{"Game"});
  ASSERT_EQ(Wallet(gita), before - 2 * Price());
  // The results are opened directly instead of playing the match to its end, as only the way back
  // from them matters here.
  gita.Do([&] { screenManager::Instance()->ShowScreenOnly("ScoreBoard"); });
  t.Step();

  Press(gita, "PlayAgain");
  t.Run(1);
  EXPECT_FALSE(InRoom(gita)) << "a new quick play finds a new room";
  EXPECT_TRUE(gita.Shown("TicketDetails_PopUp"));
  EXPECT_EQ(Text(gita, "TotalCost"), "Total cost: " + std::to_string(2 * Price()) + " coins");
  EXPECT_EQ(Wallet(gita), before - 2 * Price()) << "nothing charged until the player plays";

  // Confirmed without choosing again: the pop-up must have kept the two tickets. Two matches of
  // two tickets make the four prices expected below.
  Press(gita, "ConfirmButton");
  t.Run(10.5);
  EXPECT_EQ(gita.matches, (std::vector<std::string>{"Game", "Game"}));
  EXPECT_EQ(Wallet(gita), before - 4 * Price());
}

TEST_F(Journey, BackToTheMenuFromTheResultsOfAQuickPlayRoomOfOneLetsItPlayAgainAtOnce) {
  for (const char* road : {"Leave", "PlayAgain"}) {
    SCOPED_TRACE(road);
    // Both passes share one phone, so the record is cleared for each pass to count its own two
    // matches.
    gita.matches.clear();
    Press(gita, "QuickPlayButton");
    Press(gita, "Ticket2");
    Press(gita, "ConfirmButton");
    t.Run(10.5);
    ASSERT_EQ(gita.matches, std::vector<std::string>{"Game"}) << "alone, the room is of its own making";
    gita.Do([&] { screenManager::Instance()->ShowScreenOnly("ScoreBoard"); });
    t.Step();
    gita.Do([&] { EXPECT_TRUE(gita.device().Find("ScoreBoard")->FindDescendant(road)->Press()); });
    t.Run(1);
    // Leave ends on the main screen, where the tickets have to be chosen again. PlayAgain brings
    // up the ticket pop-up itself, so that road goes straight to ConfirmButton.
    if (std::string(road) == "Leave") {
      ASSERT_TRUE(gita.Shown("Main_Screen"));
      Press(gita, "QuickPlayButton");
      Press(gita, "Ticket2");
    }
    Press(gita, "ConfirmButton");
    t.Run(10.5);
    EXPECT_EQ(gita.matches, (std::vector<std::string>{"Game", "Game"})) << "the room made before holds no seat";
    gita.Do([&] { screenManager::Instance()->ShowScreenOnly("ScoreBoard"); });
    t.Step();
    // Either pass ends through Leave, because the next one begins with a button of the main
    // screen.
    gita.Do([&] { EXPECT_TRUE(gita.device().Find("ScoreBoard")->FindDescendant("Leave")->Press()); });
    t.Run(1);
  }
}

// ---- double presses and pasted codes

TEST_F(Journey, QuickPlayPressedTwiceInOneFrameMakesOneRoom) {
  Press(gita, "QuickPlayButton");
  Press(gita, "Ticket1");
  // All three calls run inside one Do with no frame between them, the last one past the button
  // altogether. The results of Press are ignored, since a refused second press is as good as one
  // without effect.
  gita.Do([&] {
    Element* play = gita.device().Find("ConfirmButton");
    play->Press();
    play->Press();
    gita.gm().ConfirmTicket();
  });
  t.Run(10.5);
  EXPECT_EQ(gita.matches, std::vector<std::string>{"Game"});
  // Runs on to catch a second match that would only start later.
  t.Run(6);
  EXPECT_EQ(gita.matches, std::vector<std::string>{"Game"});
  EXPECT_EQ(t.service().engine().stats().rooms, 1u);
}

TEST(RoomCodeIn, SpacesAndPunctuationAroundTheDigitsAreDropped) {
  // Pairs of typed text and expected code, where an empty code means refused. "0471-8263" loses
  // its hyphen and leaves eight digits; seven or nine digits are refused, and so is text with
  // letters, even around a whole code. The leading zero has to survive, so the code stays text.
  const std::pair<const char*, const char*> cases[] = {
      {"04718263", "04718263"},     {" 04718263 ", "04718263"},   {"0471 8263", "04718263"},
      {"\t04718263\n", "04718263"}, {"04718263.", "04718263"},    {"(04718263)", "04718263"},
      {"0471-8263", "04718263"},    {"\"04718263\"!", "04718263"}, {"Room code 04718263", ""},
      {"0471826", ""},              {"047182631", ""},            {"", ""},
      {"0471 826x", ""},
  };
  for (auto [typed, code] : cases) EXPECT_EQ(NetworkManager::RoomCodeIn(typed), code) << '"' << typed << '"';
}

TEST_F(Journey, APastedCodeWithSpacesOrTheInvitationsPunctuationJoins) {
  const std::string code = Host(t, hema);
  // For a code of 04718263 the second form is "0471 8263".
  for (const std::string& pasted : {" " + code + " ", code.substr(0, 4) + " " + code.substr(4), code + ".",
                                    "\n" + code + "!\n"}) {
    SCOPED_TRACE(pasted);
    JoinByCode(t, gita, pasted);
    EXPECT_EQ(RoomName(gita), code);
    Press(gita, "LeaveButton");
    t.Settle();
    // An ASSERT because the next round depends on it: a phone still in the room would show the
    // right name without having joined again.
    ASSERT_FALSE(InRoom(gita));
  }
}

// ---- the map

TEST(MapBackKey, GoesBackToTheMenu) {
  testkit::MenuDevice dev;
  // The login has to be in the settings before Open, so that the menu starts with a known player.
  testkit::LoggedInBefore(dev->settings(), "Asha", "5000");
  dev.Open();
  dev->scenes().LoadScene("Mapscene");
  dev.Frame();
  ASSERT_EQ(dev->scenes().activeScene(), "Mapscene");
  dev->input().QueueTap(Key::Back);
  // One frame for the key to be read and another for the scene change to take effect.
  dev.Frame();
  dev.Frame();
  EXPECT_EQ(dev->scenes().activeScene(), "MainMenu");
}

}  // namespace
}  // namespace quorlani
