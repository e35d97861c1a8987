// The host-called mode taken the way a player takes it: "Call the numbers yourself", a room,
// ready, start; then the match itself, played to its end on every phone.
#include <gtest/gtest.h>

#include "menu/MenuKit.hpp"
#include "prizes/CoinManager.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rooms/PartyRoom.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/RandomNumber.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"
#include "rules/TicketOverview.hpp"

namespace quorlani {
namespace {

using menutest::Phone;
using menutest::Table;

// Marks what was called and claims every offered prize whose pattern holds, as a player would.
void Play(Phone& p) {
  // Can be called on every step: it does nothing until the match's objects exist.
  p.Do([&] {
    auto* gui = GameplayUIcontroller::Instance();
    auto* rn = RandomNumber::Instance();
    if (!gui || !rn || !gui->m_TicketParent) return;
    const auto& called = rn->m_RandomNumbers;
    for (Ticket* t : gui->m_TicketParent->GetComponentsInChildren<Ticket>()) {
      if (t->out()) continue;
      for (Element* cell : t->ttg->button) {
        if (cell->text().empty()) continue;
        const int n = std::stoi(cell->text());
        // A cell is pressed only when its number has been called and isn't in m_TicketNumbers yet,
        // so a later pass leaves earlier marks alone.
        const bool marked = std::find(t->m_TicketNumbers.begin(), t->m_TicketNumbers.end(), n) != t->m_TicketNumbers.end();
        if (!marked && std::find(called.begin(), called.end(), n) != called.end()) cell->Press();
      }
      for (Element* b : t->m_Winbuttons) {
        const auto kind = prizeKindByClaimButton(b->name());
        // Holds is asked after the marking above, so a number called since the last pass can
        // complete a pattern and be claimed in the same pass.
        if (!kind || !b->activeSelf() || !b->interactable() || !t->Holds(*kind)) continue;
        // The claim goes through the ticket's panel, opened by pressing its number; Back follows
        // only while the ticket is still in play.
        if (!t->m_ClaimTicketPanel->activeSelf()) t->m_Ticketnumber->Press();
        b->Press();
        if (!t->out()) t->Back();
      }
    }
  });
}

// Gives -1 while the phone has no match controller, so waiting for 0 or more also waits for the
// match to be there.
int Open(Phone& p) {
  return p.Do([] { return GameplayUIcontroller::Instance() ? GameplayUIcontroller::Instance()->m_ClaimNumber : -1; });
}
// Counts from this phone's own board, so that two phones can be compared; 0 while there is no
// board.
int Won(Phone& p) {
  return p.Do([] {
    auto* gui = GameplayUIcontroller::Instance();
    auto* board = gui && gui->m_TicketParent ? gui->m_TicketParent->GetComponentInChildren<TicketOverview>() : nullptr;
    int n = 0;
    if (board)
      for (const auto& k : kPrizeKinds) n += board->IsWon(k.kind) ? 1 : 0;
    return n;
  });
}
bool Ended(Phone& p) {
  return p.Do([&] { return p.screens().IsShown("ScoreBoard") || p.screens().IsShown("ExitGamePopup"); });
}

// Opens a room on `host` and brings `guest` into it: host-called or party.
void OpenRoom(Table& t, Phone& host, Phone& guest, bool party) {
  // The flag given to OnCheckCoinsAvailable picks the mode, and both phones are given the same
  // one.
  host.Do([&] {
    host.menu().OnCheckCoinsAvailable(party);
    host.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = host.Do([&] { return host.nm().m_secretkeyInputField->text(); });
  guest.Do([&] {
    guest.menu().OnCheckCoinsAvailable(party);
    guest.device().Find("JoinButton")->Press();
    guest.nm().RoomNameInput->TypeText(code);
    guest.nm().KVDOnJoinButtonClicked();
  });
  t.Settle();
}

// activeInHierarchy also looks at the parents, so an element inside a hidden panel counts as not
// visible, as does a name that isn't found.
bool Visible(Phone& p, const std::string& name) {
  Element* e = p.Named(name);
  return e && p.Do([&] { return e->activeInHierarchy(); });
}

// Follows the choice from the host's toggles to the guest's text and then into the match, where
// the last speed chosen, 8 s, must set the pace of the calls.
TEST(HostCalledRoad, TheHostChoosesTheCallSpeedInTheRoomAndTheGuestSeesIt) {
  Table t;
  Phone& host = t.Add("Hema");
  Phone& guest = t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  for (Phone* p : {&host, &guest}) p->device().scenes().Register("Kelvado", scenes::BuildKelvado);
  OpenRoom(t, host, guest, false);
  EXPECT_TRUE(Visible(host, "CallSpeedChoices"));
  EXPECT_FALSE(Visible(guest, "CallSpeedChoices")) << "the guest only reads it";
  for (Phone* p : {&host, &guest}) EXPECT_EQ(p->Named("CallSpeedText")->text(), "A number every 5 s");
  EXPECT_TRUE(host.Named("Speed5")->isOn());
  // Only the new toggle is switched on here; the check on Speed5 shows that the old one goes off
  // by itself.
  host.Do([&] { host.Named("Speed3")->SetIsOn(true); });
  t.Settle();
  EXPECT_FALSE(host.Named("Speed5")->isOn());
  EXPECT_TRUE(Visible(guest, "CallSpeedText"));
  EXPECT_EQ(guest.Named("CallSpeedText")->text(), "A number every 3 s");
  host.Do([&] { host.Named("Speed0")->SetIsOn(true); });
  t.Settle();
  EXPECT_EQ(guest.Named("CallSpeedText")->text(), "The host calls each number with Next");
  host.Do([&] { host.Named("Speed8")->SetIsOn(true); });
  t.Settle();

  for (Phone* p : {&host, &guest}) {
    p->Do([&] {
      p->nm().playerListEntries.value().at(p->rs().LocalPlayer().number())->PlayerReadyButton->Press();
    });
    t.Settle();
  }
  host.Do([&] { host.nm().StartGameButton->Press(); });
  ASSERT_TRUE(t.StepUntil([&] { return Open(host) >= 0 && Open(guest) >= 0; }));
  auto called = [&](Phone& p) {
    return p.Do([] { return RandomNumber::Instance() ? RandomNumber::Instance()->m_RandomNumbers.size() : 0u; });
  };
  // The first number is due at 2 + 8 = 10 s: at 9.5 s none has come, and 1 s later, at 10.5 s,
  // there is one.
  t.Run(9.5);
  EXPECT_EQ(called(guest), 0u) << "2 s of countdown and 8 s";
  t.Run(1);
  EXPECT_EQ(called(guest), 1u);
  EXPECT_EQ(guest.Named("CallSpeedText")->text(), "A number every 8 s");
}

// The counterpart of the test above: in party mode the speed row is hidden on both phones, and
// neither player carries a speed property.
TEST(HostCalledRoad, APartyRoomShowsNoCallSpeed) {
  Table t;
  Phone& host = t.Add("Hema");
  Phone& guest = t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  OpenRoom(t, host, guest, true);
  for (Phone* p : {&host, &guest}) {
    EXPECT_FALSE(Visible(*p, "CallSpeed"));
    EXPECT_FALSE(p->Do([&] { return p->rs().LocalPlayer().properties().Has(protocol::kCallSpeed); }));
  }
}

TEST(HostCalledRoad, TheMatchTheMenuStartsPlaysPastItsFirstPrizeToItsEnd) {
  Table t;
  Phone& host = t.Add("Hema");
  Phone& guest = t.Add("Gita");
  ASSERT_TRUE(t.AllConnected());
  for (Phone* p : {&host, &guest}) p->device().scenes().Register("Kelvado", scenes::BuildKelvado);
  host.Do([&] {
    host.menu().OnCheckCoinsAvailable(false);
    host.nm().OnHostButtonClicked();
  });
  t.Settle();
  const std::string code = host.Do([&] { return host.nm().m_secretkeyInputField->text(); });
  guest.Do([&] {
    guest.menu().OnCheckCoinsAvailable(false);
    guest.device().Find("JoinButton")->Press();
    guest.nm().RoomNameInput->TypeText(code);
    guest.nm().KVDOnJoinButtonClicked();
  });
  t.Settle();
  for (Phone* p : {&host, &guest}) {
    p->Do([&] {
      p->nm().playerListEntries.value().at(p->rs().LocalPlayer().number())->PlayerReadyButton->Press();
    });
    t.Settle();
  }
  // Read before the start, so that the ticket price taken for the match shows as a difference.
  const int hostCoins = host.data().m_TotalCoins, guestCoins = guest.data().m_TotalCoins;
  host.Do([&] { host.nm().StartGameButton->Press(); });
  ASSERT_TRUE(t.StepUntil([&] { return Open(host) >= 0 && Open(guest) >= 0; }));
  t.Run(2);
  for (Phone* p : {&host, &guest}) {
    SCOPED_TRACE(p->device().name());
    EXPECT_EQ(Open(*p), 6) << "the six claim buttons' prizes are open";
  }
  EXPECT_EQ(host.data().m_TotalCoins, hostCoins - 100) << "one ticket price, once";
  EXPECT_EQ(guest.data().m_TotalCoins, guestCoins - 100);

  bool over = false;
  // Bounds the wait at 5 * 90 + 40 = 490 s of game time, turned into steps; a match that doesn't
  // end fails the assertion below instead of hanging the test.
  for (int i = 0; i < static_cast<int>((5 * 90 + 40) / menutest::kStep) && !over; ++i) {
    t.Step();
    Play(host);
    Play(guest);
    over = Ended(host) && Ended(guest);
  }
  ASSERT_TRUE(over);
  EXPECT_GE(Won(host), 2) << "past its first prize";
  EXPECT_EQ(Won(host), Won(guest));
  // Each prize won closes one of the six: with 2 won, 4 stay open, and both phones must agree.
  EXPECT_EQ(Open(host), 6 - Won(host));
  EXPECT_EQ(Open(guest), Open(host));
}

}  // namespace
}  // namespace quorlani
