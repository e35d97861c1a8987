// The 13 tests of a ticket: what counts (called, marked or both) and where each pattern lies.
#include <gtest/gtest.h>

#include "rules/RulesKit.hpp"

namespace quorlani::rulestest {
namespace {

// Checks each prize's test against tickets whose numbers are fixed in advance. A table pairs a
// grid and a prize kind with called numbers, marked numbers and the expected answer. FixedTicket
// puts the two lists into the caller and the ticket, then asks the ticket whether the prize holds.
// One test walks the table, one asks again on the same ticket to find state left over between
// questions, and one reads the counters the ticket keeps while it counts. The three rows named
// here repeat those of kGridA and must change with it.
const Numbers kTopA{3, 22, 41, 63, 84};
const Numbers kMidA{12, 34, 55, 72, 88};
const Numbers kBotA{7, 27, 38, 58, 79};
// Built at startup from the three rows above, so it has to stay below them: objects in one source
// file are initialised in the order they are written. kCases depends on these lists in the same
// way.
const Numbers kAllA = Cat({kTopA, kMidA, kBotA});
const Numbers kNotOnA{1, 2, 10, 11, 90};  // called, but not on ticket A

struct Case {
  const char* label;
  // Points to a shared grid, so a row holds an address and not its own 27 cells.
  const Grid* grid;
  PrizeKind kind;
  Numbers called;
  Numbers marked;
  bool valid;
};

const Case kCases[] = {
    // Lines: called and marked.
    {"top line: all called and marked", &kGridA, PrizeKind::TopLine, Cat({kTopA, kNotOnA}), kTopA, true},
    {"top line: all called, one not marked", &kGridA, PrizeKind::TopLine, kTopA, {3, 22, 41, 63}, false},
    {"top line: all marked, one not called", &kGridA, PrizeKind::TopLine, {3, 22, 41, 63}, kTopA, false},
    {"top line: other rows do not help", &kGridA, PrizeKind::TopLine, Cat({kMidA, {3, 22, 41, 63}}),
     Cat({kMidA, kTopA}), false},
    {"middle line: all called and marked", &kGridA, PrizeKind::MiddleLine, kAllA, kMidA, true},
    {"middle line: one not marked", &kGridA, PrizeKind::MiddleLine, kAllA, {12, 34, 55, 72}, false},
    {"bottom line: all called and marked", &kGridA, PrizeKind::BottomLine, kBotA, kBotA, true},
    {"bottom line: one not called", &kGridA, PrizeKind::BottomLine, {7, 27, 38, 58}, kBotA, false},
    // Full house.
    {"full house: 15 called, 15 marked", &kGridA, PrizeKind::FullHouse, kAllA, kAllA, true},
    {"full house: 15 called, 14 marked", &kGridA, PrizeKind::FullHouse, kAllA,
     Cat({kTopA, kMidA, {7, 27, 38, 58}}), false},
    {"full house: 14 called, 15 marked", &kGridA, PrizeKind::FullHouse, Cat({kTopA, kMidA, {7, 27, 38, 58}}),
     kAllA, false},
    // Early five / seven: marked numbers that were called.
    {"early five: six marked, four called", &kGridA, PrizeKind::EarlyFive, {3, 22, 41, 63},
     {3, 22, 41, 63, 84, 12}, false},
    {"early five: a fifth marked number called", &kGridA, PrizeKind::EarlyFive, {3, 22, 41, 63, 12},
     {3, 22, 41, 63, 84, 12}, true},
    {"early five: unmarked called numbers do not count", &kGridA, PrizeKind::EarlyFive, kAllA, {3, 22, 41, 63},
     false},
    {"early five: marks need not be on one row", &kGridA, PrizeKind::EarlyFive, {3, 12, 7, 88, 79},
     {79, 88, 7, 12, 3}, true},
    {"early seven: six marked and called", &kGridA, PrizeKind::EarlySeven, kAllA, {3, 22, 41, 63, 84, 12}, false},
    {"early seven: seven marked and called", &kGridA, PrizeKind::EarlySeven, kAllA, {3, 22, 41, 63, 84, 12, 34},
     true},
    // Called only: no mark needed.
    {"four corners without marks", &kGridA, PrizeKind::FourCorners, {3, 84, 7, 79}, {}, true},
    {"four corners: three corners", &kGridA, PrizeKind::FourCorners, Cat({{3, 84, 7}, kMidA}), {}, false},
    {"four corners, top row from column 1", &kGridC, PrizeKind::FourCorners, {11, 86, 9, 69}, {}, true},
    {"four corners, top row from column 1: column 0 is not a corner", &kGridC, PrizeKind::FourCorners,
     {5, 86, 9, 69}, {}, false},
    {"bamboo without marks", &kGridA, PrizeKind::Bamboo, {41, 55, 38}, {}, true},
    {"bamboo: two middles", &kGridA, PrizeKind::Bamboo, {41, 55, 3, 84}, {41, 55, 38}, false},
    {"breakfast without marks", &kGridA, PrizeKind::Breakfast, {3, 22, 12, 7, 27}, {}, true},
    {"breakfast: one missing", &kGridA, PrizeKind::Breakfast, {3, 22, 12, 7}, {3, 22, 12, 7, 27}, false},
    {"breakfast with only three numbers in columns 0 to 2", &kGridB, PrizeKind::Breakfast, {4, 18, 29}, {}, true},
    {"lunch without marks", &kGridA, PrizeKind::Lunch, {41, 34, 55, 38, 58}, {}, true},
    {"lunch: one missing", &kGridA, PrizeKind::Lunch, {41, 34, 55, 38}, {}, false},
    {"dinner without marks", &kGridA, PrizeKind::Dinner, {63, 84, 72, 88, 79}, {}, true},
    {"dinner: one missing", &kGridA, PrizeKind::Dinner, {63, 84, 72, 88}, {}, false},
    // Temperature: marked only.
    {"temperature without calls", &kGridA, PrizeKind::Temperature, {}, {3, 88}, true},
    {"temperature: highest unmarked, all called", &kGridA, PrizeKind::Temperature, kAllA,
     Cat({kTopA, {12, 34, 55, 72}, kBotA}), false},
    {"temperature: lowest unmarked", &kGridA, PrizeKind::Temperature, {3, 88}, {88, 7}, false},
    // I love you: one top (any), then middle up to five, then bottom up to eight.
    {"I love you: 1 top, 4 middle, 3 bottom", &kGridA, PrizeKind::ILoveYou, {84, 12, 34, 55, 72, 7, 27, 38}, {},
     true},
    {"I love you: 0 top, 5 middle, 3 bottom", &kGridA, PrizeKind::ILoveYou, Cat({kMidA, {7, 27, 38}}), {}, true},
    {"I love you: 1 top, 3 middle, 4 bottom", &kGridA, PrizeKind::ILoveYou, {63, 12, 34, 55, 7, 27, 38, 58}, {},
     true},
    {"I love you: 1 top, 2 middle, 4 bottom", &kGridA, PrizeKind::ILoveYou, {63, 12, 34, 7, 27, 38, 58}, {},
     false},
    {"I love you: 0 top, 4 middle, 3 bottom", &kGridA, PrizeKind::ILoveYou, {12, 34, 55, 72, 7, 27, 38}, {},
     false},
    {"I love you: all five top rows count once", &kGridA, PrizeKind::ILoveYou, Cat({kTopA, {12, 34, 55}, {7, 27, 38}}),
     {}, false},
};

TEST(PrizePatterns, EachKindCountsWhatItShould) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The device comes before the ticket, since FixedTicket creates its elements on the current
    // device. A new pair for every row keeps the counts of one case out of the next.
    testkit::TestDevice d;
    FixedTicket t(*c.grid);
    EXPECT_EQ(t.Holds(c.kind, c.called, c.marked), c.valid);
  }
}

