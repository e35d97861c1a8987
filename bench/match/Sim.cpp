// quorlani-sim: whole matches among headless phones, in-process or against a running `quorlani`,
// with simple players, writing one JSON line for everything each phone saw.
//
//   quorlani-sim [--seed N] [--seeds COUNT] [--devices N] [--tickets 1,2,3] [--mode quick|party|host]
//                [--prizes EarlyFive=500,FullHouse=2000] [--bogey-rate P] [--service ws://host:port/ws]
//                [--timescale X] [--out FILE]
//
// With --seeds, COUNT matches are played, seeds N to N+COUNT-1. After every match an "audit"
// record, and at the end a "summary" record (also printed to stderr), count what must never
// happen: a prize closed twice, a quick-play match paying more than its pot, a match ended by
// its prizes with a prize unwon, devices that disagree on a winner or on the open count, a phone
// whose check of the draw did not end verified.
//
// Records ("event"): match, wallet (before/after), ticket (27 cells), prize_list, call, claim
// (ticket cells, marked and called numbers at that moment, kind and verdict), close, bogey_seen,
// payout, end, scoreboard, audit, summary. Times are seconds since that phone's match scene opened.
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "multidevice/MatchTable.hpp"
#include "platform/Json.hpp"
#include "platform/native/WebSocketTransport.hpp"
#include "rules/FairDraw.hpp"

namespace quorlani::sim {
namespace {

using matchtest::Phone;

struct Options {
  std::uint32_t seed = 1;
  int seeds = 1;
  int devices = 3;
  std::vector<int> tickets;
  std::string mode = "quick";
  std::vector<std::pair<PrizeKind, int>> prizes;
  double bogeyRate = 0;
  std::string service;
  double timescale = 20;
  std::string out;
};

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "quorlani-sim: " << why << "\n"
            << "usage: quorlani-sim [--seed N] [--seeds COUNT] [--devices N] [--tickets 1,2,3] [--mode quick|party|host]\n"
               "                    [--prizes EarlyFive=500,FullHouse=2000] [--bogey-rate P]\n"
               "                    [--service ws://host:port/ws] [--timescale X] [--out FILE]\n";
  std::exit(2);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);)
    if (!part.empty()) out.push_back(part);
  return out;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--seed") o.seed = static_cast<std::uint32_t>(std::stoul(value()));
      else if (a == "--seeds") o.seeds = std::stoi(value());
      else if (a == "--devices") o.devices = std::stoi(value());
      else if (a == "--tickets") {
        for (const auto& t : Split(value(), ',')) o.tickets.push_back(std::stoi(t));
      } else if (a == "--mode") o.mode = value();
      else if (a == "--prizes") {
        for (const auto& p : Split(value(), ',')) {
          const auto eq = p.find('=');
          const auto kind = prizeKindByAmountCall(p.substr(0, eq));
          if (!kind || eq == std::string::npos) Usage("unknown prize \"" + p + "\" (TopLine=300, EarlyFive=150, ...)");
          o.prizes.emplace_back(*kind, std::stoi(p.substr(eq + 1)));
        }
      } else if (a == "--bogey-rate") o.bogeyRate = std::stod(value());
      else if (a == "--service") o.service = value();
      else if (a == "--timescale") o.timescale = std::stod(value());
      else if (a == "--out") o.out = value();
      else if (a == "--help" || a == "-h") Usage("whole matches among headless phones");
      else Usage("unknown option " + a);
    } catch (const std::exception&) {
      Usage("bad value for " + a);
    }
  }
  if (o.devices < 1 || o.devices > 8) Usage("--devices must be 1 to 8");
  if (o.seeds < 1) Usage("--seeds must be at least 1");
  if (o.mode != "quick" && o.mode != "party" && o.mode != "host") Usage("--mode is quick, party or host");
  if (o.mode == "party" && o.prizes.empty()) o.prizes = {{PrizeKind::EarlyFive, 500}, {PrizeKind::FullHouse, 2000}};
  while (static_cast<int>(o.tickets.size()) < o.devices) o.tickets.push_back(static_cast<int>(o.tickets.size() % 3) + 1);
  for (int t : o.tickets)
    if (t < 1 || t > 3) Usage("tickets are 1 to 3 a device");
  return o;
}

