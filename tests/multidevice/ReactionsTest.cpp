// Reactions in a match: one reaches every phone over its sender's name for a moment; a phone can
// turn them off and keeps that choice; the service refuses floods and emoji that are not the six.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"
#include "rules/Reactions.hpp"
#include "shell/PlayerChoices.hpp"

namespace quorlani::matchtest {
namespace {

// Sends reactions between three seated phones and checks who receives them, who shows them and
// what gets refused. Each test builds its own running match, so no pace or error count carries
// over from another. The first test goes through the buttons and the setting that hides reactions.
// The second uses the phone's own send method, then calls the service directly to see the
// service's limits apart from the phone's.
const std::string kClap(protocol::kReactionEmoji[0]);

struct ReactionMatch {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  ReactionMatch() {
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, false);
      Buy(*p, 1);
    }
    t.Start("Game");
    t.Step(2);
  }
  // The instance belongs to the current device, so it has to be looked up with the phone entered.
  static Reactions* R(Phone& p) { return p.In([] { return Reactions::Instance(); }); }
  static Element* Find(Phone& p, const std::string& name) {
    return p.In([&] { return Device::Current().sceneRoot().FindDescendant(name); });
  }
  static int Number(Phone& p) { return p.rs->LocalPlayer().number(); }
  // Reactions from `from` that reached `p`.
  static std::size_t From(Phone& p, Phone& from) {
    // Counts what arrived, not what is displayed, so a phone with reactions turned off still
    // counts them.
    const auto& got = R(p)->m_Received;
    return static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [&](const Reactions::Received& r) {
      return r.sender == Number(from);
    }));
  }
  std::uint64_t Refused(wire::ErrorCode code) {
    // The count is cumulative for the whole engine, so callers compare it with an earlier reading.
    return t.service().engine().stats().errors[static_cast<std::size_t>(code)];
  }
};

TEST(Reactions, OneReachesEveryPhoneOverItsSendersNameForAMoment) {
  ReactionMatch m;
  // Chen turns reactions off in the match's details; the choice outlives the page.
  Element* show = ReactionMatch::Find(m.c, "MatchReactions");
  ASSERT_NE(show, nullptr);
  EXPECT_TRUE(show->isOn());
  m.c.In([&] { show->SetIsOn(false); });
  EXPECT_FALSE(PlayerChoices::ReactionsShown(m.c.device()));
  // A fourth phone on Chen's settings store; it is never seated and serves only to read the saved
  // choice.
  Phone& later = m.t.Add("Chen", 0, m.c.kept);
  EXPECT_FALSE(PlayerChoices::ReactionsShown(later.device())) << "kept across a reload";

  ASSERT_TRUE(m.b.Press(ReactionMatch::Find(m.b, "ReactButton")));
  // The bar has to be opened first. Press returns false for a missing element, so a wrong name
  // fails here too.
  ASSERT_TRUE(m.b.Press(ReactionMatch::Find(m.b, "React 0")));
  EXPECT_FALSE(ReactionMatch::Find(m.b, "ReactionBar")->activeSelf()) << "closed once one is sent";
  m.t.Step(2);
  for (Phone* p : {&m.a, &m.b, &m.c}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(ReactionMatch::From(*p, m.b), 1u) << "it reached the phone";
    Element* seat = ReactionMatch::Find(*p, "Seat " + std::to_string(ReactionMatch::Number(m.b)));
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(seat->FindChild("Name")->text(), "Bilal");
    EXPECT_EQ(ReactionMatch::R(*p)->BubbleOf(ReactionMatch::Number(m.b)), p == &m.c ? "" : kClap)
        << "over the sender's name, unless this phone turned reactions off";
    EXPECT_EQ(ReactionMatch::R(*p)->BubbleOf(ReactionMatch::Number(m.a)), "");
  }
  // The two frames above already count towards the display time, so a full kShownSeconds more is
  // enough to clear the bubble.
  m.t.Run(Reactions::kShownSeconds);
  for (Phone* p : {&m.a, &m.b}) EXPECT_EQ(ReactionMatch::R(*p)->BubbleOf(ReactionMatch::Number(m.b)), "") << p->name;
}

TEST(Reactions, APlayerSendsOneEveryTwoSecondsAndTheServiceRefusesFloodsAndOtherEmoji) {
  ReactionMatch m;
  Reactions* mine = ReactionMatch::R(m.a);
  ASSERT_TRUE(m.a.In([&] { return mine->Send(kClap); }));
  EXPECT_FALSE(m.a.In([&] { return mine->Send(kClap); })) << "one at a time";
  m.t.Step(2);  // the echo
  EXPECT_FALSE(ReactionMatch::Find(m.a, "React 1")->interactable());
  // With the two echo frames this stays just short of the pace; the 0.3 s that follows goes past
  // it.
  m.t.Run(Reactions::kPaceSeconds - 0.2);
  EXPECT_FALSE(m.a.In([&] { return mine->Send(kClap); })) << "2 s after the service took the last one";
  m.t.Run(0.3);
  EXPECT_TRUE(ReactionMatch::Find(m.a, "React 1")->interactable());
  EXPECT_FALSE(m.a.In([&] { return mine->Send("\xF0\x9F\x8D\x95"); })) << "not one of the six";
  // Succeeds straight after the refused emoji, which shows that a refusal on the phone does not
  // start a new wait.
  ASSERT_TRUE(m.a.In([&] { return mine->SendIndex(1); }));
  m.t.Run(Reactions::kPaceSeconds + 0.5);
  EXPECT_EQ(ReactionMatch::From(m.b, m.a), 2u);

  // A phone that goes around its own pace: the service lets through what the pace allows.
  struct Row {
    const char* what;
    std::string emoji;
    int times;
    // How many of the calls should arrive at each phone, the sender included.
    std::size_t reach;
    wire::ErrorCode refusal;
    std::uint64_t refused;
  };
  // In the flood, one of ten calls gets through and the other nine are refused; the other rows
  // deliver nothing.
  const Row rows[] = {
      {"a flood", kClap, 10, 1, wire::ErrorCode::RateLimited, 9},
      {"an emoji not of the six", "\xF0\x9F\x8D\x95", 1, 0, wire::ErrorCode::BadArgument, 1},
      {"a word", "clap", 1, 0, wire::ErrorCode::BadArgument, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::size_t before = ReactionMatch::From(m.b, m.a);
    const std::uint64_t refusedBefore = m.Refused(r.refusal);
    m.a.In([&] {
      // Calling the room service directly skips the checks in Send, and all the calls leave within
      // one frame.
      for (int i = 0; i < r.times; ++i) RoomService::Current().Call(protocol::kReactions, protocol::kReact, r.emoji);
    });
    m.t.Run(0.5);
    for (Phone* p : {&m.a, &m.b, &m.c}) EXPECT_EQ(ReactionMatch::From(*p, m.a), before + r.reach) << p->name;
    EXPECT_EQ(m.Refused(r.refusal) - refusedBefore, r.refused);
    EXPECT_TRUE(m.a.rs->IsConnectedAndReady()) << "refused, not thrown out";
    // Waits out the pace, so that the next row is refused for its content and not for coming too
    // soon.
    m.t.Run(Reactions::kPaceSeconds);
  }
}

}  // namespace
}  // namespace quorlani::matchtest
