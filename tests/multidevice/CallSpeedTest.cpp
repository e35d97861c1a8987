// The host-called mode's calling speed: automatic every 3, 5 or 8 s or at Next only, chosen by
// the host before the start or in the match, seen by the guests, kept across a host switch.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"
#include "rules/CallSpeed.hpp"
#include "rules/KVDManager.hpp"

namespace quorlani::matchtest {
namespace {

// Plays host-called matches of three phones at several calling speeds, and checks the times at
// which numbers arrive and the words each phone shows. The host's choice is a player property set
// before the start or stepped by a button in the match. A hook run after the table's steps records
// arrivals, so a test drives the table until enough numbers have come and then compares the gaps
// between them. Times count from the loading of the match.
constexpr double kFrame = Table::kStep;

struct SpeedMatch {
  Table t;
  Arrivals arrivals;
  // The references are bound by calling Add on `t`, so `t` must stay declared above them. Asha is
  // added first and acts as the host.
  Phone& host = t.Add("Asha");
  Phone& guest = t.Add("Bilal");
  Phone& third = t.Add("Chen");
  // `speed`: what the host chose on the room screen before the start; none: it chose nothing.
  explicit SpeedMatch(std::optional<int> speed) {
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, false, true);
      Buy(*p, 1);
    }
    // With no choice the property is left unset, which is how the default speed gets tested.
    if (speed)
      host.In([&] { host.rs->SetPlayerProperties(PropertyTable{{std::string(protocol::kCallSpeed), *speed}}); });
    // Set before Start so that the first arrival is recorded too. The hook captures `this`, so a
    // moved or copied SpeedMatch would leave it pointing at the old object.
    t.afterStep = [this] { arrivals.Watch(t); };
    t.Start("Kelvado");
    t.Step(2);
  }
  Element* Find(Phone& p, const std::string& name) {
    return p.In([&] { return Device::Current().sceneRoot().FindDescendant(name); });
  }
  // A missing element and an inactive one both give "(hidden)", so comparing with the expected
  // words also proves that the text is visible.
  std::string Shown(Phone& p) {
    Element* e = Find(p, "CallSpeedText");
    return e && e->activeInHierarchy() ? e->text() : "(hidden)";
  }
};

TEST(CallSpeed, AutomaticCallsComeAtTheChosenInterval) {
  struct Row {
    std::optional<int> chosen;
    double every;
    const char* words;
  };
  for (const Row& r : {Row{3, 3, "A number every 3 s"}, Row{5, 5, "A number every 5 s"}, Row{8, 8, "A number every 8 s"},
                       Row{std::nullopt, 5, "A number every 5 s"}}) {
    SCOPED_TRACE(r.every);
    SpeedMatch m(r.chosen);
    // The fifth number is due at 2 + 5 * every, so the limit leaves one interval and a second to
    // spare: at 3 s it is due at 17 and the limit is 21.
    ASSERT_TRUE(m.t.RunUntil([&] { return m.third.called().size() == 5; }, 2 + 6 * r.every + 1));
    const auto& at = m.arrivals.of(m.host);
    EXPECT_NEAR(at[0], 2 + r.every, 2 * kFrame) << "one countdown and one interval";
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], r.every, 1.5 * kFrame) << i;
    for (Phone* p : m.t.all()) {
      SCOPED_TRACE(p->name);
      EXPECT_EQ(m.Shown(*p), r.words) << "every phone shows the choice";
      EXPECT_EQ(p->called(), m.host.called());
    }
  }
}

TEST(CallSpeed, AtNextOnlyNothingComesUntilTheHostPressesNext) {
  SpeedMatch m(0);
  // Five times the longest automatic interval, so a timer left running at any speed would show.
  m.t.Run(40);
  EXPECT_TRUE(m.host.called().empty()) << "no automatic call";
  for (Phone* p : m.t.all()) EXPECT_EQ(m.Shown(*p), "The host calls each number with Next") << p->name;
  Element* next = m.Find(m.host, "NextButton");
  ASSERT_TRUE(m.host.Press(next));
  EXPECT_EQ(m.host.called().size(), 1u) << "at once";
  // A press must not start a timer either: the count has to stay at one.
  m.t.Run(20);
  EXPECT_EQ(m.host.called().size(), 1u);
  EXPECT_EQ(m.guest.called(), m.host.called());
  // The end still comes after the ninetieth.
  ASSERT_TRUE(m.t.RunUntil([&] {
    // Next is pressed at each check of the condition, so the remaining 89 numbers fit in 30 s
    // without any interval.
    m.host.Press(next);
    return m.host.called().size() == 90;
  }, 30));
  // The end begins 5 s after the ninetieth number, and the popup needs a moment more.
  m.t.Run(5.6);
  for (Phone* p : m.t.all()) EXPECT_TRUE(p->Shown("ExitGamePopup")) << p->name;
}

