#include <gtest/gtest.h>

#include "profile/GameManager.hpp"
#include "services/GameAdManager.hpp"
#include "services/ServicesKit.hpp"

namespace quorlani {
namespace {

using servicestest::kStep;
using servicestest::Options;
using servicestest::Phone;

// Looks the manager up anew on each call, so a loop that builds one phone per case never holds a
// manager from the case before. The result is dereferenced unchecked: a manager has to exist
// already.
GameAdManager& Ads() { return *GameAdManager::Instance(); }

// Leaves the ads option at its default; AdPhone reads p.ads without a null check and so depends on
// that default giving the phone a network.
Options AdsOnly() {
  Options o;
  o.login = o.purchases = false;
  return o;
}

// A phone on the main menu whose ad network answers after `latency` with the given fill.
struct AdPhone : Phone {
  explicit AdPhone(double latency = 0.5, double fill = 1, double rewardSeconds = 3)
      : Phone(AdsOnly(), [=](Phone& p) {
          // Captured by value, as the callback belongs to the base class set-up, which runs before
          // any member of AdPhone exists.
          p.ads->config().latencySeconds = latency;
          p.ads->config().fillRate = fill;
          p.ads->config().rewardSeconds = rewardSeconds;
        }) {}
  // Counts the rewards passed on to subscribers.
  int rewards = 0;
  // Initialised after the Phone base and after rewards, so the device is up and the counter is
  // zero before anything can be raised. The callback holds this, so an AdPhone must stay where it
  // was built; helpers take it by reference.
  int subscription = GameAdManager::SubscribeRewarded([this] { ++rewards; });
  // The pointer is tested first because the manager may hold no ad object at that moment.
  bool RewardedLoaded() { return Ads().rewardedAd && Ads().rewardedAd->IsLoaded(); }
  bool InterstitialLoaded() { return Ads().interstitial && Ads().interstitial->IsLoaded(); }
};

// An ask with nothing loaded logs one line and, if there is a network, starts one new load. It
// must not show a card or pay, whatever the reason for the missing ad.
TEST(GameAdManager, RewardedVideoWithNothingLoadedGrantsNothing) {
  struct Case {
    const char* label;
    bool network;
    double fill;
    double waitFirst;  // seconds before asking
  };
  const Case cases[] = {
      {"asked before the start-up load has finished", true, 1, 0.1},
      {"the network has no ad to give", true, 0, 3},
      {"no ad network on the device", false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Options o;
    o.ads = c.network;
    Phone dev(o, [&](Phone& p) {
      if (p.ads) p.ads->config().fillRate = c.fill;
    });
    int rewards = 0;
    GameAdManager::SubscribeRewarded([&] { ++rewards; });
    dev.Advance(c.waitFirst);
    // Start-up has already started loads and may have logged the line, so both checks below
    // compare with a count taken just before the ask. Without a network dev.ads is null and the
    // load check is skipped.
    const int loads = dev.ads ? dev.ads->loadsStarted() : 0;
    const int notLoaded = dev.Count("Ad is not loaded");
    Ads().ShowRewardedVideo();
    EXPECT_EQ(dev.Count("Ad is not loaded"), notLoaded + 1);
    if (dev.ads) {
      EXPECT_EQ(dev.ads->loadsStarted(), loads + 1);  // a new load is started
    }
    // Time passes before the last checks so that a card or reward arriving late would be caught
    // too.
    dev.Advance(1);
    EXPECT_EQ(dev.Find("SampleAd"), nullptr);
    EXPECT_EQ(rewards, 0);
    EXPECT_EQ(dev.data().m_TotalCoins, 800);
  }
}

// The network's callback only sets isRewarded; the next frame sees the flag, raises the event and
// clears it. Subscribers therefore run on the frame loop and not on the network's thread.
TEST(GameAdManager, OneRewardRaisesTheEventOnceInTheNextFrame) {
  AdPhone dev(0.5, 1, 600);  // the sample video itself never finishes here
  ASSERT_TRUE(dev.Until([&] { return dev.RewardedLoaded(); }, 2));
  Ads().ShowRewardedVideo();
  dev.Frame();
  ASSERT_NE(dev.Find("SampleAd"), nullptr);
  // The network reports the reward between two frames, as a network thread would.
  dev.ads->LatestRewarded()->RaiseEarnedReward({10, "coins"});
  EXPECT_EQ(dev.rewards, 0);
  EXPECT_TRUE(Ads().isRewarded);
  dev.Frame();
  EXPECT_EQ(dev.rewards, 1);
  EXPECT_FALSE(Ads().isRewarded);
  EXPECT_TRUE(dev->log().Contains("HandleRewardedAdRewarded event received for 10 coins"));
  // More frames prove that the flag was really cleared: one left set would raise the event again
  // in each of them.
  dev.Advance(3);
  EXPECT_EQ(dev.rewards, 1);
}

// Watches a video to the end on the sample card and closes it.
void WatchVideo(AdPhone& dev) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(dev.Until([&] { return dev.RewardedLoaded(); }, 5));
  Ads().ShowRewardedVideo();
  dev.Frame();
  ASSERT_NE(dev.Find("SampleAd"), nullptr);
  // The log count covers the whole run, so on a second video the first one's line already
  // satisfies it and the timer text is what decides. rfind with position 0 tests for a prefix,
  // which lets the label carry more text after it.
  ASSERT_TRUE(dev.Until([&] { return dev->log().Count("HandleRewardedAdRewarded event received for 10 coins") > 0 &&
                                      dev.Find("SampleAdTimer")->text().rfind("Reward earned", 0) == 0; },
                        5));
  ASSERT_TRUE(dev.Press("SampleAdClose"));
  dev.Frame();
}

TEST(GameAdManager, AfterAVideoANewOneLoadsTwoSecondsLaterAndPaysLikeTheFirst) {
  AdPhone dev(0.25);
  WatchVideo(dev);
  EXPECT_EQ(dev.rewards, 1);
  EXPECT_EQ(dev.Find("SampleAd"), nullptr);
  EXPECT_TRUE(dev->log().Contains("HandleRewardedAdClosed event received"));
  // Taken after the close, so a load started by the close itself would already be in it. The next
  // one is due at 2 s: none after 1.9 s, one after 1.9 + 0.2 = 2.1 s.
  const int loads = dev.ads->loadsStarted();
  dev.Advance(1.9);
  EXPECT_EQ(dev.ads->loadsStarted(), loads);
  dev.Advance(0.2);
  EXPECT_EQ(dev.ads->loadsStarted(), loads + 1);
  WatchVideo(dev);
  EXPECT_EQ(dev.rewards, 2);
}

// With a latency of 0.1 s the first load fails at about 0.1 s, is retried at 2.1 s, fails at 2.2 s
// and is retried at 4.2 s. The checks at 0.2, 2.25 and 4.35 s fall between these moments. The
// count rises by one each time, not two, so only one of the two ad kinds is retried unasked.
TEST(GameAdManager, FailedLoadsAreRetriedEveryTwoSeconds) {
  AdPhone dev(0.1, 0);
  dev.Advance(0.2);
  const int loads = dev.ads->loadsStarted();  // the interstitial's and the rewarded ad's
  EXPECT_TRUE(dev->log().Contains("HandleRewardedAdFailedToLoad event received with message: No fill"));
  dev.Advance(2.05);
  EXPECT_EQ(dev.ads->loadsStarted(), loads + 1);
  dev.Advance(2.1);
  EXPECT_EQ(dev.ads->loadsStarted(), loads + 2);
  EXPECT_EQ(dev.rewards, 0);
}

TEST(GameAdManager, ClosingEarlyForfeitsTheReward) {
  AdPhone dev(0.1, 1, 3);
  ASSERT_TRUE(dev.Until([&] { return dev.RewardedLoaded(); }, 2));
  Ads().ShowRewardedVideo();
  // One second into a video that pays after three. The 4 s after the close run past the moment the
  // reward would have come, and also cover the 2 s wait and the 0.1 s load.
  dev.Advance(1);
  ASSERT_TRUE(dev.Press("SampleAdClose"));
  dev.Advance(4);
  EXPECT_EQ(dev.rewards, 0);
  EXPECT_TRUE(dev->log().Contains("HandleRewardedAdClosed event received"));
  EXPECT_TRUE(dev.RewardedLoaded());  // reloaded 2 s after the close
}

TEST(GameAdManager, InterstitialShowsWhenAskedAndLoaded) {
  AdPhone dev(0.5);
  // The start-up load finishes and stays loaded: nothing is shown.
  dev.Advance(3);
  EXPECT_TRUE(dev->log().Contains("HandleAdLoaded event received"));
  EXPECT_TRUE(dev.InterstitialLoaded());
  EXPECT_EQ(dev.ads->cardsShown(), 0);
  EXPECT_EQ(dev.Find("SampleAd"), nullptr);

  Ads().showInterstial();
  EXPECT_TRUE(dev->log().Contains("Show insterstitial  True"));
  // The card is up as soon as the call returns, with no frame between; the log line for the
  // opening is looked for only after a frame.
  ASSERT_NE(dev.Find("SampleAd"), nullptr);
  dev.Frame();
  EXPECT_TRUE(dev->log().Contains("HandleAdOpened event received"));
  ASSERT_TRUE(dev.Press("SampleAdClose"));
  dev.Frame();
  EXPECT_TRUE(dev->log().Contains("HandleAdClosed event received"));
  EXPECT_TRUE(dev.Until([&] { return dev.InterstitialLoaded(); }, 2));  // the next one, asked for at the close
}

TEST(GameAdManager, AnInterstitialAskedForWhileNoneIsLoadedShowsWhenItHasLoaded) {
  // The start-up load finds no ad; a later ask loads one and shows it as soon as it is there.
  AdPhone dev(0.5, 0);
  dev.Advance(1);
  EXPECT_TRUE(dev->log().ContainsPart("HandleFailedToReceiveAd event received with message: No fill"));
  EXPECT_EQ(dev.Find("SampleAd"), nullptr);
  // The start-up load has failed by now, so the new fill rate can help only a load that the ask
  // itself starts.
  dev.ads->config().fillRate = 1;
  Ads().showInterstial();
  EXPECT_TRUE(dev->log().Contains("Show insterstitial  False"));
  // Isadshown stays false while the ask is waiting and turns true once the ad is up.
  EXPECT_FALSE(Ads().Isadshown);
  EXPECT_EQ(dev.Find("SampleAd"), nullptr);
  ASSERT_TRUE(dev.Until([&] { return dev.Find("SampleAd") != nullptr; }, 2));
  EXPECT_TRUE(Ads().Isadshown);
  EXPECT_EQ(dev.ads->cardsShown(), 1);
}

// A load under way blocks an ask only if an ad is also wanted; the start-up load alone does not.
// An ad that is wanted but no longer loading may be asked for again, since nothing is coming. The
// rest ends exactly at kRestSeconds: 0.01 s less is Resting, the full time is Ask.
TEST(InterstitialGuard, OneAtATimeAndARestAfterEach) {
  using V = InterstitialGuard::Verdict;
  const double rest = InterstitialGuard::kRestSeconds;
  struct Case {
    const char* label;
    bool onScreen, loading, wanted;
    double sinceClose;  // seconds since the last close; a day for none
    V verdict;
  };
  const Case cases[] = {
      {"nothing going on", false, false, false, 86400, V::Ask},
      {"the start-up load under way, not wanted", false, true, false, 86400, V::Ask},
      {"one on screen", true, false, false, 86400, V::OnScreen},
      {"one asked for, still loading", false, true, true, 86400, V::AlreadyComing},
      {"asked for, but its load failed", false, false, true, 86400, V::Ask},
      {"one just closed", false, true, false, 0, V::Resting},
      {"closed a moment less than the rest ago", false, false, false, rest - 0.01, V::Resting},
      {"closed the whole rest ago", false, false, false, rest, V::Ask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InterstitialGuard g;
    g.onScreen = c.onScreen;
    g.loading = c.loading;
    const double now = 100000;
    // A day stands for no close at all, so closedAt then keeps its default value.
    if (c.sinceClose < 86400) g.closedAt = now - c.sinceClose;
    EXPECT_EQ(g.Check(now, c.wanted), c.verdict);
  }
}

// The moments a match asks for an interstitial, some right after another: the player closes one
// interstitial at most for each row.
TEST(GameAdManager, NeverTwoInterstitialsBackToBack) {
  struct Case {
    const char* label;
    double latency, fill;
    bool closeAtOnce;  // the player closes the first before the second ask
    double gap;        // seconds between the two asks
    int shown;
  };
  const double rest = InterstitialGuard::kRestSeconds;
  // In the first row the second ask finds the card still up; in the second it falls 0.3 s after a
  // close, within the rest. In the third both asks come before the load ends at 2 s and share one
  // ad. In the last the gap is longer than the rest, so a second ad is allowed.
  const Case cases[] = {
      {"leaving with one loaded: the second ask meets it on screen", 0.5, 1, false, 0.1, 1},
      {"leaving with one loaded, closed before the room is left", 0.1, 1, true, 0.3, 1},
      {"leaving before any has loaded: it comes once", 2, 1, false, 0.1, 1},
      {"game over, then leaving a minute later", 0.1, 1, true, rest + 30, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AdPhone dev(c.latency, c.fill);
    // The slow row skips the wait: its first ask has to come while nothing is loaded.
    if (c.latency < 1) {
      ASSERT_TRUE(dev.Until([&] { return dev.InterstitialLoaded(); }, 3));
    }
    Ads().showInterstial();
    if (c.closeAtOnce) {
      ASSERT_TRUE(dev.Until([&] { return dev.Find("SampleAd") != nullptr; }, 3));
      ASSERT_TRUE(dev.Press("SampleAdClose"));
    }
    dev.Advance(c.gap);
    // The loop after this ask outlasts the rest by 10 s, so an ask that was put off instead of
    // dropped would show a second card and fail the count.
    Ads().showInterstial();
    // Whatever comes is closed as soon as it shows; then a good while with no ask.
    for (double t = 0; t < rest + 10; t += 0.1) {
      if (Element* card = dev.Find("SampleAd")) card->FindDescendant("SampleAdClose")->Press();
      dev.Advance(0.1);
    }
    EXPECT_EQ(dev.ads->cardsShown(), c.shown);
  }
}

// m_playedcount goes up with each check and returns to 0 when the third one shows an ad. Six
// checks thus run 1, 2, 0, 1, 2, 0 and show two.
TEST(GameAdManager, EveryThirdCheckShowsAnInterstitial) {
  struct Case {
    const char* label;
    int checks;
    int shown;
    int count;
  };
  const Case cases[] = {
      {"one check", 1, 0, 1},
      {"two checks", 2, 0, 2},
      {"three checks show one", 3, 1, 0},
      {"six checks show two", 6, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AdPhone dev(0.1);
    for (int i = 0; i < c.checks; ++i) {
      // Waits before each check, so that the third one finds an ad ready to show within the call.
      ASSERT_TRUE(dev.Until([&] { return dev.InterstitialLoaded(); }, 3));
      Ads().CheckforAds();
      if (Element* card = dev.Find("SampleAd")) {
        card->FindDescendant("SampleAdClose")->Press();
        dev.Frame();
        // Without this wait the checks would follow each other in almost no time, and the guard
        // would turn down the sixth as still resting.
        dev.Advance(InterstitialGuard::kRestSeconds);  // the next comes after the rest
      }
    }
    EXPECT_EQ(dev.ads->cardsShown(), c.shown);
    EXPECT_EQ(Ads().m_playedcount, c.count);
  }
}

// OnPlayAd does not count by itself: at 2 it shows nothing and leaves the count alone, at 3 it
// shows an ad and sets the count back to 0.
TEST(GameAdManager, OnPlayAdShowsOnlyPastTheCap) {
  AdPhone dev(0.1);
  ASSERT_TRUE(dev.Until([&] { return dev.InterstitialLoaded(); }, 3));
  Ads().m_playedcount = 2;
  Ads().OnPlayAd();
  EXPECT_EQ(dev.ads->cardsShown(), 0);
  EXPECT_EQ(Ads().m_playedcount, 2);
  Ads().m_playedcount = 3;
  Ads().OnPlayAd();
  EXPECT_EQ(dev.ads->cardsShown(), 1);
  EXPECT_EQ(Ads().m_playedcount, 0);
}

TEST(GameAdManager, IdentifiersFollowTheConfiguration) {
  const ServicesConfig& c = ServicesConfig::Shipped();
  struct Case {
    const char* label;
    Enumconfiguration config;
    AppType type;
    std::string app, rewarded, testDevice;
  };
  const Case cases[] = {
      {"development: the stand-in's test identifiers", Enumconfiguration::development, AppType::apk,
       "standin-test-app", "standin-test-rewarded", c.apkTestId},
      {"production: the production settings", Enumconfiguration::production, AppType::aab, c.productionAds.appId,
       c.productionAds.rewardedId, c.releaseTestId},
      {"none: the fields as configured", Enumconfiguration::none, AppType::apk, "my-app", "my-rewarded", c.apkTestId},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    testkit::TestDevice dev;
    auto* m = Element::Create("Ads")->AddComponent<GameAdManager>();
    m->m_Adconfiguraion = k.config;
    m->appType = k.type;
    // Both fields are set before the getters run, because appId() writes its choice back into
    // _appId. Only the row for none returns these values.
    m->_appId = "my-app";
    m->_rewardedAdUnitId = "my-rewarded";
    EXPECT_EQ(m->appId(), k.app);
    EXPECT_EQ(m->rewardedAdUnitId(), k.rewarded);
    EXPECT_EQ(m->_appId, k.app);  // stored in the field
    EXPECT_EQ(m->testDeviceId(), k.testDevice);
  }
  EXPECT_EQ(c.apkTestId.size(), 32u);
  EXPECT_EQ(c.releaseTestId.size(), 32u);
}

TEST(GameAdManager, EveryRequestCarriesTheTestDevice) {
  AdPhone dev(0.1);
  Ads().ShowBanner();
  Ads().ShowRewardedVideo();
  dev.Advance(0.5);
  // The two start-up loads, the banner and the load started by asking for a video too early make
  // four. The minimum also keeps the loop below from passing on an empty list.
  ASSERT_GE(dev.ads->requests().size(), 4u);
  for (const auto& r : dev.ads->requests()) EXPECT_EQ(r.testDevices, std::vector<std::string>{Ads().testDeviceId()});
  EXPECT_EQ(dev.ads->initializedWith(), "standin-test-app");
}

TEST(GameAdManager, BannerShowsAtTheBottomAndHides) {
  AdPhone dev(0.2);
  Ads().ShowBanner();
  EXPECT_TRUE(dev->log().Contains("Banner Showing"));
  EXPECT_TRUE(dev->log().Contains("ad created"));
  EXPECT_EQ(dev.Find("SampleBanner"), nullptr);  // it shows when it has loaded
  dev.Advance(0.3);
  Element* banner = dev.Find("SampleBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->IsDescendantOf(&dev->persistentRoot()));
  // The sum below counts the banners directly under the persistent root, so an old one left beside
  // the new one would give 2.
  Ads().ShowBanner();  // a new request replaces the banner shown before
  dev.Advance(0.3);
  int banners = 0;
  for (Element* e : dev->persistentRoot().children()) banners += e->name() == "SampleBanner";
  EXPECT_EQ(banners, 1);
  Ads().HideBanner();
  EXPECT_TRUE(dev->log().Contains("Banner Hide"));
  EXPECT_EQ(dev.Find("SampleBanner"), nullptr);
  // Hidden before it loaded: it never appears.
  Ads().ShowBanner();
  Ads().HideBanner();
  // Well past the 0.2 s latency, so the load has had time to finish after the hide.
  dev.Advance(0.5);
  EXPECT_EQ(dev.Find("SampleBanner"), nullptr);
}

TEST(GameAdManager, OneManagerForTheRun) {
  AdPhone dev;
  GameAdManager* first = &Ads();
  // Loading the menu again must neither replace the manager nor add a second one; the pointer
  // check covers the first, the count the second.
  dev->scenes().LoadScene("MainMenu");
  dev.Frame();
  EXPECT_EQ(&Ads(), first);
  EXPECT_EQ(dev->FindObjectsOfType<GameAdManager>().size(), 1u);
}

// No manager is created here: subscribing and raising go through static calls. Subscribers run in
// the order they joined, so the first raise gives a, b and the second, after a has left, only b.
TEST(GameAdManager, SubscribersComeAndGo) {
  testkit::TestDevice dev;
  std::vector<std::string> calls;
  const int a = GameAdManager::SubscribeRewarded([&] { calls.push_back("a"); });
  GameAdManager::SubscribeRewarded([&] { calls.push_back("b"); });
  GameAdManager::RaiseRewarded();
  GameAdManager::UnsubscribeRewarded(a);
  GameAdManager::RaiseRewarded();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "b"}));
}

TEST(MainMenu, RewardedVideoPaysFiveHundredThroughTheGiftOrOpensTheWheel) {
  struct Case {
    const char* label;
    const char* button;
    int wallet;
    const char* screen;
  };
  const Case cases[] = {
      {"coins: 500 through the gift panel", "CoinVideoButton", 1300, "Main_Screen"},
      {"a spin: the wheel opens", "SpinVideoButton", 800, "Spin Wheel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AdPhone dev(0.2, 1, 1);
    // A gift panel may already be open at the start. It is claimed first, and the wallet is then
    // asserted at 800, so that 1300 can only be 800 plus the video's 500.
    if (auto* gift = dev.Find("GiftPanel")) gift->FindDescendant("ClaimButton")->Press();
    dev.Advance(2);
    ASSERT_EQ(dev.data().m_TotalCoins, 800);
    if (std::string(c.button) == "SpinVideoButton") {
      dev.screens().ShowScreenOnly("SpinTerms");
    }
    ASSERT_TRUE(dev.Until([&] { return dev.RewardedLoaded(); }, 2));
    ASSERT_TRUE(dev.Press(c.button));
    dev.Frame();
    ASSERT_TRUE(dev.Until([&] { return dev.Find("SampleAdTimer") && dev.Find("SampleAdTimer")->text().rfind("Reward earned", 0) == 0; }, 3));
    ASSERT_TRUE(dev.Press("SampleAdClose"));
    // Gives the manager the frames it needs to pass the reward on to the menu.
    dev.Advance(0.2);
    if (std::string(c.button) == "CoinVideoButton") {
      ASSERT_TRUE(dev.Shown("GiftPanel"));
      EXPECT_EQ(dev.Find("GiftAmount")->text(), "500");
      // The coins are checked only after the claim and 2 s more, as the video's reward goes
      // through the panel.
      ASSERT_TRUE(dev.Press("ClaimButton"));
      dev.Advance(2);
    }
    EXPECT_EQ(dev.data().m_TotalCoins, c.wallet);
    EXPECT_TRUE(dev.Shown(c.screen));
  }
}

// The button loads and shows its own rewarded ad and has an event separate from the manager's. It
// raises that event inside the network's callback, with no flag and no wait for a frame, so its
// subscribers run on whichever thread reports the reward.
TEST(RewardedAdBtn, EnabledOnceLoadedAndRaisesItsOwnEventAtOnce) {
  AdPhone dev(0.3);
  Element* e = Element::Create("VideoButton", ElementKind::Button);
  auto* btn = e->AddComponent<RewardedAdBtn>();
  int own = 0;
  RewardedAdBtn::onRewarededEvnt().Subscribe([&] { ++own; });
  dev.Frame();
  EXPECT_EQ(btn->button, e);
  EXPECT_FALSE(e->interactable());
  EXPECT_EQ(btn->m_Adconfiguraion, Enumconfiguration::development);  // a debug build
  ASSERT_TRUE(dev.Until([&] { return e->interactable(); }, 2));
  EXPECT_TRUE(dev->log().Contains("HandleRewardedAdLoaded event received  VideoButton"));
  ASSERT_TRUE(e->Press());
  dev.Frame();
  ASSERT_NE(dev.Find("SampleAd"), nullptr);
  dev.ads->LatestRewarded()->RaiseEarnedReward({1, "spin"});
  EXPECT_EQ(own, 1);  // at once, in the network's callback
  EXPECT_EQ(dev.rewards, 0);  // the manager's event is another one
  dev.Frame();
  EXPECT_TRUE(dev->log().Contains("HandleRewardedAdRewarded event received for 1 spin  VideoButton"));
  EXPECT_EQ(dev.data().m_TotalCoins, 800);  // it grants nothing by itself
}

}  // namespace
}  // namespace quorlani
