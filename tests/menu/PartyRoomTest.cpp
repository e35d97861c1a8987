/*
 * Drives several simulated phones through opening, joining, configuring, starting and leaving
 * rooms, with the room engine in the same process. The usual path is to seat phones, let one host
 * a room, pass its code to the guests, act on one phone and check what the others show. Singletons
 * belong to the current phone, so reads and presses go through Do. Nothing travels between phones
 * until the shared table steps: a Settle of 4 frames carries room events, while typed prize
 * amounts get a run of 0.6 virtual seconds. The expected budgets come to 1000 per player in the
 * room.
 */
#include <gtest/gtest.h>

#include "profile/UserStatics.hpp"
#include "rooms/MenuRoads.hpp"
#include "rooms/PartyRoom.hpp"
#include "protocol/PrizeKind.hpp"
#include "menu/MenuKit.hpp"

namespace quorlani {
namespace {

using menutest::Phone;
using menutest::Table;

// The rows of a phone's party player list, by player number.
std::map<int, PartyPlayerListEntity*> Rows(Phone& p) {
  // The list is optional, so a phone without one gives an empty map instead of throwing. The map
  // is a copy, but the row pointers still belong to the phone: fetch again after a Settle rather
  // than keep them.
  return p.Do([&] { return p.nm().playerListEntries.value_or(std::map<int, PartyPlayerListEntity*>{}); });
}

// A press is a toggle: a second call takes the ready flag back. The phone must be in a room, since
// value() throws without a list and at() throws without a row for its own number.
void PressReady(Table& t, Phone& p) {
  p.Do([&] {
    auto rows = p.nm().playerListEntries.value();
    rows.at(p.rs().LocalPlayer().number())->PlayerReadyButton->Press();
  });
  // The frames carry the changed flag to the other phones, so a caller can check the host right
  // after a guest's press.
  t.Settle();
}

bool StartShown(Phone& p) { return p.Do([&] { return p.nm().StartGameButton->activeSelf(); }); }

// Goes through the same controls a player uses. The party argument picks the mode on the joining
// phone first, so this helper overwrites a mode chosen earlier on it.
void Join(Table& t, Phone& g, const std::string& code, bool party = true) {
  g.Do([&] {
    g.menu().OnCheckCoinsAvailable(party);
    g.device().Find("JoinButton")->Press();
    g.nm().RoomNameInput->TypeText(code);
    g.nm().KVDOnJoinButtonClicked();
  });
  t.Settle();
}

// The host opens a room in party mode (or host-called mode) and the guests join with its code.
std::string OpenRoom(Table& t, Phone& host, std::vector<Phone*> guests, bool party = true) {
  // The mode is chosen before hosting, and the code is read after the Settle that lets the room
  // open. Guests join one at a time, so player numbers follow the order of the vector: the host is
  // 1, the first guest 2. With no guests given, the host stays alone.
  host.Do([&] {
    host.menu().OnCheckCoinsAvailable(party);
    host.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = host.Do([&] { return host.nm().m_secretkeyInputField->text(); });
  for (Phone* g : guests) Join(t, *g, code, party);
  t.Settle();
  return code;
}

// Pointers in phones stay valid while more phones are added, because the table holds each phone by
// unique_ptr. Table::Reload replaces the phone object, so a pointer kept here would dangle after
// it.
struct PartyTable : ::testing::Test {
  Table t;
  std::vector<Phone*> phones;
  // Waits up to 10 virtual seconds for all phones to connect. A failed ASSERT here leaves this
  // helper but not the test that called it.
  void Seat(std::initializer_list<const char*> names) {
    for (const char* n : names) phones.push_back(&t.Add(n));
    ASSERT_TRUE(t.AllConnected());
  }
  // Means the first phone seated, not the current master client: after Hema leaves, it still
  // returns her phone, even though Gita then runs the room. Needs a Seat call first.
  Phone& host() { return *phones[0]; }
};

TEST_F(PartyTable, HostOpensARoomNamedByItsCodeAndGuestsJoinWithIt) {
  Seat({"Hema", "Gita", "Ravi"});
  const std::string code = OpenRoom(t, host(), {phones[1], phones[2]});
  EXPECT_TRUE(NetworkManager::IsRoomCode(code)) << code;
  host().Do([&] {
    EXPECT_TRUE(host().Shown("CommonUI"));
    EXPECT_TRUE(host().nm().HostScreen->activeSelf());
    EXPECT_EQ(host().rs().CurrentRoom()->name(), code);
    EXPECT_EQ(host().rs().CurrentRoom()->maxPlayers(), 8);
    EXPECT_EQ(host().rs().CurrentRoom()->pool(), "");
  });
  for (Phone* p : phones) {
    SCOPED_TRACE(p->device().name());
    // Each phone builds its own list, so the count is checked on all three and not just on the
    // host.
    EXPECT_EQ(Rows(*p).size(), 3u);
    // Shown where the room holds a player who is not the host when this device joins.
    EXPECT_EQ(p->Do([&] { return p->gm().adminMsgTextObj->activeSelf(); }), p != &host());
    EXPECT_FALSE(p->Do([&] { return p->nm().JoinScreen->activeSelf(); }));
  }
  // Names on the rows, in player order.
  std::vector<std::string> names;
  // The map iterates by player number, so the names come out in joining order. Reading them on the
  // last phone to join also proves that it learned of those already there.
  for (auto& [n, row] : Rows(*phones[2])) names.push_back(row->PlayerNameText->text());
  EXPECT_EQ(names, (std::vector<std::string>{"Hema", "Gita", "Ravi"}));
}

// Walks one room through entering, readying, unreadying, leaving and a change of host, checking
// the button after each. The steps build on each other, so moving one changes what the later
// checks mean.
TEST_F(PartyTable, StartButtonFollowsEveryEventThatReevaluatesIt) {
  Seat({"Hema", "Gita", "Ravi"});
  const std::string code = OpenRoom(t, host(), {});
  PressReady(t, host());
  EXPECT_FALSE(StartShown(host())) << "a party host alone never gets it";

  Phone& gita = *phones[1];
  Join(t, gita, code);
  EXPECT_FALSE(StartShown(host())) << "a newcomer is not ready";
  PressReady(t, gita);
  EXPECT_TRUE(StartShown(host())) << "the guest's press reaches the host";
  EXPECT_FALSE(StartShown(gita)) << "a guest never sees it";
  // Player 2 is Gita, the first to join. Her label is read on the host's phone, which shows that
  // the flag travelled and not just her own screen.
  EXPECT_EQ(Rows(host()).at(2)->PlayerReadyButton->GetChild(0)->text(), "I'm Ready!");

  Phone& ravi = *phones[2];
  Join(t, ravi, code);
  // The button was showing a moment ago with two ready players; one unready newcomer is enough to
  // hide it again.
  EXPECT_FALSE(StartShown(host())) << "player entered, not ready";
  EXPECT_EQ(Rows(host()).at(3)->PlayerReadyButton->GetChild(0)->text(), "Not Ready");
  PressReady(t, ravi);
  EXPECT_TRUE(StartShown(host()));
  PressReady(t, gita);  // not ready again
  EXPECT_FALSE(StartShown(host()));
  // Ravi goes while Gita is unready, so the button stays hidden until her next press. It then
  // shows for two players, which proves that Ravi no longer counts.
  ravi.Do([&] { ravi.nm().OnLeaveGameButtonClicked(); });
  t.Settle();
  EXPECT_EQ(Rows(host()).size(), 2u);
  PressReady(t, gita);
  EXPECT_TRUE(StartShown(host()));

  // The host leaves: Gita becomes host and her button is re-evaluated (Hema's ready flag left with her).
  host().Do([&] { host().nm().OnLeaveGameButtonClicked(); });
  t.Settle();
  EXPECT_TRUE(gita.Do([&] { return gita.rs().IsMasterClient(); }));
  EXPECT_FALSE(StartShown(gita)) << "a party host alone";
  EXPECT_TRUE(Rows(host()).empty());
  EXPECT_FALSE(host().Do([&] { return host().gm().adminMsgTextObj->activeSelf(); }));
}

// The state before the host leaves is asserted first, so the later checks prove a change and not a
// value that was there all along.
TEST_F(PartyTable, AGuestWhoBecomesHostIsToldAndGetsTheCodeAndTheHostsControls) {
  Seat({"Hema", "Gita", "Ravi"});
  const std::string code = OpenRoom(t, host(), {phones[1], phones[2]});
  Phone& gita = *phones[1];
  Phone& ravi = *phones[2];
  auto waiting = [](Phone& p) { return p.Do([&] { return p.gm().adminMsgTextObj->activeSelf(); }); };
  auto codeShown = [](Phone& p) { return p.Do([&] { return p.nm().HostScreen->activeSelf(); }); };
  auto editable = [](Phone& p) { return p.Do([&] { return p.editor().TopLine->interactable(); }); };
  ASSERT_TRUE(waiting(gita));
  ASSERT_FALSE(codeShown(gita));
  ASSERT_FALSE(editable(gita));

  host().Do([&] { host().nm().OnLeaveGameButtonClicked(); });
  t.Settle();
  ASSERT_TRUE(gita.Do([&] { return gita.rs().IsMasterClient(); }));
  EXPECT_TRUE(gita.Do([&] { return gita.screens().IsShown("PopUpResponse"); })) << "told so";
  EXPECT_EQ(gita.Do([&] { return gita.screens().Title_text->text(); }), "You are the host now");
  EXPECT_FALSE(waiting(gita)) << "no more \"Waiting for the host\"";
  EXPECT_TRUE(codeShown(gita));
  // The room keeps its code when the host changes, so the new host can go on inviting players with
  // it.
  EXPECT_EQ(gita.Do([&] { return gita.nm().m_secretkeyInputField->text(); }), code);
  EXPECT_TRUE(editable(gita)) << "the prizes are hers to choose";
  // Ravi is still a guest: he waits for Gita, and is told nothing.
  EXPECT_TRUE(waiting(ravi));
  EXPECT_FALSE(codeShown(ravi));
  EXPECT_FALSE(editable(ravi));
  EXPECT_FALSE(ravi.Do([&] { return ravi.screens().IsShown("PopUpResponse"); }));
  // And she can start the game.
  PressReady(t, gita);
  // Hema's departure leaves two players, and both must be ready before Gita's button shows.
  PressReady(t, ravi);
  EXPECT_TRUE(StartShown(gita));
}

// Guests see the prizes and amounts as the host sets them, a late joiner too; a guest who
// becomes host starts from them.
TEST_F(PartyTable, GuestsSeeThePrizesAsTheHostSetsThem) {
  Seat({"Hema", "Gita", "Ravi"});
  const std::string code = OpenRoom(t, host(), {phones[1]});
  // Turns the editor into comparable text, one entry per prize in index order: "Full house=900"
  // when switched on, "-" when off. Comparing whole vectors also catches a prize wrongly switched
  // on at a guest.
  auto shown = [](Phone& p) {
    return p.Do([&] {
      std::vector<std::string> out;
      for (const auto& prize : p.editor().m_Prizes)
        out.push_back(prize.m_toggle->isOn() ? prize.m_prizename + "=" + prize.m_inputField->text() : "-");
      return out;
    });
  };
  // 600 plus 1200 leaves 200 of the 2000 that two players bring, so the amounts stay within the
  // budget.
  host().Do([&] {
    auto& e = host().editor();
    e.TopLine->Press();
    e.m_Prizes[prizeIndex(PrizeKind::TopLine)].m_inputField->TypeText("600");
    e.FullHouse->Press();
    e.m_Prizes[prizeIndex(PrizeKind::FullHouse)].m_inputField->TypeText("1200");
  });
  t.Settle();
  const auto hosts = shown(host());
  // Guards the comparisons below: if the host's 13 prizes were all off, a guest that received
  // nothing would match it.
  ASSERT_NE(hosts, std::vector<std::string>(13, "-"));
  EXPECT_EQ(shown(*phones[1]), hosts) << "a guest in the room";
  Join(t, *phones[2], code);
  t.Settle();
  EXPECT_EQ(shown(*phones[2]), hosts) << "a guest who joins later";
  EXPECT_EQ(phones[2]->Do([&] { return phones[2]->editor().m_remaingamount; }),
            host().Do([&] { return host().editor().m_remaingamount; }));

  // The host changes its mind; then leaves, and Gita, host now, starts from what everyone saw.
  host().Do([&] { host().editor().TopLine->Press(); });
  // Switching a prize off has to reach the guests as well, not just new amounts.
  t.Settle();
  EXPECT_EQ(shown(*phones[1])[prizeIndex(PrizeKind::TopLine)], "-");
  const auto last = shown(host());
  host().Do([&] { host().nm().OnLeaveGameButtonClicked(); });
  t.Settle();
  ASSERT_TRUE(phones[1]->Do([&] { return phones[1]->rs().IsMasterClient(); }));
  EXPECT_EQ(shown(*phones[1]), last);
  EXPECT_EQ(shown(*phones[2]), last) << "the new host publishes what it holds";
  // An edit made after the handover shows that Gita's changes now reach Ravi, beyond the values
  // she inherited.
  phones[1]->Do([&] {
    phones[1]->editor().m_Prizes[prizeIndex(PrizeKind::FullHouse)].m_inputField->TypeText("900");
  });
  t.Settle();
  EXPECT_EQ(shown(*phones[2])[prizeIndex(PrizeKind::FullHouse)], "Full house=900");
}

// Counterpart of the party rule: in host-called mode one ready player is enough, where a party
// host alone is refused.
TEST_F(PartyTable, HostCalledHostAloneOnceReadyMayStart) {
  Seat({"Hema"});
  OpenRoom(t, host(), {}, false);
  EXPECT_FALSE(StartShown(host()));
  PressReady(t, host());
  EXPECT_TRUE(StartShown(host()));
}

// Each amount fits the budget of 2000 by itself, but together they make 2001, leaving -1. Full
// readiness must not override that. Index 6 is the top line and 12 the full house.
TEST_F(PartyTable, ARemainingAmountBelowZeroKeepsStartHiddenWhenAllAreReady) {
  Seat({"Hema", "Gita"});
  OpenRoom(t, host(), {phones[1]});
  PressReady(t, host());
  host().Do([&] {
    auto& e = host().editor();
    e.TopLine->Press();
    e.m_Prizes[6].m_inputField->TypeText("2000");
    e.FullHouse->Press();
    e.m_Prizes[12].m_inputField->TypeText("1");
  });
  t.Run(0.6);
  EXPECT_EQ(host().Do([&] { return host().editor().m_remaingamount; }), -1);
  PressReady(t, *phones[1]);
  EXPECT_FALSE(StartShown(host()));
}

// The typed samples cover a code too short, one too long and one with a letter among its digits.
// The message is checked inside the same Do, before a frame runs, so the refusal comes from the
// phone itself and not from the room engine.
TEST_F(PartyTable, TypedRoomCodeMustBeEightDigits) {
  Seat({"Gita"});
  Phone& g = host();
  for (const char* typed : {"1234", "123456789", "12a45678", ""}) {
    SCOPED_TRACE(typed);
    g.Do([&] {
      g.menu().OnCheckCoinsAvailable(true);
      g.device().Find("JoinButton")->Press();
      g.nm().RoomNameInput->TypeText(typed);
      g.nm().KVDOnJoinButtonClicked();
      EXPECT_TRUE(g.nm().m_JoinMessage->activeSelf());
      EXPECT_EQ(g.nm().m_JoinMessage->text(), "A room code is 8 digits, like 04718263.");
      EXPECT_TRUE(g.nm().JoinScreen->activeSelf());
    });
    t.Settle();
    EXPECT_FALSE(g.Do([&] { return g.rs().InRoom(); }));
  }
  // A code of no open room: the join fails and the join screen says so.
  g.Do([&] {
    // Eight digits pass the format check, so this attempt goes on to the room engine. The answer
    // comes back later, which is why the message is read after a Settle.
    g.nm().RoomNameInput->TypeText("00000000");
    g.nm().KVDOnJoinButtonClicked();
  });
  t.Settle();
  g.Do([&] {
    EXPECT_FALSE(g.rs().InRoom());
    EXPECT_EQ(g.nm().m_JoinMessage->text(), "No open room has that code. Check it with the host.");
  });
}

// Codes are text, and a leading zero must survive. If first digits are evenly spread, 200 draws
// without a zero have a chance of 0.9^200, less than one in a billion.
TEST(RoomCode, EightDigitsLeadingZerosAndANewOneForEveryCreate) {
  testkit::MenuDevice dev;
  bool leadingZero = false;
  for (int i = 0; i < 200; ++i) {
    const std::string code = NetworkManager::DrawRoomCode();
    ASSERT_TRUE(NetworkManager::IsRoomCode(code)) << code;
    leadingZero = leadingZero || code[0] == '0';
  }
  EXPECT_TRUE(leadingZero);
  // Drawing and checking codes are static calls, but the buttons below need a live NetworkManager,
  // so the menu is opened first.
  dev.Open();
  auto& nm = *NetworkManager::Instance();
  nm.OnKVDCreateRoomButton();
  const std::string first = nm.m_secretkeyInputField->text();
  nm.OnKVDCreateRoomButton();
  EXPECT_NE(nm.m_secretkeyInputField->text(), first);
}

// ---- the rules editor

struct Editor : PartyTable {
  // Returns the editor of whichever phone is current, so call it inside Do or OnHost. Called for a
  // guest, it gives the guest's own editor.
  SelectingGroup& ed() { return *SelectingGroup::Instance(); }
  // Runs f on the host, then lets the delayed validation run.
  template <class F>
  void OnHost(F f) {
    // 0.6 seconds is 18 frames at 30 per second. Checks made straight after f, without this run,
    // could see the state before validation.
    host().Do(f);
    t.Run(0.6);
  }
  // Amounts in prize index order, with 0 for a prize that is off.
  std::vector<int> Values() {
    return host().Do([&] {
      std::vector<int> v;
      for (auto& p : ed().m_Prizes) v.push_back(p.m_value);
      return v;
    });
  }
};

// Four players bring 4000, split over two prizes as 2000 each with nothing left. Nobody presses
// ready here, so the button is shown on the strength of the amounts.
TEST_F(Editor, FourPlayersTwoPrizesEqualSplit) {
  Seat({"Hema", "Gita", "Ravi", "Asha"});
  OpenRoom(t, host(), {phones[1], phones[2], phones[3]});
  OnHost([&] {
    ed().TopLine->Press();
    ed().FullHouse->Press();
    ed().defaultValueToggle->Press();
  });
  host().Do([&] {
    EXPECT_EQ(ed().m_totalamount, 4000);
    EXPECT_EQ(ed().input_m_totalplayer->text(), "4");
    EXPECT_EQ(ed().m_Prizes[6].m_value, 2000);
    EXPECT_EQ(ed().m_Prizes[12].m_value, 2000);
    EXPECT_EQ(ed().m_Prizes[12].m_inputField->text(), "2000");
    EXPECT_EQ(ed().m_remaingamount, 0);
    // The amounts are also read from the run data and from UserStatics, so a value that reached
    // just the editor's fields would fail.
    EXPECT_EQ(host().data().m_firstline_win, 2000);
    EXPECT_EQ(UserStatics::m_fullhouse_win(), 2000);
    EXPECT_TRUE(host().nm().StartGameButton->activeSelf());
    EXPECT_TRUE(host().device().log().Contains("Let's Play"));
  });
}

TEST_F(Editor, ThreePlayersSevenPrizesGiveTheRemainderToTheFirst) {
  Seat({"Hema", "Gita", "Ravi"});
  OpenRoom(t, host(), {phones[1], phones[2]});
  OnHost([&] {
    // 3000 over seven prizes is 428 each, or 2996, and the 4 left over go to the lowest index
    // chosen: prize 1 gets 432.
    for (int i : {1, 3, 4, 6, 8, 10, 12}) ed().m_Prizes[i].m_toggle->Press();
    ed().defaultValueToggle->Press();
  });
  EXPECT_EQ(Values(), (std::vector<int>{0, 432, 0, 428, 428, 0, 428, 0, 428, 0, 428, 0, 428}));
  EXPECT_EQ(host().Do([&] { return ed().m_remaingamount; }), 0);
  // Switching the split off leaves the amounts.
  OnHost([&] { ed().defaultValueToggle->Press(); });
  EXPECT_EQ(Values()[1], 432);
}

// Distributing nothing hides the button, and so does one coin over the 2000 budget; spending part
// or all of it shows the button. 1000 and 1001 are each acceptable alone, so it is their sum that
// gives -1.
TEST_F(Editor, TypedSumsDecideTheStartControl) {
  struct Case {
    const char* label;
    std::vector<const char*> typed;  // Top line, then Full house
    bool shown;
    int remaining;
  };
  const Case cases[] = {
      {"nothing distributed", {"0", "0"}, false, 2000},
      {"the budget plus one", {"1000", "1001"}, false, -1},
      {"the whole budget", {"1000", "1000"}, true, 0},
      {"part of the budget", {"600", "0"}, true, 1400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new table per case keeps amounts, toggles and rooms from carrying over. The fixture's own
    // table is not used here.
    Table table;
    Phone& h = table.Add("Hema");
    Phone& g = table.Add("Gita");
    ASSERT_TRUE(table.AllConnected());
    OpenRoom(table, h, {&g});
    h.Do([&] {
      auto& e = *SelectingGroup::Instance();
      e.TopLine->Press();
      e.FullHouse->Press();
      e.m_Prizes[6].m_inputField->TypeText(c.typed[0]);
      e.m_Prizes[12].m_inputField->TypeText(c.typed[1]);
    });
    table.Run(0.6);
    h.Do([&] {
      EXPECT_EQ(h.nm().StartGameButton->activeSelf(), c.shown);
      EXPECT_EQ(SelectingGroup::Instance()->m_remaingamount, c.remaining);
    });
  }
}

// 500 of a budget of 1000 is a valid amount, so the player count alone is what keeps the button
// hidden.
TEST_F(Editor, OnePlayerNeverGetsTheStartControl) {
  Seat({"Hema"});
  OpenRoom(t, host(), {});
  OnHost([&] {
    ed().TopLine->Press();
    ed().m_Prizes[6].m_inputField->TypeText("500");
  });
  host().Do([&] {
    EXPECT_EQ(ed().m_totalamount, 1000);
    EXPECT_FALSE(host().nm().StartGameButton->activeSelf());
    EXPECT_TRUE(host().device().log().Contains("Error: Player Count: 1"));
  });
}

// 1500 twice uses up the 3000 of three players exactly. When one leaves, the budget falls to 2000
// while the amounts stay, so the remainder becomes -1000 and the button goes.
TEST_F(Editor, APlayerLeavingDropsTheBudget) {
  Seat({"Hema", "Gita", "Ravi"});
  OpenRoom(t, host(), {phones[1], phones[2]});
  OnHost([&] {
    ed().TopLine->Press();
    ed().FullHouse->Press();
    ed().m_Prizes[6].m_inputField->TypeText("1500");
    ed().m_Prizes[12].m_inputField->TypeText("1500");
  });
  ASSERT_TRUE(StartShown(host()));
  phones[2]->Do([&] { phones[2]->nm().OnLeaveGameButtonClicked(); });
  t.Settle();
  host().Do([&] {
    EXPECT_EQ(ed().m_totalamount, 2000);
    EXPECT_EQ(ed().m_remaingamount, -1000);
    EXPECT_FALSE(host().nm().StartGameButton->activeSelf());
  });
}

// The cases run in turn on one field, and a refused entry must replace the earlier text with 0.
// With two players the limit is 2000, so 2001 is the first amount too large. The 20-digit case
// would overflow an integer if converted unchecked.
TEST_F(Editor, AmountsAreWholeNumbersWithinTheBudgetAndSwitchingOffZeroesThem) {
  Seat({"Hema", "Gita"});
  OpenRoom(t, host(), {phones[1]});
  struct Case {
    const char* label;
    const char* typed;
    int value;
    const char* shown;
    bool message;
  };
  const Case cases[] = {
      {"a whole number", "700", 700, "700", false},
      {"not a whole number", "12.5", 0, "0", true},
      {"a negative amount", "-300", 0, "0", true},
      {"more than the budget", "2001", 0, "0", true},
      {"letters", "ten", 0, "0", true},
      {"far beyond any integer", "99999999999999999999", 0, "0", true},
  };
  host().Do([&] { ed().TopLine->Press(); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OnHost([&] { ed().m_Prizes[6].m_inputField->TypeText(c.typed); });
    host().Do([&] {
      EXPECT_EQ(ed().m_Prizes[6].m_value, c.value);
      EXPECT_EQ(ed().m_Prizes[6].m_inputField->text(), c.shown);
      EXPECT_EQ(ed().m_AmountMessage->activeSelf(), c.message);
      EXPECT_GE(host().data().m_firstline_win, 0);
    });
  }
  // Puts a non-zero amount in place first; otherwise the zeroes checked after switching off would
  // prove nothing.
  OnHost([&] { ed().m_Prizes[6].m_inputField->TypeText("900"); });
  ASSERT_EQ(host().Do([&] { return host().data().m_firstline_win; }), 900);
  host().Do([&] {
    // The prize is already on, so this press switches it off. The checks follow in the same Do:
    // field, run data and statics must be zeroed at once, without the delayed validation.
    ed().TopLine->Press();
    EXPECT_EQ(ed().m_Prizes[6].m_value, 0);
    EXPECT_FALSE(ed().m_Prizes[6].m_inputField->interactable());
    EXPECT_EQ(host().data().m_firstline_win, 0);
    EXPECT_EQ(UserStatics::m_firstline_win(), 0);
  });
  // A guest sees the editor but cannot change it.
  phones[1]->Do([&] { EXPECT_FALSE(SelectingGroup::Instance()->TopLine->interactable()); });
}

// ---- starting the match

TEST_F(PartyTable, HostStartsThePartyForTheWholeRoomWithTheModeOfTheRoadTaken) {
  Seat({"Hema", "Gita"});
  Phone& gita = *phones[1];
  // Gita came in through the host-called button, then joins a party by its code.
  gita.Do([&] { gita.menu().OnCheckCoinsAvailable(false); });
  ASSERT_TRUE(gita.data().m_isnumberGenerator);
  const std::string code = OpenRoom(t, host(), {});
  // Spelled out instead of calling Join, which would choose party mode on Gita's phone and hide
  // what is tested: the mode left from the host-called button must give way to the room's.
  gita.Do([&] {
    gita.device().Find("JoinButton")->Press();
    gita.nm().RoomNameInput->TypeText(code);
    gita.nm().KVDOnJoinButtonClicked();
  });
  t.Settle();
  PressReady(t, host());
  PressReady(t, gita);
  // Two prizes share the 2000 of two players, which gives the 1000 for dinner checked below.
  host().Do([&] {
    auto& ed = host().editor();
    ed.TopLine->Press();
    ed.Dinner->Press();
    ed.defaultValueToggle->Press();
  });
  t.Run(0.6);
  ASSERT_TRUE(StartShown(host()));
  host().Do([&] { host().nm().StartGameButton->Press(); });
  // No frame has run since the press, so the room must be closed and hidden, and the rules
  // published, by the press itself.
  host().Do([&] {
    EXPECT_FALSE(host().rs().CurrentRoom()->isOpen());
    EXPECT_FALSE(host().rs().CurrentRoom()->isVisible());
    auto props = host().rs().LocalPlayer().properties();
    EXPECT_EQ(props.GetBool("RulesTopLine"), true);
    EXPECT_EQ(props.GetBool("RulesDinner"), true);
    EXPECT_EQ(props.GetBool("RulesFullHouse"), false);
    EXPECT_EQ(UserStatics::m_dinner_win(), 1000);
    EXPECT_TRUE(host().device().log().Contains("create room"));
  });
  t.Settle();
  for (Phone* p : phones) {
    SCOPED_TRACE(p->device().name());
    // Comparing the whole list also fails if the match scene opens twice.
    EXPECT_EQ(p->matches, std::vector<std::string>{"Game"});
    EXPECT_TRUE(p->data().m_isParty);
    EXPECT_FALSE(p->data().m_isnumberGenerator);
  }
}

// No prize is chosen here, yet the match opens on both phones; the party test below is refused in
// that state.
TEST_F(PartyTable, HostCalledStartLoadsKelvadoEverywhere) {
  Seat({"Hema", "Gita"});
  Phone& gita = *phones[1];
  OpenRoom(t, host(), {&gita}, false);
  PressReady(t, host());
  PressReady(t, gita);
  ASSERT_TRUE(StartShown(host()));
  host().Do([&] { host().nm().StartGameButton->Press(); });
  t.Settle();
  for (Phone* p : phones) {
    SCOPED_TRACE(p->device().name());
    EXPECT_EQ(p->matches, std::vector<std::string>{"Kelvado"});
    EXPECT_FALSE(p->data().m_isParty);
    EXPECT_TRUE(p->data().m_isnumberGenerator);
  }
}

TEST_F(PartyTable, StartingAPartyWithNoPrizeAsksForOne) {
  Seat({"Hema", "Gita"});
  OpenRoom(t, host(), {phones[1]});
  host().Do([&] {
    // Calls the rules step directly, without going through the start button. The Settle afterwards
    // gives a wrongly started match time to open before the list is checked.
    host().editor().SettingRules();
    EXPECT_TRUE(host().Shown("NoRulesSelected"));
    EXPECT_TRUE(host().Shown("CommonUI"));
    EXPECT_TRUE(host().device().log().Contains("None Selected"));
  });
  t.Settle();
  EXPECT_TRUE(host().matches.empty());
}

}  // namespace
}  // namespace quorlani

namespace quorlani {
namespace {

using menutest::Phone;
using menutest::Table;

TEST(RoomCompanions, OverviewLeaveRoomPlayersOnlineAndReconnect) {
  Table t;
  Phone& h = t.Add("Hema");
  Phone& g = t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  h.Do([&] {
    h.menu().OnCheckCoinsAvailable(true);
    h.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = h.Do([&] { return h.rs().CurrentRoom()->name(); });
  // Joins through the room service with the room's name, which is its code, so the menu's join
  // screen plays no part.
  g.Do([&] { g.rs().JoinRoom(code); });
  t.Settle();

  // The players-online label of the party screen.
  g.Do([&] {
    g.screens().ShowScreen("PartyScreen");
  });
  t.Step();
  EXPECT_EQ(g.Do([&] { return g.device().Find("PlayersOnline")->text(); }), "2");

  // A list of the room's names, and a leaving player's row going.
  Element* overview = h.Do([&] {
    Element* e = Element::Create("Overview", ElementKind::Container, &h.device().persistentRoot());
    auto* o = e->AddComponent<PlayPlayerOverview>();
    // The overview builds its rows with this callback, one label under the given parent, so the
    // names can be read back from the children.
    o->rowTemplate = [](Element* parent) { return Element::Create("Name", ElementKind::Label, parent); };
    return e;
  });
  t.Step();
  auto names = [&] {
    return h.Do([&] {
      std::vector<std::string> out;
      // A removed row can still be among the children, marked destroyed, so it is skipped here.
      for (Element* c : overview->children())
        if (!c->destroyed()) out.push_back(c->text());
      return out;
    });
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Hema", "Gita"}));

  // Leaving the room through LeaveRoom brings the menu back on that device.
  g.Do([&] {
    auto* leave = Element::Create("Leave", ElementKind::Container, &g.device().persistentRoot())->AddComponent<LeaveRoom>();
    leave->LeaveLobby();
  });
  t.Settle();
  EXPECT_EQ(names(), std::vector<std::string>{"Hema"});
  EXPECT_EQ(g.Do([&] { return g.device().scenes().loadCount(); }), 2);

  // A lost connection shows the panel; the reconnect button takes the player back into the room.
  t.service().Sever(0);
  // Gita has already left, so Hema was the last player: the room must outlive her dropped
  // connection for the reconnect to find it.
  t.Settle();
  h.Do([&] { EXPECT_TRUE(h.nm().m_DisconnectPanel->activeSelf()); });
  h.Do([&] { h.nm().m_DisconnectPanel->FindChild("ReconnectButton")->Press(); });
  EXPECT_FALSE(h.Do([&] { return h.nm().m_DisconnectPanel->activeSelf(); }));
  // The panel hides on the press, but getting back into the room takes frames, so this waits up to
  // 10 virtual seconds. The name check then rules out a newly created room.
  ASSERT_TRUE(t.StepUntil([&] { return h.Do([&] { return h.rs().InRoom(); }); }));
  EXPECT_EQ(h.Do([&] { return h.rs().CurrentRoom()->name(); }), code);
}

}  // namespace
}  // namespace quorlani
