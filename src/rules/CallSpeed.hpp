#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

// How the host-called mode calls: a number every 3, 5 or 8 s (Next calls one at once as well), or
// only when the host presses Next. The choice is the room host's published "CallSpeed"; every
// device reads it from the current host, so guests see it, and a device that becomes host
// publishes the speed it last saw and the calling goes on at that speed.
// On the room screen (before the start) the host chooses with one switch per speed; in the match
// one control steps to the next speed; everyone sees the choice in words.
class CallSpeed : public ServiceCallbacks {
 public:
  static constexpr std::array<int, 4> kChoices{0, 3, 5, 8};  // 0: at Next only
  static constexpr int kDefault = 5;

  Element* m_Box = nullptr;          // the room screen: shown only in a host-called room
  Element* m_Label = nullptr;        // the choice in words
  Element* m_HostChoices = nullptr;  // the room screen's switches' row: the host's only
  std::vector<Element*> m_Choices;   // one switch per entry of kChoices
  Element* m_Step = nullptr;         // the match's control (in the host's controls row)
  bool m_InMatch = false;            // the caller follows the choice

  // The current host's choice; kDefault when it has none or one not in kChoices.
  static int Of(const RoomService& rs);
  static std::string Describe(int seconds);
  // The choice as a control says it: "Every 5 s", "Next only".
  static std::string StepText(int seconds);

  void Start() override;
  void Update() override;
  // Host only: publishes the speed (one of kChoices).
  void Choose(int seconds);
  // Host only: the speed after the current one, in kChoices order, round.
  void StepSpeed();

 private:
  int last_ = kDefault;
  bool bound_ = false;
};

}  // namespace quorlani
