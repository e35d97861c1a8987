#pragma once
#include "platform/Runtime.hpp"

namespace quorlani {

struct GameDataScriptable;

// The match screen's controller.
class GameplayUIcontroller : public Behaviour {
 public:
  static inline PerDevice<GameplayUIcontroller*> Instance;
  GameDataScriptable* m_GameData = nullptr;

  void Awake() override;
  void OnDestroy() override;
};

}  // namespace quorlani
