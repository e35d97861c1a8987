/*
 * Splits a coin budget over the prizes of a game and passes the result on to the game data.
 * Toggles and amount fields lead to OnRulesActive and OnRemaingCheck, which set each prize's
 * m_value; half a second later OnValidationCheck works out the remainder, stores the amounts and
 * shows or hides the start button. OnTotalPlayer starts the same chain from the head count, which
 * sets the budget. In a party room Update carries the choice between devices as one text: the host
 * publishes it and the others parse and show it.
 */
#include "prizes/SelectingGroup.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "profile/GameDataScriptable.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/NetworkManager.hpp"
#include "rooms/RoomService.hpp"
#include "protocol/RoomProtocol.hpp"
#include "shell/screenManager.hpp"
#include "util/Delayed.hpp"

namespace quorlani {
namespace {

// Replaces the first "{0}", three characters long, with the value; a format without one comes back
// unchanged.
std::string Fill(std::string format, const std::string& value) {
  const auto at = format.find("{0}");
  if (at != std::string::npos) format.replace(at, 3, value);
  return format;
}

// A typed amount: digits only, at most `limit`. Anything else is no amount.
std::optional<std::int32_t> ParseAmount(const std::string& text, std::int32_t limit) {
  // Ten digits at most keep the sum far inside 64 bits. "9999999999" is therefore read correctly
  // and then refused by the limit, before the cast to 32 bits could cut it.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > limit) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

void ShowStart(bool shown) {
  if (auto* nm = NetworkManager::Instance(); nm && nm->StartGameButton) nm->StartGameButton->SetActive(shown);
}

}  // namespace

void SelectingGroup::Awake() { Instance = this; }

void SelectingGroup::OnDestroy() {
  // Cleared only while it still points here, so an editor that has registered since then stays
  // registered.
  if (Instance() == this) Instance = nullptr;
}

void SelectingGroup::OnEnable() {
  // The screen can be enabled many times, but listeners are added once; adding them again would
  // run each handler twice per change.
  if (!wired_) {
    wired_ = true;
    for (std::size_t i = 0; i < m_Prizes.size(); ++i) {
      const int index = static_cast<int>(i);
      if (Element* t = m_Prizes[i].m_toggle) t->AddOnValueChanged([this, index](bool) { OnRulesActive(index); });
      if (Element* f = m_Prizes[i].m_inputField) f->AddOnTextChanged([this, index](const std::string&) { OnRemaingCheck(index); });
    }
    if (defaultValueToggle)
      defaultValueToggle->AddOnValueChanged([this](bool val) {
        // The even-split switch is ignored while the editor is disabled and until OnEnable has
        // finished its reset.
        if (listening_) OnToggleValueChange(val);
      });
  }
  ResetAllSettings();
  listening_ = true;
}

void SelectingGroup::OnDisable() { listening_ = false; }

void SelectingGroup::Start() {
  isAmountDistrubted = false;
  for (Element* t : TogglesInParent()) t->SetIsOnWithoutNotify(false);
  for (auto& p : m_Prizes)
    if (p.m_inputField) p.m_inputField->SetInteractable(false);
}

std::vector<Element*> SelectingGroup::TogglesInParent() const {
  return ToggleParent ? ToggleParent->FindDescendantsWithTag("PrizeToggle") : std::vector<Element*>{};
}

std::vector<std::pair<const char*, Element*>> SelectingGroup::RuleSwitches() const {
  return {{"RulesEarlyFive", EarlyFive},     {"RulesTopLine", TopLine},         {"RulesMiddleLine", MiddleLine},
          {"RulesBottomLine", BottomLine},   {"RulesFullHouse", FullHouse},     {"RulesFourCorners", FourCorners},
          {"RulesEarlySeven", EarlySeven},   {"RulesBamboo", Bamboo},           {"RulesBreakfast", Breakfast},
          {"RulesLunch", Lunch},             {"RulesDinner", Dinner},           {"RulesILoveYou", ILoveYou},
          {"RulesTemperature", Temperature}};
}

void SelectingGroup::ResetAllSettings() {
  for (auto& p : m_Prizes) {
    if (p.m_toggle) p.m_toggle->SetIsOnWithoutNotify(false);
    p.m_value = 0;
    if (p.m_inputField) {
      p.m_inputField->SetInteractable(false);
      p.m_inputField->SetText("0");
    }
  }
  m_remaingamount = m_amounttodeduct = m_amounrefund = m_totalplayer = m_totalamount = 0;
  for (Element* f : {input_m_totalplayer, input_m_totalamount, input_m_remaingamount})
    if (f) f->SetText("0");
  if (m_AmountMessage) m_AmountMessage->SetActive(false);
}

void SelectingGroup::SetEditable(bool editable) {
  // Returns early when nothing changes, so repeated calls with the same value cost nothing.
  if (editable == editable_) return;
  editable_ = editable;
  for (auto& p : m_Prizes) {
    if (p.m_toggle) p.m_toggle->SetInteractable(editable);
    // A field accepts typing only when the editor is editable and its prize is on; OnRulesActive
    // keeps the same rule.
    if (p.m_inputField) p.m_inputField->SetInteractable(editable && p.m_toggle && p.m_toggle->isOn());
  }
  if (defaultValueToggle) defaultValueToggle->SetInteractable(editable);
}

// Writes one field per prize, in order: the amount if the prize is on, "-" if it is off. Prizes on
// at 500, off, and on at 0 give "500,-,0", so a prize that is on but pays nothing stays distinct
// from one that is off. No field is empty, which is why a non-empty text is enough to tell that a
// comma is due.
std::string SelectingGroup::PrizesText() const {
  std::string out;
  for (const auto& p : m_Prizes) {
    if (!out.empty()) out += ',';
    out += p.m_toggle && p.m_toggle->isOn() ? std::to_string(p.m_value) : "-";
  }
  return out;
}

// Reads the text of PrizesText back. All fields are parsed and counted before any prize is
// touched, so a refused text leaves the editor as it was. An empty field, as in "5,,7", is refused
// because ParseAmount takes no empty text.
bool SelectingGroup::ShowPrizes(const std::string& text) {
  std::vector<std::optional<std::int32_t>> fields;
  std::size_t at = 0;
  for (;;) {
    const auto comma = text.find(',', at);
    const std::string f = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // The bound is a fixed one and not this device's m_totalamount, so the host's amounts can be
    // read whatever budget this device has worked out.
    if (f == "-") fields.emplace_back();
    else if (auto amount = ParseAmount(f, 255'000)) fields.emplace_back(*amount);
    else return false;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (fields.size() != m_Prizes.size()) return false;
  for (std::size_t i = 0; i < m_Prizes.size(); ++i) {
    SelectionPrize& p = m_Prizes[i];
    // Set without notifying: the toggle's listener, OnRulesActive, would put the amount back to 0.
    if (p.m_toggle) p.m_toggle->SetIsOnWithoutNotify(fields[i].has_value());
    p.m_value = fields[i].value_or(0);
    if (p.m_inputField) p.m_inputField->SetText(std::to_string(p.m_value));
  }
  CalculateRemainAmount();
  return true;
}

void SelectingGroup::Update() {
  RoomService& rs = RoomService::Current();
  auto* nm = NetworkManager::Instance();
  // Only a party room joined by its code plays the host's prizes.
  if (!rs.InRoom() || !rs.CurrentRoom()->pool().empty() || !nm || !nm->m_Party) {
    // Forgetting the last text makes the next party room publish or show its prizes afresh, even
    // if they are the same.
    published_.clear();
    return;
  }
  const std::string key(protocol::kPartyPrizes);
  if (rs.IsMasterClient()) {
    const std::string mine = PrizesText();
    // The second test covers a guest who becomes host: published_ may already equal its own text
    // because it showed the former host's prizes, yet its own properties lack the key.
    if (mine != published_ || !rs.LocalPlayer().properties().Has(key)) {
      published_ = mine;
      rs.SetPlayerProperties(PropertyTable{{key, mine}});
    }
    return;
  }
  const Player* host = rs.CurrentRoom()->host();
  const auto theirs = host ? host->properties().GetString(key) : std::nullopt;
  // The text is remembered only once ShowPrizes has accepted it, so the same prizes are not parsed
  // and shown again on each update.
  if (theirs && *theirs != published_ && ShowPrizes(*theirs)) published_ = *theirs;
}

void SelectingGroup::OnTotalPlayer() {
  // Seats held for players who are away do not share the budget.
  m_totalplayer = 0;
  for (const Player* p : RoomService::Current().PlayerList())
    if (!p->inactive()) ++m_totalplayer;
  if (input_m_totalplayer) input_m_totalplayer->SetText(std::to_string(m_totalplayer));
  OnTotalamount();
}

void SelectingGroup::OnTotalamount() {
  // Three counted players give a budget of 3000. It has to be set before the calls below, which
  // all measure against it.
  m_totalamount = m_totalplayer * 1000;
  if (input_m_totalamount) input_m_totalamount->SetText(std::to_string(m_totalamount));
  CalculateRemainAmount();
  OnToggleValueChange(defaultValueToggle && defaultValueToggle->isOn());
  OnValidationCheck();
}

void SelectingGroup::CalculateRemainAmount() {
  // Each amount lies between 0 and a budget of at most 255 000, so the sum of 13 cannot overflow;
  // it is added in 64 bits all the same.
  std::int64_t sum = 0;
  for (const auto& p : m_Prizes) {
    Debug::Log("Prize " + p.m_prizename + ": " + std::to_string(p.m_value));
    sum += p.m_value;
  }
  m_amounttodeduct = static_cast<std::int32_t>(sum);
  // Goes negative when the prizes cost more than the budget: 1500 and 700 out of 2000 leave -200,
  // which OnValidationCheck refuses.
  m_remaingamount = static_cast<std::int32_t>(m_totalamount - sum);
  if (input_m_remaingamount) input_m_remaingamount->SetText(std::to_string(m_remaingamount));
  Debug::Log("Remaining amount: " + std::to_string(m_remaingamount));
}

void SelectingGroup::OnToggleValueChange(bool val) {
  // Switching the even split off changes no amount; the last shares stay as a starting point for
  // typing.
  if (!val) return;
  int count = 0;
  for (const auto& p : m_Prizes)
    if (p.m_toggle && p.m_toggle->isOn()) ++count;
  // Without this return the division below would divide by zero.
  if (count == 0) {
    Debug::Log("count is zero ");
    return;
  }
  const std::int32_t share = m_totalamount / count;
  bool first = true;
  for (auto& p : m_Prizes) {
    if (!p.m_toggle || !p.m_toggle->isOn()) continue;
    // The first prize that is on also takes the remainder, so the shares add up to the whole
    // budget: 4000 over three prizes gives 1334, 1333 and 1333.
    p.m_value = share + (first ? m_totalamount % count : 0);
    first = false;
    if (p.m_inputField) p.m_inputField->SetText(std::to_string(p.m_value));
  }
}

void SelectingGroup::OnRulesActive(int index) {
  if (index < 0 || index >= static_cast<int>(m_Prizes.size())) return;
  SelectionPrize& p = m_Prizes[static_cast<std::size_t>(index)];
  const bool on = p.m_toggle && p.m_toggle->isOn();
  // A prize starts from 0 whether it was just switched on or off. OnRemaingCheck then either
  // splits the budget again over the prizes now on, or reads back the "0" written here.
  p.m_value = 0;
  if (p.m_inputField) {
    p.m_inputField->SetText("0");
    p.m_inputField->SetInteractable(on && editable_);
  }
  OnRemaingCheck(index);
  SetRuleData();
}

void SelectingGroup::ShowAmountMessage(const std::string& text) {
  if (!m_AmountMessage) return;
  m_AmountMessage->SetText(text);
  m_AmountMessage->SetActive(true);
}

void SelectingGroup::OnRemaingCheck(int index) {
  if (index < 0 || index >= static_cast<int>(m_Prizes.size())) return;
  SelectionPrize& p = m_Prizes[static_cast<std::size_t>(index)];
  // With the even split on, the typed text is not read; the new shares overwrite it.
  if (defaultValueToggle && defaultValueToggle->isOn()) {
    OnToggleValueChange(true);
  } else {
    // The prize counts as 0 while its text is read, so the remainder worked out here is what the
    // other prizes leave. An emptied field keeps that 0 without a message, which lets the host
    // clear it and type again.
    p.m_value = 0;
    CalculateRemainAmount();
    const std::string text = p.m_inputField ? p.m_inputField->text() : std::string();
    if (!text.empty()) {
      // Every amount is a whole number from 0 to the budget; anything else counts as 0, and the
      // field says so.
      if (auto amount = ParseAmount(text, m_totalamount)) {
        p.m_value = *amount;
        if (m_AmountMessage) m_AmountMessage->SetActive(false);
      } else {
        // The field exists here, since a missing one gives an empty text and does not reach this
        // branch.
        p.m_inputField->SetText("0");
        ShowAmountMessage("Each amount is a whole number of coins from 0 to " + std::to_string(m_totalamount) +
                          "; \"" + text + "\" counts as 0.");
      }
      isAmountDistrubted = true;
    }
  }
  // The editor is looked up again when the delay ends instead of being captured, because it may be
  // destroyed within that half second.
  Delayed::Function(
      [] {
        if (auto* sg = SelectingGroup::Instance()) sg->OnValidationCheck();
      },
      0.5f);
}

void SelectingGroup::OnValidationCheck() {
  // Set by OnRemaingCheck once it has handled a non-empty amount text; until then the start button
  // is left as it is.
  if (!isAmountDistrubted) return;
  CalculateRemainAmount();
  // A remainder equal to the whole budget means that no coins were given out, and one below 0 that
  // too many were. With a budget of 2000, remainders from 0 to 1999 pass, so the budget need not
  // be used up.
  if (m_remaingamount >= m_totalamount || m_remaingamount < 0) {
    ShowStart(false);
    Debug::Log(Fill("Error: Remaining Amount: {0}", std::to_string(m_remaingamount)));
    return;
  }
  SetRuleData();
  auto* nm = NetworkManager::Instance();
  if (nm && nm->m_Party && m_totalplayer >= 2) {
    ShowStart(true);
    Debug::Log("Let's Play");
  } else {
    ShowStart(false);
    Debug::Log(Fill("Error: Player Count: {0}", std::to_string(m_totalplayer)));
  }
}

void SelectingGroup::SetRuleData() {
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  auto amounts = data.PrizeAmounts();
  // Prizes and amounts are matched by position alone, so m_Prizes must keep the order of
  // PrizeAmounts. The loop ends with the shorter of the two.
  for (std::size_t i = 0; i < m_Prizes.size() && i < amounts.size(); ++i) {
    *amounts[i] = m_Prizes[i].m_value;
    UserStatics::PrizeAmount(static_cast<int>(i)) = m_Prizes[i].m_value;
  }
  Debug::Log("Set rule data: temp " + std::to_string(data.m_temperature_win) + " ,top line " +
             std::to_string(data.m_firstline_win) + ", early five " + std::to_string(data.m_earlyfive_win));
}

void SelectingGroup::SettingRules() {
  SetRuleData();
  RoomService& rs = RoomService::Current();
  // A switch that is not set on the editor is written as false, so each rule key gets a value
  // before the game is started.
  for (auto& [key, toggle] : RuleSwitches()) rs.SetLocalProperty(key, toggle && toggle->isOn());
  auto* nm = NetworkManager::Instance();
  if (nm && nm->m_Party)
    OncheckTogglesection();
  else
    StartGame();
}

// A party game needs at least one prize toggle on; with none, the player gets a notice screen and
// no start is requested.
void SelectingGroup::OncheckTogglesection() {
  bool any = false;
  for (Element* t : TogglesInParent()) any = any || t->isOn();
  if (any) {
    Debug::Log("create room");
    if (auto* nm = NetworkManager::Instance()) nm->OnStartGameButtonClicked();
    return;
  }
  Debug::Log("None Selected");
  if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly("NoRulesSelected");
}

void SelectingGroup::StartGame() {
  Debug::Log("Start Game Called");
  if (auto* nm = NetworkManager::Instance()) nm->OnStartGameButtonClicked();
}

// Renews the sum alone; unlike CalculateRemainAmount it leaves the remainder and its field as they
// are.
void SelectingGroup::SumUp() {
  std::int64_t sum = 0;
  for (const auto& p : m_Prizes) sum += p.m_value;
  m_amounttodeduct = static_cast<std::int32_t>(sum);
}

}  // namespace quorlani
