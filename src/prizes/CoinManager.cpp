/*
 * Sets the prize amounts of a match and pays the local player's wins. After a timed start the host
 * sends out either a ticket total or one amount per enabled prize, and the remote methods turn
 * these into rows of the prize list. A win goes through PayOut, which asks AmountFor for the sum,
 * publishes the player's running total as room properties and adds the win to the wallet.
 * m_TotalMoney and m_ReceivedAmounts link the two halves: payouts read what the host's calls
 * stored there.
 */
#include "prizes/CoinManager.hpp"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "profile/GameDataScriptable.hpp"
#include "profile/UserStatics.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameStateManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/TicketOverview.hpp"

namespace quorlani {

// Tries rising precision until the text reads back equal: 22.5 gives "2e+01", then "22", then
// "22.5". Whole numbers go first through an integer, since 150 would otherwise stop at "1.5e+02".
// Nine digits are enough for any finite float.
std::string ShortestDecimal(float v) {
  if (std::nearbyint(v) == v && std::fabs(v) < 2e9f) return std::to_string(static_cast<long long>(v));
  for (int precision = 1; precision <= 9; ++precision) {
    std::ostringstream out;
    out << std::setprecision(precision) << v;
    if (std::strtof(out.str().c_str(), nullptr) == v) return out.str();
  }
  std::ostringstream out;
  out << std::setprecision(9) << v;
  return out.str();
}

// Relies on the default rounding mode: 22.5 becomes 22 and 23.5 becomes 24.
std::int32_t RoundHalfEven(float v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

namespace {
using AmountCall = void (CoinManager::*)(int);
// In the canonical order of the kinds.
constexpr std::array<AmountCall, kPrizeKindCount> kAmountReceivers{
    &CoinManager::EarlyFive, &CoinManager::EarlySeven, &CoinManager::Temperature, &CoinManager::FourCorners,
    &CoinManager::Bamboo,    &CoinManager::ILoveYou,   &CoinManager::TopLine,     &CoinManager::MiddleLine,
    &CoinManager::BottomLine, &CoinManager::Breakfast, &CoinManager::Lunch,       &CoinManager::Dinner,
    &CoinManager::FullHouse};
}  // namespace

CoinManager::CoinManager() {
  ShareAs(std::string(protocol::kCoinManager));
  RemoteMethod(std::string(protocol::kRpcPlayRules), &CoinManager::RpcPlayRules);
  // The call name comes from the kind's table entry and the method from kAmountReceivers at the
  // same index, so a reordered array would file amounts under the wrong prize.
  for (const auto& k : kPrizeKinds) RemoteMethod(std::string(k.amountCall), kAmountReceivers[prizeIndex(k.kind)]);
}

void CoinManager::Awake() { Instance = this; }

void CoinManager::OnDisable() { UserStatics::SaveUserData(); }

void CoinManager::OnDestroy() {
  // Clears the pointer only if it is still this object, so a manager that has since taken its
  // place stays registered.
  if (Instance() == this) Instance = nullptr;
}

void CoinManager::Start() {
  // The host-called mode's one ticket is charged by the claim board, like every ticket: once.
  if (device().scenes().activeScene() == protocol::kSceneGame) StartCoroutine(SettingThings());
}

// The local pot is computed after one second, and the list is started half a second later. Only
// the host then polls for ticket counts, every 0.1 seconds up to m_CountWaitSeconds; with 4
// seconds that is about 40 checks.
Routine CoinManager::SettingThings() {
  co_await WaitForSeconds{1};
  CalculatingAmount();
  co_await WaitForSeconds{0.5};
  // The host fixes the amounts for everybody, once every player's ticket count is in (or the
  // wait is over): a device whose counts came late must not pay from a smaller pot.
  if (service().IsMasterClient())
    for (double waited = 0; waited < m_CountWaitSeconds && !EveryTicketCountIn(); waited += 0.1)
      co_await WaitForSeconds{0.1};
  CreateWinMoneylist();
}

namespace {
TicketOverview* Board() {
  auto* gui = GameplayUIcontroller::Instance();
  return gui && gui->m_TicketParent ? gui->m_TicketParent->GetComponentInChildren<TicketOverview>() : nullptr;
}
}  // namespace

// With no board there is nothing to wait for, so the answer is true. Inactive players are skipped,
// or a seat held for someone away would use up the whole wait.
bool CoinManager::EveryTicketCountIn() const {
  const TicketOverview* board = Board();
  if (!board) return true;
  for (const Player* p : service().PlayerList())
    if (!p->inactive() && !board->AnnouncedTickets().count(p->number())) return false;
  return true;
}

// Adds up the announced counts, so players with 2 and 3 tickets give 5. With none announced it
// falls back to this device's own sum, or 0 without the game UI.
int CoinManager::AnnouncedTicketTotal() const {
  const TicketOverview* board = Board();
  if (!board || board->AnnouncedTickets().empty()) {
    auto* gui = GameplayUIcontroller::Instance();
    return gui ? gui->m_sum : 0;
  }
  int total = 0;
  for (const auto& [player, tickets] : board->AnnouncedTickets()) total += tickets;
  return total;
}

void CoinManager::CalculatingAmount() {
  auto* gui = GameplayUIcontroller::Instance();
  if (gui) gui->TicketNumberUpdate();
  // Each ticket puts 1000 coins in the pot. This is the device's own figure, which stands until
  // RpcPlayRules brings the host's count.
  m_TotalMoney = (gui ? gui->m_sum : 0) * 1000;
}

void CoinManager::CreateWinMoneylist() {
  if (!service().IsMasterClient()) return;
  const PropertyTable& props = service().LocalPlayer().properties();
  // The presence of the top line's key, not its value, tells the modes apart: a room that switched
  // the top line off still takes the per-prize road below.
  if (!props.Has(info(PrizeKind::TopLine).ruleKey)) {
    CallAll(protocol::kRpcPlayRules, AnnouncedTicketTotal());
    return;
  }
  for (PrizeKind kind : kindsInAmountOrder())
    if (props.GetBool(info(kind).ruleKey).value_or(false))
      CallAll(info(kind).amountCall, UserStatics::PrizeAmount(static_cast<int>(prizeIndex(kind))));
}

// ---- the prize list

Element* CoinManager::MakeRow(const std::string& name, const std::string& text, const std::string& amount) {
  // Without a template or page no row is made, but the callers have already recorded the amount in
  // m_WinAmounts.
  if (!m_win || !m_Detailspage) return nullptr;
  Element* row = Instantiate(m_win, m_Detailspage);
  row->SetName(name);
  if (Element* label = row->GetChild(1)) label->SetText(text);
  if (Element* value = row->GetChild(2)) value->SetText(amount);
  return row;
}

void CoinManager::GeneratingRules(const std::string& name, const std::string& text, float share) {
  // The share is a percentage: a pot of 5000 at 15 percent gives 750. The recorded amount is
  // rounded, while the row shows the unrounded one.
  const float amount = static_cast<float>(m_TotalMoney) * share / 100.f;
  m_WinAmounts.push_back({text, RoundHalfEven(amount)});
  MakeRow(name, text, ShortestDecimal(amount));
}

void CoinManager::GeneratingRulesParty(const std::string& name, const std::string& text, int amount) {
  m_WinAmounts.push_back({text, amount});
  MakeRow(name, text, std::to_string(amount));
}

void CoinManager::RpcPlayRules(int tickets) {
  // The host's count replaces this device's own: every device pays from the same pot.
  if (tickets >= 0) m_TotalMoney = tickets * 1000;
  // The share is dereferenced unchecked, so kindsInQuickPlayOrder may name only kinds that have
  // one.
  for (PrizeKind kind : kindsInQuickPlayOrder()) {
    const std::string label(info(kind).quickPlayLabel);
    GeneratingRules(label, label, static_cast<float>(*info(kind).quickPlaySharePercent));
  }
}

void CoinManager::PartyRow(PrizeKind kind, int amnt) {
  // Stored by kind so that AmountFor later pays the same figure the row shows.
  m_ReceivedAmounts[prizeIndex(kind)] = amnt;
  const std::string label(info(kind).prizeTableLabel);
  GeneratingRulesParty(label, label, amnt);
}

void CoinManager::TopLine(int a) { PartyRow(PrizeKind::TopLine, a); }
void CoinManager::MiddleLine(int a) { PartyRow(PrizeKind::MiddleLine, a); }
void CoinManager::BottomLine(int a) { PartyRow(PrizeKind::BottomLine, a); }
void CoinManager::FullHouse(int a) { PartyRow(PrizeKind::FullHouse, a); }
void CoinManager::Breakfast(int a) { PartyRow(PrizeKind::Breakfast, a); }
void CoinManager::Lunch(int a) { PartyRow(PrizeKind::Lunch, a); }
void CoinManager::Dinner(int a) { PartyRow(PrizeKind::Dinner, a); }
void CoinManager::EarlyFive(int a) { PartyRow(PrizeKind::EarlyFive, a); }
void CoinManager::EarlySeven(int a) { PartyRow(PrizeKind::EarlySeven, a); }
void CoinManager::Bamboo(int a) { PartyRow(PrizeKind::Bamboo, a); }
void CoinManager::Temperature(int a) { PartyRow(PrizeKind::Temperature, a); }
void CoinManager::FourCorners(int a) { PartyRow(PrizeKind::FourCorners, a); }
void CoinManager::ILoveYou(int a) { PartyRow(PrizeKind::ILoveYou, a); }

// ---- payouts

float CoinManager::AmountFor(PrizeKind kind) const {
  // A party match, or a kind with no quick-play share, pays the fixed amount; otherwise the kind's
  // percentage of the pot is paid. The fallback passed to value_or is evaluated even when the
  // host's amount is there, so the PrizeAmounts entry must be valid in both cases.
  const std::size_t i = prizeIndex(kind);
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  // The amount the host announced, where it did; the editor's copy otherwise (the host's own).
  const float party = static_cast<float>(m_ReceivedAmounts[i].value_or(*data.PrizeAmounts()[i]));
  const auto& share = info(kind).quickPlaySharePercent;
  if (!share) return party;
  if (data.m_isParty) return party;
  return static_cast<float>(m_TotalMoney) * static_cast<float>(*share) / 100.f;
}

void CoinManager::PayOut(PrizeKind kind) {
  m_OurWinMoney = 0;
  const float amount = AmountFor(kind);
  // Both fields must be set before SavingMoney, which reads the latest win and the match total
  // from them.
  m_OurWinMoney = amount;
  m_Totalwinmoney += amount;
  SavingMoney();
}

void CoinManager::TopLineWinMoney() { PayOut(PrizeKind::TopLine); }
void CoinManager::MidLineWinMoney() { PayOut(PrizeKind::MiddleLine); }
void CoinManager::BottomLineWinMoney() { PayOut(PrizeKind::BottomLine); }
void CoinManager::FullHouseWinMoney() { PayOut(PrizeKind::FullHouse); }
void CoinManager::BreakfastWinMoney() { PayOut(PrizeKind::Breakfast); }
void CoinManager::LunchWinMoney() { PayOut(PrizeKind::Lunch); }
void CoinManager::DinnerWinMoney() { PayOut(PrizeKind::Dinner); }
void CoinManager::EarlyFiveWinMoney() { PayOut(PrizeKind::EarlyFive); }
void CoinManager::EarlySevenWinMoney() { PayOut(PrizeKind::EarlySeven); }
void CoinManager::BambooWinMoney() { PayOut(PrizeKind::Bamboo); }
void CoinManager::TemperatureWinMoney() { PayOut(PrizeKind::Temperature); }
void CoinManager::FourCornerWinMoney() { PayOut(PrizeKind::FourCorners); }
void CoinManager::ILoveYouWinMoney() { PayOut(PrizeKind::ILoveYou); }

// Publishes the whole match total but adds only the latest win to the wallet, so a second call for
// the same payout would credit it twice. m_Claims goes out as it stands; PayOut does not raise it.
void CoinManager::SavingMoney() {
  SetMoney_Claims(RoundHalfEven(m_Totalwinmoney), m_Claims);
  GameDataScriptable::RunAsset().m_TotalCoins += RoundHalfEven(m_OurWinMoney);
  ShowWallet();
}

void CoinManager::SetMoney_Claims(int money, int claim) {
  // Both properties go in one call, so money and claim count are sent together.
  RoomService::Current().SetPlayerProperties({{PLAYER_MONEY, money}, {PLAYER_CLAIM, claim}});
}

int CoinManager::GetMoney(const Player& p) { return p.properties().GetInt(PLAYER_MONEY).value_or(0); }

void CoinManager::SetClaimText(const std::string& claimText) {
  // The text grows by one line per claim and is published whole each time, since the property
  // holds a single string.
  m_claim_name += claimText + "\n";
  service().SetPlayerProperties({{PLAYER_CLAIMTEXT, m_claim_name}});
  Debug::Log("Claim text: " + m_claim_name);
}

void CoinManager::OnUpdateCoins(int amt) {
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  data.m_TotalCoins += amt;
  // The wallet stops at zero: 300 coins with a change of -500 leaves 0.
  if (data.m_TotalCoins < 0) data.m_TotalCoins = 0;
  ShowWallet();
}

void CoinManager::ShowWallet() {
  auto* gui = GameplayUIcontroller::Instance();
  if (gui && gui->m_usercoins) gui->m_usercoins->SetText(std::to_string(GameDataScriptable::RunAsset().m_TotalCoins));
}

void CoinManager::OnGameFinish() {
  // The scoreboard is opened here only for a party; the game is paused in either mode.
  if (GameDataScriptable::RunAsset().m_isParty && m_scoreboard) m_scoreboard->SetActive(true);
  if (auto* state = GameStateManager::Instance()) state->Gamestates = GamestatesEnum::Paused;
}

}  // namespace quorlani
