/*
 * Loads and shows banner, interstitial and rewarded advertisements. The network's handlers may run
 * on other threads, so GameAdManager's hold the shared AdSignals rather than the manager, and only
 * post log lines and set flags; Update reads and clears the flags on the frame tick and does the
 * work there. Start has to run first, since it fetches the network and asks for the first ads.
 * RewardedAdBtn keeps its own ad and signals, and raises its reward event right inside the
 * network's callback instead of on the tick.
 */
#include "services/GameAdManager.hpp"

#include <cmath>
#include <cstdio>

#include "services/ServicesConfig.hpp"
#include "util/Delayed.hpp"

namespace quorlani {

namespace {

// "10" for whole amounts, otherwise the shortest text that reads back the same.
std::string AmountText(double amount) {
  // The finite test comes first, and the 1e15 limit keeps the cast well inside long long: 10.0
  // gives "10", while 2.5 falls through to the formatted text.
  if (std::isfinite(amount) && amount == std::floor(amount) && std::fabs(amount) < 1e15)
    return std::to_string(static_cast<long long>(amount));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", amount);
  return buf;
}

// The rewarded ad's events: lines and flags only, whatever thread calls them.
RewardedEvents ManagerEvents(const std::shared_ptr<AdSignals>& s) {
  // Each handler holds its own reference to the signals, so they live as long as the network keeps
  // the events, even after the manager is gone.
  RewardedEvents e;
  e.loaded = [s] {
    s->lines.Post("HandleRewardedAdLoaded event received");
    // Withdraws a failure that no tick has picked up yet, so the ad that has just loaded is not
    // replaced by a new request.
    s->isAdFailedToLoad = false;
  };
  e.failedToLoad = [s](const std::string& message) {
    s->lines.Post("HandleRewardedAdFailedToLoad event received with message: " + message);
    s->isAdFailedToLoad = true;
  };
  e.opening = [s] { s->lines.Post("HandleRewardedAdOpening event received"); };
  e.failedToShow = [s](const std::string& message) {
    s->lines.Post("HandleRewardedAdFailedToShow event received with message: " + message);
    s->isAdFailedToLoad = true;
  };
  e.earnedReward = [s](const AdReward& reward) {
    s->lines.Post("HandleRewardedAdRewarded event received for " + AmountText(reward.amount) + " " + reward.type);
    s->isRewarded = true;
  };
  e.closed = [s] {
    s->lines.Post("HandleRewardedAdClosed event received");
    s->isAdFailedToLoad = true;  // a closed ad is used up
  };
  return e;
}

}  // namespace

Enumconfiguration AdConfigurationNamed(const std::string& name) {
  if (name == "development") return Enumconfiguration::development;
  if (name == "production") return Enumconfiguration::production;
  return Enumconfiguration::none;
}

AppType AppTypeNamed(const std::string& name) { return name == "aab" ? AppType::aab : AppType::apk; }

// ---- GameAdManager

GameAdManager::GameAdManager() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  m_Adconfiguraion = AdConfigurationNamed(c.adConfiguration);
  appType = AppTypeNamed(c.appType);
  _appId = c.configuredAds.appId;
  _bannerId = c.configuredAds.bannerId;
  _adUnitIdinterstial = c.configuredAds.interstitialId;
  _rewardedAdUnitId = c.configuredAds.rewardedId;
  _apkTestId = c.apkTestId;
  _releaseTestId = c.releaseTestId;
}

RewardedEvent& GameAdManager::onRewarededEvnt() {
  auto& e = rewardedEvent_.get();
  if (!e) e = std::make_shared<RewardedEvent>();
  return *e;
}

void GameAdManager::Awake() {
  if (Instance() && Instance() != this) {
    // Should Start still run on this second manager, the flag keeps it from initialising the
    // network and loading ads again.
    discarded_ = true;
    Element::Destroy(element());
    return;
  }
  Instance = this;
  device().DontDestroyOnLoad(element());
}

