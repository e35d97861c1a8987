#pragma once
// Whole matches among headless phones and the real room engine in this process, on one virtual
// clock; and a simple player that marks every called number and claims what holds. Shared by the
// multi-device tests, the simulator and the benchmarks.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inprocess/InProcessService.hpp"
#include "platform/Runtime.hpp"
#include "platform/headless/Headless.hpp"
#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "profile/UserStatics.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameStateManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/RandomNumber.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"
#include "rules/TicketOverview.hpp"
#include "scenes/Scenes.hpp"
#include "shell/screenManager.hpp"

namespace quorlani::matchtest {

// One phone in a match: a headless device with a room client and the two match scenes.
struct Phone {
  std::string name;
  std::unique_ptr<headless::HeadlessDevice> h;
  RoomService* rs = nullptr;
  double loadedAt = -1;  // this device's game time when its match scene opened

  // What outlives a reload of the page: the settings store and the tab's reconnect token.
  // `settings`: a store to share with a later phone (a restart of the app on the same phone).
  std::shared_ptr<SettingsStore> kept = std::make_shared<MemorySettingsStore>();
  std::shared_ptr<std::string> token = std::make_shared<std::string>();

  Phone(std::string n, std::unique_ptr<MultiplayerTransport> transport, std::uint32_t seed, std::string address = {},
        const Phone* before = nullptr, std::shared_ptr<SettingsStore> settings = {})
      : name(std::move(n)) {
    if (before) kept = before->kept, token = before->token;
    headless::Options o;
    o.name = name;
    o.seed = seed;
    if (settings) kept = std::move(settings);
    o.sharedSettings = kept;
    h = std::make_unique<headless::HeadlessDevice>(o);
    auto scope = device().Enter();
    rs = &RoomService::Install(device(), std::move(transport), std::move(address));
    rs->SetTokenKeeper(std::make_unique<SharedTokenKeeper>(token));
    rs->SetPlayerName(name);
    rs->SetGameVersion(std::string(protocol::kGameVersion));
    rs->SetAutomaticallySyncScene(true);
    device().scenes().Register("Game", scenes::BuildGame);
    device().scenes().Register("Kelvado", scenes::BuildKelvado);
    device().scenes().Register("MainMenu", [](Device&) { Element::Create("Menu"); });
    device().scenes().LoadScene("MainMenu");
  }

