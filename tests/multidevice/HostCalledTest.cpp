// The host-called mode: the host's Next and Pause, what guests see, and its end.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"
#include "rules/KVDManager.hpp"

namespace quorlani::matchtest {
namespace {

// Starts a two-phone match in which the host has Next and Pause buttons, and presses them to see
// how they act on the 5 s calling interval. The buttons hang under the KVDManager's parent
// element, which is inactive on a guest. Presses are checked on the host at once, while a guest is
// compared only after further steps. The last test carries the calling to ninety numbers and
// follows the end of the match.
constexpr double kFrame = Table::kStep;

struct HostCalled {
  Table t;
  Arrivals arrivals;
  // Bound by Add on `t`, which must therefore be declared first; the first phone added is the
  // host.
  Phone& host = t.Add("Asha");
  Phone& guest = t.Add("Bilal");
  HostCalled() {
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, false, true);
      Buy(*p, 1);
    }
    t.afterStep = [this] { arrivals.Watch(t); };
    t.Start("Kelvado");
    t.Step(2);
  }
  // Looks under the manager's own parent element and not through the whole scene. It must run in
  // the phone's In, since the manager's instance belongs to the current device.
  Element* Control(Phone& p, const std::string& name) {
    return p.In([&] { return KVDManager::Instance()->m_Parent->FindChild(name); });
  }
  // Counts from the same zero as the recorded arrivals, so the two can be subtracted.
  double Since(Phone& p) { return p.now() - p.loadedAt; }
};

TEST(HostCalled, OnlyTheHostSeesTheControls) {
  HostCalled m;
  Element* hostParent = m.host.In([] { return KVDManager::Instance()->m_Parent; });
  Element* guestParent = m.guest.In([] { return KVDManager::Instance()->m_Parent; });
  EXPECT_TRUE(hostParent->activeInHierarchy());
  ASSERT_NE(m.Control(m.host, "NextButton"), nullptr);
  ASSERT_NE(m.Control(m.host, "PauseButton"), nullptr);
  EXPECT_TRUE(m.Control(m.host, "NextButton")->activeInHierarchy());
  EXPECT_EQ(m.Control(m.host, "NextButton")->localScale().x, 1.f);
  EXPECT_FALSE(guestParent->activeInHierarchy());
  EXPECT_EQ(m.guest.In([] { return Device::Current().Find("NextButton"); }), nullptr) << "nothing shown on a guest";
}

TEST(HostCalled, ChargesItsOneTicketOnceAndListsNoPrizes) {
  HostCalled m;
  // Gives a second charge time to show before the wallet is read: one ticket costs 100, so 4900
  // must be left.
  m.t.Run(2);
  for (Phone* p : m.t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->data().m_TotalCoins, 5000 - 100) << "the ticket dealt, charged once";
    EXPECT_TRUE(p->rowTexts().empty());
    EXPECT_EQ(p->cm()->m_TotalMoney, 0);
  }
}

TEST(HostCalled, NextCallsAtOnceAndRestartsTheInterval) {
  HostCalled m;
  ASSERT_TRUE(m.t.RunUntil([&] { return m.host.called().size() == 1; }, 8));
  EXPECT_NEAR(m.arrivals.of(m.host)[0], 7, 2 * kFrame);
  // The first number came at 7, so the press falls at about 8. An interval left alone would bring
  // the next at 12, 4 s after the press; a restarted one brings it at 13.
  m.t.Run(1);
  const double press = m.Since(m.host);
  ASSERT_TRUE(m.host.Press(m.Control(m.host, "NextButton")));
  // No step lies between the press and this check, so the call must happen within the press
  // itself.
  EXPECT_EQ(m.host.called().size(), 2u) << "at once";
  m.t.Step(2);
  EXPECT_EQ(m.guest.called(), m.host.called());
  ASSERT_TRUE(m.t.RunUntil([&] { return m.host.called().size() == 3; }, 6));
  EXPECT_NEAR(m.arrivals.of(m.host)[2] - press, 5, 2 * kFrame) << "5 s after the press, not 4";
}

TEST(HostCalled, PauseStopsTheCallingAndResumeCallsAtOnceWhenTheIntervalIsOver) {
  HostCalled m;
  ASSERT_TRUE(m.t.RunUntil([&] { return m.host.called().size() == 1; }, 8));
  Element* pause = m.Control(m.host, "PauseButton");
  auto* p = m.host.In([&] { return pause->GetComponent<Pause>(); });
  ASSERT_TRUE(m.host.Press(pause));
  EXPECT_EQ(pause->GetChild(0)->text(), "Resume");
  EXPECT_EQ(pause->color(), p->SelectedColor);
  // The button still takes the press while paused; it is the call that is held back.
  EXPECT_TRUE(m.host.Press(m.Control(m.host, "NextButton")));
  EXPECT_EQ(m.host.called().size(), 1u) << "Next does nothing while paused";
  // Twice the interval, so a call is overdue when the pause is lifted and must come on the very
  // next step.
  m.t.Run(10);
  EXPECT_EQ(m.host.called().size(), 1u);
  ASSERT_TRUE(m.host.Press(pause));
  EXPECT_EQ(pause->GetChild(0)->text(), "Pause");
  EXPECT_EQ(pause->color(), p->NormalColor);
  m.t.Step();
  EXPECT_EQ(m.host.called().size(), 2u) << "on the next frame";
  // Guests need no flag of their own: they stop getting numbers because the host sends none.
  EXPECT_FALSE(m.guest.rn()->m_pause) << "the flag stays on the host's device";
}

TEST(HostCalled, AfterTheNinetiethNextDoesNothingAndTheExitPopupFollows) {
  HostCalled m;
  Element* next = m.Control(m.host, "NextButton");
  // Pressing at each check reaches ninety well inside the limit, where the 5 s interval alone
  // would take over seven minutes.
  ASSERT_TRUE(m.t.RunUntil([&] {
    m.host.Press(next);
    return m.host.called().size() == 90;
  }, 30));
  const double ninetieth = m.host.now();
  m.host.Press(next);
  EXPECT_EQ(m.host.called().size(), 90u);
  // The match must still be running 4.9 s after the last number and be paused by 5.1 s.
  m.t.RunUntil([&] { return m.host.now() >= ninetieth + 4.9; }, 6);
  EXPECT_NE(m.host.state(), GamestatesEnum::Paused);
  m.t.RunUntil([&] { return m.host.now() >= ninetieth + 5.1; }, 6);
  EXPECT_EQ(m.host.state(), GamestatesEnum::Paused);
  // The pause comes first and the popup within the next half second, so the order of the two is
  // checked as well.
  EXPECT_FALSE(m.host.Shown("ExitGamePopup"));
  m.t.Run(0.5);
  for (Phone* p : m.t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(p->Shown("ExitGamePopup"));
    EXPECT_FALSE(p->Shown("ScoreBoard"));
    EXPECT_FALSE(p->cm()->m_scoreboard->activeSelf()) << "not a party";
  }
}

}  // namespace
}  // namespace quorlani::matchtest
