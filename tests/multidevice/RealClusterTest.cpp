// One whole match of three native phones, each connected to another `quorlani` node of one
// service (three nodes sharing a real Redis, all started here). The network is real, so the
// phones' frames follow the wall clock, with game time 30 × faster.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

#include "multidevice/MatchTable.hpp"
#include "platform/native/WebSocketTransport.hpp"
#include "server/ClusterKit.hpp"
#include "support/RunningService.hpp"

namespace quorlani::matchtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float kScale = 30;

bool PumpAll(std::vector<Phone*>& phones, const std::function<void()>& each, const std::function<bool()>& done,
             double seconds) {
  auto last = Clock::now();
  for (auto until = last + std::chrono::duration<double>(seconds); Clock::now() < until;) {
    const auto now = Clock::now();
    const double dt = std::min(std::chrono::duration<double>(now - last).count(), 0.02);
    last = now;
    for (Phone* p : phones) p->h->Frame(dt);
    if (each) each();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return done();
}

TEST(RealCluster, ThreePhonesOnThreeNodesPlayAWholeQuickPlayMatch) {
  clusterkit::Redis redis;
  std::string why;
  if (!redis.start(why)) GTEST_SKIP() << why;
  std::vector<std::unique_ptr<clusterkit::Node>> nodes;
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(std::make_unique<clusterkit::Node>());
    nodes.back()->start(testkit::ServerBinary().string(), redis.url(), "m" + std::to_string(i + 1));
  }
  for (auto& n : nodes)
    ASSERT_TRUE(clusterkit::eventually([&] { return clusterkit::metric(n->port, "quorlani_cluster_nodes") == 3; }));

  std::vector<std::unique_ptr<Phone>> owned;
  std::vector<Phone*> phones;
  int k = 1;
  for (const char* name : {"Asha", "Bilal", "Chen"}) {
    const std::string address = "ws://127.0.0.1:" + std::to_string(nodes[static_cast<std::size_t>(k - 1)]->port) + "/ws";
    owned.push_back(std::make_unique<Phone>(name, std::make_unique<native::WebSocketTransport>(), 140 + k, address));
    Phone* p = owned.back().get();
    p->device().time().SetTimeScale(kScale);
    Mode(*p, false);
    Buy(*p, k++);
    phones.push_back(p);
  }
  auto everyone = [&](const std::function<bool(Phone&)>& f) {
    return [&phones, f] { return std::all_of(phones.begin(), phones.end(), [&](Phone* p) { return f(*p); }); };
  };
  for (Phone* p : phones) p->In([&] { p->rs->Connect(); });
  ASSERT_TRUE(PumpAll(phones, {}, everyone([](Phone& p) { return p.rs->IsConnectedAndReady(); }), 10));
  const std::string room = "cluster-match-" + std::to_string(::getpid());
  phones[0]->In([&] { phones[0]->rs->CreateRoom(room); });
  ASSERT_TRUE(PumpAll(phones, {}, [&] { return phones[0]->rs->InRoom(); }, 10));
  for (Phone* p : {phones[1], phones[2]}) {
    p->In([&] { p->rs->JoinRoom(room); });
    ASSERT_TRUE(PumpAll(phones, {}, [&] { return p->rs->InRoom(); }, 10));
  }
  ASSERT_TRUE(PumpAll(phones, {}, everyone([](Phone& p) { return p.rs->PlayerList().size() == 3; }), 10));

  std::vector<PrizeKind> taken;
  std::map<std::string, int> won;
  std::vector<Player> players;
  for (Phone* p : phones) players.push_back(Player{p, {}, {}, &taken});
  for (auto& pl : players)
    pl.onClaim = [&](Phone& p, Ticket&, PrizeKind kind, bool) {
      won[p.name] += 6000 * *info(kind).quickPlaySharePercent / 100;
    };
  auto act = [&] {
    for (Phone* p : phones)
      if (p->loadedAt < 0 && p->gui()) p->loadedAt = p->now();
    for (auto& pl : players) pl.Act();
  };
  phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
  ASSERT_TRUE(PumpAll(phones, act, everyone([](Phone& p) { return p.Shown("ScoreBoard"); }),
                      (10 + 5 * 90 + 6 * 4 + 20) / kScale + 20));

  int total = 0;
  for (Phone* p : phones) {
    SCOPED_TRACE(p->name);
    // Every device heard every player's ticket count. (The label's figure is refreshed at set
    // moments of game time, which at 30 x can come before a count that crossed three busy nodes.)
    EXPECT_EQ(std::accumulate(p->gui()->m_TicketNumber.begin(), p->gui()->m_TicketNumber.end(), 0), 6);
    EXPECT_EQ(p->cm()->m_TotalMoney, 6000);
    EXPECT_EQ(p->called(), phones[0]->called()) << "one calling order for all";
    EXPECT_EQ(std::set<int>(p->called().begin(), p->called().end()).size(), p->called().size());
    EXPECT_EQ(p->data().m_TotalCoins, 5000 - 100 * static_cast<int>(p->tickets().size()) + won[p->name]);
    total += won[p->name];
  }
  EXPECT_EQ(total, 6000);
  // The two guests' traffic crossed nodes.
  EXPECT_GT(clusterkit::metric(nodes[0]->port, "quorlani_cluster_frames_relayed_in_total"), 0);
  for (Phone* p : phones) p->In([&] { p->rs->Disconnect(); });
  PumpAll(phones, {}, [] { return false; }, 0.2);
}

}  // namespace
}  // namespace quorlani::matchtest
