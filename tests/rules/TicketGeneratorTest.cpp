// Ticket generation: the invariants of a finished ticket over many seeds, the blank columns of a
// row, and the regeneration of a ticket whose column came out empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "rules/RulesKit.hpp"
#include "scenes/MatchTemplates.hpp"

namespace quorlani::rulestest {
namespace {

// Checks ticket generation by instantiating the ticket template, which leaves a finished ticket in
// the generator's number list: 27 cells stored row by row, nine columns to a row. Index 9 * r + c
// is therefore row r, column c, and 0 means blank. Two tests repeat over many seeds or draws to
// check rules that every result must keep, and another scripts the random source to force a
// redraw. A device has to be current before NewTicket is called.
TicketGenerator* NewTicket(Element* parent = nullptr) {
  Element* t = Instantiate(scenes::TicketTemplate(), parent);
  return t->GetComponentInChildren<TicketGenerator>();
}

TEST(TicketGenerator, FinishedTicketsKeepEveryInvariant) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    headless::Options o;
    o.seed = seed;
    testkit::TestDevice d(o);
    TicketGenerator* g = NewTicket();
    const auto& T = g->number;
    ASSERT_EQ(T.size(), 27u);
    std::set<int> seen;
    for (int r = 0; r < 3; ++r) {
      int inRow = 0, run = 0;
      for (int c = 0; c < 9; ++c) {
        const int v = T[static_cast<std::size_t>(9 * r + c)];
        // Counts filled cells without a gap between them: filled, filled, blank, filled gives 1,
        // 2, 0, 1.
        run = v ? run + 1 : 0;
        ASSERT_LT(run, 3) << "three neighbours in row " << r;
        if (!v) continue;
        ++inRow;
        EXPECT_GE(v, scenes::kTicketColumnMin[static_cast<std::size_t>(c)]);
        // The upper bound is exclusive, so a column's maximum must not appear in it.
        EXPECT_LT(v, scenes::kTicketColumnMax[static_cast<std::size_t>(c)]);
        EXPECT_TRUE(seen.insert(v).second) << v << " twice";
      }
      EXPECT_EQ(inRow, 5) << "row " << r;
    }
    for (int c = 0; c < 9; ++c) {
      std::vector<int> col;
      for (int r = 0; r < 3; ++r)
        if (int v = T[static_cast<std::size_t>(9 * r + c)]) col.push_back(v);
      EXPECT_GE(col.size(), 1u) << "column " << c;
      EXPECT_TRUE(std::is_sorted(col.begin(), col.end())) << "column " << c;
    }
    // The cells are the record: their labels, enabled state and `number` agree.
    for (std::size_t i = 0; i < 27; ++i) {
      Element* cell = g->button[i];
      EXPECT_EQ(cell->text(), T[i] ? std::to_string(T[i]) : "");
      EXPECT_EQ(cell->interactable(), T[i] != 0);
    }
  }
}

TEST(TicketGenerator, RowsKeepFiveColumnsWithoutThreeNeighbours) {
  testkit::TestDevice d;
  TicketGenerator* g = NewTicket();
  std::set<std::vector<int>> keptSets;
  for (int i = 0; i < 20000; ++i) {
    const std::vector<int> blanks = g->GetColumnIndex();
    ASSERT_EQ(blanks.size(), 4u);
    ASSERT_TRUE(std::is_sorted(blanks.begin(), blanks.end()));
    std::vector<int> kept;
    for (int c = 0; c < 9; ++c)
      if (std::find(blanks.begin(), blanks.end(), c) == blanks.end()) kept.push_back(c);
    for (std::size_t k = 0; k + 2 < kept.size(); ++k)
      ASSERT_FALSE(kept[k + 1] == kept[k] + 1 && kept[k + 2] == kept[k] + 2);
    keptSets.insert(kept);
  }
  // Four blanks leave five gaps that hold 0, 1 or 2 kept columns each and must total five. That
  // gives 51 ways: 1 with all ones, 20 with one two and one zero, 30 with two twos and two zeros.
  EXPECT_EQ(keptSets.size(), 51u) << "every five-column set without a run of three can come out";
  EXPECT_TRUE(keptSets.count({0, 1, 3, 4, 6}));
}

TEST(TicketGenerator, AColumnLeftEmptyDrawsTheWholeTicketAgain) {
  // First pass: index 0 for every number drawn, then every row keeps columns 1 2 4 5 7, which
  // leaves columns 0, 3, 6 and 8 empty. The source then continues from a seed.
  std::vector<std::uint32_t> script(27, 0);
  // Columns 1 2, 4 5 and 7 make no three neighbours, so the rows themselves are acceptable and the
  // empty columns are what causes the redraw.
  for (int r = 0; r < 3; ++r)
    for (std::uint32_t c : {1u, 2u, 4u, 5u, 7u}) script.push_back(c);
  auto device = DeviceWithRandom(std::make_unique<ScriptedRandom>(script, 7));
  // Makes this device the current one, so NewTicket below draws from the script.
  auto scope = device->Enter();
  TicketGenerator* g = NewTicket();
  EXPECT_GE(device->log().Count("Invalid Ticekt"), 1) << "the scripted first pass is drawn again";
  for (int c = 0; c < 9; ++c) {
    bool any = false;
    for (int r = 0; r < 3; ++r) any = any || g->number[static_cast<std::size_t>(9 * r + c)] != 0;
    EXPECT_TRUE(any) << "column " << c;
  }
  // 27 cells less 5 numbers in each of 3 rows leaves 12 blanks.
  EXPECT_EQ(std::count(g->number.begin(), g->number.end(), 0), 12);
}

TEST(TicketGenerator, ColumnPoolsAreTheTemplatesRanges) {
  testkit::TestDevice d;
  TicketGenerator* g = NewTicket();
  // NewTicket has already generated a ticket, so the columns are cleared and their pools built
  // afresh before they are read.
  g->ClearAll();
  g->GenerateRandomlist();
  for (std::size_t c = 0; c < 9; ++c) {
    SCOPED_TRACE("column " + std::to_string(c));
    const auto& pool = g->m_Coloums[c].NumberRange;
    ASSERT_FALSE(pool.empty());
    EXPECT_EQ(pool.front(), scenes::kTicketColumnMin[c]);
    EXPECT_EQ(pool.back(), scenes::kTicketColumnMax[c] - 1);
    EXPECT_EQ(static_cast<int>(pool.size()), scenes::kTicketColumnMax[c] - scenes::kTicketColumnMin[c]);
    EXPECT_TRUE(std::is_sorted(pool.begin(), pool.end()));
  }
}

}  // namespace
}  // namespace quorlani::rulestest
