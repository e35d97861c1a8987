/*
 * Checks how the lobby turns the service's room list into rows and how rooms are made, joined and
 * started from there. The cache test feeds updates straight into one LobbyManager and reads back
 * the rows it draws. The others put phones on a shared table, so that rooms, joins and ready
 * values pass through the service and need a Settle before another phone can see them. Work on a
 * phone goes through its Do.
 */
#include <gtest/gtest.h>

#include "menu/MenuKit.hpp"

namespace quorlani {
namespace {

using menutest::Phone;
using menutest::Table;

// By default an entry for a room that should be listed; each test case turns off just what it is
// about. The maximum of 8 is what the rows show after the slash.
RoomListEntry Entry(const std::string& name, int players, bool open = true, bool visible = true, bool removed = false) {
  RoomListEntry e;
  e.name = name;
  e.isOpen = open;
  e.isVisible = visible;
  e.removedFromList = removed;
  e.playerCount = players;
  e.maxPlayers = 8;
  return e;
}

// Gives the rows as a player reads them, such as "22222222 2 / 8". A destroyed row can still hang
// under its parent for a while, so those are skipped.
std::vector<std::string> Rows(LobbyManager& lobby) {
  std::vector<std::string> out;
  for (Element* row : lobby.m_RoomListContentPaternt->children())
    if (!row->destroyed())
      out.push_back(row->FindChild("RoomName")->text() + " " + row->FindChild("RoomPlayers")->text());
  return out;
}

TEST(RoomListCache, ClosedHiddenAndRemovedEntriesLeaveUnmentionedOnesStay) {
  testkit::MenuDevice dev;
  dev.Open();
  auto& lobby = *LobbyManager::Instance();
  lobby.OnRoomListUpdate({Entry("11111111", 1), Entry("22222222", 2), Entry("33333333", 3), Entry("44444444", 4)});
  EXPECT_EQ(Rows(lobby), (std::vector<std::string>{"11111111 1 / 8", "22222222 2 / 8", "33333333 3 / 8", "44444444 4 / 8"}));
  struct Case {
    const char* label;
    RoomListEntry update;
    // The whole list expected after the update. The cases run on one lobby and build on each
    // other, so their order matters: "44444444" shows 5 players in the last case because the case
    // before changed it.
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"closed", Entry("11111111", 1, false), {"22222222 2 / 8", "33333333 3 / 8", "44444444 4 / 8"}},
      {"hidden", Entry("22222222", 2, true, false), {"33333333 3 / 8", "44444444 4 / 8"}},
      {"removed", Entry("33333333", 0, true, true, true), {"44444444 4 / 8"}},
      {"a new count", Entry("44444444", 5), {"44444444 5 / 8"}},
      {"a new room keeps the old one", Entry("05555555", 1), {"05555555 1 / 8", "44444444 5 / 8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each update names a single room. Rooms it does not mention must keep their rows, because an
    // update carries changes and not the full list.
    lobby.OnRoomListUpdate({c.update});
    dev.Frame();
    EXPECT_EQ(Rows(lobby), c.rows);
    EXPECT_EQ(lobby.roomListEntries.size(), c.rows.size());
  }
  // Leaving the lobby has to drop the cache as well as the rows, or old rooms would come back with
  // the next update.
  lobby.OnLeftLobby();
  dev.Frame();
  EXPECT_TRUE(Rows(lobby).empty());
  EXPECT_TRUE(lobby.cachedRoomList.empty());
}

TEST(RoomListCache, AWaitingPartyRoomIsListedUnderItsCodeAndItsRowJoinsIt) {
  Table t;
  Phone& host = t.Add("Hema");
  Phone& guest = t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  // The guest opens the list before the room exists, so the room has to arrive as an update to an
  // open list.
  guest.Do([&] {
    guest.menu().OnCheckCoinsAvailable(true);
    guest.device().Find("RoomListButton")->Press();
  });
  t.Settle();
  host.Do([&] {
    host.menu().OnCheckCoinsAvailable(true);
    host.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = host.Do([&] { return host.rs().CurrentRoom()->name(); });
  ASSERT_TRUE(t.StepUntil([&] { return guest.Do([&] { return Rows(guest.lobby()).size() == 1; }); }));
  EXPECT_EQ(guest.Do([&] { return Rows(guest.lobby()); }), std::vector<std::string>{code + " 1 / 8"});
  // The row is found by the code, as entries are keyed by room name; at() throws if it is missing.
  guest.Do([&] { guest.lobby().roomListEntries.at(code)->JoinRoomButton->Press(); });
  t.Settle();
  guest.Do([&] {
    EXPECT_TRUE(guest.rs().InRoom());
    EXPECT_EQ(guest.rs().CurrentRoom()->name(), code);
    EXPECT_TRUE(guest.Shown("CommonUI"));
    EXPECT_EQ(guest.nm().playerListEntries->size(), 2u);
  });
}

TEST(LobbyRooms, ARoomByNameOrANumberedOneAndANameTooLong) {
  struct Case {
    const char* label;
    std::string typed;
    bool created;
  };
  const Case cases[] = {
      {"a typed name is used unchanged", "Friday night", true},
      {"an empty name draws Room 1000..9999", "", true},
      {"a name longer than the service takes", std::string(65, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Table t;
    Phone& a = t.Add("Asha");
    ASSERT_TRUE(t.AllConnected());
    a.Do([&] {
      a.lobby().m_RoomNameInputField->TypeText(c.typed);
      a.lobby().OnGeneratingTheRoomButtonClick();
      // Checked before Settle: a name of 65 letters is refused on the phone itself, with the
      // message already showing.
      EXPECT_EQ(a.lobby().m_RoomNameMessage->activeSelf(), !c.created);
    });
    t.Settle();
    a.Do([&] {
      EXPECT_EQ(a.rs().InRoom(), c.created);
      if (!c.created) return;
      const std::string name = a.rs().CurrentRoom()->name();
      EXPECT_EQ(a.rs().CurrentRoom()->maxPlayers(), 8);
      if (!c.typed.empty()) {
        EXPECT_EQ(name, c.typed);
      } else {
        ASSERT_EQ(name.substr(0, 5), "Room ");
        // Skips the five characters of "Room " and reads the rest as a number, which must have
        // four digits.
        const int n = std::stoi(name.substr(5));
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 9999);
      }
    });
  }
}

TEST(LobbyRooms, PartyModeReadyTestAndStartButton) {
  Table t;
  Phone& h = t.Add("Hema");
  Phone& g = t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  for (Phone* p : {&h, &g}) p->Do([&] { p->lobby().OnPartyButtonClicked(); });
  h.Do([&] {
    h.lobby().m_RoomNameInputField->TypeText("Den");
    h.lobby().OnGeneratingTheRoomButtonClick();
  });
  t.Settle();
  // The button shows on the host's phone alone, and only while every player in the room has a
  // ready value of true.
  auto start = [&](Phone& p) { return p.Do([&] { return p.lobby().m_StartGameButton->activeSelf(); }); };
  auto ready = [&](Phone& p, bool v) {
    // Sets the property directly instead of pressing a row's button, then settles so that the
    // host's phone hears of it.
    p.Do([&] { p.rs().SetPlayerProperties(PropertyTable{{"IsPlayerReady", v}}); });
    t.Settle();
  };
  h.Do([&] { EXPECT_TRUE(h.lobby().m_InsideRoomPanel->activeSelf()); });
  EXPECT_FALSE(start(h));
  ready(h, true);
  EXPECT_TRUE(start(h)) << "one ready host alone passes";
  g.Do([&] { g.rs().JoinRoom("Den"); });
  t.Settle();
  EXPECT_FALSE(start(h)) << "a newcomer without a ready value";
  EXPECT_EQ(h.Do([&] { return h.lobby().playerListEntries->size(); }), 2u);
  ready(g, true);
  EXPECT_TRUE(start(h));
  EXPECT_FALSE(start(g)) << "a guest never sees it";
  h.Do([&] { h.lobby().StartGameButtonClick(); });
  t.Settle();
  EXPECT_EQ(h.matches, std::vector<std::string>{"Game"});
  EXPECT_EQ(g.matches, std::vector<std::string>{"Game"});
}

}  // namespace
}  // namespace quorlani