TEST(PrizePatterns, ARepeatedTestGivesTheFirstAnswer) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    testkit::TestDevice d;
    FixedTicket t(*c.grid);
    const bool first = t.Holds(c.kind, c.called, c.marked);
    // Asks the ticket directly, so the called and marked lists from the first call stay in place
    // and a different answer would point to state left behind by the earlier count.
    EXPECT_EQ(t.ticket->Holds(c.kind), first);
    // Every other kind in between must not leak into it either.
    for (const auto& k : kPrizeKinds) t.ticket->Holds(k.kind);
    EXPECT_EQ(t.ticket->Holds(c.kind), first);
  }
}

TEST(PrizePatterns, CountersStopWhereThePatternIsComplete) {
  testkit::TestDevice d;
  FixedTicket t(kGridA);
  // Numbers called twice in the list would count twice; the counters still stop at the target.
  EXPECT_TRUE(t.Holds(PrizeKind::TopLine, kAllA, kAllA));
  // All 15 numbers are called and marked, yet both counters end at the five of the top row.
  EXPECT_EQ(t.ticket->m_TopLine, 5);
  EXPECT_EQ(t.ticket->m_TopLineT, 5);
  EXPECT_TRUE(t.Holds(PrizeKind::ILoveYou, kAllA, {}));
  // The top row gives 1, the middle row raises it to 5, and the bottom row stops at 8 after three
  // of its five numbers.
  EXPECT_EQ(t.ticket->m_ILoveYou, 8);
  EXPECT_TRUE(t.Holds(PrizeKind::EarlyFive, kAllA, kAllA));
  EXPECT_EQ(t.ticket->m_EarlyFive, 5);
  // This counter stood at 5 after the first check above.
  EXPECT_EQ(t.ticket->m_TopLine, 0) << "another kind's test starts from zero";
}

}  // namespace
}  // namespace quorlani::rulestest
