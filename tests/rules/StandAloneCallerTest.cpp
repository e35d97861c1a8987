// The caller that runs on one device only.
#include <gtest/gtest.h>

#include <algorithm>

#include "rules/Game.hpp"
#include "support/TestDevice.hpp"

namespace quorlani::rulestest {
namespace {

// Runs the single-device caller on a TestDevice and follows it through its message label, its
// strip and its list of drawn numbers. Make wires new elements into the Game instance, so it must
// run after the device exists and before the frames a test measures. Time then moves through Frame
// and Advance, and the draws are read back from Numbers and the strip.
struct Setup {
  Game* game;
  Element* message;
  Element* strip;
};

Setup Make() {
  Game* g = Game::Instance();
  Element* msg = Element::Create("GameMessage", ElementKind::Label);
  Element* strip = Element::Create("Strip", ElementKind::Container);
  g->GameMessage = msg;
  g->NumberImageParent = strip;
  g->NumberImageEntity = [](Element* parent) { return Element::Create("Entry", ElementKind::Label, parent); };
  return {g, msg, strip};
}

TEST(StandAloneCaller, CountsDownThreeTwoOneThenDrawsEveryFiveSeconds) {
  testkit::TestDevice d;
  auto [g, msg, strip] = Make();
  struct Row {
    const char* label;
    double until;  // seconds since start
    std::string message;
    std::size_t drawn;
  };
  const Row rows[] = {
      {"first frame", 0.0, "3", 0}, {"after 1 s", 1.05, "2", 0}, {"after 2 s", 2.05, "1", 0},
      {"after 3 s", 3.05, "", 0},  {"just before 8 s", 7.9, "", 0}, {"after 8 s", 8.1, "", 1},
      {"after 13 s", 13.1, "", 2},
  };
  double now = 0;
  // The table's first row is at 0 seconds, where the loop below does not advance, so this frame
  // lets the countdown show its 3.
  d.Frame();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    if (r.until > now) d.Advance(r.until - now, 0.05);
    now = std::max(now, r.until);
    EXPECT_EQ(msg->text(), r.message);
    EXPECT_EQ(g->Numbers.size(), r.drawn);
  }
}

TEST(StandAloneCaller, DrawsEachNumberOnceNewestFirstThenStops) {
  testkit::TestDevice d;
  auto [g, msg, strip] = Make();
  // 3 s of countdown and 90 draws of 5 s make 453; the other 20 leave room for four further draws,
  // which must not happen.
  d.Advance(3 + 5 * 90 + 20, 0.1);
  ASSERT_EQ(g->Numbers.size(), 90u);
  auto sorted = g->Numbers;
  std::sort(sorted.begin(), sorted.end());
  // Ninety sorted entries equal to 1 to 90 rule out both repeats and gaps.
  for (int k = 1; k <= 90; ++k) EXPECT_EQ(sorted[static_cast<std::size_t>(k - 1)], k);
  ASSERT_EQ(strip->childCount(), 90);
  EXPECT_EQ(strip->GetChild(0)->text(), std::to_string(g->Numbers.back()));
  EXPECT_EQ(strip->GetChild(89)->text(), std::to_string(g->Numbers.front()));
  EXPECT_EQ(strip->GetChild(0)->localScale().x, 1.f);
}

TEST(StandAloneCaller, KeepsOneInstance) {
  testkit::TestDevice d;
  Game* first = Game::Instance();
  EXPECT_EQ(Game::Instance(), first);
  Element* second = Element::Create("Second", ElementKind::Container);
  second->AddComponent<Game>();
  EXPECT_TRUE(second->destroyed()) << "a second one removes itself";
  EXPECT_EQ(Game::Instance(), first);
}

}  // namespace
}  // namespace quorlani::rulestest
