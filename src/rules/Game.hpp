#pragma once
#include <cstdint>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// A caller on its own: draws 1..90 on this device every 5 s after a 3-2-1 countdown and shows
// them newest first. It sends nothing and no ticket reads it.
class Game : public Behaviour {
 public:
  // The one instance on this device, created on request when there is none.
  static Game* Instance();

  std::vector<std::int32_t> Numbers;
  float waitTime = 5;
  float time = 0;
  bool firstTime = true;
  std::int32_t random = 0;
  Element* GameMessage = nullptr;
  Template NumberImageEntity;
  Element* NumberImageParent = nullptr;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void GenerateNumber();
  void RandomTicketNumberGenerator(int num);

 private:
  static inline PerDevice<Game*> instance_;
  Routine CountDown();
};

}  // namespace quorlani
