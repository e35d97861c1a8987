/*
 * Deals and charges the local player's tickets, opens the match's prizes and settles who wins each
 * one. The host's rule calls reach every device and open the claim buttons. A claim goes from
 * ClaimWin through a closing call to the room and comes back into Closed, where the first call of
 * a kind wins; m_Pending and m_Won carry its state between those steps. After a reload,
 * RestoreTickets rebuilds the tickets from the match record before replayed calls are applied, so
 * nothing is charged or paid twice.
 */
#include "rules/TicketOverview.hpp"

#include <array>

#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameStateManager.hpp"
#include "rules/GameplayAudioManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/MatchRecord.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"

namespace quorlani {

namespace {
using Receiver = void (TicketOverview::*)();
using Closer = void (TicketOverview::*)(const std::string&);

// In the canonical order of the kinds.
constexpr std::array<Receiver, kPrizeKindCount> kRuleReceivers{
    &TicketOverview::SettingRuleEarlyFive, &TicketOverview::SettingRuleEarlySeven,
    &TicketOverview::SettingRuleTemperature, &TicketOverview::SettingRuleFourCorner,
    &TicketOverview::SettingRuleBamboo, &TicketOverview::SettingRuleILoveYou,
    &TicketOverview::SettingRuleTopLine, &TicketOverview::SettingRuleMiddleLine,
    &TicketOverview::SettingRuleBottomLine, &TicketOverview::SettingRuleBreakfast,
    &TicketOverview::SettingRuleLunch, &TicketOverview::SettingRuleDinner,
    &TicketOverview::SettingRuleFullHouse};
// Handlers of the closing calls that arrive. All three tables are indexed by prizeIndex, so a new
// kind needs its entry at the same position in each, or one prize would settle as another.
constexpr std::array<Closer, kPrizeKindCount> kClosingReceivers{
    &TicketOverview::DisableEarlyFive, &TicketOverview::DisableEarlySeven,
    &TicketOverview::DisableTemperature, &TicketOverview::DisableFourCorner,
    &TicketOverview::DisableBamboo, &TicketOverview::DisableILoveYou,
    &TicketOverview::DisableTopLineButton, &TicketOverview::DisableMidLineButton,
    &TicketOverview::DisableBottomLineButton, &TicketOverview::DisableBreakfast,
    &TicketOverview::DisableLunch, &TicketOverview::DisableDinner,
    &TicketOverview::DisableFullHouse};
// The sending side of a claim, picked by ClaimWin; these names differ from the receivers above
// only slightly, and swapping the two would settle a prize without asking the room.
constexpr std::array<Closer, kPrizeKindCount> kClosingSenders{
    &TicketOverview::DisableEarlyFiveButton, &TicketOverview::DisableEarlySevenButton,
    &TicketOverview::DisableTemperatureButton, &TicketOverview::DisableFourCornersButton,
    &TicketOverview::DisableBambooButton, &TicketOverview::DisableILoveYouButton,
    &TicketOverview::DisableTopButton, &TicketOverview::DisableMidButton,
    &TicketOverview::DisableBottomButton, &TicketOverview::DisableBreakfastButton,
    &TicketOverview::DisableLunchButton, &TicketOverview::DisableDinnerButton,
    &TicketOverview::DisableFullHouseButton};
}  // namespace

TicketOverview::TicketOverview() {
  ShareAs(std::string(protocol::kTicketOverview));
  RemoteMethod(std::string(protocol::kOneTicket), &TicketOverview::OneTicket);
  RemoteMethod(std::string(protocol::kTwoTicket), &TicketOverview::TwoTicket);
  RemoteMethod(std::string(protocol::kThreeTicket), &TicketOverview::ThreeTicket);
  // Each kind brings its own two call names, so the calls and their handlers are paired from one
  // list.
  for (const auto& k : kPrizeKinds) {
    RemoteMethod(std::string(k.ruleCall), kRuleReceivers[prizeIndex(k.kind)]);
    RemoteMethod(std::string(k.closingCall), kClosingReceivers[prizeIndex(k.kind)]);
  }
  RemoteMethod(std::string(protocol::kLoseGame), &TicketOverview::LoseGame);
}

void TicketOverview::Awake() {
  if (!TicketOverviewParent) TicketOverviewParent = element();

  // Creation: deal, charge and announce the local player's tickets.
  gui = GameplayUIcontroller::Instance();
  const GameDataScriptable& data = GameDataScriptable::RunAsset();
  // Restored tickets were paid for and announced before the reload, so this path leaves before
  // both. If no fitting record is found, it goes on and deals as for a new match.
  if (service().matchReturn() == RoomService::MatchReturn::Restored && RestoreTickets()) return;
  const std::optional<std::int32_t> count =
      service().LocalPlayer().properties().GetInt(protocol::kNumberOfTickets);
  if (count) {
    if (!data.m_isParty && gui) gui->m_ClaimNumber = 6;
    const int k = *count;
    // A count outside 1 to 3 deals, charges and announces nothing.
    if (k < 1 || k > 3) return;
    for (int i = 1; i <= k; ++i) CreateTicket(i);
    TotalTickets = k;
    Charge(k * data.m_OneTicketPrice);
    if (k == 3) element()->SetLocalPosition(m_LoweredPosition);
    // Captured after the deal and the charge, so the record holds both the grids and m_Charged.
    MatchRecord::Capture(device());
    StartCoroutine(SendTicketCount(std::string(k == 1   ? protocol::kOneTicket
                                               : k == 2 ? protocol::kTwoTicket
                                                        : protocol::kThreeTicket)));
    return;
  }
  // With no ticket count among the player's properties, the player gets one ticket at the normal
  // price.
  TotalTickets = 1;
  CreateTicket(1);
  Charge(data.m_OneTicketPrice);
  element()->SetLocalPosition(m_LoweredPosition);
  MatchRecord::Capture(device());
  StartCoroutine(SendTicketCount(std::string(protocol::kOneTicket)));
}

namespace {
// The scene alone decides the mode, so devices in the same scene agree on it without a message.
bool HostCalledMatch(Device& d) { return d.scenes().activeScene() == protocol::kSceneKelvado; }
int StandardKinds() {
  int n = 0;
  // A kind counts as standard when its quick-play share is not 0.
  for (const auto& k : kPrizeKinds) n += k.quickPlaySharePercent ? 1 : 0;
  return n;
}
}  // namespace

void TicketOverview::Charge(int coins) {
  CoinManager* cm = CoinManager::Instance();
  if (!cm) return;
  // The wallet never goes below 0: what was really taken is what a refund gives back.
  const int before = GameDataScriptable::RunAsset().m_TotalCoins;
  cm->OnUpdateCoins(-coins);
  // Adds the real drop in the wallet: a charge of 50 against 30 coins that stops at 0 adds 30, not
  // 50.
  m_Charged += before - GameDataScriptable::RunAsset().m_TotalCoins;
}

void TicketOverview::Start() {
  // Host-called numbers have no rules of their own: the prizes open are those of the standard
  // claim buttons every ticket offers, on every device alike, whatever the menu left behind.
  if (HostCalledMatch(device()) && gui) {
    gui->m_ClaimNumber = StandardKinds();
    gui->OnUpdateClaimeNumbers();
  }
  // Started after the host-called set-up above, since the coroutine opens the prizes a second
  // later.
  StartCoroutine(ClosingClaimPanel());
}

// Rebuilds the tickets from the saved record. It returns false before changing anything when there
// is no record or it belongs to another room, so that Awake can deal normally.
bool TicketOverview::RestoreTickets() {
  auto record = MatchRecord::Load(device().settings());
  if (!record || record->room != (service().CurrentRoom() ? service().CurrentRoom()->name() : std::string())) return false;
  m_Restored = true;
  if (!GameDataScriptable::RunAsset().m_isParty && gui) gui->m_ClaimNumber = 6;  // as dealt; replayed closes lower it
  const int k = static_cast<int>(record->cells.size());
  for (int i = 1; i <= k; ++i) CreateTicket(i);
  TotalTickets = k;
  m_Charged = record->charged;  // taken before the reload: not again
  if (k == 3) element()->SetLocalPosition(m_LoweredPosition);
  if (auto* cm = CoinManager::Instance()) cm->m_Claims = record->claims;
  // Set before the replayed closing calls arrive; Closed reads it to tell a win that was already
  // paid. Indices outside the known kinds are dropped.
  for (std::int32_t p : record->paid)
    if (p >= 0 && p < static_cast<std::int32_t>(kPrizeKindCount)) m_Paid[static_cast<std::size_t>(p)] = true;
  std::size_t i = 0;
  // Children without a Ticket do not advance i, so the saved entries stay paired with the tickets
  // in their order.
  for (Element* child : TicketOverviewParent->children()) {
    auto* t = child->GetComponent<Ticket>();
    if (!t || i >= record->cells.size()) continue;
    t->Restore(record->cells[i], record->marks[i], record->out[i]);
    ++i;
  }
  return true;
}

void TicketOverview::CheckOwnCount(int count) {
  const Player* sender = service().callSender();
  // Compares only this player's own replayed announcement with the restored tickets. If the log
  // says 2 and the record rebuilt 3, the two no longer describe the same match, and it is given
  // up.
  if (!service().replaying() || !sender || !sender->isLocal() || !m_Restored || count == TotalTickets) return;
  if (gui) gui->GiveUpMatch("This match could not be restored on this device.");
}

void TicketOverview::CreateTicket(int number) {
  // Without the template or a parent no ticket appears, though the callers still count and charge
  // it.
  if (!TicketOverviewEntity || !TicketOverviewParent) return;
  Element* ticket = Instantiate(TicketOverviewEntity, TicketOverviewParent);
  ticket->SetLocalScale(0.9f);
  if (auto* t = ticket->GetComponent<Ticket>(); t && t->m_Ticketnumber)
    t->m_Ticketnumber->SetText("Ticket\n" + std::to_string(number) + "\nClaim");
}

// The call name is taken by value because the coroutine still needs it after the caller's
// temporary string is gone.
Routine TicketOverview::SendTicketCount(std::string call) {
  co_await WaitForSeconds{0.1};
  CallAll(call);
}

void TicketOverview::Announced(std::int32_t tickets) {
  CheckOwnCount(tickets);
  if (gui) {
    gui->m_TicketNumber.push_back(tickets);
    // A count that comes after the first tally (a slow line) still shows in the room's total.
    gui->TicketNumberUpdate();
  }
  // emplace keeps the first count of a player, so a repeated announcement does not change the
  // entry.
  if (const Player* sender = service().callSender(); sender && sender->number() != 0)
    m_AnnouncedBy.emplace(sender->number(), tickets);
}
void TicketOverview::OneTicket() { Announced(1); }
void TicketOverview::TwoTicket() { Announced(2); }
void TicketOverview::ThreeTicket() { Announced(3); }

Routine TicketOverview::ClosingClaimPanel() {
  // The rules go out one second after Start, and the claim panels are hidden right after them.
  co_await WaitForSeconds{1};
  SettingRules();
  for (Element* panel : device().FindGameObjectsWithTag("ClaimTicket")) panel->SetActive(false);
}

void TicketOverview::SettingRules() {
  // Only the host sends the rules. The calls reach every device, so a second sender would open
  // each prize twice and raise the count of open claims too far.
  if (!service().IsMasterClient()) return;
  if (HostCalledMatch(device())) return;
  if (m_Restored) return;  // the prizes were opened before the reload; the replay opened them here
  const PropertyTable& props = service().LocalPlayer().properties();
  bool any = false;
  // Has asks whether the key is present, not what it holds: a rule set to false still means that
  // rules were chosen, and it then simply gets no call below.
  for (const auto& k : kPrizeKinds) any = any || props.Has(k.ruleKey);
  if (!any) {
    // With no rules chosen the match uses the six prizes whose buttons Ticket::Awake shows by
    // itself.
    if (gui) gui->m_ClaimNumber = 6;
    return;
  }
  // Calls go out in the enable order rather than the order of the tables; a key that is absent or
  // false is skipped.
  for (PrizeKind kind : kindsInEnableOrder())
    if (props.GetBool(info(kind).ruleKey).value_or(false)) CallAll(info(kind).ruleCall);
}

// ---- a prize opens

void TicketOverview::RuleOpened(PrizeKind kind) {
  // Runs on each device as a rule call arrives, so the count of open prizes grows with the calls:
  // five rules add 5.
  if (gui) {
    gui->m_ClaimNumber += 1;
    Debug::Log(std::to_string(gui->m_ClaimNumber));
  }
  Checkbutton(std::string(info(kind).claimButton), true);
}

// A remote call carries only its name here, so each kind needs a receiver of its own to supply the
// kind.
void TicketOverview::SettingRuleEarlyFive() { RuleOpened(PrizeKind::EarlyFive); }
void TicketOverview::SettingRuleEarlySeven() { RuleOpened(PrizeKind::EarlySeven); }
void TicketOverview::SettingRuleTemperature() { RuleOpened(PrizeKind::Temperature); }
void TicketOverview::SettingRuleFourCorner() { RuleOpened(PrizeKind::FourCorners); }
void TicketOverview::SettingRuleBamboo() { RuleOpened(PrizeKind::Bamboo); }
void TicketOverview::SettingRuleILoveYou() { RuleOpened(PrizeKind::ILoveYou); }
void TicketOverview::SettingRuleTopLine() { RuleOpened(PrizeKind::TopLine); }
void TicketOverview::SettingRuleMiddleLine() { RuleOpened(PrizeKind::MiddleLine); }
void TicketOverview::SettingRuleBottomLine() { RuleOpened(PrizeKind::BottomLine); }
void TicketOverview::SettingRuleBreakfast() { RuleOpened(PrizeKind::Breakfast); }
void TicketOverview::SettingRuleLunch() { RuleOpened(PrizeKind::Lunch); }
void TicketOverview::SettingRuleDinner() { RuleOpened(PrizeKind::Dinner); }
void TicketOverview::SettingRuleFullHouse() { RuleOpened(PrizeKind::FullHouse); }

// Applies to every ticket of this device, so a prize opens or closes on all of them together.
void TicketOverview::Checkbutton(const std::string& winname, bool Isactive) {
  if (!TicketOverviewParent) return;
  for (Element* child : TicketOverviewParent->children())
    if (auto* t = child->GetComponent<Ticket>()) t->Checkforbutton(winname, Isactive);
}

// ---- a prize is won

void TicketOverview::ClaimWin(PrizeKind kind, const std::string& winner) {
  const std::size_t i = prizeIndex(kind);
  if (m_Won[i] || m_Pending[i]) return;  // one claim of a kind at a time; a won kind is closed
  // Marked before sending, because SendClosing drops an unsent claim that is not pending and
  // Closed needs the flag to see that this device was beaten.
  m_Pending[i] = true;
  (this->*kClosingSenders[i])(winner);
}

void TicketOverview::SendClosing(PrizeKind kind, const std::string& winner) {
  // Without a room to order the claim (nobody else can claim), it is settled here. In a room's
  // match a claim that could not be sent (the line is down) is not won: the room never saw it.
  if (!CallAll(info(kind).closingCall, winner)) {
    // Nothing is waiting for an answer, so there is nothing to settle.
    if (!m_Pending[prizeIndex(kind)]) return;
    if (!service().matchScene().empty()) {
      Debug::Log("Claim of " + std::string(info(kind).announcementText) + " not sent: the room did not hear it.");
      // Clearing the flag lets the player claim the prize again; left set, ClaimWin would refuse
      // every later try.
      m_Pending[prizeIndex(kind)] = false;
      return;
    }
    // No remote call is being handled here, so there may be no sender. The flag makes
    // FromLocalPlayer answer true; without it Closed would take the win for someone else's and not
    // pay it.
    settlingLocally_ = true;
    (this->*kClosingReceivers[prizeIndex(kind)])(winner);
    settlingLocally_ = false;
  }
}

void TicketOverview::DisableEarlyFiveButton(const std::string& w) { SendClosing(PrizeKind::EarlyFive, w); }
void TicketOverview::DisableEarlySevenButton(const std::string& w) { SendClosing(PrizeKind::EarlySeven, w); }
void TicketOverview::DisableTemperatureButton(const std::string& w) { SendClosing(PrizeKind::Temperature, w); }
void TicketOverview::DisableFourCornersButton(const std::string& w) { SendClosing(PrizeKind::FourCorners, w); }
void TicketOverview::DisableBambooButton(const std::string& w) { SendClosing(PrizeKind::Bamboo, w); }
void TicketOverview::DisableILoveYouButton(const std::string& w) { SendClosing(PrizeKind::ILoveYou, w); }
void TicketOverview::DisableTopButton(const std::string& w) { SendClosing(PrizeKind::TopLine, w); }
void TicketOverview::DisableMidButton(const std::string& w) { SendClosing(PrizeKind::MiddleLine, w); }
void TicketOverview::DisableBottomButton(const std::string& w) { SendClosing(PrizeKind::BottomLine, w); }
void TicketOverview::DisableBreakfastButton(const std::string& w) { SendClosing(PrizeKind::Breakfast, w); }
void TicketOverview::DisableLunchButton(const std::string& w) { SendClosing(PrizeKind::Lunch, w); }
void TicketOverview::DisableDinnerButton(const std::string& w) { SendClosing(PrizeKind::Dinner, w); }
void TicketOverview::DisableFullHouseButton(const std::string& w) { SendClosing(PrizeKind::FullHouse, w); }

// Tells whether the closing being handled is this player's own. It compares player numbers, not
// names, so two players with the same name are kept apart; number 0 is not accepted as a player.
bool TicketOverview::FromLocalPlayer() const {
  if (settlingLocally_) return true;
  const Player* sender = service().callSender();
  return sender && sender->number() != 0 && sender->number() == service().LocalPlayer().number();
}

void TicketOverview::PayWin(PrizeKind kind) {
  CoinManager* cm = CoinManager::Instance();
  if (!cm) return;
  // The claim count and the payout change together, and Closed captures the record after both.
  cm->m_Claims += 1;
  cm->PayOut(kind);
  cm->SetClaimText(std::string(info(kind).claimText));
}

// The first closing call of a kind in the room's order wins it on every device; a later one
// changes nothing, and its sender is told who was first.
void TicketOverview::Closed(PrizeKind kind, const std::string& winner) {
  const std::size_t i = prizeIndex(kind);
  const PrizeKindInfo& k = info(kind);
  // Read once at the start, since everything below depends on whose call this is.
  const bool mine = FromLocalPlayer();
  if (m_Won[i]) {
    Debug::Log("Ignored closing of " + std::string(k.announcementText) + " by " + winner + ": already won by " +
               m_Winners[i] + ".");
    if (mine && m_Pending[i] && gui && !service().replaying()) gui->OnAlreadyWonDisplay(m_Winners[i], std::string(k.announcementText));
    if (mine) m_Pending[i] = false;
    return;
  }
  m_Won[i] = true;
  m_Winners[i] = winner;
  // Must be worked out before the pending flag is cleared. When two players claim the top line,
  // the one whose call comes second still has its claim pending as the first call arrives, and so
  // learns here that it was beaten.
  const bool beaten = !mine && m_Pending[i];
  m_Pending[i] = false;
  // Paid once: a win replayed from the log that this device was paid for before is not again.
  if (mine && !m_Paid[i]) {
    // Set before the capture below, so the saved record already lists the prize as paid.
    m_Paid[i] = true;
    PayWin(kind);
    MatchRecord::Capture(device());
  }
  // Done for replayed closings too, so a returning device ends up with the same number of open
  // prizes as the others.
  if (gui) gui->OnUpdateClaimeNumbers(1);
  Debug::Log("Rpc Disable " + std::string(k.announcementText) + " Called.");
  // Takes the button off every ticket of this device, whoever won.
  Checkbutton(std::string(k.claimButton), false);
  if (beaten) Debug::Log("Claim of " + std::string(k.announcementText) + " came second: already won by " + winner + ".");
  // A close replayed after a return is shown as won; its moment (sound, panel, pause) is past.
  if (!service().replaying()) {
    if (auto* audio = GameplayAudioManager::Instance()) audio->OnplayPrizesSound(static_cast<int>(i));
    if (gui) {
      // A beaten player sees who was first instead of the usual winner panel.
      if (beaten) gui->OnAlreadyWonDisplay(winner, std::string(k.announcementText));
      else gui->OnWinnerDisplay(winner, std::string(k.announcementText), true);
    }
    // Each live win pauses the game on every device that receives the call.
    if (auto* state = GameStateManager::Instance()) state->Gamestates = GamestatesEnum::Paused;
  }
  // Comes after the count was lowered and also runs in a replay, so a match whose last prize
  // closed while this device was away can still end here.
  if (gui) gui->CheckForGameover();
}

// The receivers only add the kind; the winner's name is the one argument that travels with the
// call.
void TicketOverview::DisableEarlyFive(const std::string& w) { Closed(PrizeKind::EarlyFive, w); }
void TicketOverview::DisableEarlySeven(const std::string& w) { Closed(PrizeKind::EarlySeven, w); }
void TicketOverview::DisableTemperature(const std::string& w) { Closed(PrizeKind::Temperature, w); }
void TicketOverview::DisableFourCorner(const std::string& w) { Closed(PrizeKind::FourCorners, w); }
void TicketOverview::DisableBamboo(const std::string& w) { Closed(PrizeKind::Bamboo, w); }
void TicketOverview::DisableILoveYou(const std::string& w) { Closed(PrizeKind::ILoveYou, w); }
void TicketOverview::DisableTopLineButton(const std::string& w) { Closed(PrizeKind::TopLine, w); }
void TicketOverview::DisableMidLineButton(const std::string& w) { Closed(PrizeKind::MiddleLine, w); }
void TicketOverview::DisableBottomLineButton(const std::string& w) { Closed(PrizeKind::BottomLine, w); }
void TicketOverview::DisableBreakfast(const std::string& w) { Closed(PrizeKind::Breakfast, w); }
void TicketOverview::DisableLunch(const std::string& w) { Closed(PrizeKind::Lunch, w); }
void TicketOverview::DisableDinner(const std::string& w) { Closed(PrizeKind::Dinner, w); }
void TicketOverview::DisableFullHouse(const std::string& w) { Closed(PrizeKind::FullHouse, w); }

// ---- a false claim

void TicketOverview::LoseGameMain(const std::string& winnername) { CallAll(protocol::kLoseGame, winnername); }

void TicketOverview::LoseGame(const std::string& name) {
  Debug::Log("Rpc Lose Game Called.");
  // The map starts a new name at 0, so the first false claim under it gives 1.
  ++m_FalseClaims[name];  // a replayed one too: the results tell the whole match
  if (service().replaying()) return;  // an old false claim: nothing of it lasts
  // The false flag and empty prize text mark this as a lost claim; the same panel call serves the
  // wins in Closed.
  if (gui) gui->OnWinnerDisplay(name, "", false);
  if (auto* state = GameStateManager::Instance()) state->Gamestates = GamestatesEnum::Paused;
}

}  // namespace quorlani
