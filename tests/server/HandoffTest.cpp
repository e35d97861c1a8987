// The ring that hands accepted sockets from the accepting thread to their transport thread.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "net/Handoff.hpp"

namespace quorlani::net {
namespace {

using Put = Handoff<std::unique_ptr<int>>::Put;

TEST(Handoff, GivesItemsInOrderAcrossTheRingsEndAndRefusesWhenFull) {
  Handoff<std::unique_ptr<int>> h(3);
  int next = 0, expected = 0;
  auto put = [&] {
    auto item = std::make_unique<int>(next);
    const auto r = h.put(item);
    if (r == Put::Full) {
      EXPECT_NE(item, nullptr);  // still the caller's
    } else {
      EXPECT_EQ(item, nullptr);
      ++next;
    }
    return r;
  };
  auto take = [&] {
    auto item = h.take();
    if (item) {
      EXPECT_EQ(**item, expected++);
    }
    return item.has_value();
  };
  // Rounds of different sizes walk the ring's start round it.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(put(), Put::First);  // empty before: the taker wants waking
    for (int i = 0; i < round % 3; ++i) EXPECT_EQ(put(), Put::More);
    if (round % 3 == 2) {
      EXPECT_EQ(put(), Put::Full);
    }
    while (take()) {
    }
    EXPECT_EQ(expected, next);
  }
  EXPECT_EQ(put(), Put::First);
  h.clear();
  EXPECT_FALSE(h.take());
  EXPECT_EQ(put(), Put::First);
}

TEST(Handoff, EveryItemCrossesBetweenTwoThreadsOnce) {
  Handoff<std::unique_ptr<int>> h(4);
  constexpr int kItems = 20'000;
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      auto item = std::make_unique<int>(i);
      while (h.put(item) == Put::Full) std::this_thread::yield();
    }
  });
  int expected = 0;
  while (expected < kItems) {
    if (auto item = h.take()) {
      ASSERT_EQ(**item, expected++);
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_FALSE(h.take());
}

}  // namespace
}  // namespace quorlani::net
