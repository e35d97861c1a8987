// One whole match of three native phones, each connected to another `quorlani` node of one
// service (three nodes sharing a real Redis, all started here). The network is real, so the
// phones' frames follow the wall clock, with game time 30 × faster.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

#include "multidevice/RealTable.hpp"
#include "server/ClusterKit.hpp"
#include "support/RunningService.hpp"

namespace quorlani::matchtest {
namespace {

constexpr float kScale = 30;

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

  RealTable t;
  int k = 1;
  for (const char* name : {"Asha", "Bilal", "Chen"}) {
    const std::string address = "ws://127.0.0.1:" + std::to_string(nodes[static_cast<std::size_t>(k - 1)]->port) + "/ws";
    t.Add(name, 140 + k, address, kScale, k), ++k;
  }
  std::vector<Phone*>& phones = t.phones;
  ASSERT_TRUE(t.Gather("cluster-match-" + std::to_string(::getpid())));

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
  t.each = act;
  phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
  ASSERT_TRUE(t.Pump(t.Everyone([](Phone& p) { return p.Shown("ScoreBoard"); }), (10 + 5 * 90 + 6 * 4 + 20) / kScale + 20));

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
  t.End();
}

}  // namespace
}  // namespace quorlani::matchtest
