// The number caller across phones: when numbers come, the end of the calling, pauses, and a
// host that leaves in the middle.
#include <gtest/gtest.h>

#include <set>

#include "multidevice/MatchTable.hpp"

namespace quorlani::matchtest {
namespace {

// Runs whole matches on simulated phones and checks when the automatic caller draws, what stops or
// delays it, and how a new host takes over. CallerMatch seats the phones, gives them a mode and a
// ticket, and starts the scene; a hook then records when numbers reach each phone. Expected times
// follow from a countdown plus 5 s intervals, with a few frames of tolerance for stepping and for
// the trip between phones.
constexpr double kFrame = Table::kStep;

struct CallerMatch {
  Table t;
  Arrivals arrivals;
  // Call it once per match, with at most three phones, since there are three names. The scene also
  // decides the mode: "Kelvado" needs the host-called flag set on every phone before the start.
  void Open(int phones, const std::string& scene = "Game") {
    const char* names[] = {"Asha", "Bilal", "Chen"};
    for (int i = 0; i < phones; ++i) t.Add(names[i]);
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, false, scene == "Kelvado");
      Buy(*p, 1);
    }
    t.afterStep = [this] { arrivals.Watch(t); };
    t.Start(scene);
  }
};

TEST(Caller, TheFirstNumberComesOneCountdownAndOneIntervalAfterOpening) {
  struct Row {
    const char* scene;
    double first;
  };
  // The interval is 5 s in both scenes and the countdown differs: 5 + 5 = 10 for "Game", 2 + 5 = 7
  // for "Kelvado".
  for (const Row& r : {Row{"Game", 10}, Row{"Kelvado", 7}}) {
    SCOPED_TRACE(r.scene);
    CallerMatch c;
    c.Open(2, r.scene);
    // Stops 0.2 s short of the due time, then runs 0.2 s past it, so an early number and a late
    // one both fail.
    c.t.Run(r.first - 0.2);
    EXPECT_TRUE(c.t[0].called().empty());
    c.t.Run(0.4);
    ASSERT_EQ(c.arrivals.of(c.t[0]).size(), 1u);
    EXPECT_NEAR(c.arrivals.of(c.t[0])[0], r.first, 2 * kFrame) << "host";
    ASSERT_EQ(c.arrivals.of(c.t[1]).size(), 1u);
    EXPECT_NEAR(c.arrivals.of(c.t[1])[0], r.first, 3 * kFrame) << "guest";
  }
}

TEST(Caller, NinetyNumbersEveryFiveSecondsThenTheEndSequence) {
  CallerMatch m;
  Table& t = m.t;
  Arrivals& arrivals = m.arrivals;
  m.Open(2);
  Phone& host = t[0];
  Phone& guest = t[1];
  // The ninetieth number is due at 10 + 89 * 5 = 455 s; the limit is 462.
  ASSERT_TRUE(t.RunUntil([&] { return guest.called().size() == 90; }, 10 + 5 * 90 + 2));
  const auto& times = arrivals.of(host);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 5, 1.5 * kFrame) << i;
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->called(), host.called()) << "the same order everywhere";
    EXPECT_EQ(std::set<int>(p->called().begin(), p->called().end()).size(), 90u);
    // Each phone takes called numbers out of its own container, guests included, so after ninety
    // calls nothing is left in it.
    EXPECT_TRUE(p->rn()->m_Random_Container.empty());
    EXPECT_EQ(p->rn()->NumberImageParent->childCount(), 5) << "the strip keeps five";
    EXPECT_EQ(p->rn()->NumberImageParent->GetChild(0)->text(), std::to_string(p->called().back()));
    // The board's children run from 1 to 90, so number n sits at index n - 1.
    EXPECT_EQ(p->gui()->m_sidenumberspanel->GetChild(p->called().back() - 1)->color(), p->gui()->m_selectedColor);
  }
  // The end sequence is timed from here on the host's clock. The 0.1 s margins on either side of 5
  // s absorb the frames between the host's call and the guest's receipt.
  const double ninetieth = host.now();
  t.RunUntil([&] { return host.now() >= ninetieth + 4.9; }, 6);
  EXPECT_NE(host.state(), GamestatesEnum::Paused) << "not at once";
  t.RunUntil([&] { return host.now() >= ninetieth + 5.1; }, 6);
  EXPECT_EQ(host.state(), GamestatesEnum::Paused) << "Gameover, then Paused by the end of the game";
  EXPECT_FALSE(host.Shown("ScoreBoard"));
  // The scoreboard is due 15 s after the pause, so 20 s after the ninetieth number.
  t.RunUntil([&] { return host.now() >= ninetieth + 5 + 15.1; }, 20);
  for (Phone* p : t.all()) EXPECT_TRUE(p->Shown("ScoreBoard")) << p->name;
}

// Index 0 holds the newest entry and the one dropped is not the oldest, so the first call stays at
// the far end of the strip for good.
TEST(Caller, TheStripDropsItsFourthEntryOnceItHoldsFive) {
  CallerMatch m;
  Table& t = m.t;
  m.Open(1);
  Phone& p = t[0];
  ASSERT_TRUE(t.RunUntil([&] { return p.called().size() == 7; }, 10 + 5 * 7 + 1));
  const auto& c = p.called();
  std::vector<std::string> strip;
  for (Element* e : p.rn()->NumberImageParent->children()) strip.push_back(e->text());
  // Calls 1..5 fill it; call 6 drops the entry at index 3 (call 2), call 7 drops call 3.
  const std::vector<std::string> expected{std::to_string(c[6]), std::to_string(c[5]), std::to_string(c[4]),
                                          std::to_string(c[3]), std::to_string(c[0])};
  EXPECT_EQ(strip, expected);
  EXPECT_EQ(p.rn()->NumberImageParent->GetChild(0)->localScale().x, 1.3f);
}

