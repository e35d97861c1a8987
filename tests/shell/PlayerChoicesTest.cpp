#include <gtest/gtest.h>

#include "shell/PlayerChoices.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani {
namespace {

using testkit::MenuDevice;

// The large-numbers class is on a scene's root once when asked for and gone otherwise; the
// root's other classes stay, in their order, whatever space was between them.
TEST(PlayerChoices, StyleRootSetsTheLargeNumbersClassAndKeepsTheOthers) {
  struct Case {
    const char* style;
    bool large;
    const char* expected;
  };
  const Case cases[] = {
      {"scene menu", true, "scene menu large-numbers"},
      {"scene menu", false, "scene menu"},
      {"scene menu large-numbers", true, "scene menu large-numbers"},
      {"large-numbers scene  menu", false, "scene menu"},
      {"  scene\tmenu\n", false, "scene menu"},
      {"large-numbers large-numbers", true, "large-numbers"},
      {"", true, "large-numbers"},
      {"large-numbers", false, ""},
      {"   ", false, ""},
      {"large-numbersx xlarge-numbers", false, "large-numbersx xlarge-numbers"},
  };
  MenuDevice dev;
  dev.Open();
  Element* root = dev->Find("MainMenu");
  ASSERT_NE(root, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    root->SetStyle(c.style);
    PlayerChoices::StyleRoot(root, c.large);
    EXPECT_EQ(root->styleClass(), c.expected);
  }
}

}  // namespace
}  // namespace quorlani
