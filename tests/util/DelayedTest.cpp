/*
 * Checks calls made after a delay. Delayed::Function takes a callable and a number of seconds and
 * returns an action, whose cr is nonzero while its wait runs and which CancelAction() can stop.
 * The tests move time by running frames, so a call lands on a frame and not between two. The waits
 * hang on the shared Utility runner, which the last test takes through a scene change and then
 * deactivates.
 */
#include "util/Delayed.hpp"

#include <gtest/gtest.h>

#include "support/TestDevice.hpp"

namespace quorlani {
namespace {

using testkit::TestDevice;

// Zero and negative delays call at once, with no frame run, and start no wait, so cr stays 0.
TEST(Delayed, NoDelayCallsBeforeFunctionReturns) {
  for (float delay : {0.f, -1.f}) {
    SCOPED_TRACE(delay);
    TestDevice dev;
    int calls = 0;
    auto action = Delayed::Function([&] { ++calls; }, delay);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(action->cr, 0u);
  }
}

TEST(Delayed, CallsOnFirstFrameAfterTheDelay) {
  TestDevice dev;
  std::vector<double> calledAt;
  Delayed::Function([&] { calledAt.push_back(dev->time().time()); }, 2.f);
  // Nineteen frames of 0.1 s stop just short of the delay. The next one reaches it, and reaching
  // it is enough: the call does not wait for a later frame.
  dev.Advance(1.9, 0.1);
  EXPECT_TRUE(calledAt.empty());
  dev.Frame(0.1);  // game time reaches 2.0
  ASSERT_EQ(calledAt.size(), 1u);
  EXPECT_DOUBLE_EQ(calledAt[0], 2.0);
  dev.Advance(5);
  EXPECT_EQ(calledAt.size(), 1u);
}

TEST(Delayed, CancelBeforeTheDelayNeverCalls) {
  TestDevice dev;
  int calls = 0;
  auto action = Delayed::Function([&] { ++calls; }, 2.f);
  dev.Advance(1.5);
  // Shows that a wait was really running, so that the 0 after the cancel means something.
  EXPECT_NE(action->cr, 0u);
  action->CancelAction();
  EXPECT_EQ(action->cr, 0u);
  // Cancelling also empties the stored callable.
  EXPECT_FALSE(action->function);
  dev.Advance(3);
  EXPECT_EQ(calls, 0);
}

TEST(Delayed, CancelAfterTheCallIsHarmless) {
  TestDevice dev;
  int calls = 0;
  auto action = Delayed::Function([&] { ++calls; }, 2.f);
  dev.Advance(2.5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(action->cr, 0u);
  action->CancelAction();
  dev.Advance(3);
  EXPECT_EQ(calls, 1);
}

TEST(Delayed, TimeScaleZeroHoldsTheWait) {
  TestDevice dev;
  int calls = 0;
  Delayed::Function([&] { ++calls; }, 2.f);
  dev->time().SetTimeScale(0);
  // Ten seconds of frames add no game time at scale 0, so the full 2 s are still to come: 1.9 is
  // too little, 2.1 enough.
  dev.Advance(10);
  EXPECT_EQ(calls, 0);
  dev->time().SetTimeScale(1);
  dev.Advance(1.9, 0.1);
  EXPECT_EQ(calls, 0);
  dev.Advance(0.2, 0.1);
  EXPECT_EQ(calls, 1);
}

TEST(Delayed, ArgumentsArePassedUnchanged) {
  TestDevice dev;
  std::string got;
  auto a1 = Delayed::Function<std::string>([&](std::string s) { got += s; }, std::string("a"), 0.f);
  // The first action has no delay and adds "a" at once; this one adds "7", "x", "yz" and "T" after
  // a second, which gives "a7xyzT".
  auto a4 = Delayed::Function<int, char, std::string, bool>(
      [&](int i, char c, std::string s, bool b) { got += std::to_string(i) + c + s + (b ? "T" : "F"); }, 7, 'x', "yz",
      true, 1.f);
  EXPECT_EQ(a1->param, "a");
  EXPECT_EQ(a4->param3, "yz");
  dev.Advance(1.1);
  EXPECT_EQ(got, "a7xyzT");
}

TEST(Delayed, InvokeAgainRunsBothSequences) {
  TestDevice dev;
  int calls = 0;
  auto action = Delayed::Function([&] { ++calls; }, 1.f);
  dev.Advance(0.5);
  action->Invoke();  // a second sequence, ending 1 s after this point
  // Time is now 1.1: the first wait ended at 1.0, the second ends at 1.5 and is passed at 1.6.
  dev.Advance(0.6);
  EXPECT_EQ(calls, 1);
  dev.Advance(0.5);
  EXPECT_EQ(calls, 2);
}

TEST(Delayed, CallsComeInExpiryOrder) {
  TestDevice dev;
  std::string order;
  Delayed::Function([&] { order += "c"; }, 3.f);
  Delayed::Function([&] { order += "a"; }, 1.f);
  Delayed::Function([&] { order += "b"; }, 2.f);
  // The same delay as "b" but created later, so it must come after it: ties keep the order of
  // creation.
  Delayed::Function([&] { order += "B"; }, 2.f);
  dev.Advance(4, 4);  // one long frame: all expire at once, still in order
  EXPECT_EQ(order, "abBc");
}

TEST(Utility, RunnerIsKeptAcrossScenesAndRemadeWhenDeactivated) {
  TestDevice dev;
  dev->scenes().Register("A", [](Device&) { Element::Create("a"); });
  dev->scenes().Register("B", [](Device&) { Element::Create("b"); });
  dev->scenes().LoadScene("A");
  dev.Frame();
  Utility* runner = Utility::instance();
  EXPECT_EQ(runner->element()->name(), "CommonMono");
  int calls = 0;
  Delayed::Function([&] { ++calls; }, 1.f);
  // The wait begins in scene A and ends in scene B, so the call proves that the runner outlived
  // the change.
  dev->scenes().LoadScene("B");
  dev.Advance(1.5);
  EXPECT_EQ(Utility::instance(), runner);
  EXPECT_EQ(calls, 1);

  // A deactivated runner loses its sequences; the next use makes a fresh, empty one.
  Delayed::Function([&] { ++calls; }, 1.f);
  runner->element()->SetActive(false);
  Utility* fresh = Utility::instance();
  EXPECT_NE(fresh, runner);
  dev.Advance(2);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quorlani