  Device& device() { return h->device(); }
  double now() { return device().time().time(); }
  // Runs `f` with this device current.
  template <class F>
  decltype(auto) In(F&& f) {
    auto scope = device().Enter();
    return f();
  }
  GameDataScriptable& data() {
    auto scope = device().Enter();
    return GameDataScriptable::RunAsset();
  }
  GameplayUIcontroller* gui() { return In([] { return GameplayUIcontroller::Instance(); }); }
  RandomNumber* rn() { return In([] { return RandomNumber::Instance(); }); }
  CoinManager* cm() { return In([] { return CoinManager::Instance(); }); }
  GamestatesEnum state() {
    return In([] {
      auto* s = GameStateManager::Instance();
      return s ? s->Gamestates : GamestatesEnum::none;
    });
  }
  bool Shown(const std::string& screen) {
    return In([&] { return screenManager::Instance() && screenManager::Instance()->IsShown(screen); });
  }
  TicketOverview* board() {
    auto* g = gui();
    return g && g->m_TicketParent ? g->m_TicketParent->GetComponent<TicketOverview>() : nullptr;
  }
  std::vector<Ticket*> tickets() {
    auto* g = gui();
    return g && g->m_TicketParent ? g->m_TicketParent->GetComponentsInChildren<Ticket>() : std::vector<Ticket*>{};
  }
  const std::vector<std::int32_t>& called() { return rn()->m_RandomNumbers; }
  bool Press(Element* e) { return e && In([&] { return e->Press(); }); }
  std::vector<std::string> rowTexts() {
    std::vector<std::string> out;
    if (auto* c = cm(); c && c->m_Detailspage)
      for (Element* row : c->m_Detailspage->children()) out.push_back(row->GetChild(1)->text() + " " + row->GetChild(2)->text());
    return out;
  }
};

inline Element* ClaimButton(Ticket& t, std::string_view name) {
  for (Element* b : t.m_Winbuttons)
    if (b->name() == name) return b;
  return nullptr;
}

inline std::vector<std::string> ShownClaimButtons(Ticket& t) {
  std::vector<std::string> out;
  for (Element* b : t.m_Winbuttons)
    if (b->activeSelf()) out.push_back(b->name());
  return out;
}

// Marks every called number of the ticket that is not marked yet, as a player would by tapping.
inline void MarkCalled(Phone& p, Ticket& t) {
  const auto& called = p.called();
  for (Element* cell : t.ttg->button) {
    if (cell->text().empty()) continue;
    const int n = std::stoi(cell->text());
    const bool marked = std::find(t.m_TicketNumbers.begin(), t.m_TicketNumbers.end(), n) != t.m_TicketNumbers.end();
    if (!marked && std::find(called.begin(), called.end(), n) != called.end()) p.Press(cell);
  }
}

// Opens the ticket's claim panel and presses the kind's claim button. False when it cannot be
// pressed (not in play, closed, or disabled during an announcement).
inline bool Claim(Phone& p, Ticket& t, PrizeKind kind) {
  Element* b = ClaimButton(t, info(kind).claimButton);
  if (!b || !b->activeSelf() || !b->interactable() || t.out()) return false;
  if (!t.m_ClaimTicketPanel->activeSelf() && !p.Press(t.m_Ticketnumber)) return false;
  const bool pressed = p.Press(b);
  if (!t.out()) p.In([&] { t.Back(); });
  return pressed;
}

// Whether the kind's pattern holds on the ticket now (the test itself, which starts from zero).
inline bool Holds(Phone& p, Ticket& t, PrizeKind kind) { return p.In([&] { return t.Holds(kind); }); }

// What a phone holds of its match: the numbers of its tickets and their marks.
struct Holding {
  std::vector<std::vector<std::string>> cells;
  std::vector<std::vector<std::int32_t>> marks;
  bool operator==(const Holding&) const = default;
};
inline Holding Hold(Phone& p) {
  Holding h;
  for (Ticket* t : p.tickets()) {
    std::vector<std::string> cells;
    for (Element* c : t->ttg->button) cells.push_back(c->text());
    h.cells.push_back(cells);
    h.marks.push_back(t->m_TicketNumbers);
  }
  return h;
}

// Several phones and one room engine.
class Table {
 public:
  static constexpr double kStep = 1.0 / 30;
  Table() = default;
  explicit Table(server::Settings settings) : service_(std::move(settings)) {}

  Phone& Add(const std::string& name, std::uint32_t seed = 0, std::shared_ptr<SettingsStore> settings = {}) {
    phones_.push_back(std::make_unique<Phone>(name, service_.NewTransport(),
                                              seed ? seed : 1000 + static_cast<std::uint32_t>(phones_.size()), std::string(),
                                              nullptr, std::move(settings)));
    phones_.back()->h->Frame(kStep);
    return *phones_.back();
  }
  Phone& operator[](std::size_t i) { return *phones_[i]; }
  // The page of the i-th phone reloads: a new device with what the old one kept.
  Phone& Reload(std::size_t i, std::uint32_t seed = 77) {
    auto old = std::move(phones_[i]);
    phones_[i] = std::make_unique<Phone>(old->name, service_.NewTransport(), seed, std::string(), old.get());
    old.reset();
    phones_[i]->h->Frame(kStep);
    return *phones_[i];
  }
  std::size_t size() const { return phones_.size(); }
  std::vector<Phone*> all() {
    std::vector<Phone*> out;
    for (auto& p : phones_) out.push_back(p.get());
    return out;
  }
  inprocess::InProcessService& service() { return service_; }
  // What happens after every frame of every phone (a player's behaviour, a recorder).
  std::function<void()> afterStep;

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      service_.Advance(kStep);
      for (auto& p : phones_) {
        p->h->Frame(kStep);
        if (p->loadedAt < 0 && p->gui()) p->loadedAt = p->now();
      }
      if (afterStep) afterStep();
    }
  }
  void Run(double seconds) { Step(static_cast<int>(seconds / kStep + 0.5)); }
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }

  // Everyone connects; the first phone creates the room, the others join it.
  void Seat(const std::string& room = "match") {
    for (auto& p : phones_) p->In([&] { p->rs->Connect(); });
    RunUntil([&] {
      return std::all_of(phones_.begin(), phones_.end(), [](auto& p) { return p->rs->IsConnectedAndReady(); });
    }, 5);
    phones_[0]->In([&] { phones_[0]->rs->CreateRoom(room); });
    Step(3);
    for (std::size_t i = 1; i < phones_.size(); ++i) {
      phones_[i]->In([&] { phones_[i]->rs->JoinRoom(room); });
      Step(3);
    }
  }
  // The room's host loads the match scene for the room; runs until every phone has it open.
  void Start(const std::string& scene = "Game") {
    phones_[0]->In([&] { phones_[0]->rs->LoadLevel(scene); });
    RunUntil([&] { return std::all_of(phones_.begin(), phones_.end(), [](auto& p) { return p->loadedAt >= 0; }); }, 5);
  }

 private:
  inprocess::InProcessService service_;
  std::vector<std::unique_ptr<Phone>> phones_;
};

