#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// One column of a ticket: its three cells and the working lists of the draw.
struct ButtonArray {
  std::vector<Element*> ButtonGroup;  // top, middle, bottom cell
  std::vector<int> NumberRange;       // numbers not drawn yet
  std::vector<int> Sortednumbers;     // the column's three draws, ascending
};

// Fills one ticket (3 rows × 9 columns) once, when the ticket is created: 15 numbers, 5 a row,
// no three neighbours in a row, every column holding one to three ascending numbers. The cells'
// labels are the record of the numbers; `number` is the grid in row-major order, 0 = blank.
class TicketGenerator : public Behaviour {
 public:
  std::vector<ButtonArray> m_Coloums;  // 9, leftmost first
  std::array<int, 9> m_minrange{};     // inclusive
  std::array<int, 9> m_maxrange{};     // exclusive
  std::vector<Element*> button;        // the 27 cells, row-major
  std::vector<std::int32_t> number;    // 27 entries after generation
  int n = 0;

  void Awake() override;

  // The whole generation; repeats until every column holds a number.
  void Generate();

  void ClearAll();
  void GenerateRandomlist();
  void GenerateTicket();
  int Onrannumber(int column);
  void Sortednumber();
  void ClearNumberslist();
  void HideNumbers();
  // The four columns a row leaves blank, ascending.
  std::vector<int> GetColumnIndex();
  void AddingNumberIntoList();
  // False (after its debug line) when a column came out empty and the ticket must be drawn again.
  bool CheckForVality();

 private:
  bool generated_ = false;
};

}  // namespace quorlani
