#include "services/GameAdManager.hpp"

namespace quorlani {

void GameAdManager::Awake() {
  if (Instance() && Instance() != this) {
    Element::Destroy(element());
    return;
  }
  Instance = this;
  device().DontDestroyOnLoad(element());
}

void GameAdManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void GameAdManager::ShowBanner() {
  Debug::Log("Banner Showing");
  bannerShown_ = true;
}

void GameAdManager::HideBanner() {
  Debug::Log("Banner Hide");
  bannerShown_ = false;
}

}  // namespace quorlani