void GameAdManager::Start() {
  if (discarded_) return;
  network_ = device().Get<AdNetwork>();
  if (!network_) {
    Debug::Log("No ad network on this device: no advertisements");
    Isadshown = true;
    return;
  }
  network_->Initialize(appId());
  interstitial = network_->CreateInterstitial(adUnitIdinterstial());
  InterstitialEvents e;
  auto s = signals_;
  e.loaded = [s] {
    s->lines.Post("HandleAdLoaded event received");
    s->interstitialLoaded = true;
  };
  e.failedToLoad = [s](const std::string& message) {
    s->lines.Post("HandleFailedToReceiveAd event received with message: " + message);
    s->interstitialFailed = true;
  };
  e.opening = [s] { s->lines.Post("HandleAdOpened event received"); };
  e.closed = [s] {
    s->lines.Post("HandleAdClosed event received");
    s->interstitialClosed = true;
  };
  e.leavingApplication = [s] { s->lines.Post("HandleAdLeavingApplication event received"); };
  interstitial->SetEvents(std::move(e));
  OnrequestInterstial();
  RequestRewardedVideo();
  Isadshown = true;  // the start-up load stays loaded: it is not shown
}

void GameAdManager::OnDestroy() {
  *alive_ = false;
  // A discarded second manager passes here too and must not clear the entry of the first.
  if (Instance() == this) Instance = nullptr;
}

void GameAdManager::WriteLines() {
  for (auto& line : signals_->lines.Take()) Debug::Log(line);
}

void GameAdManager::Update() {
  WriteLines();
  // exchange reads and clears in one step, so a flag set by a network thread during the tick is
  // handled now or kept for the next one. If loading stayed true after a failure, a wish still
  // open would make later asks end as AlreadyComing.
  if (signals_->interstitialFailed.exchange(false)) guard_.loading = false;  // no retry: a later ask loads again
  if (signals_->interstitialLoaded.exchange(false)) {
    guard_.loading = false;
    // Only a load that someone waits for is shown; one made ahead, with Isadshown true, stays
    // ready for the next ask.
    if (!Isadshown) {
      ShowLoadedOrWait();
      Isadshown = true;
    }
  }
  if (signals_->interstitialClosed.exchange(false)) {
    // The rest counts in unscaled time from this moment, so a time scale of 0 does not stretch it.
    // The next ad is requested right away, ahead of any ask.
    guard_.onScreen = false;
    guard_.closedAt = device().time().unscaledTime();
    OnrequestInterstial();
  }
  if (isRewarded.exchange(false)) RaiseRewarded();
  // Failed loads, failed shows and closes all set this flag, as each needs a new ad. The
  // two-second wait keeps a network that fails at once from being asked in every frame, and the
  // alive_ check covers a manager destroyed in the meantime.
  if (isAdFailedToLoad.exchange(false)) {
    std::weak_ptr<bool> alive = alive_;
    Delayed::Function(
        [this, alive] {
          if (auto a = alive.lock(); a && *a) RequestRewardedVideo();
        },
        2.f);
  }
}

// ---- identifiers

const std::string& GameAdManager::Select(std::string& field, const std::string& development, const std::string& production) {
  // With `none` neither branch runs and the field keeps the configured value; otherwise the chosen
  // identifier overwrites it on each call. The returned reference is to the field itself, so it
  // follows later changes.
  if (m_Adconfiguraion == Enumconfiguration::development)
    field = development;
  else if (m_Adconfiguraion == Enumconfiguration::production)
    field = production;
  return field;
}

const std::string& GameAdManager::appId() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  return Select(_appId, c.developmentAds.appId, c.productionAds.appId);
}
const std::string& GameAdManager::bannerAdUnitId() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  return Select(_bannerId, c.developmentAds.bannerId, c.productionAds.bannerId);
}
const std::string& GameAdManager::adUnitIdinterstial() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  return Select(_adUnitIdinterstial, c.developmentAds.interstitialId, c.productionAds.interstitialId);
}
const std::string& GameAdManager::rewardedAdUnitId() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  return Select(_rewardedAdUnitId, c.developmentAds.rewardedId, c.productionAds.rewardedId);
}
const std::string& GameAdManager::testDeviceId() const { return appType == AppType::apk ? _apkTestId : _releaseTestId; }

