/*
 * Draws a random ticket and writes it to the cells. Each attempt draws three different numbers per
 * column, sorts them down the column, blanks four cells in each row and reads the labels back into
 * the number grid. The steps pass their results on through the column lists and the cell labels,
 * so their order matters. An attempt that leaves a column blank is thrown away and drawn again.
 */
#include "rules/TicketGenerator.hpp"

#include <algorithm>
#include <string>

namespace quorlani {

void TicketGenerator::Awake() {
  // A ticket generated before Awake keeps its numbers.
  if (!generated_) Generate();
}

void TicketGenerator::Generate() {
  generated_ = true;
  do {
    // The lists are appended to, so a repeated attempt must start with empty ones.
    ClearAll();
    GenerateRandomlist();
    GenerateTicket();
    Sortednumber();
    ClearNumberslist();
    HideNumbers();
    AddingNumberIntoList();
  } while (!CheckForVality());
}

void TicketGenerator::ClearAll() {
  for (auto& col : m_Coloums) {
    col.NumberRange.clear();
    col.Sortednumbers.clear();
  }
}

void TicketGenerator::GenerateRandomlist() {
  for (std::size_t i = 0; i < m_Coloums.size(); ++i)
    for (int v = m_minrange[i]; v < m_maxrange[i]; ++v) m_Coloums[i].NumberRange.push_back(v);
}

void TicketGenerator::GenerateTicket() {
  for (std::size_t i = 0; i < m_Coloums.size(); ++i)
    for (int k = 0; k < 3; ++k) m_Coloums[i].Sortednumbers.push_back(Onrannumber(static_cast<int>(i)));
}

int TicketGenerator::Onrannumber(int column) {
  auto& range = m_Coloums[static_cast<std::size_t>(column)].NumberRange;
  const int k = Random::Range(0, static_cast<int>(range.size()));
  const int value = range[static_cast<std::size_t>(k)];
  // Taking the number out of the range keeps a column from drawing it twice.
  range.erase(range.begin() + k);
  return value;
}

void TicketGenerator::Sortednumber() {
  for (auto& col : m_Coloums) {
    std::sort(col.Sortednumbers.begin(), col.Sortednumbers.end());
    for (std::size_t r = 0; r < col.ButtonGroup.size() && r < col.Sortednumbers.size(); ++r) {
      col.ButtonGroup[r]->SetText(std::to_string(col.Sortednumbers[r]));
      col.ButtonGroup[r]->SetInteractable(true);
    }
  }
}

void TicketGenerator::ClearNumberslist() { number.clear(); }

void TicketGenerator::HideNumbers() {
  for (int r = 0; r < 3; ++r) {
    // Called once per row, so each row gets its own set of blanks.
    for (int c : GetColumnIndex()) {
      Element* cell = m_Coloums[static_cast<std::size_t>(c)].ButtonGroup[static_cast<std::size_t>(r)];
      cell->SetText("");
      cell->SetInteractable(false);
    }
  }
}

std::vector<int> TicketGenerator::GetColumnIndex() {
  std::array<bool, 9> kept{};
  // Positions outside 0 to 8 count as not kept, so the edge columns need no special case.
  auto isKept = [&](int c) { return c >= 0 && c < 9 && kept[static_cast<std::size_t>(c)]; };
  for (int picks = 0; picks < 5; ++picks) {
    int c;
    // Redraws while c is taken or would make three neighbours, as the middle, right or left one.
    // With 3 and 4 kept, both 2 and 5 are refused.
    do {
      c = Random::Range(0, 9);
    } while (isKept(c) || (isKept(c - 1) && isKept(c + 1)) || (isKept(c - 1) && isKept(c - 2)) ||
             (isKept(c + 1) && isKept(c + 2)));
    kept[static_cast<std::size_t>(c)] = true;
  }
  std::vector<int> blanks;
  for (int c = 0; c < 9; ++c)
    if (!kept[static_cast<std::size_t>(c)]) blanks.push_back(c);
  return blanks;
}

void TicketGenerator::AddingNumberIntoList() {
  for (Element* cell : button) {
    // A blank label becomes 0, which the ticket's tests treat as no number.
    n = cell->text().empty() ? 0 : std::stoi(cell->text());
    number.push_back(n);
  }
}

bool TicketGenerator::CheckForVality() {
  for (const auto& col : m_Coloums) {
    // Judged by the labels, so it must run after HideNumbers; a column blanked in all three rows
    // fails the attempt.
    const bool empty = std::all_of(col.ButtonGroup.begin(), col.ButtonGroup.end(),
                                   [](const Element* cell) { return cell->text().empty(); });
    if (empty) {
      Debug::Log("Invalid Ticekt");
      return false;
    }
  }
  return true;
}

}  // namespace quorlani
