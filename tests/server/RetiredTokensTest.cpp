// The remembered tokens of ended sessions, against a plain model: every mix of adding again,
// forgetting by age and by count, growing and shrinking answers as the model does.

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/RetiredTokens.hpp"

namespace quorlani::server {
namespace {

// What the store should say: the newest entry of each token, and the order they came in. A
// token is remembered until its newest entry goes, even one added again in the same millisecond.
struct Model {
  std::map<std::string, std::size_t> newest;  // its place in `order`
  std::vector<std::pair<std::string, Millis>> order;
  std::size_t head = 0;
  void add(const std::string& t, Millis at) {
    newest[t] = order.size();
    order.emplace_back(t, at);
  }
  void expire(Millis now, Millis ttl, std::size_t max) {
    while (order.size() - head > 0 && (order.size() - head > max || now - order[head].second >= ttl)) {
      if (auto it = newest.find(order[head].first); it != newest.end() && it->second == head) newest.erase(it);
      ++head;
    }
  }
};

TEST(RetiredTokens, AnswerAsAPlainModelThroughGrowthExpiryAndShrinking) {
  struct Case {
    int tokens;          // distinct tokens drawn from
    std::size_t max;     // the count limit
    Millis ttl;
    int steps;
  };
  const Case cases[] = {
      {8, 100, Millis{50}, 2000},          // few tokens, many added again
      {5000, 100000, Millis{3000}, 20000},  // a crowd that goes by age: grows, then shrinks
      {5000, 300, Millis{1'000'000}, 20000},  // the count limit alone
      {3, 2, Millis{10}, 500},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(static_cast<unsigned>(c.tokens * 31 + c.steps));
    RetiredTokens store;
    Model model;
    Millis now{0};
    for (int step = 0; step < c.steps; ++step) {
      // Bursts of leaving, then quiet: the tables grow for a crowd and must empty again.
      now += Millis{(step / 2000) % 2 == 0 ? static_cast<int>(rng() % 2) : static_cast<int>(rng() % 50)};
      const std::string token = "t" + std::to_string(rng() % static_cast<unsigned>(c.tokens));
      if (rng() % 4 != 0) {
        store.add(token, now);
        model.add(token, now);
      }
      store.expire(now, c.ttl, c.max);
      model.expire(now, c.ttl, c.max);
      ASSERT_EQ(store.size(), model.order.size() - model.head) << step;
      const std::string probe = "t" + std::to_string(rng() % static_cast<unsigned>(c.tokens));
      ASSERT_EQ(store.has(probe), model.newest.count(probe) > 0) << c.tokens << " step " << step << " " << probe;
    }
    for (int t = 0; t < c.tokens; ++t) {
      const std::string token = "t" + std::to_string(t);
      EXPECT_EQ(store.has(token), model.newest.count(token) > 0) << token;
    }
    EXPECT_FALSE(store.has("never given"));
  }
}

}  // namespace
}  // namespace quorlani::server
