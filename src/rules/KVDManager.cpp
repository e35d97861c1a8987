#include "rules/KVDManager.hpp"

#include "rooms/RoomService.hpp"
#include "rules/RandomNumber.hpp"

namespace quorlani {

namespace {
// A copy of a control that reaches this device is kept in the controls' container: shown on the
// host, hidden with the container on a guest.
void Adopt(Element* control) {
  auto* kvd = KVDManager::Instance();
  if (!kvd || !kvd->m_Parent || control->parent() == kvd->m_Parent) return;
  control->SetParent(kvd->m_Parent);
  control->SetLocalPosition({});
  control->SetLocalScale(1.f);
}
}  // namespace

void KVDManager::Awake() { Instance = this; }

void KVDManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void KVDManager::Start() {
  if (!RoomService::Of(device()).IsMasterClient()) {
    if (m_Parent) m_Parent->SetActive(false);
    return;
  }
  ShowControls();
}

// The controls of the room are spawned once; a new host shows the copies it holds already and
// spawns only what it lacks.
void KVDManager::ShowControls() {
  RoomService& rs = RoomService::Of(device());
  if (m_Parent) m_Parent->SetActive(true);
  for (const char* name : {"NextButton", "PauseButton"}) {
    if (m_Parent && m_Parent->FindChild(name)) continue;
    if (Element* control = rs.Spawn(name)) Adopt(control);
  }
}

void KVDManager::OnMasterClientSwitched(const Player& newMasterClient) {
  if (newMasterClient.isLocal()) ShowControls();
}

void NextNumber::Awake() {
  Adopt(element());
  element()->AddOnClick([this] { NextNumberButon(); });
}

void NextNumber::NextNumberButon() {
  RandomNumber* rn = RandomNumber::Instance();
  if (rn && !rn->m_Random_Container.empty() && !rn->m_pause) rn->GenerateNumber();
}

void Pause::Awake() {
  Adopt(element());
  element()->AddOnClick([this] { PauseButton(); });
}

void Pause::PauseButton() {
  RandomNumber* rn = RandomNumber::Instance();
  if (!rn) return;
  rn->m_pause = !rn->m_pause;
  element()->SetColor(rn->m_pause ? SelectedColor : NormalColor);
  if (Element* label = element()->GetChild(0)) label->SetText(rn->m_pause ? "Resume" : "Pause");
}

}  // namespace quorlani
