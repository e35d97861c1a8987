#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/AdNetwork.hpp"
#include "platform/Element.hpp"
#include "platform/ServiceDelivery.hpp"

namespace quorlani {
class Device;
}

namespace quorlani::standin {

struct AdConfig {
  double fillRate = 1;          // share of loads that get an ad
  double latencySeconds = 0.5;  // how long a load takes
  double rewardSeconds = 3;     // how long a rewarded video runs before it pays
  double failToShowRate = 0;    // share of shows that fail
  AdReward reward{10, "coins"};
  std::uint32_t seed = 1;
  // The identifiers this stand-in serves: its own test identifiers. Any other unit fails to load.
  std::string appId = "standin-test-app";
  std::vector<std::string> units{"standin-test-banner", "standin-test-interstitial", "standin-test-rewarded"};
};

// One interstitial or rewarded ad. Its events may be raised from any thread: they are fixed
// before the first load and only read afterwards.
class AdCore {
 public:
  enum class Kind { Interstitial, Rewarded };
  AdCore(Kind kind, std::string unit) : kind(kind), unit(std::move(unit)) {}
  const Kind kind;
  const std::string unit;
  std::atomic<bool> loaded{false};
  std::atomic<bool> loading{false};
  std::atomic<bool> eventsFixed{false};
  InterstitialEvents interstitial;
  RewardedEvents rewarded;

  // What the network reports, on the calling thread.
  void RaiseLoaded();
  void RaiseFailedToLoad(const std::string& message);
  void RaiseOpening();
  void RaiseFailedToShow(const std::string& message);
  void RaiseEarnedReward(const AdReward& reward);
  void RaiseClosed();
};

// A local ad network that behaves like a real one: loads take time and may find no ad, the ads
// are full-screen cards that say they are samples, and its events arrive through `events`
// (another thread, natively, when given a thread delivery). Its screens are made on the frame loop.
class AdNetworkStandIn : public AdNetwork {
 public:
  // events: where the ad events are delivered; null for the device's frame loop.
  AdNetworkStandIn(Device& device, AdConfig config, std::shared_ptr<ServiceDelivery> events = nullptr);
  ~AdNetworkStandIn() override;

  void Initialize(const std::string& appId) override;
  std::unique_ptr<BannerAd> CreateBanner(const std::string& unitId, AdSize size, AdPosition position) override;
  std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) override;
  std::unique_ptr<RewardedAd> CreateRewardedAd(const std::string& unitId) override;

  AdConfig& config() { return config_; }
  bool initialized() const { return initialized_; }
  const std::string& initializedWith() const { return initializedWith_; }
  // Every ad request made, in order (main thread).
  const std::vector<AdRequest>& requests() const { return requests_; }
  int loadsStarted() const { return loadsStarted_; }
  int cardsShown() const { return cardsShown_; }
  // The newest ad of each kind that has started loading, to raise its events as the network
  // would (any thread).
  std::shared_ptr<AdCore> LatestInterstitial() const;
  std::shared_ptr<AdCore> LatestRewarded() const;

  // Used by the ad objects.
  void Load(const std::shared_ptr<AdCore>& core, const AdRequest& request);
  void Show(const std::shared_ptr<AdCore>& core);
  void LoadBanner(Element::Id* bannerElement, const std::string& unit, const AdRequest& request,
                  std::shared_ptr<bool> alive, std::shared_ptr<bool> hidden);

 private:
  bool Fills(const std::string& unit, std::string* whyNot);
  void Deliver(double seconds, std::function<void()> f);
  void Track(const std::shared_ptr<AdCore>& core);

  Device& device_;
  AdConfig config_;
  std::shared_ptr<ServiceDelivery> events_;
  std::mt19937 random_;
  bool initialized_ = false;
  std::string initializedWith_;
  std::vector<AdRequest> requests_;
  int loadsStarted_ = 0;
  int cardsShown_ = 0;
  mutable std::mutex latestMutex_;  // the stand-in's own book-keeping, read by test threads
  std::shared_ptr<AdCore> latestInterstitial_;
  std::shared_ptr<AdCore> latestRewarded_;
};

}  // namespace quorlani::standin