// Before the match: the tickets a phone bought and the mode flags of its shared game data.
inline void Buy(Phone& p, int tickets) {
  p.In([&] { p.rs->SetLocalProperty(std::string(protocol::kNumberOfTickets), tickets); });
}
inline void Mode(Phone& p, bool party, bool hostCalled = false) {
  p.data().m_isParty = party;
  p.data().m_isnumberGenerator = hostCalled;
}
// The host's party rules: the kinds in play with their amounts (all 13 keys are written).
inline void PartyRules(Phone& host, const std::vector<std::pair<PrizeKind, int>>& prizes) {
  host.In([&] {
    for (const auto& k : kPrizeKinds) {
      bool on = false;
      int amount = 0;
      for (auto [kind, a] : prizes)
        if (kind == k.kind) on = true, amount = a;
      host.rs->SetLocalProperty(std::string(k.ruleKey), on);
      UserStatics::PrizeAmount(static_cast<int>(prizeIndex(k.kind))) = amount;
      *GameDataScriptable::RunAsset().PrizeAmounts()[prizeIndex(k.kind)] = amount;
    }
  });
}

// A simple player: marks every called number on every ticket and claims each open kind as soon
// as its pattern holds on one of its tickets.
// `only`, when set, limits it to those kinds; `taken`, when set, is shared by the players of a
// test so that one kind is claimed once (real players may claim the same kind together).
struct Player {
  Phone* phone = nullptr;
  std::function<void(Phone&, Ticket&, PrizeKind, bool valid)> onClaim;  // before the press
  std::vector<PrizeKind> only;
  std::vector<PrizeKind>* taken = nullptr;

  void Act() {
    Phone& p = *phone;
    if (!p.gui()) return;
    for (Ticket* t : p.tickets()) {
      if (t->out()) continue;
      MarkCalled(p, *t);
      for (const auto& k : kPrizeKinds) {
        Element* b = ClaimButton(*t, k.claimButton);
        if (!b || !b->activeSelf() || !b->interactable()) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), k.kind) == only.end()) continue;
        if (taken && std::find(taken->begin(), taken->end(), k.kind) != taken->end()) continue;
        if (!Holds(p, *t, k.kind)) continue;
        if (onClaim) onClaim(p, *t, k.kind, true);
        if (taken) taken->push_back(k.kind);
        Claim(p, *t, k.kind);
      }
    }
  }
};

}  // namespace quorlani::matchtest

namespace quorlani::matchtest {

// When each called number reached each phone, in seconds since its match scene opened.
struct Arrivals {
  std::map<const Phone*, std::vector<double>> at;
  void Watch(Table& t) {
    for (Phone* p : t.all()) {
      if (!p->rn()) continue;
      auto& seen = at[p];
      while (seen.size() < p->called().size()) seen.push_back(p->now() - p->loadedAt);
    }
  }
  const std::vector<double>& of(const Phone& p) { return at[&p]; }
};

}  // namespace quorlani::matchtest
