#include "profile/GameManager.hpp"

#include "profile/GameDataScriptable.hpp"
#include "profile/UserStatics.hpp"

namespace quorlani {

void GameManager::Awake() {
  instance = this;
  if (!m_GameDataScriptable) m_GameDataScriptable = &GameDataScriptable::RunAsset();
}

void GameManager::OnDisable() { UserStatics::SaveUserData(); }

void GameManager::OnDestroy() {
  if (instance() == this) instance = nullptr;
}

void GameManager::ConnectingToMasterServer() {
  Debug::Log("Connecting at " + device().clock().Now().ToString() + " as '" + m_GameDataScriptable->m_GuestLogin +
             "' (saved name '" + UserStatics::userName() + "')");
}

}  // namespace quorlani
