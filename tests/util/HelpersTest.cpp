/*
 * Short tests of helpers that share no state: a map of maps, null and white-space checks on
 * strings, and two components that act on whether an element is shown. The component tests create
 * a TestDevice first, so that their elements are made inside a device's scope.
 */
#include <gtest/gtest.h>

#include "support/TestDevice.hpp"
#include "util/CustomDebugger.hpp"
#include "util/MultiKeyDictionary.hpp"
#include "util/StringExtensions.hpp"

namespace quorlani {
namespace {

TEST(MultiKeyDictionary, IndexerAddsAnEmptyMapContainsKeyAddsNothing) {
  MultiKeyDictionary<std::string, int, std::string> d;
  EXPECT_FALSE(d.ContainsKey("k", 1));
  EXPECT_FALSE(d.ContainsKey("k"));
  // Even this read adds the outer key, so the checks that expect it to be absent have to come
  // before it.
  EXPECT_TRUE(d["k"].empty());
  EXPECT_TRUE(d.ContainsKey("k"));
  d["k"][1] = "one";
  EXPECT_TRUE(d.ContainsKey("k", 1));
  EXPECT_FALSE(d.ContainsKey("k", 2));
}

TEST(StringExtensions, NullEmptyAndWhiteSpace) {
  struct Case {
    const char* label;
    std::optional<std::string> value;
    bool nullOrEmpty;
    bool nullOrWhiteSpace;
  };
  // nullopt plays the part of a null string. The later rows need whole UTF-8 characters to be
  // judged, not single bytes, and a broken sequence counts as text rather than as white space.
  const Case cases[] = {
      {"none", std::nullopt, true, true},
      {"empty", std::string(), true, true},
      {"space tab line feed", std::string(" \t\n"), false, true},
      {"letter between spaces", std::string(" a "), false, false},
      {"no-break and ideographic spaces", std::string("\xC2\xA0\xE3\x80\x80"), false, true},
      {"zero-width space is not white space", std::string("\xE2\x80\x8B"), false, false},
      {"broken UTF-8", std::string("\xC2"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(StringExtensions::IsNullOrEmpty(c.value), c.nullOrEmpty);
    EXPECT_EQ(StringExtensions::IsNullOrWhiteSpace(c.value), c.nullOrWhiteSpace);
  }
}

TEST(DebugObject, HidesItselfOutsideDebugBuildsUnlessForced) {
  struct Case {
    bool debugBuild, force, shown;
  };
  for (Case c : {Case{true, false, true}, Case{false, false, false}, Case{false, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "debug " << c.debugBuild << " force " << c.force);
    testkit::TestDevice dev;
    dev->SetDebugBuild(c.debugBuild);
    Element* e = Element::Create("dev-only");
    // Switched off while the component is added, so that forceDebug is set before the element
    // becomes active. No frame runs before the check, so the hiding has to happen during
    // activation.
    e->SetActive(false);
    e->AddComponent<DebugObject>()->forceDebug = c.force;
    e->SetActive(true);
    EXPECT_EQ(e->activeSelf(), c.shown);
  }
}

TEST(IgnoreUiRaycastWhenInactive, PressLandsOnlyWhileShown) {
  testkit::TestDevice dev;
  Element* panel = Element::Create("panel", ElementKind::Panel);
  Element* button = panel->AddChild("button", ElementKind::Button);
  button->AddComponent<IgnoreUiRaycastWhenInactive>();
  int presses = 0;
  button->AddOnClick([&] { ++presses; });
  EXPECT_TRUE(button->Press());
  // The parent is hidden, not the button itself, and the press must still be refused; the count
  // stays at 1.
  panel->SetActive(false);
  EXPECT_FALSE(button->Press());
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace quorlani
