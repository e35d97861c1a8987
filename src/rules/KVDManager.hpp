#pragma once
#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

// The host-called mode's controls: on the room's host it spawns Next and Pause into its
// container; a guest never sees them, until it becomes the host and takes them over.
class KVDManager : public ServiceCallbacks {
 public:
  static inline PerDevice<KVDManager*> Instance;
  Element* m_Parent = nullptr;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnMasterClientSwitched(const Player& newMasterClient) override;

 private:
  void ShowControls();
};

// Next: calls the next number at once.
class NextNumber : public Behaviour {
 public:
  void Awake() override;
  void NextNumberButon();
};

// Pause / Resume of the calling; the flag is local to this device.
class Pause : public Behaviour {
 public:
  Color SelectedColor = Color::Rgb(230, 80, 60);
  Color NormalColor = Color::White();

  void Awake() override;
  void PauseButton();
};

}  // namespace quorlani
