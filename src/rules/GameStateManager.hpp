#pragma once
#include "platform/Runtime.hpp"

namespace quorlani {

enum class GamestatesEnum { none = 0, intitalised = 1, Started = 2, Gameover = 3, Paused = 4 };

// Holds the match state that the number caller obeys.
class GameStateManager : public Behaviour {
 public:
  static inline PerDevice<GameStateManager*> Instance;
  GamestatesEnum Gamestates = GamestatesEnum::none;

  void Awake() override;
  void OnDestroy() override;
};

const char* ToString(GamestatesEnum s);

}  // namespace quorlani
