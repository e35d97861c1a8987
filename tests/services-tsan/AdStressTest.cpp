// Ad events raised from several threads while the frame loop runs and acts on them, and the
// rewarded event subscribed to and left from other threads meanwhile. Run under ThreadSanitizer:
// any data race fails the test. Nothing sleeps: every thread runs flat out until its work is done.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/headless/Headless.hpp"
#include "platform/native/ThreadDelivery.hpp"
#include "platform/standin/StandInAds.hpp"
#include "services/GameAdManager.hpp"

namespace quorlani {
namespace {

constexpr int kRounds = 400;  // per network thread
constexpr int kNetworkThreads = 3;
constexpr int kSubscriberThreads = 2;

TEST(AdStress, NetworkThreadsAndTheFrameLoop) {
  headless::HeadlessDevice h;
  auto scope = h.device().Enter();
  Device& device = h.device();
  device.log().SetCapacity(0);  // keep every line: none may go missing

  standin::AdConfig config;
  config.latencySeconds = 0;  // the worker answers at once
  config.rewardSeconds = 1000;
  auto delivery = std::make_shared<native::ThreadDelivery>();
  auto network = std::make_unique<standin::AdNetworkStandIn>(device, config, delivery);
  standin::AdNetworkStandIn* net = network.get();
  device.Provide<AdNetwork>(std::move(network));

  auto* manager = Element::Create("GameAdManager")->AddComponent<GameAdManager>();
  RewardedEvent& event = GameAdManager::onRewarededEvnt();
  int raised = 0;  // counted on the frame loop's thread only
  event.Subscribe([&] { ++raised; });
  h.Frame();  // the manager starts: the network's worker answers the first loads

  std::atomic<int> rewardsSent{0};
  std::atomic<int> networkDone{0};
  std::atomic<int> extraCalls{0};
  // The network's threads start once the frame loop runs, so that the two always overlap (on a
  // busy machine the threads could otherwise be done before the loop's first frame).
  std::atomic<bool> looping{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kNetworkThreads; ++t)
    threads.emplace_back([&, t] {
      while (!looping.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        if (auto r = net->LatestRewarded()) {
          r->RaiseLoaded();
          r->RaiseOpening();
          r->RaiseEarnedReward({1, "coins"});
          rewardsSent.fetch_add(1);
          r->RaiseClosed();
          if ((i + t) % 7 == 0) r->RaiseFailedToShow("stress");
        }
        if (auto a = net->LatestInterstitial()) {
          a->RaiseLoaded();
          a->RaiseOpening();
          a->RaiseClosed();
          if (i % 5 == 0) a->RaiseFailedToLoad("stress");
        }
      }
      networkDone.fetch_add(1);
    });
  for (int t = 0; t < kSubscriberThreads; ++t)
    threads.emplace_back([&] {
      while (networkDone.load() < kNetworkThreads) {
        const int id = event.Subscribe([&] { extraCalls.fetch_add(1); });
        event.Unsubscribe(id);
      }
    });

  // The frame loop meanwhile: ticks, shows, asks for interstitials, reloads after 2 s.
  int frames = 0;
  do {
    h.Frame(0.25);
    looping.store(true);
    if (frames % 3 == 0) manager->ShowRewardedVideo();
    if (frames % 5 == 0) manager->showInterstial();
    if (Element* card = device.Find("SampleAd")) card->FindDescendant("SampleAdClose")->Press();
    ++frames;
  } while (networkDone.load() < kNetworkThreads);
  for (auto& t : threads) t.join();
  for (int i = 0; i < 20; ++i) h.Frame(0.25);

  const int sent = rewardsSent.load();
  ASSERT_GT(sent, 0);
  // Rewards that arrive between two ticks are passed on together: at least one, never more than sent.
  EXPECT_GE(raised, 1);
  EXPECT_LE(raised, sent);
  EXPECT_FALSE(manager->isRewarded);
  // Every line the handlers wrote reached the log.
  EXPECT_EQ(device.log().Count("HandleRewardedAdRewarded event received for 1 coins"), sent);
  EXPECT_EQ(event.subscriberCount(), 1u);
  EXPECT_GE(frames, 1);
}

TEST(AdStress, SubscribersFromManyThreads) {
  RewardedEvent event;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      for (int i = 0; i < 500; ++i) {
        const int id = event.Subscribe([&] { calls.fetch_add(1); });
        event.Raise();
        event.Unsubscribe(id);
      }
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(event.subscriberCount(), 0u);
  EXPECT_GE(calls.load(), 2000);  // each raise sees at least its own subscriber
}

}  // namespace
}  // namespace quorlani
