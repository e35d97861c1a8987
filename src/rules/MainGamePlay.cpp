/*
 * Runs a details-page countdown and slides the ticket area between two resting heights. DownClick
 * and UpClick only set a pair of opposite flags, which Update reads each frame to ease the area
 * along. The slide runs only with three tickets selected.
 */
#include "rules/MainGamePlay.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace quorlani {

Vec3 EaseToward(Vec3 p, Vec3 target, float dt, float speed) {
  // Capped at 1 so a slow frame lands on the target instead of overshooting: at speed 5, 0.1 s
  // covers half the way and 0.2 s or more all of it.
  const float t = std::min(dt * speed, 1.f);
  return {p.x + (target.x - p.x) * t, p.y + (target.y - p.y) * t, p.z + (target.z - p.z) * t};
}

void MainGamePlay::Awake() { instance = this; }

void MainGamePlay::OnDestroy() {
  if (instance() == this) instance = nullptr;
}

void MainGamePlay::DetailClose() {
  if (m_DetailPage) m_DetailPage->SetActive(false);
  IsTimer = false;
  m_timer = 30;
}

void MainGamePlay::Update() {
  const float dt = device().time().deltaTime();
  if (IsTimer) {
    if (m_timer >= 0) {
      m_timer -= dt;
      if (m_TimerTxt) m_TimerTxt->SetText(std::to_string(static_cast<long>(std::nearbyint(m_timer))));
    } else {
      DetailClose();
    }
  }
  if (m_TicketsSelect != 3 || !m_TicketParent) return;
  const Vec3 p = m_TicketParent->localPosition();
  if (m_IsDown && p.y < 189)
    m_TicketParent->SetLocalPosition(EaseToward(p, m_DownPos, dt, speed));
  else if (m_IsUp && p.y > -188.05f)
    m_TicketParent->SetLocalPosition(EaseToward(p, m_UpPos, dt, speed));
}

void MainGamePlay::SpawnTickets() {
  if (!m_TicketParent) return;
  Vec3 p = m_TicketParent->localPosition();
  // Three tickets start at 331.7, above the 189 limit in Update, so DownClick moves nothing until
  // UpClick has brought the area below 189.
  p.y = m_TicketsSelect == 3 ? 331.7f : 523.f;
  m_TicketParent->SetLocalPosition(p);
  if (!m_Ticket) return;
  for (int i = 0; i < m_TicketsSelect; ++i) Instantiate(m_Ticket, m_TicketParent);
}

void MainGamePlay::DownClick() {
  m_IsDown = true;
  m_IsUp = false;
}

void MainGamePlay::UpClick() {
  m_IsUp = true;
  m_IsDown = false;
}

}  // namespace quorlani
