// A thread's event loop traded for a fresh one, and the inbox that other threads hand it work
// through: what is handed in around a renewal is taken, once each and in order.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "net/RenewableLoop.hpp"

namespace quorlani::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A taker on a renewable loop; it renews its loop after every `renewEvery` items taken.
struct Taker {
  explicit Taker(std::size_t slots, int renewEvery) : inbox(slots), renewEvery(renewEvery) {
    inbox.serve(loop.loop(), [this](int v) { took(v); });
  }

  void took(int v) {
    {
      std::lock_guard<std::mutex> hold(lock);
      got.push_back(v);
    }
    changed.notify_all();
    if (renewEvery > 0 && got.size() % renewEvery == 0) {
      inbox.hold();  // what comes now waits for the new loop
      loop.renew(std::make_unique<asio::io_context>(1), [this](asio::io_context& fresh) { inbox.moveTo(fresh); });
    }
  }

  bool waitFor(std::size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 10s, [&] { return got.size() >= n; });
  }

  RenewableLoop loop;  // first: outlives the inbox's descriptor on it
  Inbox<int> inbox;
  const std::size_t renewEvery;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> got;
};

TEST(RenewableLoop, WhatIsHandedInAroundRenewalsIsTakenOnceEachInOrder) {
  struct Case {
    std::size_t slots;
    int renewEvery;
  };
  for (const Case c : {Case{1, 1}, Case{4, 3}, Case{128, 50}}) {
    SCOPED_TRACE(c.renewEvery);
    constexpr int kItems = 2000;
    Taker taker(c.slots, c.renewEvery);
    std::thread runner([&] { taker.loop.run(); });
    int handed = 0;
    std::thread producer([&] {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      for (int i = 0; i < kItems; ++i, ++handed)
        while (!taker.inbox.put(i))  // full: the caller keeps it, and tries again
          if (std::chrono::steady_clock::now() > deadline) return;
          else std::this_thread::yield();
    });
    producer.join();
    const bool all = handed == kItems && taker.waitFor(kItems);
    taker.loop.stop();
    runner.join();
    ASSERT_EQ(handed, kItems) << "the ring stayed full: nothing was taken after a renewal";
    ASSERT_TRUE(all) << taker.got.size();
    ASSERT_EQ(taker.got.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(taker.got[i], i);
    // The last renewal asked for may meet the stop.
    EXPECT_GE(taker.loop.renewals(), static_cast<std::uint64_t>((kItems - 1) / c.renewEvery));
    taker.inbox.close();
  }
}

TEST(RenewableLoop, TheOldLoopsLastHandlersRunBeforeTheNewLoopsAndItsResidentsMoveOver) {
  RenewableLoop loop;
  std::vector<std::string> order;
  std::optional<asio::steady_timer> resident(std::in_place, loop.loop());
  resident->expires_after(1h);
  resident->async_wait([&](boost::system::error_code ec) { order.push_back(ec ? "old timer cancelled" : "old timer"); });
  asio::io_context* fresh = nullptr;
  asio::post(loop.loop(), [&] {
    auto next = std::make_unique<asio::io_context>(1);
    fresh = next.get();
    // Posted before the move, to the new loop (as another thread would): runs after the old's.
    asio::post(*fresh, [&] { order.push_back("posted to the new"); });
    EXPECT_TRUE(loop.renew(std::move(next), [&](asio::io_context& f) {
      order.push_back("move over");
      resident.emplace(f);  // the old timer's wait ends, cancelled
      resident->expires_after(0ms);
      resident->async_wait([&](boost::system::error_code ec) {
        order.push_back(ec ? "new timer cancelled" : "new timer");
        loop.stop();
      });
    }));
    EXPECT_FALSE(loop.renew(std::make_unique<asio::io_context>(1), [](asio::io_context&) {})) << "one at a time";
    asio::post(loop.loop(), [&] { order.push_back("posted to the old"); });
  });
  loop.run();
  EXPECT_EQ(&loop.loop(), fresh);
  EXPECT_EQ(loop.renewals(), 1u);
  const std::vector<std::string> expected{"move over", "posted to the old", "old timer cancelled", "posted to the new",
                                          "new timer"};
  EXPECT_EQ(order, expected);
}

TEST(RenewableLoop, TheNewLoopRunsOnANewThreadAfterTheOldHasEnded) {
  RenewableLoop loop;
  std::thread::id before, after;
  asio::post(loop.loop(), [&] {
    before = std::this_thread::get_id();
    loop.renew(std::make_unique<asio::io_context>(1), [&](asio::io_context& fresh) {
      asio::post(fresh, [&] {
        after = std::this_thread::get_id();
        loop.stop();
      });
    });
  });
  loop.run();
  EXPECT_NE(before, std::thread::id());
  EXPECT_NE(after, std::thread::id());
  EXPECT_NE(before, after);
  EXPECT_NE(after, std::this_thread::get_id());
}

TEST(RenewableLoop, StopEndsItFromAnotherThreadEvenWithARenewalAskedFor) {
  for (const bool renewing : {false, true}) {
    SCOPED_TRACE(renewing);
    RenewableLoop loop;
    std::mutex lock;
    std::condition_variable ran;
    bool running = false;
    asio::post(loop.loop(), [&] {
      {
        std::lock_guard<std::mutex> hold(lock);
        running = true;
      }
      ran.notify_all();
    });
    loop.start();
    {
      std::unique_lock<std::mutex> hold(lock);
      ASSERT_TRUE(ran.wait_for(hold, 10s, [&] { return running; }));
    }
    if (renewing) {
      // The renewal's own thread asks for it; the stop comes from here.
      std::promise<void> asked;
      asio::post(loop.loop(), [&] {
        loop.renew(std::make_unique<asio::io_context>(1), [](asio::io_context&) {});
        asked.set_value();
      });
      asked.get_future().wait();
    }
    loop.stop();
    loop.join();  // a hang here is the fault
  }
}

}  // namespace
}  // namespace quorlani::net