TEST(Caller, AnAnnouncementTwoSecondsAfterACallDelaysTheNextOneByItsLength) {
  CallerMatch m;
  Table& t = m.t;
  Arrivals& arrivals = m.arrivals;
  m.Open(2);
  Phone& host = t[0];
  Phone& guest = t[1];
  ASSERT_TRUE(t.RunUntil([&] { return host.called().size() == 1; }, 11));
  const double call = arrivals.of(host)[0];
  // `call` is counted from the loading of the match, so the guest's clock has to be reduced by its
  // loadedAt before the two are compared.
  t.RunUntil([&] { return guest.now() - guest.loadedAt >= call + 2; }, 3);
  // A false claim on the guest's ticket: every phone shows it for 3.5 s with the calling paused.
  Ticket& tk = *guest.tickets()[0];
  // After one call no ticket can have a full house, so the claim is bound to be false.
  ASSERT_TRUE(Claim(guest, tk, PrizeKind::FullHouse));
  ASSERT_TRUE(t.RunUntil([&] { return host.called().size() == 2; }, 10));
  // The announcement stops the interval and does not just hide its end: 2 s had passed, 3.5 s are
  // added, and the remaining 3 s still run, making 8.5 s. Had the interval run on, the call would
  // have come at 5.5 s.
  EXPECT_NEAR(arrivals.of(host)[1] - call, 5 + 3.5, 4 * kFrame);
}

TEST(Caller, LiftingAPauseAfterMoreThanAnIntervalCallsOnTheNextFrame) {
  CallerMatch m;
  Table& t = m.t;
  m.Open(2, "Kelvado");
  Phone& host = t[0];
  ASSERT_TRUE(t.RunUntil([&] { return host.called().size() == 1; }, 8));
  // Sets the flag directly on the host, without the Pause button. Unlike an announcement, this
  // flag lets the interval run on, so after 10 s a call is overdue and comes on the first step
  // once the flag is lifted.
  host.rn()->m_pause = true;
  t.Run(10);
  EXPECT_EQ(host.called().size(), 1u) << "nothing while paused";
  host.rn()->m_pause = false;
  t.Step();
  EXPECT_EQ(host.called().size(), 2u);
}

TEST(Caller, ANewHostCarriesOnWithoutRepeatingANumber) {
  CallerMatch m;
  Table& t = m.t;
  Arrivals& arrivals = m.arrivals;
  // Three phones, so that two remain to be compared after the host has left.
  m.Open(3);
  Phone& first = t[0];
  ASSERT_TRUE(t.RunUntil([&] { return first.called().size() == 20; }, 10 + 5 * 20 + 1));
  t.Run(2.5);  // between two calls
  first.In([&] { first.rs->LeaveRoom(); });
  Phone& b = t[1];
  Phone& c = t[2];
  ASSERT_TRUE(t.RunUntil([&] { return b.rs->IsMasterClient() || c.rs->IsMasterClient(); }, 2));
  // Seventy numbers are left, which take 350 s at 5 s each; the limit is 360.
  ASSERT_TRUE(t.RunUntil([&] { return c.called().size() == 90 && b.called().size() == 90; }, 5 * 72));
  for (Phone* p : {&b, &c}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(std::set<int>(p->called().begin(), p->called().end()).size(), 90u) << "no number twice";
    // The count of distinct numbers cannot show a repeated call, because a phone ignores one and
    // only logs it. The log is what proves that the new host never drew a used number.
    EXPECT_FALSE(p->In([] { return Device::Current().log().ContainsPart("already called"); }));
  }
  EXPECT_EQ(b.called(), c.called());
  // The cadence holds across the switch.
  const auto& times = arrivals.of(c);
  // This is the gap across the switch: the old host called the twentieth number and the new one
  // the twenty-first.
  EXPECT_NEAR(times[20] - times[19], 5, 3 * kFrame);
}

TEST(Caller, NumbersOutsideTheBoardOrCalledBeforeAreIgnored) {
  CallerMatch m;
  Table& t = m.t;
  m.Open(1);
  Phone& p = t[0];
  // One real call is needed first, to have a number for the "called before" row.
  ASSERT_TRUE(t.RunUntil([&] { return p.called().size() == 1; }, 11));
  const int first = p.called()[0];
  // Drops the sound of the real call, so that anything found at the end came from an ignored
  // number.
  p.h->audio().Clear();
  struct Row {
    const char* label;
    int num;
    const char* line;
  };
  const Row rows[] = {{"zero", 0, "Ignored called number 0: not between 1 and 90"},
                      {"ninety-one", 91, "Ignored called number 91: not between 1 and 90"},
                      {"negative", -3, "Ignored called number -3: not between 1 and 90"},
                      {"called before", first, "already called"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // The handler is called directly and the table is not stepped, so no automatic call can slip
    // in between the rows.
    p.In([&] { p.rn()->RpcRandomTicketNumberGenerator(r.num); });
    EXPECT_EQ(p.called().size(), 1u);
    EXPECT_TRUE(p.In([&] { return Device::Current().log().ContainsPart(r.line); }));
  }
  EXPECT_TRUE(p.h->audio().events().empty()) << "no voice for an ignored number";
  // 90 less the one real call: an ignored number must not use up an entry either.
  EXPECT_EQ(p.rn()->m_Random_Container.size(), 89u);
}

}  // namespace
}  // namespace quorlani::matchtest
