/*
 * Acts as an ad network inside the process: loads succeed or fail by the configuration and a
 * seeded random draw, and ads are shown as cards. An interstitial or rewarded ad object is a thin
 * handle on a shared AdCore, which holds the load state and the handlers; Load and Show work on
 * that core and report through Deliver, on the given delivery or the frame loop. Initialize must
 * have been given the configured app id before a load can fill, and a load must succeed before
 * Show opens a card. Banners have no core: LoadBanner puts their element on the screen itself,
 * always from the frame loop.
 */
#include "platform/standin/StandInAds.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Device.hpp"
#include "platform/standin/StandInCards.hpp"

namespace quorlani::standin {

namespace {

// Counts a rewarded video down on the frame loop, by time that the game's time scale does not stop.
class SampleVideo : public Behaviour {
 public:
  // Show replaces this default with the configured reward time, and gives the progress bar the
  // same range.
  double length = 3;
  Element* timer = nullptr;
  Element* progress = nullptr;
  Element* closeButton = nullptr;
  std::function<void()> onWatched;

  // Adds up real frame time and rounds the rest up, so the text never reads 0 s: with length 3 and
  // 0.4 s watched, 2.6 s are left and it shows 3; at 2.2 s watched it shows 1.
  void Update() override {
    if (done_) return;
    watched_ += device().time().frameSeconds();
    const double left = std::max(0.0, length - watched_);
    if (progress) progress->SetValue(static_cast<float>(std::min(watched_, length)));
    if (left > 0) {
      if (timer) timer->SetText("Reward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s");
      return;
    }
    // Set before onWatched runs, so later frames return at the top and the reward is raised once
    // per card.
    done_ = true;
    if (timer) timer->SetText("Reward earned: close the ad to collect it.");
    if (closeButton) closeButton->SetText("Close and collect");
    if (onWatched) onWatched();
  }

 private:
  double watched_ = 0;
  bool done_ = false;
};

class Interstitial : public InterstitialAd {
 public:
  // The network is held by reference and must outlive the ad. The core is shared: a delivery still
  // waiting keeps it alive, so handlers can run after the ad object is gone.
  Interstitial(AdNetworkStandIn& network, std::shared_ptr<AdCore> core) : network_(network), core_(std::move(core)) {}
  void SetEvents(InterstitialEvents events) override {
    if (core_->eventsFixed) return;  // fixed at the first load: other threads read them
    core_->interstitial = std::move(events);
  }
  void LoadAd(const AdRequest& request) override { network_.Load(core_, request); }
  bool IsLoaded() const override { return core_->loaded; }
  void Show() override { network_.Show(core_); }

 private:
  AdNetworkStandIn& network_;
  std::shared_ptr<AdCore> core_;
};

class Rewarded : public RewardedAd {
 public:
  Rewarded(AdNetworkStandIn& network, std::shared_ptr<AdCore> core) : network_(network), core_(std::move(core)) {}
  void SetEvents(RewardedEvents events) override {
    // A call after the first load is ignored without notice, and the handlers already set stay in
    // force.
    if (core_->eventsFixed) return;
    core_->rewarded = std::move(events);
  }
  void LoadAd(const AdRequest& request) override { network_.Load(core_, request); }
  bool IsLoaded() const override { return core_->loaded; }
  void Show() override { network_.Show(core_); }

 private:
  AdNetworkStandIn& network_;
  std::shared_ptr<AdCore> core_;
};

class Banner : public BannerAd {
 public:
  Banner(Device& device, AdNetworkStandIn& network, std::string unit)
      : device_(device), network_(network), unit_(std::move(unit)) {}
  // Clears the flag first, because a load still waiting holds a raw pointer to element_ and checks
  // the flag before it uses that pointer.
  ~Banner() override {
    *alive_ = false;
    auto scope = device_.Enter();
    CloseCard(device_, element_);
  }
  // Lifts an earlier Hide. The flag is shared with every waiting load of this banner, so it is
  // read when the load arrives, not when it was asked for.
  void LoadAd(const AdRequest& request) override {
    *hidden_ = false;
    network_.LoadBanner(&element_, unit_, request, alive_, hidden_);
  }
  // Works on both stages: the flag stops a load that has not arrived yet, and the element, if
  // there is one, is switched off.
  void Hide() override {
    *hidden_ = true;
    if (Element* e = device_.FindById(element_)) e->SetActive(false);
  }

