#include "rules/GameplayUIcontroller.hpp"

#include "profile/GameDataScriptable.hpp"

namespace quorlani {

void GameplayUIcontroller::Awake() {
  Instance = this;
  if (!m_GameData) m_GameData = &GameDataScriptable::RunAsset();
}

void GameplayUIcontroller::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

}  // namespace quorlani
