#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/AdNetwork.hpp"
#include "platform/Runtime.hpp"
#include "services/AdEvents.hpp"

namespace quorlani {

// Which set of ad identifiers is used.
enum class Enumconfiguration { none = 0, development = 1, production = 2 };
// Which test-device identifier goes with every request.
enum class AppType { apk = 0, aab = 1 };
// The stages of a rewarded ad; the managers keep them in their flags and in the network's
// loaded state.
enum class RewardAdState { Empty = 0, Loaded = 1, Open = 2, Close = 3, Request = 4, Showing = 5, Rewareded = 6 };

Enumconfiguration AdConfigurationNamed(const std::string& name);
AppType AppTypeNamed(const std::string& name);

// Written by the ad network's event handlers, on whatever thread it calls them; read and cleared
// by the frame tick, which does the work. Outlives the manager: the network may still call.
struct AdSignals {
  std::atomic<bool> isRewarded{false};
  std::atomic<bool> isAdFailedToLoad{false};
  std::atomic<bool> interstitialLoaded{false};
  std::atomic<bool> interstitialFailed{false};
  std::atomic<bool> interstitialClosed{false};
  DebugLineQueue lines;
};

// One interstitial at a time. Several moments of a match ask for one, some right after another
// (leaving asks when the button is pressed and again when the room is left): an ask is dropped
// while an interstitial is on screen, while one already asked for is loading to be shown, and for
// a rest after one closes, so that a player never closes two in a row.
struct InterstitialGuard {
  static constexpr double kRestSeconds = 30;  // of real time, after a close

  enum class Verdict { Ask, OnScreen, AlreadyComing, Resting };

  bool onScreen = false;     // shown, not closed yet
  bool loading = false;      // a load is under way
  double closedAt = -1e300;  // when the last one closed

  // wanted: one asked for before is to be shown as soon as it has loaded.
  Verdict Check(double now, bool wanted) const {
    if (onScreen) return Verdict::OnScreen;
    if (wanted && loading) return Verdict::AlreadyComing;
    if (now - closedAt < kRestSeconds) return Verdict::Resting;
    return Verdict::Ask;
  }
};

// The advertisement manager: one for the whole run, kept across scenes (a second one is
// discarded). Banner, interstitial with the "show when it loads" wish and the frequency cap, and
// rewarded videos whose reward is passed on in the frame after it was earned.
class GameAdManager : public Behaviour {
  std::shared_ptr<AdSignals> signals_ = std::make_shared<AdSignals>();

 public:
  static inline PerDevice<GameAdManager*> Instance;

  // Identifiers: used as they are with `none`, replaced by the chosen set otherwise. Settings
  // (data/Services.json).
  Enumconfiguration m_Adconfiguraion;
  AppType appType;
  std::string _appId, _bannerId, _adUnitIdinterstial, _rewardedAdUnitId;
  std::string _apkTestId, _releaseTestId;

  bool Isadshown = false;
  std::int32_t m_playedcount = 0;
  std::unique_ptr<BannerAd> bannerView;
  std::unique_ptr<InterstitialAd> interstitial;
  std::unique_ptr<RewardedAd> rewardedAd;
  std::atomic<bool>& isRewarded = signals_->isRewarded;
  std::atomic<bool>& isAdFailedToLoad = signals_->isAdFailedToLoad;

  GameAdManager();
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // The identifier selection; each stores its result in its field.
  const std::string& appId();
  const std::string& bannerAdUnitId();
  const std::string& adUnitIdinterstial();
  const std::string& rewardedAdUnitId();
  const std::string& testDeviceId() const;
  AdRequest NewRequest() const { return AdRequest::WithTestDevice(testDeviceId()); }

  void ShowBanner();
  void HideBanner();
  bool bannerShown() const { return bannerShown_; }
  void RequestBanner();

  void OnrequestInterstial();
  void showInterstial();
  void CheckforAds();
  void OnPlayAd();

  void RequestRewardedVideo();
  void ShowRewardedVideo();

  // The class-wide event raised once per earned reward. The event object itself is safe to use
  // from any thread; reach it on the device's own thread first (it belongs to the device).
  using RewardedHandler = RewardedEvent::Handler;
  static RewardedEvent& onRewarededEvnt();
  static int SubscribeRewarded(RewardedHandler h) { return onRewarededEvnt().Subscribe(std::move(h)); }
  static void UnsubscribeRewarded(int subscription) { onRewarededEvnt().Unsubscribe(subscription); }
  static void RaiseRewarded() { onRewarededEvnt().Raise(); }

  // The flags and lines the network's handlers write (for tests that raise events themselves).
  const std::shared_ptr<AdSignals>& signals() const { return signals_; }

 private:
  const std::string& Select(std::string& field, const std::string& development, const std::string& production);
  void WriteLines();
  void ShowLoadedOrWait();

  AdNetwork* network_ = nullptr;
  bool discarded_ = false;
  bool bannerShown_ = false;
  InterstitialGuard guard_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  static inline PerDevice<std::shared_ptr<RewardedEvent>> rewardedEvent_;
};

// A button that shows a rewarded video from its own rewarded ad and raises its own event at once
// from the network's callback. Nothing subscribes to it, so it grants nothing by itself.
class RewardedAdBtn : public Behaviour {
  std::shared_ptr<AdSignals> signals_ = std::make_shared<AdSignals>();

 public:
  Element* button = nullptr;
  Enumconfiguration m_Adconfiguraion = Enumconfiguration::development;
  std::string _appId, _rewardedAdUnitId;
  std::unique_ptr<RewardedAd> rewardedAd;

  static RewardedEvent& onRewarededEvnt();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  const std::string& appId();
  const std::string& rewardedAdUnitId();
  void RequestRewardedVideo();
  void ShowRewardedVideo();

 private:
  AdNetwork* network_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  static inline PerDevice<std::shared_ptr<RewardedEvent>> rewardedEvent_;
};

}  // namespace quorlani
