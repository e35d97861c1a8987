// The winning ticket everybody sees: the cells of each prize's pattern, and its text on the wire.
#include <gtest/gtest.h>

#include "rules/RulesKit.hpp"
#include "rules/WinningCells.hpp"

namespace quorlani::rulestest {
namespace {

// The lit numbers of a mask on a grid, in cell order.
Numbers LitNumbers(const Grid& grid, const CellMask& lit) {
  Numbers out;
  // The mask and the grid share one index, row by row, so the result comes out in cell order
  // whatever the order of marking.
  for (std::size_t i = 0; i < 27; ++i)
    if (lit[i]) out.push_back(grid[i]);
  return out;
}

// One prize with the lists it may look at and the numbers expected to light. Both lists are left
// empty where the grid alone decides the pattern.
struct Case {
  const char* label;
  PrizeKind kind;
  Numbers called;
  Numbers marked;
  Numbers lit;
};

// Grid A: top 3 22 41 63 84, middle 12 34 55 72 88, bottom 7 27 38 58 79 (cell order).
const Case kCases[] = {
    {"top line: its row", PrizeKind::TopLine, {}, {}, {3, 22, 41, 63, 84}},
    {"middle line: its row", PrizeKind::MiddleLine, {}, {}, {12, 34, 55, 72, 88}},
    {"bottom line: its row", PrizeKind::BottomLine, {}, {}, {7, 27, 38, 58, 79}},
    {"four corners: first and last of the top and bottom rows", PrizeKind::FourCorners, {}, {}, {3, 84, 7, 79}},
    {"bamboo: the middle of each row", PrizeKind::Bamboo, {}, {}, {41, 55, 38}},
    {"temperature: the lowest and the highest", PrizeKind::Temperature, {}, {}, {3, 88}},
    {"early five: the first five called marks, in marking order", PrizeKind::EarlyFive,
     {3, 22, 41, 12, 34, 55, 7}, {90, 7, 3, 22, 1, 41, 12, 34}, {3, 22, 41, 12, 7}},
    {"breakfast: the first three columns", PrizeKind::Breakfast, {}, {}, {3, 22, 12, 7, 27}},
    {"full house: every number", PrizeKind::FullHouse, {}, {},
     {3, 22, 41, 63, 84, 12, 34, 55, 72, 88, 7, 27, 38, 58, 79}},
    {"1-4-3: one of the top row, four of the middle, three of the bottom", PrizeKind::ILoveYou,
     {3, 22, 12, 34, 55, 72, 88, 7, 27, 38, 58}, {}, {3, 12, 34, 55, 72, 7, 27, 38}},
};

TEST(WinningCells, LightThePatternOfEachPrize) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // For early five the marks are walked in order: 90 is not called, 7, 3 and 22 count, 1 is not
    // called, 41 and 12 make five, and 34 comes too late. For 1-4-3 the first called numbers of
    // each row light: 3, then 12 34 55 72, then 7 27 38.
    EXPECT_EQ(LitNumbers(kGridA, WinningCells(c.kind, kGridA, c.called, c.marked)), c.lit);
  }
}

TEST(WinningCells, ATicketTravelsAsTextAndBadTextIsRefused) {
  const CellMask lit = WinningCells(PrizeKind::TopLine, kGridA, {}, {});
  const std::string text = EncodeWinningTicket(PrizeKind::TopLine, kGridA, lit);
  PrizeKind kind{};
  Grid grid;
  CellMask back{};
  ASSERT_TRUE(ParseWinningTicket(text, kind, grid, back));
  EXPECT_EQ(kind, PrizeKind::TopLine);
  EXPECT_EQ(grid, kGridA);
  EXPECT_EQ(back, lit);
  // A text has three fields split by semicolons: the kind, the grid's numbers, then 27 digits of 0
  // or 1. The bad ones include a lone first field, a kind of 13, a stray first letter, a 28th
  // digit, a digit 2 and a grid of two numbers.
  const std::string bad[] = {"", "6", "13;" + text.substr(text.find(';') + 1), "x" + text, text + "1",
                             text.substr(0, text.size() - 1) + "2", "6;1,2;" + std::string(27, '0')};
  for (const auto& b : bad) EXPECT_FALSE(ParseWinningTicket(b, kind, grid, back)) << b;
}

}  // namespace
}  // namespace quorlani::rulestest
