/*
 * Runs the bots, each a complete headless client with its own device, connection and game scenes.
 * Want creates them and starts their connections; Frame then advances each device and calls Act,
 * which walks the bot from connecting through joining to its seat. Once seated, Play reads the
 * match from the bot's own screen objects and presses the same elements a player would, after
 * random delays kept in game time. Bots marked Done, whether finished or failed, are removed after
 * the loop. All random choices come from one generator, so their order matters for reproducible
 * runs.
 */
#include "rooms/BotTable.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <set>

#include "platform/Runtime.hpp"
#include "platform/headless/Headless.hpp"
#include "rooms/MenuRoads.hpp"
#include "rooms/RoomService.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/RandomNumber.hpp"
#include "rules/Reactions.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketOverview.hpp"
#include "rules/TicketGenerator.hpp"
#include "scenes/Scenes.hpp"
#include "shell/screenManager.hpp"

namespace quorlani {

namespace {

constexpr const char* kBotNames[] = {"Meera", "Ravi",  "Anita", "Kabir", "Lata",  "Dev",    "Nisha", "Arjun",
                                     "Pooja", "Sunil", "Tara",  "Vikram", "Rekha", "Imran", "Gita",  "Mohan"};

// Accepts null, so the result of ClaimButton can be passed straight in.
bool Usable(Element* b) { return b && b->activeSelf() && b->interactable(); }

Element* ClaimButton(Ticket& t, std::string_view name) {
  for (Element* b : t.m_Winbuttons)
    if (b->name() == name) return b;
  return nullptr;
}

}  // namespace

// What the table remembers about one bot between frames. The stage only moves forward, and Done
// leads to removal at the end of the frame.
struct BotTable::Bot {
  enum class Stage { Connecting, Joining, Seated, Done };
  std::string name;
  std::string room;
  std::unique_ptr<headless::HeadlessDevice> h;
  RoomService* rs = nullptr;
  Stage stage = Stage::Connecting;
  double age = 0;  // seconds of frames run
  // The match on this bot's device: the calls seen, marks and claims due (game time).
  GameplayUIcontroller* match = nullptr;
  std::size_t seenCalls = 0;
  // Keyed by due time, so the earliest mark is at the front; a multimap because two numbers may
  // fall due together.
  std::multimap<double, int> marks;
  // Due time of each planned claim, by ticket index and prize.
  std::map<std::pair<std::size_t, PrizeKind>, double> claims;
  // Game time at which the end was first noticed; negative while the match runs.
  double endedAt = -1;
  std::array<bool, kPrizeKindCount> told{};  // prizes whose win this bot has heard of

