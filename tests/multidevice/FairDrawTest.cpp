// The draw every phone checks: the commitment before the first number, every number from the
// host's seed (the new host's too, after a switch), the verdict on every phone at the end, and a
// warning, with no payout changed, when the host lies about its seed or its numbers.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"
#include "rules/CallSpeed.hpp"
#include "rules/FairDraw.hpp"
#include "rules/MatchRecord.hpp"

namespace quorlani::matchtest {
namespace {

constexpr double kWholeMatch = 10 + 5 * 90 + 30;

struct DrawMatch {
  Table t;
  Phone& host = t.Add("Asha");
  Phone& guest = t.Add("Bilal");
  Phone& third = t.Add("Chen");
  std::vector<PrizeKind> taken;
  std::vector<Player> players;

  // `only`: the prizes the players claim (none: every prize, so the match ends by its prizes).
  explicit DrawMatch(bool hostCalled, std::vector<PrizeKind> only = {}) {
    t.Seat();
    for (Phone* p : t.all()) {
      Mode(*p, false, hostCalled);
      Buy(*p, 1);
    }
    if (hostCalled)
      host.In([&] { host.rs->SetPlayerProperties(PropertyTable{{std::string(protocol::kCallSpeed), 3}}); });
    for (Phone* p : t.all()) players.push_back(Player{p, {}, only, &taken});
    t.afterStep = [this] {
      for (auto& pl : players) pl.Act();
    };
    t.Start(hostCalled ? "Kelvado" : "Game");
  }
  static FairDraw* Fair(Phone& p) { return p.In([] { return FairDraw::Instance(); }); }
  static std::string Verdict(Phone& p) { return Fair(p) ? Fair(p)->verdict() : "(no match)"; }
  // The verdict as the phone's screen shows it, on the match screen itself.
  static std::string Shown(Phone& p) {
    Element* e = p.In([] { return Device::Current().sceneRoot().FindDescendant("DrawVerdict"); });
    return e && e->activeInHierarchy() ? e->text() : "(hidden)";
  }
  bool AllJudged(const std::vector<Phone*>& phones) {
    return std::all_of(phones.begin(), phones.end(), [](Phone* p) { return !Verdict(*p).empty(); });
  }
  static bool FollowsSeed(Phone& p, const std::string& seed) {
    const auto s = FairDraw::Sequence(seed);
    const auto& called = p.called();
    return !called.empty() && std::equal(called.begin(), called.end(), s.begin());
  }
};

TEST(FairDraw, ANormalMatchIsVerifiedOnEveryPhone) {
  for (bool hostCalled : {false, true}) {
    SCOPED_TRACE(hostCalled ? "host-called" : "quick play");
    DrawMatch m(hostCalled);
    ASSERT_TRUE(m.t.RunUntil([&] { return !m.host.called().empty(); }, 12));
    const std::string seed = DrawMatch::Fair(m.host)->seed();
    ASSERT_TRUE(FairDraw::WellFormed(seed));
    for (Phone* p : m.t.all()) {
      SCOPED_TRACE(p->name);
      EXPECT_EQ(DrawMatch::Fair(*p)->commitment(), FairDraw::Commitment(seed, "match")) << "before the first number";
      EXPECT_EQ(DrawMatch::Fair(*p)->holdsSeed(), p == &m.host) << "the seed stays with the host";
      Element* seal = p->In([] { return Device::Current().sceneRoot().FindDescendant("DrawSeal"); });
      ASSERT_NE(seal, nullptr);
      EXPECT_TRUE(seal->activeSelf()) << "in the match's details";
      EXPECT_EQ(seal->text(), "Draw sealed: " + DrawMatch::Fair(*p)->commitment().substr(0, 16));
    }
    ASSERT_TRUE(m.t.RunUntil([&] { return m.AllJudged(m.t.all()); }, kWholeMatch));
    for (Phone* p : m.t.all()) {
      SCOPED_TRACE(p->name);
      EXPECT_EQ(DrawMatch::Verdict(*p), "Fair draw verified");
      EXPECT_EQ(DrawMatch::Shown(*p), "Fair draw verified");
      EXPECT_TRUE(DrawMatch::FollowsSeed(*p, seed));
      EXPECT_EQ(p->called(), m.host.called());
    }
    EXPECT_EQ(m.taken.size(), 6u) << "the match ended by its prizes";
  }
}

TEST(FairDraw, TheNewHostCarriesOnWithTheSameSeedAndTheDrawIsVerified) {
  for (bool forGood : {true, false}) {
    SCOPED_TRACE(forGood ? "the host leaves" : "the host's seat is held");
    DrawMatch m(false);
    ASSERT_TRUE(m.t.RunUntil([&] { return m.guest.called().size() == 10; }, 70));
    const std::string seed = DrawMatch::Fair(m.host)->seed();
    m.players.erase(m.players.begin());
    m.host.In([&] { m.host.rs->LeaveRoom(!forGood); });
    ASSERT_TRUE(m.t.RunUntil([&] { return m.guest.rs->IsMasterClient(); }, 5));
    EXPECT_TRUE(DrawMatch::Fair(m.guest)->holdsSeed()) << "handed on through the service";
    EXPECT_EQ(DrawMatch::Fair(m.guest)->seed(), seed);
    EXPECT_FALSE(DrawMatch::Fair(m.third)->holdsSeed()) << "to the new host only";
    ASSERT_TRUE(m.t.RunUntil([&] { return m.AllJudged({&m.guest, &m.third}); }, kWholeMatch));
    EXPECT_GT(m.guest.called().size(), 10u);
    for (Phone* p : {&m.guest, &m.third}) {
      SCOPED_TRACE(p->name);
      EXPECT_EQ(DrawMatch::Verdict(*p), "Fair draw verified");
      EXPECT_TRUE(DrawMatch::FollowsSeed(*p, seed)) << "one sequence across both hosts";
    }
  }
}

TEST(FairDraw, AHostAloneReloadsItsPageAndGetsItsSeedBackFromTheService) {
  Table t;
  Phone& a = t.Add("Asha");
  t.Seat();
  Mode(a, false);
  Buy(a, 2);
  Player player;
  player.phone = &a;
  t.afterStep = [&] { player.Act(); };
  t.Start("Game");
  ASSERT_TRUE(t.RunUntil([&] { return a.called().size() == 12; }, 80));
  const std::string seed = DrawMatch::Fair(a)->seed();
  Phone& back = t.Reload(0);
  player.phone = &back;
  ASSERT_TRUE(back.In([&] { return MatchRecord::RejoinIfSaved(back.device(), *back.rs); }));
  ASSERT_TRUE(t.RunUntil([&] { return back.rs->IsMasterClient() && back.gui() && !back.called().empty(); }, 5));
  EXPECT_EQ(DrawMatch::Fair(back)->seed(), seed) << "a new page holds no seed of its own";
  ASSERT_TRUE(t.RunUntil([&] { return !DrawMatch::Verdict(back).empty(); }, kWholeMatch));
  EXPECT_EQ(DrawMatch::Verdict(back), "Fair draw verified");
  EXPECT_GT(back.called().size(), 12u);
  EXPECT_TRUE(DrawMatch::FollowsSeed(back, seed));
}

struct Wallets {
  std::vector<int> coins, claims;
  bool operator==(const Wallets&) const = default;
};
Wallets Take(DrawMatch& m) {
  Wallets w;
  for (Phone* p : m.t.all()) {
    w.coins.push_back(p->data().m_TotalCoins);
    w.claims.push_back(p->cm()->m_Claims);
  }
  return w;
}

// Two prizes are claimed and paid, the match runs to its 90th number, and the host reveals.
// `tamper` runs on the host at the 90th number (a lie about the seed) or at the 10th (a number
// of its own choosing).
Wallets PlayTo90(DrawMatch& m, const std::function<void()>& at10, const std::function<void()>& at90,
                 std::string* verdict) {
  EXPECT_TRUE(m.t.RunUntil([&] { return m.host.called().size() == 10; }, 70));
  if (at10) m.host.In(at10);
  EXPECT_TRUE(m.t.RunUntil([&] { return m.host.called().size() == 90; }, kWholeMatch));
  if (at90) m.host.In(at90);
  m.t.Run(3);
  const Wallets before = Take(m);
  // The end comes 5 s after the 90th; a seed that never comes is called so after the wait.
  EXPECT_TRUE(m.t.RunUntil([&] { return m.AllJudged(m.t.all()); }, 5 + FairDraw::kRevealWaitSeconds));
  m.t.Run(20);
  EXPECT_EQ(Take(m), before) << "the verdict changes no payout";
  *verdict = DrawMatch::Verdict(m.host);
  for (Phone* p : m.t.all()) {
    EXPECT_EQ(DrawMatch::Verdict(*p), *verdict) << p->name;
    EXPECT_EQ(DrawMatch::Shown(*p), *verdict) << p->name;
  }
  return before;
}

TEST(FairDraw, AHostThatLiesIsNamedOnEveryPhoneAndNoPayoutChanges) {
  const std::vector<PrizeKind> two{PrizeKind::TopLine, PrizeKind::EarlyFive};
  std::string honestVerdict;
  DrawMatch honest(false, two);
  const Wallets paid = PlayTo90(honest, nullptr, nullptr, &honestVerdict);
  EXPECT_EQ(honestVerdict, "Fair draw verified");
  EXPECT_EQ(honest.taken.size(), 2u);

  // The same match, but the host shows another seed than the one it committed to.
  {
    DrawMatch m(false, two);
    std::string verdict;
    const Wallets w = PlayTo90(m, nullptr, [&] { DrawMatch::Fair(m.host)->seed() = std::string(64, 'e'); }, &verdict);
    EXPECT_EQ(verdict, "Draw check failed: the revealed seed does not match the commitment");
    EXPECT_EQ(w, paid) << "paid as in the honest match";
  }
  // A host that calls the 11th number out of its seed's turn.
  {
    DrawMatch m(false, two);
    std::string seed, verdict;
    std::array<std::int32_t, 90> s{};
    PlayTo90(m,
             [&] {
               seed = DrawMatch::Fair(m.host)->seed();
               s = FairDraw::Sequence(seed);
               RoomService::Current().Call(protocol::kRandomNumber, protocol::kRpcRandomTicketNumberGenerator, s[11]);
             },
             nullptr, &verdict);
    EXPECT_EQ(verdict, "Draw check failed: call 11 was " + std::to_string(s[11]) + ", the seed gives " +
                           std::to_string(s[10]));
  }
  // A host that keeps its seed to itself.
  {
    DrawMatch m(false, two);
    std::string verdict;
    const Wallets w = PlayTo90(m, nullptr, [&] { DrawMatch::Fair(m.host)->seed().clear(); }, &verdict);
    EXPECT_EQ(verdict, "Draw check failed: the host did not reveal the seed");
    EXPECT_EQ(w, paid);
  }
}

}  // namespace
}  // namespace quorlani::matchtest