Json Numbers(const std::vector<std::int32_t>& v) { return Json(v); }

// What one match did wrong, and the sums over all matches.
struct Audit {
  int matches = 0;
  int unfinished = 0;
  int prizesClosedTwice = 0;     // a prize paid to two claims, or closed twice on one device
  int overpaidMatches = 0;       // quick play: payouts above the pot
  int endedWithPrizeUnwon = 0;   // the open count reached 0 with fewer prizes won than offered
  int disagreements = 0;         // devices that differ on a prize's winner or the open count
  int lateClaims = 0;            // claims that came second, told who won first (fine)
  int drawsNotVerified = 0;      // phones that did not end with "Fair draw verified"
  void Add(const Audit& a) {
    matches += a.matches, unfinished += a.unfinished, prizesClosedTwice += a.prizesClosedTwice;
    overpaidMatches += a.overpaidMatches, endedWithPrizeUnwon += a.endedWithPrizeUnwon;
    disagreements += a.disagreements, lateClaims += a.lateClaims, drawsNotVerified += a.drawsNotVerified;
  }
  Json ToJson() const {
    return {{"matches", matches}, {"unfinished", unfinished}, {"prizesClosedTwice", prizesClosedTwice},
            {"overpaidMatches", overpaidMatches}, {"endedWithPrizeUnwon", endedWithPrizeUnwon},
            {"disagreements", disagreements}, {"lateClaims", lateClaims}, {"drawsNotVerified", drawsNotVerified}};
  }
};

class Sim {
 public:
  Sim(Options o, std::ostream& out) : o_(std::move(o)), out_(out), rng_(o_.seed) {}
  const Audit& audit() const { return audit_; }

  int Run() {
    const char* names[] = {"Asha", "Bilal", "Chen", "Devi", "Emil", "Farah", "Gopal", "Hana"};
    if (o_.service.empty()) local_ = std::make_unique<inprocess::InProcessService>();
    for (int i = 0; i < o_.devices; ++i) {
      auto transport = local_ ? local_->NewTransport() : std::make_unique<native::WebSocketTransport>();
      phones_.push_back(std::make_unique<Phone>(names[i], std::move(transport), o_.seed * 100 + static_cast<std::uint32_t>(i),
                                                o_.service));
      Phone& p = *phones_.back();
      if (!local_) p.device().time().SetTimeScale(static_cast<float>(o_.timescale));
      Watch(p);
    }
    Emit({{"event", "match"}, {"seed", o_.seed}, {"devices", o_.devices}, {"mode", o_.mode},
          {"tickets", o_.tickets}, {"bogeyRate", o_.bogeyRate},
          {"service", local_ ? "in-process" : o_.service}});
    if (!Seat()) return 1;
    for (std::size_t i = 0; i < phones_.size(); ++i) {
      Phone& p = *phones_[i];
      matchtest::Mode(p, o_.mode == "party", o_.mode == "host");
      // The menu's road to host-called numbers buys no ticket count: the mode deals one ticket.
      if (o_.mode != "host") matchtest::Buy(p, o_.tickets[i]);
      Emit({{"event", "wallet"}, {"device", p.name}, {"phase", "before"}, {"coins", p.data().m_TotalCoins}});
    }
    if (o_.mode == "party") matchtest::PartyRules(*phones_[0], o_.prizes);
    // ... and leaves the host's rule keys written, all off.
    if (o_.mode == "host") matchtest::PartyRules(*phones_[0], {});
    Phone& host = *phones_[0];
    host.In([&] { host.rs->LoadLevel(o_.mode == "host" ? "Kelvado" : "Game"); });

    const double limit = 10 + 5 * 90 + 60;
    bool ended = false;
    while (!ended && host.now() < limit + (host.loadedAt < 0 ? 0 : host.loadedAt)) {
      Step();
      Observe();
      for (auto& p : phones_) Play(*p);
      ended = std::all_of(phones_.begin(), phones_.end(), [&](auto& p) { return Ended(*p); });
    }
    for (auto& p : phones_) Finish(*p, ended);
    Check(ended);
    return ended ? 0 : 3;
  }

 private:
  struct Seen {
    std::size_t calls = 0;
    bool dealt = false;
    bool listed = false;
    bool ended = false;
  };

