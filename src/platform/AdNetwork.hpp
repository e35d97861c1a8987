#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorlani {

// What the game asks of a mobile advertisement network: banners, interstitials and rewarded
// videos. A network may call the events below on any thread, in any order relative to the frame
// loop; set an ad's events before its first load.

struct AdRequest {
  std::vector<std::string> testDevices;  // test-device identifiers of this request
  static AdRequest WithTestDevice(std::string id) { return AdRequest{{std::move(id)}}; }
};

struct AdReward {
  double amount = 0;
  std::string type;
};

enum class AdSize { Banner };  // the standard 320 × 50 banner
enum class AdPosition { Bottom };

// Shows itself when it has loaded.
class BannerAd {
 public:
  virtual ~BannerAd() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual void Hide() = 0;
};

struct InterstitialEvents {
  std::function<void()> loaded;
  std::function<void(const std::string& message)> failedToLoad;
  std::function<void()> opening;
  std::function<void()> closed;
  std::function<void()> leavingApplication;
};

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual void SetEvents(InterstitialEvents events) = 0;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;
};

struct RewardedEvents {
  std::function<void()> loaded;
  std::function<void(const std::string& message)> failedToLoad;
  std::function<void()> opening;
  std::function<void(const std::string& message)> failedToShow;
  std::function<void(const AdReward& reward)> earnedReward;
  std::function<void()> closed;
};

class RewardedAd {
 public:
  virtual ~RewardedAd() = default;
  virtual void SetEvents(RewardedEvents events) = 0;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;
};

class AdNetwork {
 public:
  virtual ~AdNetwork() = default;
  virtual void Initialize(const std::string& appId) = 0;
  virtual std::unique_ptr<BannerAd> CreateBanner(const std::string& unitId, AdSize size, AdPosition position) = 0;
  virtual std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) = 0;
  virtual std::unique_ptr<RewardedAd> CreateRewardedAd(const std::string& unitId) = 0;
};

}  // namespace quorlani
