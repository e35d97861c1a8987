/*
 * Turns the host's published calling speed into what this device shows and, in a match, into the
 * pace of RandomNumber. A switch or the step control ends in Choose, which publishes the speed as
 * a player property; Update then reads the current host's property back into last_ and sets the
 * labels, switches and caller from it. Guests go through the same Update but publish nothing, so
 * the host's property is the one source of the speed.
 */
#include "rules/CallSpeed.hpp"

#include <algorithm>

#include "profile/GameDataScriptable.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rules/RandomNumber.hpp"

namespace quorlani {

namespace {

bool Known(int seconds) {
  return std::find(CallSpeed::kChoices.begin(), CallSpeed::kChoices.end(), seconds) != CallSpeed::kChoices.end();
}

// Empty for a missing player, a missing property and a value outside kChoices alike: a published 4
// counts as no choice, and Of then gives 5.
std::optional<int> SpeedOf(const Player* p) {
  if (!p) return std::nullopt;
  auto v = p->properties().GetInt(protocol::kCallSpeed);
  if (v && Known(*v)) return *v;
  return std::nullopt;
}

const Player* HostOf(const RoomService& rs) {
  const Room* room = rs.CurrentRoom();
  return room ? room->host() : nullptr;
}

}  // namespace

int CallSpeed::Of(const RoomService& rs) { return SpeedOf(HostOf(rs)).value_or(kDefault); }

std::string CallSpeed::Describe(int seconds) {
  if (seconds == 0) return "The host calls each number with Next";
  return "A number every " + std::to_string(seconds) + " s";
}

std::string CallSpeed::StepText(int seconds) {
  return seconds == 0 ? "Next only" : "Every " + std::to_string(seconds) + " s";
}

void CallSpeed::Start() {
  // A second binding would run StepSpeed twice a click, going from 3 straight to 8.
  if (bound_) return;
  bound_ = true;
  for (std::size_t i = 0; i < m_Choices.size() && i < kChoices.size(); ++i) {
    const int seconds = kChoices[i];
    // The switch's new value is ignored: switching the current speed off chooses it again, and
    // Update turns the switch back on.
    m_Choices[i]->AddOnValueChanged([this, seconds](bool) { Choose(seconds); });
  }
  if (m_Step) m_Step->AddOnClick([this] { StepSpeed(); });
}

void CallSpeed::Choose(int seconds) {
  RoomService& rs = RoomService::Of(device());
  if (!rs.IsMasterClient() || !Known(seconds)) return;
  last_ = seconds;
  rs.SetPlayerProperties(PropertyTable{{std::string(protocol::kCallSpeed), static_cast<std::int32_t>(seconds)}});
  Update();
}

void CallSpeed::StepSpeed() {
  auto it = std::find(kChoices.begin(), kChoices.end(), Of(RoomService::Of(device())));
  // After 8 it goes round to 0; with nothing published Of gives 5, so the first step leads to 8.
  Choose(it == kChoices.end() || it + 1 == kChoices.end() ? kChoices.front() : *(it + 1));
}

void CallSpeed::Update() {
  RoomService& rs = RoomService::Of(device());
  if (!rs.InRoom()) {
    if (m_Box) m_Box->SetActive(false);
    return;
  }
  const bool host = rs.IsMasterClient();
  const bool mine = SpeedOf(&rs.LocalPlayer()).has_value();
  // A host without a valid speed leaves last_ alone: if the old host called every 3 s, last_ is
  // still 3 when this device takes over and publishes it below.
  if (auto v = SpeedOf(HostOf(rs))) last_ = *v;
  // The host of a host-called room always says its choice (a new host carries on with the one it
  // saw); anyone else says none, whatever an earlier room left, so that a guest who becomes host
  // brings no speed of its own.
  const bool hostCalled = m_InMatch || GameDataScriptable::RunAsset().m_isnumberGenerator;
  if (host && hostCalled && !mine)
    rs.SetPlayerProperties(PropertyTable{{std::string(protocol::kCallSpeed), static_cast<std::int32_t>(last_)}});
  else if (!(host && hostCalled) && rs.LocalPlayer().properties().Find(protocol::kCallSpeed))
    rs.SetPlayerProperties(PropertyTable{{std::string(protocol::kCallSpeed), std::monostate{}}});

  // On the room screen the host goes by its own game setting, a guest by whether the host has
  // published a speed.
  const bool shown = m_InMatch || (host ? hostCalled : SpeedOf(HostOf(rs)).has_value());
  if (m_Box) m_Box->SetActive(shown);
  if (m_HostChoices) m_HostChoices->SetActive(host);
  const std::string words = Describe(last_);
  if (m_Label && m_Label->text() != words) m_Label->SetText(words);
  for (std::size_t i = 0; i < m_Choices.size() && i < kChoices.size(); ++i)
    if (m_Choices[i]->isOn() != (kChoices[i] == last_)) m_Choices[i]->SetIsOnWithoutNotify(kChoices[i] == last_);
  if (m_Step && m_Step->text() != StepText(last_)) m_Step->SetText(StepText(last_));
  if (m_InMatch)
    if (RandomNumber* rn = RandomNumber::Instance()) {
      rn->m_manual = last_ == 0;
      // At 0 the caller turns manual and waitTime gets 5, so it is never set to zero.
      rn->waitTime = last_ == 0 ? static_cast<float>(kDefault) : static_cast<float>(last_);
    }
}

}  // namespace quorlani
