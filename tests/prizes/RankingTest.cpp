// The order of a match's results and the words of a place.
#include <gtest/gtest.h>

#include "prizes/MatchResults.hpp"

namespace quorlani {
namespace {

// Leaves the rank unset, since working it out is the job of RankStandings.
Standing S(std::string name, int number, int coins, int prizes) {
  Standing s;
  s.name = std::move(name);
  s.number = number;
  s.coins = coins;
  s.prizes = prizes;
  return s;
}

TEST(RankStandings, CoinsThenPrizesThenArrivalWithSharedRanks) {
  struct Case {
    const char* what;
    std::vector<Standing> players;
    std::vector<std::pair<std::string, int>> ranked;  // name, rank
  };
  // Shared ranks use up the places behind them: after two players at 2 the next is 4. Arrival
  // means the player's number, not the position in the input, so A (1) comes before B (2) even
  // when B is listed first.
  const std::vector<Case> cases = {
      {"most coins first", {S("A", 1, 100, 1), S("B", 2, 600, 1), S("C", 3, 300, 2)}, {{"B", 1}, {"C", 2}, {"A", 3}}},
      {"level on coins: more prizes first",
       {S("A", 1, 300, 1), S("B", 2, 300, 2)},
       {{"B", 1}, {"A", 2}}},
      {"level on both: one rank, in the order they came in",
       {S("C", 3, 300, 1), S("A", 1, 600, 1), S("B", 2, 300, 1), S("D", 4, 0, 0)},
       {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 4}}},
      {"nobody won: everyone first", {S("B", 2, 0, 0), S("A", 1, 0, 0)}, {{"A", 1}, {"B", 1}}},
      {"nobody at all", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, int>> got;
    // Name and rank are compared together, so a right order with wrong ranks still fails.
    for (const Standing& s : RankStandings(c.players)) got.emplace_back(s.name, s.rank);
    EXPECT_EQ(got, c.ranked);
  }
}

TEST(Ordinal, EndingsOfPlaces) {
  // The last digit picks the ending (21st, 22nd, 101st), except that 11, 12 and 13 take "th", also
  // behind a hundred, as in 111th.
  const std::vector<std::pair<int, std::string>> cases = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                                          {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"},
                                                          {22, "22nd"}, {101, "101st"}, {111, "111th"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(Ordinal(n), text) << n;
}

}  // namespace
}  // namespace quorlani