// ---- banner

void GameAdManager::ShowBanner() {
  Debug::Log("Banner Showing");
  RequestBanner();
}

void GameAdManager::RequestBanner() {
  if (!network_) return;
  // The banner shown before goes with its handle: one banner at a time.
  bannerView = network_->CreateBanner(bannerAdUnitId(), AdSize::Banner, AdPosition::Bottom);
  bannerView->LoadAd(NewRequest());
  bannerShown_ = true;
  Debug::Log("ad created");
}

void GameAdManager::HideBanner() {
  Debug::Log("Banner Hide");
  if (bannerView) bannerView->Hide();
  bannerShown_ = false;
}

// ---- interstitial

void GameAdManager::OnrequestInterstial() {
  if (!interstitial) return;
  // loading marks that an answer is awaited: together with an open wish it makes Check return
  // AlreadyComing. When an ad is ready already, the mark is left as it was.
  if (!interstitial->IsLoaded()) guard_.loading = true;
  interstitial->LoadAd(NewRequest());
  Debug::Log("requst insterstitial");
}

void GameAdManager::showInterstial() {
  // !Isadshown is the open wish to show an ad once it has loaded. With a close at 100 s, an ask at
  // 120 s is Resting (20 is less than 30), while one at 130 s is Ask. Before the first close,
  // closedAt lies so far back that no rest applies.
  switch (guard_.Check(device().time().unscaledTime(), !Isadshown)) {
    case InterstitialGuard::Verdict::OnScreen:
      Debug::Log("Interstitial not asked for: one is on screen");
      return;
    case InterstitialGuard::Verdict::AlreadyComing:
      Debug::Log("Interstitial not asked for: the one asked for before shows when it has loaded");
      return;
    case InterstitialGuard::Verdict::Resting:
      Debug::Log("Interstitial not asked for: one has just closed");
      return;
    case InterstitialGuard::Verdict::Ask:
      break;
  }
  ShowLoadedOrWait();
}

void GameAdManager::ShowLoadedOrWait() {
  const bool loaded = interstitial && interstitial->IsLoaded();
  Debug::Log(std::string("Show insterstitial  ") + (loaded ? "True" : "False"));
  if (loaded) {
    guard_.onScreen = true;
    interstitial->Show();
    return;
  }
  OnrequestInterstial();
  Isadshown = false;  // show it as soon as it has loaded
}

void GameAdManager::CheckforAds() {
  // Counting from 0, the third call asks for an ad; the count then returns to 0 even when the
  // guard refuses.
  if (++m_playedcount > 2) {
    m_playedcount = 0;
    showInterstial();
  }
}

void GameAdManager::OnPlayAd() {
  if (m_playedcount > 2) {
    m_playedcount = 0;
    showInterstial();
  }
}

// ---- rewarded video

void GameAdManager::RequestRewardedVideo() {
  if (!network_) return;
  rewardedAd = network_->CreateRewardedAd(rewardedAdUnitId());
  rewardedAd->SetEvents(ManagerEvents(signals_));
  rewardedAd->LoadAd(NewRequest());
  // A reward already earned is still passed on: the tick clears the flag when it raises.
}

void GameAdManager::ShowRewardedVideo() {
  if (rewardedAd && rewardedAd->IsLoaded()) {
    rewardedAd->Show();
    return;
  }
  Debug::Log("Ad is not loaded");
  // The request to show is not remembered: the new ad only loads, and the player has to ask again
  // to see it.
  RequestRewardedVideo();
}

// ---- RewardedAdBtn

RewardedEvent& RewardedAdBtn::onRewarededEvnt() {
  auto& e = rewardedEvent_.get();
  if (!e) e = std::make_shared<RewardedEvent>();
  return *e;
}