  Device& device() { return h->device(); }
  double now() { return device().time().time(); }
};

BotTable::BotTable(TransportFactory transports, std::string address, std::uint32_t seed)
    : transports_(std::move(transports)), address_(std::move(address)), rng_(seed) {}

// Defined here because destroying the vector of unique_ptr<Bot> needs the complete Bot, which the
// header only declares.
BotTable::~BotTable() = default;

// Every call advances the shared rng_, so adding or reordering a draw changes all later choices of
// a seeded run.
double BotTable::Between(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
bool BotTable::Chance(double p) { return Between(0, 1) < p; }

// Updates the bots that exist now; Want applies the kept value to those made later.
void BotTable::SetTimeScale(float scale) {
  timeScale_ = scale;
  for (auto& b : bots_) b->device().time().SetTimeScale(scale);
}

void BotTable::Tell(Bot& bot, BotMoment moment) {
  // A few reactions, as people send them: mostly at a prize of its own, now and then at another's
  // or at the end (indices into the six: clap, joy, surprise, tears, party, fire).
  static constexpr std::array<int, 3> kWon{4, 5, 1}, kLost{0, 2, 3}, kOther{0, 0, 4};
  // The doubled 0 in kOther makes a clap twice as likely as the party reaction at a match's end.
  // Between(0, 2.999) cut to an integer gives 0, 1 or 2, so it stays inside the three entries.
  const auto& pick = moment == BotMoment::PrizeWon ? kWon : moment == BotMoment::PrizeLost ? kLost : kOther;
  const double chance = moment == BotMoment::PrizeWon ? 0.6 : moment == BotMoment::PrizeLost ? 0.15 : 0.1;
  if (moment != BotMoment::MatchStarted && Chance(chance))
    if (auto* reactions = Reactions::Instance())
      reactions->SendIndex(pick[static_cast<std::size_t>(Between(0, 2.999))]);
  if (onMoment) onMoment(bot.device(), moment);
}

// The pointers belong to the bots and are valid only until Frame lets the bot go.
std::vector<Device*> BotTable::devices() const {
  std::vector<Device*> out;
  for (const auto& b : bots_) out.push_back(&b->device());
  return out;
}

void BotTable::Want(const std::string& version, const std::string& room, int count) {
  for (int i = 0; i < count; ++i) {
    auto bot = std::make_unique<Bot>();
    // Names repeat after sixteen bots: with made_ at 16 the index is 0 and the name is "Meera"
    // again.
    bot->name = kBotNames[made_ % std::size(kBotNames)];
    bot->room = room;
    headless::Options o;
    o.name = bot->name;
    o.seed = static_cast<std::uint32_t>(rng_());
    o.systemSecrets = systemSecrets_;
    ++made_;
    bot->h = std::make_unique<headless::HeadlessDevice>(o);
    Device& d = bot->device();
    // Makes the bot's device current until the end of this pass, for the setup calls that work on
    // the current device.
    auto scope = d.Enter();
    d.time().SetTimeScale(timeScale_);
    bot->rs = &RoomService::Install(d, transports_(), address_);
    bot->rs->SetPlayerName(bot->name);
    bot->rs->SetGameVersion(version);
    bot->rs->SetAutomaticallySyncScene(true);
    bot->rs->SetLineWatch(lineWatch_);
    MenuRoads::InstallModeFlags(d);
    d.scenes().Register(std::string(protocol::kSceneGame), scenes::BuildGame);
    d.scenes().Register(std::string(protocol::kSceneKelvado), scenes::BuildKelvado);
    // A bot has no menu: between matches it only waits.
    d.scenes().Register(std::string(protocol::kSceneMainMenu), [](Device&) { Element::Create("Menu"); });
    d.scenes().LoadScene(std::string(protocol::kSceneMainMenu));
    bot->rs->Connect();
    bots_.push_back(std::move(bot));
  }
}

void BotTable::Frame(double seconds) {
  for (auto& b : bots_) {
    if (b->stage == Bot::Stage::Done) continue;
    try {
      // Age counts plain frame seconds, not scaled game time: at a time scale of 10 the seat
      // timeout still takes 15 seconds of frames, while a 2-second marking delay passes in 0.2.
      b->age += seconds;
      b->h->Frame(seconds);
      // Act and Play find their objects through per-device instances, so this bot's device must be
      // current before they run.
      auto scope = b->device().Enter();
      Act(*b);
    } catch (const std::exception& e) {
      // A bot that fails goes, as a phone that crashed: the service holds its seat and moves on.
      if (onFailure) onFailure(b->name, e.what());
      b->stage = Bot::Stage::Done;
    }
  }
  // Letting a bot go closes its connection.
  bots_.erase(std::remove_if(bots_.begin(), bots_.end(), [](const auto& b) { return b->stage == Bot::Stage::Done; }),
              bots_.end());
}

// Takes at most one stage step per frame. Age is not reset between stages, so connecting and
// joining share one timeout: with the default 15 seconds, a bot that took 10 to connect has 5 left
// to sit down.
void BotTable::Act(Bot& bot) {
  RoomService& rs = *bot.rs;
  switch (bot.stage) {
    case Bot::Stage::Connecting:
      if (rs.IsConnectedAndReady()) {
        rs.JoinRoom(bot.room);
        bot.stage = Bot::Stage::Joining;
      } else if (!rs.IsConnected() || bot.age > timing_.seatTimeout) {
        bot.stage = Bot::Stage::Done;
      }
      return;
    case Bot::Stage::Joining:
      if (rs.InRoom()) {
        // Ready at once (a party waits for everyone), with one or two tickets.
        rs.SetLocalProperty(std::string(protocol::kNumberOfTickets), Chance(0.5) ? 1 : 2);
        PropertyTable ready;
        ready.Set(std::string(protocol::kIsPlayerReady), true);
        rs.SetPlayerProperties(ready);
        bot.stage = Bot::Stage::Seated;
      } else if (rs.IsConnectedAndIdle() || !rs.IsConnected() || bot.age > timing_.seatTimeout) {
        bot.stage = Bot::Stage::Done;  // refused: the room closed or filled meanwhile
      }
      return;
    case Bot::Stage::Seated: {
      if (!rs.InRoom()) {
        bot.stage = Bot::Stage::Done;
        return;
      }
      const auto players = rs.PlayerList();
      // The list includes bots, this one too, so it is never a matter of the room being empty but
      // of a non-bot player remaining.
      const bool person = std::any_of(players.begin(), players.end(), [](const Player* p) { return !p->isBot(); });
      if (!person) {
        rs.LeaveRoom();
        bot.stage = Bot::Stage::Done;
        return;
      }
      Play(bot);
      return;
    }
    case Bot::Stage::Done:
      return;
  }
}

void BotTable::Play(Bot& bot) {
  GameplayUIcontroller* gui = GameplayUIcontroller::Instance();
  RandomNumber* rn = RandomNumber::Instance();
  // A changed controller pointer, null included, marks a new match. The reset stands before the
  // early return below so that leaving a match also clears the old plans.
  if (gui != bot.match) {  // a new match scene (or none)
    bot.match = gui;
    bot.seenCalls = 0;
    bot.marks.clear();
    bot.claims.clear();
    bot.endedAt = -1;
    bot.told = {};
    if (gui) Tell(bot, BotMoment::MatchStarted);
  }
  if (!gui || !rn || !gui->m_TicketParent) return;
  const double now = bot.now();
  if (auto* board = gui->m_TicketParent->GetComponent<TicketOverview>()) {
    for (const auto& k : kPrizeKinds) {
      // A won prize stays won on the board, so told limits the bot to one reaction per prize and
      // match.
      auto& told = bot.told[prizeIndex(k.kind)];
      if (told || !board->IsWon(k.kind)) continue;
      told = true;
      Tell(bot, board->WinnerOf(k.kind) == bot.rs->LocalPlayer().name() ? BotMoment::PrizeWon : BotMoment::PrizeLost);
    }
  }

  screenManager* screens = screenManager::Instance();
  const bool ended = screens && (screens->IsShown("ScoreBoard") || screens->IsShown("ExitGamePopup"));
  if (ended) {
    // The first frame that shows the end stamps the time; later frames only measure the wait. The
    // return stops marking and claiming, so plans still pending are dropped.
    if (bot.endedAt < 0) {
      bot.endedAt = now;
      Tell(bot, BotMoment::MatchEnded);
    }
    if (now - bot.endedAt > timing_.afterMatch) {
      bot.rs->LeaveRoom();
      bot.stage = Bot::Stage::Done;
    }
    return;
  }

  std::vector<Ticket*> tickets = gui->m_TicketParent->GetComponentsInChildren<Ticket>();
  // The numbers on all of the bot's tickets together; blank cells have empty text, which stoi
  // would throw on.
  std::set<int> held;
  for (Ticket* t : tickets)
    for (Element* cell : t->ttg->button)
      if (!cell->text().empty()) held.insert(std::stoi(cell->text()));

  // Each new number on a ticket is marked a little later, as a person finds it.
  const auto& called = rn->m_RandomNumbers;
  // seenCalls is a cursor into the called numbers, so each is considered once. If it stands at 3
  // and the list grows to 4, only called[3] is handled; called at 40.0 with a delay of 1.5, it is
  // marked at 41.5.
  for (; bot.seenCalls < called.size(); ++bot.seenCalls) {
    const int n = called[bot.seenCalls];
    if (!held.count(n)) continue;
    const double delay = Chance(timing_.lateShare) ? Between(timing_.lateMin, timing_.lateMax)
                                                   : Between(timing_.markMin, timing_.markMax);
    bot.marks.emplace(now + delay, n);
  }
  // The map is ordered by time, so the loop can stop at the first mark that is not yet due.
  while (!bot.marks.empty() && bot.marks.begin()->first <= now) {
    const int n = bot.marks.begin()->second;
    bot.marks.erase(bot.marks.begin());
    for (Ticket* t : tickets) {
      if (t->out()) continue;
      // A ticket that already has this number among its marks is skipped, so its cell is not
      // pressed a second time.
      const bool marked = std::find(t->m_TicketNumbers.begin(), t->m_TicketNumbers.end(), n) != t->m_TicketNumbers.end();
      if (marked) continue;
      for (Element* cell : t->ttg->button)
        if (cell->text() == std::to_string(n)) cell->Press();
    }
  }

  // A prize is claimed a moment after its pattern holds on the bot's own marks; the ticket's own
  // test runs again right before the press, so a claim is never false.
  for (std::size_t i = 0; i < tickets.size(); ++i) {
    Ticket& t = *tickets[i];
    if (t.out()) continue;
    for (const auto& k : kPrizeKinds) {
      Element* b = ClaimButton(t, k.claimButton);
      const auto key = std::make_pair(i, k.kind);
      // A button that is missing or hidden cancels any claim planned for it.
      if (!b || !b->activeSelf()) {
        bot.claims.erase(key);
        continue;
      }
      auto due = bot.claims.find(key);
      if (due == bot.claims.end()) {
        // The first frame on which the pattern holds only plans the claim; the press comes on a
        // later frame, once the delay has passed.
        if (t.Holds(k.kind)) {
          const double delay = Chance(timing_.slowShare) ? Between(timing_.slowMin, timing_.slowMax)
                                                         : Between(timing_.claimMin, timing_.claimMax);
          bot.claims.emplace(key, now + delay);
        }
        continue;
      }
      // A planned claim that fails one of these tests stays in the map and is tried again next
      // frame.
      if (due->second > now || !Usable(b) || !t.Holds(k.kind)) continue;
      // Erased before the press. If the button stays active and the pattern still holds, the next
      // frame plans a new claim with a new delay.
      bot.claims.erase(due);
      // The ticket's claim panel has to be showing before the claim button is pressed.
      if (!t.m_ClaimTicketPanel->activeSelf()) t.m_Ticketnumber->Press();
      b->Press();
      // Asks out() again because the press may have changed it.
      if (!t.out()) t.Back();
    }
  }
}

}  // namespace quorlani
