// A false claim on one of three tickets.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"

namespace quorlani::matchtest {
namespace {

TEST(Bogey, OneTicketGoesOutAndEveryoneHearsOfIt) {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  t.Seat();
  for (Phone* p : t.all()) Mode(*p, false);
  Buy(a, 1);
  Buy(b, 2);
  Buy(c, 3);
  t.Start("Game");
  // The claim has to come early, while the second ticket's top line is still incomplete. The check
  // that follows makes sure of that before the false claim is made.
  ASSERT_TRUE(t.RunUntil([&] { return c.called().size() == 2; }, 16));

  Ticket& out = *c.tickets()[1];
  ASSERT_FALSE(Holds(c, out, PrizeKind::TopLine));
  // Remembered so that the end of the test can tell that new numbers came after the pause.
  const auto called = a.called().size();
  // True means that the claim could be pressed, not that it won.
  ASSERT_TRUE(Claim(c, out, PrizeKind::TopLine));
  EXPECT_TRUE(c.In([] { return Device::Current().log().Contains("LoseGame"); }));
  t.Step(2);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(p->In([] { return Device::Current().log().Contains("Rpc Lose Game Called."); }));
    EXPECT_TRUE(p->Shown("WinnerPanel"));
    EXPECT_EQ(p->gui()->m_message->text(), "Chen's \n  Ticket Boggie");
    EXPECT_EQ(p->state(), GamestatesEnum::Paused);
    EXPECT_EQ(p->gui()->m_ClaimNumber, 6) << "a false claim closes nothing";
  }
  EXPECT_TRUE(out.m_TicketBoggie_msg->activeSelf());
  EXPECT_FALSE(out.m_Ticketnumber->interactable());
  for (int i : {0, 2}) {
    Ticket& other = *c.tickets()[static_cast<std::size_t>(i)];
    EXPECT_FALSE(other.out());
    EXPECT_TRUE(other.m_Ticketnumber->interactable());
  }
  t.Run(3.6);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_FALSE(p->Shown("WinnerPanel"));
    EXPECT_EQ(p->state(), GamestatesEnum::Started);
  }
  t.Run(0.5);
  // Three tickets less the one that went out. Chen still has two in play, so the losing panel must
  // stay hidden.
  EXPECT_EQ(c.board()->TotalTickets, 2);
  EXPECT_FALSE(c.Shown("LosePanel"));
  // Calling goes on, and the out ticket's claims stay shut while the others can still claim.
  ASSERT_TRUE(t.RunUntil([&] { return a.called().size() > called; }, 6));
  // False here because the button on the ticket that is out can no longer be pressed, whichever
  // prize is tried.
  EXPECT_FALSE(Claim(c, out, PrizeKind::MiddleLine));
  EXPECT_TRUE(ClaimButton(*c.tickets()[0], "MiddleLine")->interactable());
}

}  // namespace
}  // namespace quorlani::matchtest
