#include "prizes/CoinManager.hpp"

#include "profile/UserStatics.hpp"

namespace quorlani {

void CoinManager::Awake() { Instance = this; }

void CoinManager::OnDisable() { UserStatics::SaveUserData(); }

void CoinManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

}  // namespace quorlani