  void Emit(const Json& j) { out_ << WriteJson(j) << "\n"; }
  // Seconds since the phone's match scene opened, to the millisecond.
  double T(Phone& p) { return p.loadedAt < 0 ? 0 : std::round((p.now() - p.loadedAt) * 1000) / 1000; }

  // The lines of a phone's debug log that fix what it received: closes and false claims.
  void Watch(Phone& p) {
    Phone* self = &p;
    p.device().log().SetSink([this, self](LogLevel, const std::string&, const std::string& line) {
      const Player* sender = self->rs->callSender();
      const std::string from = sender ? sender->name() : "";
      if (line == "Rpc Lose Game Called.") {
        Emit({{"event", "bogey_seen"}, {"device", self->name}, {"player", from}, {"t", T(*self)}});
        return;
      }
      if (line.rfind("Claim of ", 0) == 0 || line.rfind("Ignored closing of ", 0) == 0) {
        ++audit_.lateClaims;
        Emit({{"event", "late_close"}, {"device", self->name}, {"line", line}, {"t", T(*self)}});
        return;
      }
      const std::string head = "Rpc Disable ", tail = " Called.";
      if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size()) return;
      const std::string text = line.substr(head.size(), line.size() - head.size() - tail.size());
      for (const auto& k : kPrizeKinds) {
        if (k.announcementText != text) continue;
        const int open = self->gui() ? self->gui()->m_ClaimNumber : 0;
        Emit({{"event", "close"}, {"device", self->name}, {"kind", std::string(k.name)},
              {"winner", from}, {"open", open}, {"t", T(*self)}});
        closes_[self][k.kind].push_back(from);
        opens_[self].push_back(open);
        // The winner's device has just paid its win, before it announced it.
        if (sender && sender->isLocal()) {
          CoinManager* cm = self->cm();
          const float amount = cm ? cm->m_OurWinMoney : 0;
          Emit({{"event", "payout"}, {"device", self->name}, {"kind", std::string(k.name)}, {"amount", amount},
                {"walletAfter", self->data().m_TotalCoins}, {"t", T(*self)}});
          payouts_[k.kind].push_back(amount);
        }
      }
    });
  }

  // The audit of the match just played, from what every phone saw.
  void Check(bool ended) {
    Audit& a = audit_;
    a.matches = 1;
    a.unfinished = ended ? 0 : 1;
    for (const auto& [kind, amounts] : payouts_)
      if (amounts.size() > 1) ++a.prizesClosedTwice;
    for (const auto& [phone, byKind] : closes_)
      for (const auto& [kind, winners] : byKind)
        if (winners.size() > 1 && payouts_[kind].size() <= 1) ++a.prizesClosedTwice;
    // Every device saw the same winners in the same order of open counts.
    const Phone* first = phones_.front().get();
    for (auto& p : phones_) {
      if (closes_[p.get()] != closes_[first] || opens_[p.get()] != opens_[first]) ++a.disagreements;
    }
    double paid = 0;
    for (const auto& [kind, amounts] : payouts_)
      for (float x : amounts) paid += x;
    if (o_.mode == "quick" && paid > phones_.front()->cm()->m_TotalMoney + 0.5) ++a.overpaidMatches;
    const int offered = o_.mode == "party" ? static_cast<int>(o_.prizes.size()) : 6;
    std::set<PrizeKind> won;
    for (const auto& [phone, byKind] : closes_)
      for (const auto& [kind, winners] : byKind) won.insert(kind);
    const bool byPrizes = std::any_of(phones_.begin(), phones_.end(),
                                      [](auto& p) { return p->gui() && p->gui()->m_ClaimNumber == 0; });
    if (byPrizes && static_cast<int>(won.size()) < offered) ++a.endedWithPrizeUnwon;
    for (auto& p : phones_) {
      FairDraw* fair = p->In([] { return FairDraw::Instance(); });
      if (!fair || fair->verdict() != FairDraw::kVerified) ++a.drawsNotVerified;
    }
    Emit({{"event", "audit"}, {"seed", o_.seed}, {"mode", o_.mode}, {"paid", paid},
          {"pot", phones_.front()->cm() ? phones_.front()->cm()->m_TotalMoney : 0}, {"won", won.size()},
          {"offered", offered}, {"counts", a.ToJson()}});
  }

  void Step() {
    constexpr double kStep = 1.0 / 30;
    if (local_) {
      local_->Advance(kStep);
      for (auto& p : phones_) p->h->Frame(kStep);
    } else {
      const auto now = std::chrono::steady_clock::now();
      const double dt = std::min(std::chrono::duration<double>(now - last_).count(), 0.02);
      last_ = now;
      for (auto& p : phones_) p->h->Frame(dt);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    for (auto& p : phones_)
      if (p->loadedAt < 0 && p->gui()) p->loadedAt = p->now();
  }

  bool StepUntil(const std::function<bool()>& done, int frames) {
    last_ = std::chrono::steady_clock::now();
    for (int i = 0; i < frames && !done(); ++i) Step();
    return done();
  }

  bool Seat() {
    for (auto& p : phones_) p->In([&] { p->rs->Connect(); });
    if (!StepUntil([&] { return std::all_of(phones_.begin(), phones_.end(), [](auto& p) { return p->rs->IsConnectedAndReady(); }); }, 600)) {
      Emit({{"event", "error"}, {"what", "could not connect"}});
      return false;
    }
    const std::string room = "sim-" + std::to_string(o_.seed) + "-" + std::to_string(::getpid());
    phones_[0]->In([&] { phones_[0]->rs->CreateRoom(room); });
    if (!StepUntil([&] { return phones_[0]->rs->InRoom(); }, 600)) return false;
    for (std::size_t i = 1; i < phones_.size(); ++i) {
      phones_[i]->In([&] { phones_[i]->rs->JoinRoom(room); });
      if (!StepUntil([&] { return phones_[i]->rs->InRoom(); }, 600)) return false;
    }
    return StepUntil([&] { return std::all_of(phones_.begin(), phones_.end(), [&](auto& p) { return p->rs->PlayerList().size() == phones_.size(); }); }, 600);
  }

  void Observe() {
    for (auto& pp : phones_) {
      Phone& p = *pp;
      Seen& s = seen_[&p];
      if (!p.rn()) continue;
      if (!s.dealt && !p.tickets().empty()) {
        s.dealt = true;
        int i = 0;
        for (Ticket* t : p.tickets())
          Emit({{"event", "ticket"}, {"device", p.name}, {"ticket", ++i}, {"cells", Numbers(t->ttg->number)}});
      }
      if (!s.listed && T(p) >= 2.5) {
        s.listed = true;
        Emit({{"event", "prize_list"}, {"device", p.name}, {"rows", p.rowTexts()}, {"pot", p.cm()->m_TotalMoney},
              {"tickets", p.gui()->m_sum}, {"open", p.gui()->m_ClaimNumber}});
      }
      const auto& called = p.called();
      for (; s.calls < called.size(); ++s.calls)
        Emit({{"event", "call"}, {"device", p.name}, {"n", s.calls + 1}, {"number", called[s.calls]}, {"t", T(p)}});
    }
  }

  void Claim(Phone& p, Ticket& t, int index, PrizeKind kind, bool valid) {
    Emit({{"event", "claim"}, {"device", p.name}, {"ticket", index}, {"kind", std::string(info(kind).name)},
          {"cells", Numbers(t.ttg->number)}, {"marked", Numbers(t.m_TicketNumbers)}, {"called", Numbers(p.called())},
          {"verdict", valid ? "valid" : "bogey"}, {"t", T(p)}});
    // A valid claim is paid when its closing call comes back first (the "payout" record).
    matchtest::Claim(p, t, kind);
  }

  void Play(Phone& p) {
    if (!p.gui() || Ended(p)) return;
    auto tickets = p.tickets();
    for (std::size_t i = 0; i < tickets.size(); ++i) {
      Ticket& t = *tickets[i];
      if (t.out()) continue;
      matchtest::MarkCalled(p, t);
      for (const auto& k : kPrizeKinds) {
        Element* b = matchtest::ClaimButton(t, k.claimButton);
        if (!b || !b->activeSelf() || !b->interactable() || t.out()) continue;
        if (matchtest::Holds(p, t, k.kind)) Claim(p, t, static_cast<int>(i) + 1, k.kind, true);
      }
    }
    // Now and then a player claims what does not hold: once per call at most, at the bogey rate.
    if (o_.bogeyRate <= 0 || p.called().size() == lastBogeyCheck_[&p]) return;
    lastBogeyCheck_[&p] = p.called().size();
    if (std::uniform_real_distribution<double>(0, 1)(rng_) >= o_.bogeyRate) return;
    std::vector<std::pair<std::size_t, PrizeKind>> options;
    for (std::size_t i = 0; i < tickets.size(); ++i) {
      if (tickets[i]->out()) continue;
      for (const auto& k : kPrizeKinds) {
        Element* b = matchtest::ClaimButton(*tickets[i], k.claimButton);
        if (b && b->activeSelf() && b->interactable() && !matchtest::Holds(p, *tickets[i], k.kind))
          options.emplace_back(i, k.kind);
      }
    }
    if (options.empty()) return;
    auto [i, kind] = options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(rng_)];
    Claim(p, *tickets[i], static_cast<int>(i) + 1, kind, false);
  }

  bool Ended(Phone& p) { return p.Shown("ScoreBoard") || p.Shown("ExitGamePopup"); }

  void Finish(Phone& p, bool ended) {
    Emit({{"event", "end"}, {"device", p.name}, {"ended", ended}, {"calls", p.rn() ? p.called().size() : 0},
          {"open", p.gui() ? p.gui()->m_ClaimNumber : 0}, {"t", T(p)}});
    Emit({{"event", "wallet"}, {"device", p.name}, {"phase", "after"}, {"coins", p.data().m_TotalCoins}});
    Json rows = Json::array();
    for (const quorlani::Player* q : p.rs->PlayerList()) {
      const PropertyTable& props = q->properties();
      rows.push_back({{"player", q->name()}, {"money", props.GetInt(CoinManager::PLAYER_MONEY).value_or(0)},
                      {"claims", props.GetInt(CoinManager::PLAYER_CLAIM).value_or(0)},
                      {"claimText", props.GetString(CoinManager::PLAYER_CLAIMTEXT).value_or("")}});
    }
    Emit({{"event", "scoreboard"}, {"device", p.name}, {"rows", rows}});
  }

  Options o_;
  std::ostream& out_;
  std::mt19937 rng_;
  std::unique_ptr<inprocess::InProcessService> local_;
  std::vector<std::unique_ptr<Phone>> phones_;
  std::map<const Phone*, Seen> seen_;
  std::map<const Phone*, std::size_t> lastBogeyCheck_;
  std::map<const Phone*, std::map<PrizeKind, std::vector<std::string>>> closes_;
  std::map<const Phone*, std::vector<int>> opens_;
  std::map<PrizeKind, std::vector<float>> payouts_;
  Audit audit_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace
}  // namespace quorlani::sim