TEST(CallSpeed, TheHostChangesItInTheMatchAndTheGuestsSeeIt) {
  SpeedMatch m(5);
  Element* step = m.Find(m.host, "SpeedButton");
  ASSERT_NE(step, nullptr);
  EXPECT_TRUE(step->activeInHierarchy());
  EXPECT_EQ(step->text(), "Every 5 s");
  Element* guestStep = m.Find(m.guest, "SpeedButton");
  // Either form will do: no such button on the guest, or one that is not shown.
  EXPECT_TRUE(!guestStep || !guestStep->activeInHierarchy()) << "a guest has no speed control";
  ASSERT_TRUE(m.t.RunUntil([&] { return m.host.called().size() == 1; }, 8));
  ASSERT_TRUE(m.host.Press(step));  // 5 → 8
  m.t.Step(3);
  EXPECT_EQ(step->text(), "Every 8 s");
  for (Phone* p : m.t.all()) EXPECT_EQ(m.Shown(*p), "A number every 8 s") << p->name;
  ASSERT_TRUE(m.t.RunUntil([&] { return m.host.called().size() == 4; }, 30));
  const auto& at = m.arrivals.of(m.host);
  // The gap from at[0] to at[1] is left out because the speed changed inside it. Both gaps checked
  // here began after the change.
  EXPECT_NEAR(at[2] - at[1], 8, 1.5 * kFrame);
  EXPECT_NEAR(at[3] - at[2], 8, 1.5 * kFrame);
  ASSERT_TRUE(m.host.Press(step));  // 8 → Next only
  m.t.Step(3);
  for (Phone* p : m.t.all()) EXPECT_EQ(m.Shown(*p), "The host calls each number with Next") << p->name;
  m.t.Run(20);
  EXPECT_EQ(m.host.called().size(), 4u);
  ASSERT_TRUE(m.host.Press(step));  // round to 3
  m.t.Step(3);
  EXPECT_EQ(step->text(), "Every 3 s");
  for (Phone* p : m.t.all()) EXPECT_EQ(m.Shown(*p), "A number every 3 s") << p->name;
}

TEST(CallSpeed, AGuestCannotSetItAndANewHostCarriesOnAtTheChosenSpeed) {
  SpeedMatch m(3);
  // The guest writes the same property key as the host, but on its own player.
  m.guest.In([&] {
    RoomService::Current().SetPlayerProperties(PropertyTable{{std::string(protocol::kCallSpeed), 0}});
  });
  m.t.Step(3);
  for (Phone* p : m.t.all()) EXPECT_EQ(m.Shown(*p), "A number every 3 s") << p->name << ": only the host's counts";
  EXPECT_FALSE(m.guest.In([] { return RoomService::Current().LocalPlayer().properties().Has(protocol::kCallSpeed); }))
      << "a guest takes back a speed of its own";
  ASSERT_TRUE(m.t.RunUntil([&] { return m.guest.called().size() == 2; }, 12));
  m.host.In([&] { m.host.rs->LeaveRoom(); });
  ASSERT_TRUE(m.t.RunUntil([&] { return m.guest.rs->IsMasterClient() || m.third.rs->IsMasterClient(); }, 5));
  Phone& next = m.guest.rs->IsMasterClient() ? m.guest : m.third;
  // Counted after the switch. With 2 numbers before it, the gap checked below is at[4] - at[3],
  // both called by the new host; the gap across the switch itself is not measured.
  const std::size_t before = next.called().size();
  ASSERT_TRUE(m.t.RunUntil([&] { return next.called().size() == before + 3; }, 15));
  const auto& at = m.arrivals.of(next);
  EXPECT_NEAR(at[before + 2] - at[before + 1], 3, 1.5 * kFrame) << "the new host calls every 3 s";
  for (Phone* p : {&m.guest, &m.third}) EXPECT_EQ(m.Shown(*p), "A number every 3 s") << p->name;
}

}  // namespace
}  // namespace quorlani::matchtest
