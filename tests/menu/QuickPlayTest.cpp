/*
 * Plays quick play on simulated phones, from the button presses to the loaded match, and checks
 * which room each phone ends up in. The cases with a Table put their phones round one shared
 * service and move simulated time on with Run, so that joins, waits and scene loads happen in a
 * fixed order. Room and manager state is read inside a phone's Do. The last case opens a bare
 * device with nothing to connect to, and follows the wait until it gives up.
 */
#include <gtest/gtest.h>

#include "menu/MenuKit.hpp"
#include "rooms/MenuRoads.hpp"

namespace quorlani {
namespace {

using menutest::Phone;
using menutest::Table;

// Buys `tickets` for quick play and confirms, as the main screen's controls do.
void QuickPlay(Phone& p, int tickets) {
  p.Do([&] {
    p.device().Find("QuickPlayButton")->Press();
    p.device().Find("Ticket" + std::to_string(tickets))->Press();
    p.device().Find("ConfirmButton")->Press();
  });
}

TEST(QuickPlay, AloneTheRandomJoinFailsARoomOfSixIsMadeAndTenSecondsLaterTheMatchLoads) {
  Table t;
  Phone& a = t.Add("Asha");
  ASSERT_TRUE(t.AllConnected());
  QuickPlay(a, 2);
  EXPECT_TRUE(a.Shown("Loading"));
  EXPECT_EQ(a.Do([&] { return a.rs().LocalPlayer().properties().GetInt("NumberOfTickets"); }), 2);
  t.Run(9.8);
  a.Do([&] {
    ASSERT_TRUE(a.rs().InRoom());
    EXPECT_EQ(a.rs().CurrentRoom()->maxPlayers(), 6);
    EXPECT_EQ(a.rs().CurrentRoom()->pool(), MenuRoads::kQuickPlayPool);
    EXPECT_TRUE(a.rs().CurrentRoom()->isOpen());
    EXPECT_GT(a.gm().LoadingSlider->value(), 9.5f);
  });
  EXPECT_TRUE(a.matches.empty());
  // Brackets the ten-second wait: nothing has loaded at 9.8 seconds, and the match has by 10.1.
  t.Run(0.3);
  EXPECT_EQ(a.matches, std::vector<std::string>{"Game"});
  a.Do([&] {
    EXPECT_FALSE(a.rs().CurrentRoom()->isOpen());
    EXPECT_FALSE(a.rs().CurrentRoom()->isVisible());
    EXPECT_FALSE(a.data().m_isParty);
    EXPECT_FALSE(a.data().m_isnumberGenerator);
    EXPECT_EQ(t.service().engine().stats().rooms, 1u);
  });
}

TEST(QuickPlay, ALaterPlayerJoinsTheOpenRoomAndTheHostsWaitBringsEveryoneIn) {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bala");
  ASSERT_TRUE(t.AllConnected());
  QuickPlay(a, 1);
  t.Run(3);
  QuickPlay(b, 3);
  t.Settle();
  b.Do([&] { EXPECT_EQ(b.rs().CurrentRoom()->playerCount(), 2); });
  // Bala confirmed three seconds after Asha, so about 10.2 seconds into Asha's wait Bala's own
  // still has nearly three to go. A match on Bala's phone now can only have come through the host.
  t.Run(7.2);  // Asha's ten seconds
  EXPECT_EQ(a.matches, std::vector<std::string>{"Game"});
  EXPECT_EQ(b.matches, std::vector<std::string>{"Game"});
  t.Run(4);  // Bala's own wait died with the menu
  EXPECT_EQ(b.matches.size(), 1u);
  EXPECT_EQ(t.service().engine().stats().rooms, 1u);
}

TEST(QuickPlay, NeverLandsInAWaitingPartyRoom) {
  Table t;
  Phone& host = t.Add("Hema");
  Phone& a = t.Add("Asha");
  ASSERT_TRUE(t.AllConnected());
  host.Do([&] {
    host.menu().OnCheckCoinsAvailable(true);
    host.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = host.Do([&] { return host.rs().CurrentRoom()->name(); });
  // The host's room is open, visible and far from full at this point, so only the kind of room
  // keeps a random join out of it.
  QuickPlay(a, 1);
  t.Run(10.3);
  a.Do([&] { EXPECT_NE(a.rs().CurrentRoom()->name(), code); });
  host.Do([&] {
    EXPECT_EQ(host.rs().CurrentRoom()->playerCount(), 1);
    EXPECT_TRUE(host.rs().CurrentRoom()->isOpen());
    EXPECT_TRUE(host.rs().CurrentRoom()->isVisible());
  });
  EXPECT_TRUE(host.matches.empty());
}

TEST(QuickPlay, AFailedRandomJoinMakesExactlyOneRoomWhicheverControllerAsked) {
  struct Case {
    const char* label;
    bool byLobby;
    int maxPlayers;
  };
  // The room size tells which controller answered the failed join: 6 for the main menu, 8 for the
  // lobby. If both answered, the second attempt would show in the log or as a second room.
  const Case cases[] = {{"the main menu's quick play", false, 6}, {"the lobby's", true, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Table t;
    Phone& a = t.Add("Asha");
    ASSERT_TRUE(t.AllConnected());
    a.Do([&] {
      a.nm().OnPlayButtonClicked();  // both controllers would answer
      if (c.byLobby)
        a.lobby().ConformBuyTicket();
      else
        a.gm().ConfirmTicket();
    });
    t.Settle();
    a.Do([&] {
      ASSERT_TRUE(a.rs().InRoom());
      EXPECT_EQ(a.rs().CurrentRoom()->maxPlayers(), c.maxPlayers);
      EXPECT_FALSE(a.device().log().ContainsPart("already in a room or joining one"));
    });
    EXPECT_EQ(t.service().engine().stats().rooms, 1u);
  }
}

TEST(QuickPlay, NoRoomReachedEndsTheWaitWithAWayBack) {
  testkit::MenuDevice dev;  // no service to reach
  testkit::LoggedInBefore(dev->settings(), "Asha", "800");
  dev.Open();
  auto& gm = *GameManager::instance();
  NetworkManager::Instance()->OnPlayButtonClicked();
  gm.ConfirmTicket();
  // Without a room the wait runs to fifteen seconds, not ten: at 14.9 the loading panel is still
  // up, and at 15.1 the no-room panel has replaced it.
  dev.Advance(14.9);
  EXPECT_TRUE(gm.Loading->activeSelf());
  EXPECT_FALSE(gm.m_NoRoomPanel->activeSelf());
  EXPECT_TRUE(gm.IsTimer);
  EXPECT_FALSE(gm.loadgame);
  dev.Advance(0.2);
  EXPECT_FALSE(gm.Loading->activeSelf());
  EXPECT_TRUE(gm.m_NoRoomPanel->activeSelf());
  EXPECT_EQ(dev->scenes().loadCount(), 1);  // no match
  gm.m_NoRoomPanel->FindChild("BackButton")->Press();
  EXPECT_FALSE(gm.m_NoRoomPanel->activeSelf());
  EXPECT_TRUE(dev.Shown("Main_Screen"));
}

}  // namespace
}  // namespace quorlani