int main(int argc, char** argv) {
  using namespace quorlani::sim;
  Options o = Parse(argc, argv);
  std::ofstream file;
  if (!o.out.empty()) {
    file.open(o.out);
    if (!file) Usage("cannot write " + o.out);
  }
  std::ostream& out = o.out.empty() ? std::cout : file;
  Audit total;
  int worst = 0;
  const std::uint32_t first = o.seed;
  for (int i = 0; i < o.seeds; ++i) {
    Options one = o;
    one.seed = first + static_cast<std::uint32_t>(i);
    Sim sim(one, out);
    worst = std::max(worst, sim.Run());
    total.Add(sim.audit());
  }
  quorlani::Json summary = total.ToJson();
  summary["event"] = "summary";
  summary["mode"] = o.mode;
  summary["firstSeed"] = first;
  out << quorlani::WriteJson(summary) << "\n";
  std::cerr << "quorlani-sim " << o.mode << ": " << total.matches << " matches, " << total.unfinished
            << " unfinished, " << total.prizesClosedTwice << " prizes closed twice, " << total.overpaidMatches
            << " matches paying more than the pot, " << total.endedWithPrizeUnwon
            << " matches ended by prizes with a prize unwon, " << total.disagreements << " disagreeing devices, "
            << total.drawsNotVerified << " phones whose draw was not verified, "
            << total.lateClaims << " late claims told\n";
  return worst;
}
