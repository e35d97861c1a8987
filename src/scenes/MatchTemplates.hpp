#pragma once
// The match scenes' templates: a ticket, an entry of the strip of recent numbers, a prize row,
// a scoreboard row, the host's two controls, and the board of 90.
#include <array>

#include "platform/Runtime.hpp"

namespace quorlani::scenes {

// Ticket columns: 1–9, 10–19, …, 70–79, 80–90 (upper ends exclusive).
inline constexpr std::array<int, 9> kTicketColumnMin{1, 10, 20, 30, 40, 50, 60, 70, 80};
inline constexpr std::array<int, 9> kTicketColumnMax{10, 20, 30, 40, 50, 60, 70, 80, 91};

// A ticket: "Grid" of 27 cells ("Cell r c", each with its mark image first), the claim opener
// "ClaimOpener", the bogey notice "Boggie" and the claim panel "ClaimPanel" (tag "ClaimTicket")
// holding the 13 claim buttons, named as the prize kinds' claim buttons, and "Back".
Template TicketTemplate();
Template StripEntryTemplate();
Template PrizeRowTemplate();
Template ScoreRowTemplate();
Template NextButtonTemplate();
Template PauseButtonTemplate();
// 90 cells inside `parent`; cell k−1 shows number k.
void BuildBoard90(Element* parent);

}  // namespace quorlani::scenes
