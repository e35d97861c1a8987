#pragma once
// The cells of a winning ticket that make its prize's pattern, to light them for every player.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/PrizeKind.hpp"

namespace quorlani {

using CellMask = std::array<bool, 27>;

// The pattern's cells of `kind` on a 27-cell grid (0 = no number), given the called numbers and the
// player's marks in marking order, as the prize's test counts them.
CellMask WinningCells(PrizeKind kind, const std::vector<std::int32_t>& grid, const std::vector<std::int32_t>& called,
                      const std::vector<std::int32_t>& marks);

// A winning ticket on the wire: "<kind index>;<27 numbers, commas>;<27 × 0/1>". Parse gives false on
// anything else.
std::string EncodeWinningTicket(PrizeKind kind, const std::vector<std::int32_t>& grid, const CellMask& lit);
bool ParseWinningTicket(const std::string& text, PrizeKind& kind, std::vector<std::int32_t>& grid, CellMask& lit);

}  // namespace quorlani
