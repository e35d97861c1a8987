#pragma once
#include <functional>
#include <map>

#include "platform/Runtime.hpp"

namespace quorlani {

// The advertisement manager, kept across scenes.
class GameAdManager : public Behaviour {
 public:
  static inline PerDevice<GameAdManager*> Instance;

  void Awake() override;
  void OnDestroy() override;

  void ShowBanner();
  void HideBanner();
  bool bannerShown() const { return bannerShown_; }
  // Interstitials are not served yet: asking for one only logs.
  void showInterstial();

  // Rewarded videos (stand-in until the ad network arrives: nothing loads, so nothing pays).
  void ShowRewardedVideo();
  // The class-wide event raised once per earned reward.
  using RewardedHandler = std::function<void()>;
  static int SubscribeRewarded(RewardedHandler h);
  static void UnsubscribeRewarded(int subscription);
  static void RaiseRewarded();

 private:
  bool bannerShown_ = false;
  struct Subscribers {
    int next;
    std::map<int, RewardedHandler> handlers;
  };
  static inline PerDevice<Subscribers> onRewarededEvnt{Subscribers{1, {}}};
};

}  // namespace quorlani