 private:
  Device& device_;
  AdNetworkStandIn& network_;
  std::string unit_;
  // Written by the LoadBanner callback through a pointer, and replaced at each banner that
  // arrives.
  Element::Id element_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<bool> hidden_ = std::make_shared<bool>(false);
};

}  // namespace

// The flags change before the handler runs, so a handler may call Show at once and find the ad
// loaded.
void AdCore::RaiseLoaded() {
  loading = false;
  loaded = true;
  if (kind == Kind::Interstitial) {
    if (interstitial.loaded) interstitial.loaded();
  } else if (rewarded.loaded) {
    rewarded.loaded();
  }
}

// Clears loading before the handler runs; a handler that retries from inside the event would
// otherwise have its Load ignored.
void AdCore::RaiseFailedToLoad(const std::string& message) {
  loading = false;
  loaded = false;
  if (kind == Kind::Interstitial) {
    if (interstitial.failedToLoad) interstitial.failedToLoad(message);
  } else if (rewarded.failedToLoad) {
    rewarded.failedToLoad(message);
  }
}

void AdCore::RaiseOpening() {
  if (kind == Kind::Interstitial) {
    if (interstitial.opening) interstitial.opening();
  } else if (rewarded.opening) {
    rewarded.opening();
  }
}

// Reported for rewarded ads alone; an interstitial that cannot be shown raises no event.
void AdCore::RaiseFailedToShow(const std::string& message) {
  if (kind == Kind::Rewarded && rewarded.failedToShow) rewarded.failedToShow(message);
}

void AdCore::RaiseEarnedReward(const AdReward& reward) {
  if (kind == Kind::Rewarded && rewarded.earnedReward) rewarded.earnedReward(reward);
}

void AdCore::RaiseClosed() {
  if (kind == Kind::Interstitial) {
    if (interstitial.closed) interstitial.closed();
  } else if (rewarded.closed) {
    rewarded.closed();
  }
}

// The generator is seeded from config_, not from the parameter, which has been moved from by then;
// this relies on config_ being declared before random_. A seed changed later through config() has
// no effect, while the rates and delays are read at each use.
AdNetworkStandIn::AdNetworkStandIn(Device& device, AdConfig config, std::shared_ptr<ServiceDelivery> events)
    : device_(device), config_(std::move(config)), events_(std::move(events)), random_(config_.seed) {
  FrameDelivery::Of(device_);  // hooked into the frame loop now, not from inside one of its hooks
}

AdNetworkStandIn::~AdNetworkStandIn() = default;

// With a delivery given, f may run on another thread. The functions passed here therefore capture
// the core and plain copies, and touch neither elements nor the network's own unlocked members.
void AdNetworkStandIn::Deliver(double seconds, std::function<void()> f) {
  if (events_)
    events_->After(seconds, std::move(f));
  else
    FrameDelivery::Of(device_).After(seconds, std::move(f));
}

// Accepts whatever id it gets; a wrong one shows only later, when Fills refuses each load.
void AdNetworkStandIn::Initialize(const std::string& appId) {
  initialized_ = true;
  initializedWith_ = appId;
}

// Checks the app, then the unit, and draws a number only if both are known, so refused identifiers
// do not shift the random sequence of a seed.
bool AdNetworkStandIn::Fills(const std::string& unit, std::string* whyNot) {
  if (!initialized_ || initializedWith_ != config_.appId) {
    *whyNot = "The sample ad network does not know the app '" + initializedWith_ + "'";
    return false;
  }
  if (std::find(config_.units.begin(), config_.units.end(), unit) == config_.units.end()) {
    *whyNot = "The sample ad network has no ad unit '" + unit + "'";
    return false;
  }
  // The draw lies from 0 up to but not including 1, so rate 1 always fills and rate 0 never does.
  // At rate 0.25 a draw of 0.2 fills and 0.3 does not.
  std::uniform_real_distribution<double> draw(0, 1);
  if (!(draw(random_) < config_.fillRate)) {
    *whyNot = "No fill";
    return false;
  }
  return true;
}

// Load calls this before it looks at the loading state, so a repeated load also makes its ad the
// latest of its kind.
void AdNetworkStandIn::Track(const std::shared_ptr<AdCore>& core) {
  std::lock_guard<std::mutex> lock(latestMutex_);
  (core->kind == AdCore::Kind::Interstitial ? latestInterstitial_ : latestRewarded_) = core;
}

// Returns a copy of the pointer made under the lock, so the caller's ad stays alive when a newer
// one takes the slot.
std::shared_ptr<AdCore> AdNetworkStandIn::LatestInterstitial() const {
  std::lock_guard<std::mutex> lock(latestMutex_);
  return latestInterstitial_;
}

std::shared_ptr<AdCore> AdNetworkStandIn::LatestRewarded() const {
  std::lock_guard<std::mutex> lock(latestMutex_);
  return latestRewarded_;
}

// Size and position are not used: each banner gets the same element and style.
std::unique_ptr<BannerAd> AdNetworkStandIn::CreateBanner(const std::string& unitId, AdSize, AdPosition) {
  return std::make_unique<Banner>(device_, *this, unitId);
}

std::unique_ptr<InterstitialAd> AdNetworkStandIn::CreateInterstitial(const std::string& unitId) {
  auto core = std::make_shared<AdCore>(AdCore::Kind::Interstitial, unitId);
  return std::make_unique<Interstitial>(*this, core);
}

std::unique_ptr<RewardedAd> AdNetworkStandIn::CreateRewardedAd(const std::string& unitId) {
  auto core = std::make_shared<AdCore>(AdCore::Kind::Rewarded, unitId);
  return std::make_unique<Rewarded>(*this, core);
}

void AdNetworkStandIn::Load(const std::shared_ptr<AdCore>& core, const AdRequest& request) {
  requests_.push_back(request);
  // Must come before Track: once other threads can reach the core, its handlers may no longer be
  // replaced.
  core->eventsFixed = true;
  Track(core);  // from now on its events may be raised from anywhere
  // The request above is recorded even when the load stops here: two quick calls give two requests
  // but one started load.
  if (core->loading || core->loaded) return;  // one load at a time; a loaded ad stays loaded
  core->loading = true;
  ++loadsStarted_;
  std::string whyNot;
  // Decided now, on the calling thread, and only reported after the delay, so the delivery thread
  // never uses random_ or config_.
  const bool fills = Fills(core->unit, &whyNot);
  Deliver(config_.latencySeconds, [core, fills, whyNot] {
    if (fills)
      core->RaiseLoaded();
    else
      core->RaiseFailedToLoad(whyNot);
  });
}

void AdNetworkStandIn::Show(const std::shared_ptr<AdCore>& core) {
  if (!core->loaded) {
    Deliver(0, [core] { core->RaiseFailedToShow("The sample ad is not loaded"); });
    return;
  }
  // Cleared before the failure draw, so a show that fails also uses up the ad and a new load is
  // needed.
  core->loaded = false;  // an ad is shown once
  std::uniform_real_distribution<double> draw(0, 1);
  // The test for a rate above 0 comes first so that no number is drawn when failures are off,
  // which leaves the sequence of fills for a seed unchanged.
  if (config_.failToShowRate > 0 && draw(random_) < config_.failToShowRate) {
    Deliver(0, [core] { core->RaiseFailedToShow("The sample ad could not be shown"); });
    return;
  }
  ++cardsShown_;
  const bool rewarded = core->kind == AdCore::Kind::Rewarded;
  std::vector<CardLine> lines;
  lines.push_back({"SampleAdMessage",
                   rewarded ? "Watch to the end to earn the reward. Closing early forfeits it."
                            : "The game goes on when you close it.",
                   "message"});
  // Left empty here; SampleVideo writes the text as it counts.
  if (rewarded) lines.push_back({"SampleAdTimer", "", "caption center"});
  Element* card = OpenCard(device_, "SampleAd", "Sample ad",
                           "A stand-in for the ad network: this is not a real advertisement.", lines,
                           {{"SampleAdClose", "Close", "primary", [this, core] { Deliver(0, [core] { core->RaiseClosed(); }); }}});
  card->SetStyle("standin-card sample-ad");
  if (rewarded) {
    // OpenCard has left its own device scope by now, so it is entered again before more elements
    // are made.
    auto scope = device_.Enter();
    Element* sheet = card->FindChild("Sheet");
    Element* bar = Element::Create("SampleAdProgress", ElementKind::ProgressBar, sheet);
    bar->SetRange(0, static_cast<float>(config_.rewardSeconds));
    // Moves the bar, which was created after the buttons, to just below the timer: with the timer
    // at index 4, the bar goes to 5.
    bar->SetSiblingIndex(sheet->FindChild("SampleAdTimer")->GetSiblingIndex() + 1);
    auto* video = card->AddComponent<SampleVideo>();
    video->length = config_.rewardSeconds;
    video->timer = sheet->FindChild("SampleAdTimer");
    video->progress = bar;
    // The button sits in the Buttons row, one level below the sheet's direct children, hence the
    // deeper search.
    video->closeButton = sheet->FindDescendant("SampleAdClose");
    const AdReward reward = config_.reward;
    // Runs in the video's Update on the frame loop and hands the event on through Deliver. The
    // reward was copied when the ad was shown, so a later configuration change does not alter it.
    video->onWatched = [this, core, reward] { Deliver(0, [core, reward] { core->RaiseEarnedReward(reward); }); };
  }
  Deliver(0, [core] { core->RaiseOpening(); });
}

// The pointer leads into the Banner object and may be used only while *alive is true. Unlike Load,
// nothing here holds back a second load while one is waiting.
void AdNetworkStandIn::LoadBanner(Element::Id* bannerElement, const std::string& unit, const AdRequest& request,
                                  std::shared_ptr<bool> alive, std::shared_ptr<bool> hidden) {
  requests_.push_back(request);
  ++loadsStarted_;
  std::string whyNot;
  if (!Fills(unit, &whyNot)) return;  // no banner appears; nothing is reported
  Device* d = &device_;
  // The banner is a screen element: it is made on the frame loop whatever delivers the events.
  FrameDelivery::Of(device_).After(config_.latencySeconds, [d, bannerElement, alive, hidden] {
    if (!*alive || *hidden) return;
    // Removes the banner of an earlier load, so that a reload replaces it instead of adding a
    // second one.
    CloseCard(*d, *bannerElement);
    auto scope = d->Enter();
    Element* banner = Element::Create("SampleBanner", ElementKind::Label, &d->persistentRoot());
    banner->SetStyle("standin-banner");
    banner->SetText("Sample banner ad · a stand-in for the ad network");
    *bannerElement = banner->id();
  });
}

}  // namespace quorlani::standin