void RewardedAdBtn::Awake() {
  if (!button) button = element();
  // The click handler may outlive this object; it holds alive_ by copy and tests it first, so no
  // member is touched after OnDestroy.
  button->AddOnClick([this, alive = alive_] {
    if (*alive && isActiveAndEnabled()) ShowRewardedVideo();
  });
}

void RewardedAdBtn::Start() {
  m_Adconfiguraion = device().debugBuild() ? Enumconfiguration::development : Enumconfiguration::production;
  button->SetInteractable(false);
  network_ = device().Get<AdNetwork>();
  if (!network_) {
    Debug::Log("No ad network on this device: the video button stays off");
    return;
  }
  network_->Initialize(appId());
  RequestRewardedVideo();
}

void RewardedAdBtn::OnDestroy() { *alive_ = false; }

const std::string& RewardedAdBtn::appId() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  if (m_Adconfiguraion == Enumconfiguration::development) _appId = c.developmentAds.appId;
  if (m_Adconfiguraion == Enumconfiguration::production) _appId = c.productionAds.appId;
  return _appId;
}

const std::string& RewardedAdBtn::rewardedAdUnitId() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  if (m_Adconfiguraion == Enumconfiguration::development) _rewardedAdUnitId = c.developmentAds.rewardedId;
  if (m_Adconfiguraion == Enumconfiguration::production) _rewardedAdUnitId = c.productionAds.rewardedId;
  return _rewardedAdUnitId;
}

void RewardedAdBtn::RequestRewardedVideo() {
  if (!network_) return;
  rewardedAd = network_->CreateRewardedAd(rewardedAdUnitId());
  auto s = signals_;
  auto event = rewardedEvent_.get();
  // The handlers get the event as a shared pointer and the name as a copy, both fetched here, so
  // on the network's thread they need neither the per-device lookup nor this object.
  if (!event) event = rewardedEvent_.get() = std::make_shared<RewardedEvent>();
  const std::string name = this->name();
  RewardedEvents e;
  e.loaded = [s, name] { s->lines.Post("HandleRewardedAdLoaded event received  " + name); };
  e.failedToLoad = [s](const std::string& message) {
    s->lines.Post("HandleRewardedAdFailedToLoad event received with message: " + message);
    s->isAdFailedToLoad = true;  // asked again at once, by the next tick
  };
  e.opening = [s, name] { s->lines.Post("HandleRewardedAdOpening event received  " + name); };
  e.failedToShow = [s](const std::string& message) {
    s->lines.Post("HandleRewardedAdFailedToShow event received with message: " + message);
    s->isAdFailedToLoad = true;
  };
  e.earnedReward = [s, name, event](const AdReward& reward) {
    s->lines.Post("HandleRewardedAdRewarded event received for " + AmountText(reward.amount) + " " + reward.type + "  " + name);
    event->Raise();
  };
  e.closed = [s, name] { s->lines.Post("HandleRewardedAdClosed event received  " + name); };
  rewardedAd->SetEvents(std::move(e));
  AdRequest request;
  // The test-device identifier comes from the manager's settings; without a manager the request
  // goes out plain.
  if (auto* manager = GameAdManager::Instance()) request = manager->NewRequest();
  rewardedAd->LoadAd(request);
}

void RewardedAdBtn::ShowRewardedVideo() {
  if (rewardedAd && rewardedAd->IsLoaded())
    rewardedAd->Show();
  else
    RequestRewardedVideo();
}

void RewardedAdBtn::Update() {
  for (auto& line : signals_->lines.Take()) Debug::Log(line);
  // The button turns on at the first tick that finds its ad loaded and is not turned off again
  // here; a later click without a loaded ad asks for a new one.
  if (rewardedAd && button && !button->interactable() && rewardedAd->IsLoaded()) button->SetInteractable(true);
  if (signals_->isAdFailedToLoad.exchange(false)) RequestRewardedVideo();
}

}  // namespace quorlani
