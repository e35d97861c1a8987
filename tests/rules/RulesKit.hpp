#pragma once
// Tickets with a grid chosen by the test, and a device whose random draws the test scripts.
#include <deque>
#include <memory>
#include <vector>

#include "platform/headless/Headless.hpp"
#include "rules/RandomNumber.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"
#include "support/TestDevice.hpp"

namespace quorlani::rulestest {

using Grid = std::vector<std::int32_t>;
using Numbers = std::vector<std::int32_t>;

// Rows of five (column, number) pairs -> the 27 cells in row-major order.
inline Grid MakeGrid(std::initializer_list<std::initializer_list<std::pair<int, int>>> rows) {
  Grid g(27, 0);
  int r = 0;
  for (const auto& row : rows) {
    for (auto [c, v] : row) g[static_cast<std::size_t>(9 * r + c)] = v;
    ++r;
  }
  return g;
}

// N: top 3 22 41 63 84 | middle 12 34 55 72 88 | bottom 7 27 38 58 79.
inline const Grid kGridA = MakeGrid({{{0, 3}, {2, 22}, {4, 41}, {6, 63}, {8, 84}},
                                     {{1, 12}, {3, 34}, {5, 55}, {7, 72}, {8, 88}},
                                     {{0, 7}, {2, 27}, {3, 38}, {5, 58}, {7, 79}}});
// Columns 0 to 2 hold only 4, 18 and 29.
inline const Grid kGridB = MakeGrid({{{0, 4}, {3, 33}, {4, 44}, {6, 60}, {7, 71}},
                                     {{1, 18}, {3, 36}, {5, 52}, {6, 65}, {8, 83}},
                                     {{2, 29}, {4, 46}, {5, 57}, {7, 77}, {8, 90}}});
// The top row starts in column 1: corners 11, 86, 9, 69.
inline const Grid kGridC = MakeGrid({{{1, 11}, {2, 24}, {4, 45}, {6, 67}, {8, 86}},
                                     {{0, 5}, {3, 32}, {5, 53}, {7, 74}, {8, 87}},
                                     {{0, 9}, {1, 16}, {3, 37}, {5, 56}, {6, 69}}});

inline Numbers Cat(std::initializer_list<Numbers> parts) {
  Numbers out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A ticket on the current device with a fixed grid and its own caller; no board, no room.
struct FixedTicket {
  Element* root = nullptr;
  Ticket* ticket = nullptr;
  TicketGenerator* gen = nullptr;
  RandomNumber* rn = nullptr;

  explicit FixedTicket(const Grid& grid) {
    root = Element::Create("Ticket", ElementKind::Container);
    rn = Element::Create("Caller", ElementKind::Container)->AddComponent<RandomNumber>();
    Element* cells = Element::Create("Grid", ElementKind::Container, root);
    cells->SetActive(false);  // never woken: the test's grid stands in for a generated one
    gen = cells->AddComponent<TicketGenerator>();
    gen->number = grid;
    ticket = root->AddComponent<Ticket>();
    ticket->ttg = gen;
    ticket->rn = rn;
  }
  bool Holds(PrizeKind k, const Numbers& called, const Numbers& marked) {
    rn->m_RandomNumbers = called;
    ticket->m_TicketNumbers = marked;
    return ticket->Holds(k);
  }
};

// A random source that hands out scripted values first, then a seeded engine's.
class ScriptedRandom : public RandomSource {
 public:
  ScriptedRandom(std::vector<std::uint32_t> script, std::uint32_t seed) : script_(script.begin(), script.end()), mt_(seed) {}
  std::uint32_t NextU32() override {
    if (script_.empty()) return mt_.NextU32();
    const std::uint32_t v = script_.front();
    script_.pop_front();
    return v;
  }

 private:
  std::deque<std::uint32_t> script_;
  Mt19937Source mt_;
};

// A device built from parts, for a scripted random source.
inline std::unique_ptr<Device> DeviceWithRandom(std::unique_ptr<RandomSource> random) {
  DeviceParts parts;
  parts.name = "scripted";
  parts.settings = std::make_unique<MemorySettingsStore>();
  parts.data = std::make_unique<headless::MemoryDataDir>();
  parts.audio = std::make_unique<headless::RecordingAudio>();
  parts.host = std::make_unique<headless::RecordingHost>();
  parts.clock = std::make_unique<headless::VirtualClock>();
  parts.random = std::move(random);
  return std::make_unique<Device>(std::move(parts));
}

}  // namespace quorlani::rulestest
