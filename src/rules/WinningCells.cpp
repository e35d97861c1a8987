/*
 * Works out which cells of a 27-cell ticket make up a prize's pattern, and turns kind, numbers and
 * lit cells into one line of text and back. Line and column prizes go by cell index, while corner
 * and staged prizes go by a number's place in reading order, with blanks skipped. Parsing accepts
 * only 27 numbers and 27 flags, the shape that encoding writes.
 */
#include "rules/WinningCells.hpp"

#include <algorithm>
#include <charconv>

namespace quorlani {

namespace {
bool Has(const std::vector<std::int32_t>& list, std::int32_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}
}  // namespace

// A grid of any other size gives a mask with nothing lit, so the lambdas below can index all 27
// cells freely.
CellMask WinningCells(PrizeKind kind, const std::vector<std::int32_t>& grid, const std::vector<std::int32_t>& called,
                      const std::vector<std::int32_t>& marks) {
  CellMask lit{};
  if (grid.size() != 27) return lit;
  // Cell indices of the numbers, in reading order.
  std::vector<std::size_t> cells;
  for (std::size_t i = 0; i < 27; ++i)
    if (grid[i] != 0) cells.push_back(i);
  // Takes a place among the ticket's numbers, not a cell index; a ticket with too few numbers
  // leaves that place unlit.
  auto light = [&](std::size_t readingIndex) {
    if (readingIndex < cells.size()) lit[cells[readingIndex]] = true;
  };
  auto lightWhere = [&](auto inPattern) {
    for (std::size_t i = 0; i < 27; ++i)
      if (grid[i] != 0 && inPattern(i)) lit[i] = true;
  };
  // Gives 27 when the number is not on the ticket, so a caller must check before indexing the
  // mask.
  auto cellOf = [&](std::int32_t v) {
    return static_cast<std::size_t>(std::find(grid.begin(), grid.end(), v) - grid.begin());
  };
  switch (kind) {
    case PrizeKind::TopLine: lightWhere([](std::size_t i) { return i < 9; }); break;
    case PrizeKind::MiddleLine: lightWhere([](std::size_t i) { return i >= 9 && i < 18; }); break;
    case PrizeKind::BottomLine: lightWhere([](std::size_t i) { return i >= 18; }); break;
    case PrizeKind::FullHouse: lightWhere([](std::size_t) { return true; }); break;
    case PrizeKind::Breakfast: lightWhere([](std::size_t i) { return i % 9 < 3; }); break;
    case PrizeKind::Lunch: lightWhere([](std::size_t i) { return i % 9 >= 3 && i % 9 < 6; }); break;
    case PrizeKind::Dinner: lightWhere([](std::size_t i) { return i % 9 >= 6; }); break;
    // With five numbers to a row, places 0 and 4 are the ends of the top row, 10 and 14 those of
    // the bottom row.
    case PrizeKind::FourCorners: for (std::size_t r : {0u, 4u, 10u, 14u}) light(r); break;
    case PrizeKind::Bamboo: for (std::size_t r : {2u, 7u, 12u}) light(r); break;
    case PrizeKind::EarlyFive:
    case PrizeKind::EarlySeven: {
      // The first marks, in marking order, of numbers that were called.
      std::size_t need = kind == PrizeKind::EarlyFive ? 5 : 7;
      for (std::int32_t m : marks) {
        if (!need) break;
        // A mark that is off the ticket or not yet called is passed over without using up the
        // need.
        if (const std::size_t i = cellOf(m); i < 27 && Has(called, m)) lit[i] = true, --need;
      }
      break;
    }
    case PrizeKind::Temperature: {
      std::vector<std::int32_t> sorted;
      for (std::size_t i : cells) sorted.push_back(grid[i]);
      std::sort(sorted.begin(), sorted.end());
      if (!sorted.empty()) {
        lit[cellOf(sorted.front())] = true;
        lit[cellOf(sorted.back())] = true;
      }
      break;
    }
    case PrizeKind::ILoveYou: {
      // One called number of the top row, middle-row ones up to five in all, bottom-row ones up to eight.
      int count = 0;
      // The stop caps the running total, not the stage's own share: after one top-row hit, the
      // middle row adds at most four and the bottom row three more.
      auto stage = [&](std::size_t from, int stop) {
        for (std::size_t r = from; r < from + 5 && r < cells.size() && count < stop; ++r)
          if (Has(called, grid[cells[r]])) lit[cells[r]] = true, ++count;
      };
      stage(0, 1);
      stage(5, 5);
      stage(10, 8);
      break;
    }
  }
  return lit;
}

std::string EncodeWinningTicket(PrizeKind kind, const std::vector<std::int32_t>& grid, const CellMask& lit) {
  std::string out = std::to_string(prizeIndex(kind)) + ";";
  // A short grid is filled up with zeros, so 27 numbers always go out.
  for (std::size_t i = 0; i < 27; ++i) out += (i ? "," : "") + std::to_string(i < grid.size() ? grid[i] : 0);
  out += ";";
  for (bool b : lit) out += b ? '1' : '0';
  return out;
}

// The outputs are written only after every check has passed, so a false result leaves the caller's
// values untouched.
bool ParseWinningTicket(const std::string& text, PrizeKind& kind, std::vector<std::int32_t>& grid, CellMask& lit) {
  const std::size_t a = text.find(';');
  const std::size_t b = a == std::string::npos ? a : text.find(';', a + 1);
  if (b == std::string::npos || text.size() != b + 1 + 27) return false;
  int k = -1;
  // An empty or overflowing index leaves k at -1 and is refused here, before k picks a table
  // entry.
  if (std::from_chars(text.data(), text.data() + a, k).ptr != text.data() + a || k < 0 || k >= static_cast<int>(kPrizeKindCount))
    return false;
  std::vector<std::int32_t> numbers;
  const char* p = text.data() + a + 1;
  const char* end = text.data() + b;
  while (p < end) {
    std::int32_t v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc{} || v < 0 || v > 90) return false;
    numbers.push_back(v);
    p = next;
    if (p < end && *p++ != ',') return false;
  }
  if (numbers.size() != 27) return false;
  CellMask mask{};
  for (std::size_t i = 0; i < 27; ++i) {
    const char c = text[b + 1 + i];
    if (c != '0' && c != '1') return false;
    mask[i] = c == '1';
  }
  kind = kPrizeKinds[static_cast<std::size_t>(k)].kind;
  grid = std::move(numbers);
  lit = mask;
  return true;
}

}  // namespace quorlani
