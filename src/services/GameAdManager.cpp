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

void GameAdManager::showInterstial() { Debug::Log("Interstitial requested: none is served yet"); }

void GameAdManager::ShowRewardedVideo() { Debug::Log("Ad is not loaded"); }

int GameAdManager::SubscribeRewarded(RewardedHandler h) {
  Subscribers& s = onRewarededEvnt;
  const int id = s.next++;
  s.handlers[id] = std::move(h);
  return id;
}

void GameAdManager::UnsubscribeRewarded(int subscription) { onRewarededEvnt().handlers.erase(subscription); }

void GameAdManager::RaiseRewarded() {
  auto handlers = onRewarededEvnt().handlers;  // a handler may unsubscribe
  for (auto& [id, h] : handlers) h();
}

}  // namespace quorlani
