// Match benchmarks: tickets generated, one claim test, and a whole match of three phones on the
// in-process room engine and the virtual clock.
#include <benchmark/benchmark.h>

#include "multidevice/MatchTable.hpp"
#include "scenes/MatchTemplates.hpp"

namespace quorlani {
namespace {

// Times the match code at growing scale: building a ticket's element tree, rerunning the generator
// alone, testing one claim, and playing a full three-phone match. The first three work on a
// headless device entered for the whole benchmark, while the match builds a fresh table in each
// iteration, so its set-up and seating are timed too. Comparing the first two separates the cost
// of the element tree from that of generating the numbers.
void BM_TicketGeneration(benchmark::State& state) {
  headless::HeadlessDevice h;
  auto scope = h.device().Enter();
  const Template ticket = scenes::TicketTemplate();
  std::int64_t n = 0;
  for (auto _ : state) {
    Element* t = Instantiate(ticket, nullptr);
    benchmark::DoNotOptimize(t->GetComponentInChildren<TicketGenerator>()->number.data());
    Element::Destroy(t);
    // Runs inside the timed loop, so the cost of freeing is spread over 256 tickets and destroyed
    // trees do not pile up.
    if (++n % 256 == 0) h.Frame(0);  // frees what was destroyed
  }
  state.SetItemsProcessed(n);
  state.SetLabel("ticket element tree with its 27 cells, generated and destroyed");
}
BENCHMARK(BM_TicketGeneration);

// The tree is built once outside the loop, so each iteration times only Generate() overwriting the
// same ticket.
void BM_GenerationOnly(benchmark::State& state) {
  headless::HeadlessDevice h;
  auto scope = h.device().Enter();
  Element* t = Instantiate(scenes::TicketTemplate(), nullptr);
  auto* gen = t->GetComponentInChildren<TicketGenerator>();
  for (auto _ : state) {
    gen->Generate();
    benchmark::DoNotOptimize(gen->number.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("the generator's steps on an existing ticket");
}
BENCHMARK(BM_GenerationOnly);

void BM_ClaimTest(benchmark::State& state) {
  const auto kind = static_cast<PrizeKind>(state.range(0));
  headless::HeadlessDevice h;
  auto scope = h.device().Enter();
  Element* root = Instantiate(scenes::TicketTemplate(), nullptr);
  Ticket* t = root->GetComponent<Ticket>();
  auto* rn = Element::Create("Caller", ElementKind::Container)->AddComponent<RandomNumber>();
  t->rn = rn;
  for (int k = 90; k >= 1; --k) rn->m_RandomNumbers.push_back(k);  // every number, worst order
  // Zero cells are the ticket's blanks; skipping them leaves its 15 numbers, all marked.
  for (std::int32_t v : t->ttg->number)
    if (v) t->m_TicketNumbers.push_back(v);
  for (auto _ : state) benchmark::DoNotOptimize(t->Holds(kind));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(info(kind).name) + ", 90 called, 15 marked");
}
BENCHMARK(BM_ClaimTest)->Arg(static_cast<int>(PrizeKind::FullHouse))->Arg(static_cast<int>(PrizeKind::EarlyFive))
    ->Arg(static_cast<int>(PrizeKind::ILoveYou))->Arg(static_cast<int>(PrizeKind::Temperature));

void BM_WholeMatch(benchmark::State& state) {
  const bool players = state.range(0) != 0;
  // Summed over all iterations, then divided by their count for the frames/match counter.
  std::int64_t frames = 0;
  for (auto _ : state) {
    matchtest::Table t;
    int k = 1;
    for (const char* name : {"Asha", "Bilal", "Chen"}) {
      matchtest::Phone& p = t.Add(name);
      matchtest::Mode(p, false);
      // k++ buys 1, 2 and 3 tickets in turn.
      matchtest::Buy(p, k++);
    }
    t.Seat();
    std::vector<matchtest::Player> bots;
    // One list shared by all the players through its pointer; it must outlive them.
    std::vector<PrizeKind> taken;
    if (players)
      for (auto* p : t.all()) bots.push_back(matchtest::Player{p, {}, {}, &taken});
    // Set after seating, so only steps from here on are counted. The players act after each step,
    // and the captured locals must last as long as the table runs.
    t.afterStep = [&] {
      ++frames;
      for (auto& b : bots) b.Act();
    };
    t.Start("Game");
    // Without players the 90 numbers run out; with them the six prizes end it first.
    t.RunUntil([&] { return t[2].Shown("ScoreBoard"); }, 10 + 5 * 90 + 40);
  }
  state.counters["frames/match"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
  state.SetLabel(players ? "3 phones, 1+2+3 tickets, players claim every prize" : "3 phones, nobody claims: all 90 numbers");
}
// Argument 0 plays with nobody claiming, 1 with players.
BENCHMARK(BM_WholeMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorlani

BENCHMARK_MAIN();
