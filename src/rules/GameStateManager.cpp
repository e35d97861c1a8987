/*
 * Registers the holder of the match state as this device's Instance and gives each state its name
 * as text.
 */
#include "rules/GameStateManager.hpp"

namespace quorlani {

void GameStateManager::Awake() { Instance = this; }

void GameStateManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

const char* ToString(GamestatesEnum s) {
  switch (s) {
    case GamestatesEnum::none: return "none";
    case GamestatesEnum::intitalised: return "intitalised";
    case GamestatesEnum::Started: return "Started";
    case GamestatesEnum::Gameover: return "Gameover";
    case GamestatesEnum::Paused: return "Paused";
  }
  // Reached only by a value outside the enum.
  return "?";
}

}  // namespace quorlani
