#pragma once
#include "platform/Runtime.hpp"

namespace quorlani {

// A simpler ticket-area controller with a countdown on its own details page.
class MainGamePlay : public Behaviour {
 public:
  static inline PerDevice<MainGamePlay*> instance;

  Element* m_DetailPage = nullptr;
  float m_timer = 30;  // seconds left on the details page
  Element* m_TimerTxt = nullptr;
  Template m_Ticket;
  Element* m_TicketParent = nullptr;
  bool m_IsDown = false;
  bool m_IsUp = false;
  Vec3 m_DownPos{0, 189, 0};
  Vec3 m_UpPos{0, -188.05f, 0};
  float speed = 5;
  // What the menu chose before the match: its timer flag and the ticket count. The menu's
  // controller is gone once the match scene is open, so the scene hands them over here.
  bool IsTimer = false;
  int m_TicketsSelect = 1;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  void DetailClose();
  void SpawnTickets();
  void DownClick();
  void UpClick();
};

// p moved toward target by the step of a frame: p + (target − p) × min(dt × speed, 1).
Vec3 EaseToward(Vec3 p, Vec3 target, float dt, float speed);

}  // namespace quorlani
