// A party room with a seat held for a player who lost the network: it neither blocks the start
// nor shares the budget, its row says the player is reconnecting, and the player, back after
// the match began, is not dealt in.
#include <gtest/gtest.h>

#include "menu/MenuKit.hpp"
#include "prizes/SelectingGroup.hpp"
#include "rooms/PartyRoom.hpp"
#include "rules/MatchRecord.hpp"

namespace quorlani {
namespace {

using menutest::Phone;
using menutest::Table;

std::map<int, PartyPlayerListEntity*> Rows(Phone& p) {
  return p.Do([&] { return p.nm().playerListEntries.value_or(std::map<int, PartyPlayerListEntity*>{}); });
}

void PressReady(Table& t, Phone& p) {
  p.Do([&] { p.nm().playerListEntries.value().at(p.rs().LocalPlayer().number())->PlayerReadyButton->Press(); });
  t.Settle();
}

bool StartShown(Phone& p) { return p.Do([&] { return p.nm().StartGameButton->activeSelf(); }); }

TEST(HeldSeat, AnInactiveGuestDoesNotBlockTheStartNorShareTheBudget) {
  Table t;
  Phone& hema = t.Add("Hema");
  Phone& gita = t.Add("Gita");
  Phone& ravi = t.Add("Ravi");
  ASSERT_TRUE(t.AllConnected());
  hema.Do([&] {
    hema.menu().OnCheckCoinsAvailable(true);
    hema.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = hema.Do([&] { return hema.nm().m_secretkeyInputField->text(); });
  for (Phone* g : {&gita, &ravi}) {
    g->Do([&] {
      g->menu().OnCheckCoinsAvailable(true);
      g->device().Find("JoinButton")->Press();
      g->nm().RoomNameInput->TypeText(code);
      g->nm().KVDOnJoinButtonClicked();
    });
    t.Settle();
  }
  PressReady(t, hema);
  PressReady(t, gita);
  EXPECT_FALSE(StartShown(hema)) << "Ravi is here and not ready";
  EXPECT_EQ(hema.Do([&] { return hema.editor().m_totalplayer; }), 3);

  t.service().SetOffline(2, true);  // Ravi's phone loses the network; the service holds his seat
  t.Settle();
  EXPECT_TRUE(StartShown(hema)) << "a held seat does not block the start";
  EXPECT_EQ(hema.Do([&] { return hema.editor().m_totalplayer; }), 2) << "nor share the budget";
  ASSERT_EQ(Rows(hema).size(), 3u);
  EXPECT_EQ(Rows(hema).at(3)->PlayerNameText->text(), "Ravi (reconnecting)");

  // The host starts; Ravi comes back after the match began and is not dealt into it.
  hema.Do([&] { hema.nm().StartGameButtonClick(); });
  t.Run(2);
  const int coins = ravi.data().m_TotalCoins;
  t.service().SetOffline(2, false);
  ravi.Do([&] { ravi.nm().ReconnectButtonPressed(); });
  ASSERT_TRUE(t.StepUntil([&] { return ravi.Do([&] { return !ravi.rs().InRoom() && ravi.rs().IsConnectedAndReady(); }); }, 5));
  t.Run(2);
  EXPECT_EQ(ravi.Do([&] { return ravi.device().scenes().activeScene(); }), "MainMenu");
  EXPECT_EQ(ravi.data().m_TotalCoins, coins) << "never charged for a match it is not in";
  EXPECT_EQ(ravi.Do([&] { return ravi.nm().m_JoinMessage->text(); }), "The match started while you were away.");
}

TEST(HeldSeat, AReloadInAPartyRoomLandsBackInItWithTheReadyFlag) {
  Table t;
  Phone& hema = t.Add("Hema");
  t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  hema.Do([&] {
    hema.menu().OnCheckCoinsAvailable(true);
    hema.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = hema.Do([&] { return hema.nm().m_secretkeyInputField->text(); });
  Phone* gita = &t.Reload(1);  // a fresh page first, so that its store and token are the kept ones
  ASSERT_TRUE(t.AllConnected());
  gita->Do([&] {
    gita->menu().OnCheckCoinsAvailable(true);
    gita->device().Find("JoinButton")->Press();
    gita->nm().RoomNameInput->TypeText(code);
    gita->nm().KVDOnJoinButtonClicked();
  });
  t.Settle();
  PressReady(t, *gita);
  ASSERT_EQ(Rows(hema).at(2)->PlayerReadyButton->GetChild(0)->text(), "I'm Ready!");

  gita = &t.Reload(1);
  ASSERT_TRUE(t.StepUntil([&] { return gita->Do([&] { return gita->rs().InRoom(); }); }, 5)) << "back without a tap";
  t.Settle();
  EXPECT_EQ(gita->Do([&] { return gita->rs().CurrentRoom()->name(); }), code);
  EXPECT_EQ(gita->Do([&] { return gita->rs().LocalPlayer().number(); }), 2) << "the same seat";
  EXPECT_TRUE(gita->Do([&] { return gita->screens().IsShown("CommonUI"); }));
  ASSERT_EQ(Rows(*gita).size(), 2u);
  EXPECT_EQ(Rows(*gita).at(2)->PlayerReadyButton->GetChild(0)->text(), "I'm Ready!") << "its own flag as it was";
  EXPECT_EQ(Rows(hema).at(2)->PlayerReadyButton->GetChild(0)->text(), "I'm Ready!");
  EXPECT_EQ(Rows(hema).at(2)->PlayerNameText->text(), "Gita");
}

// A page that comes back after its held seat went: the menu says why, over the screen it opened
// with, and keeps nothing of the room.
TEST(HeldSeat, APageReloadedAfterItsSeatWentSaysItWasAwayTooLong) {
  Table t;
  Phone& hema = t.Add("Hema");
  t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  hema.Do([&] {
    hema.menu().OnCheckCoinsAvailable(true);
    hema.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = hema.Do([&] { return hema.nm().m_secretkeyInputField->text(); });
  Phone* gita = &t.Reload(1);  // transport 2, with the kept store and token
  ASSERT_TRUE(t.AllConnected());
  gita->Do([&] {
    gita->menu().OnCheckCoinsAvailable(true);
    gita->device().Find("JoinButton")->Press();
    gita->nm().RoomNameInput->TypeText(code);
    gita->nm().KVDOnJoinButtonClicked();
  });
  t.Settle();
  ASSERT_TRUE(gita->Do([&] { return gita->rs().InRoom(); }));
  t.service().SetOffline(2, true);
  t.Run(35);  // the service holds the seat 30 s
  gita = &t.Reload(1);
  ASSERT_TRUE(t.StepUntil([&] { return gita->Do([&] { return gita->screens().IsShown("PopUpResponse"); }); }, 5));
  EXPECT_EQ(gita->Do([&] { return gita->screens().Msg_Text->text(); }), "The match is over: you were away too long.");
  EXPECT_FALSE(gita->Do([&] { return gita->rs().InRoom(); }));
  EXPECT_FALSE(gita->Do([&] { return RoomRecord::Load(gita->device().settings()).has_value(); }));
}

}  // namespace
}  // namespace quorlani
