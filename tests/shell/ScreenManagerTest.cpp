/*
 * Checks which screen the main menu opens on and how screens are shown and hidden, through a
 * headless MenuDevice. What an earlier visit stored has to be written before Open(), because
 * Open() starts the app and runs the first frame. After that the tests call the manager directly
 * and read the outcome from curentscreen, Shown() and the log. Each table case builds its own
 * device, so a case sets up all it needs itself.
 */
#include <gtest/gtest.h>

#include "profile/GameManager.hpp"
#include "profile/Timer.hpp"
#include "services/GameAdManager.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani {
namespace {

using testkit::LoggedInBefore;
using testkit::MenuDevice;

// What an earlier visit left stored: the app installed, a login, a spin owed.
void StoredBefore(SettingsStore& s, bool installed, bool loggedIn, bool spin) {
  if (installed) s.SetString("isAppInstalled", "true");
  // LoggedInBefore also stores isAppInstalled, so a logged-in case counts as installed whatever
  // the first flag says.
  if (loggedIn) LoggedInBefore(s, "Asha", "800");
  if (spin) s.SetString("IsspinAvailable", "True");
}

TEST(screenManager, FirstScreenOfTheMainMenu) {
  struct Case {
    const char* label;
    bool installed, loggedIn, spin, rewardClaimed;
    int owed;  // the gift owed from an earlier visit, 0 for none
    const char* screen;
    // connects: the log holds a "Connecting at" line after the first frame; gift: GiftPanel is
    // open on top of the screen.
    bool connects, gift;
  };
  const Case cases[] = {
      {"first run, even with a spin", false, false, true, false, 0, "LoginScreen", false, false},
      {"installed, never logged in", true, false, false, false, 0, "LoginScreen", false, false},
      {"logged in with a spin", true, true, true, false, 0, "Spin Wheel", true, false},
      {"logged in, no spin, a gift owed", true, true, false, false, 300, "Main_Screen", true, true},
      {"a gift owed after today's was claimed", true, true, false, true, 500, "Main_Screen", true, true},
      {"a reload with nothing owed: no gift of 0", true, true, false, false, 0, "Main_Screen", true, false},
      {"back after the day's gift was claimed", true, true, false, true, 0, "Main_Screen", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MenuDevice dev;
    StoredBefore(dev->settings(), c.installed, c.loggedIn, c.spin);
    // With nothing owed the key stays absent instead of being stored as 0, so those cases cover a
    // missing pendingGift.
    if (c.owed) dev->settings().SetInt("pendingGift", c.owed);
    dev.data().m_isReward = c.rewardClaimed;
    dev.Open();
    EXPECT_EQ(dev.screens().curentscreen, c.screen);
    EXPECT_TRUE(dev.Shown(c.screen));
    EXPECT_EQ(dev->log().ContainsPart("Connecting at"), c.connects);
    EXPECT_EQ(dev.Shown("GiftPanel"), c.gift);
    if (c.gift) {
      // The panel must show the stored amount itself: 300 owed reads "300", and 500 reads "500"
      // even though the day's reward is claimed.
      EXPECT_EQ(dev->Find("GiftAmount")->text(), std::to_string(c.owed));
    }
    // The banner is hidden exactly when the main screen comes first, so the login and wheel cases
    // must not log it. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(dev->log().Contains("Banner Hide"), std::string(c.screen) == "Main_Screen");
  }
}

// What the page's kept copy of the start screen relies on: the screen the next start opens on,
// from what the device holds now, and the moment that changes with nothing stored changing.
TEST(screenManager, NextStartScreenAndWhenItChangesByItself) {
  struct Case {
    const char* label;
    bool installed, loggedIn, spin;
    double runOutAfter;  // seconds of the visit after which the day's countdown ends; < 0: never
    const char* screen;
    bool timed;
  };
  const Case cases[] = {
      {"first run", false, false, false, -1, "LoginScreen", false},
      {"installed, never logged in: the countdown does not matter", true, false, false, 86'400 + 1, "LoginScreen", false},
      {"logged in: the main screen until the countdown ends", true, true, false, -1, "Main_Screen", true},
      {"logged in, the spin used on the first screen: the main screen next", true, true, true, -1, "Main_Screen", true},
      {"logged in, the countdown ended during the visit: the wheel", true, true, false, 86'400 + 1, "Spin Wheel", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MenuDevice dev;
    StoredBefore(dev->settings(), c.installed, c.loggedIn, c.spin);
    dev.Open();
    // Without a stored spin the next start repeats the screen just opened. With one, this visit
    // opens on the wheel but the next start goes to the main screen, so the two differ.
    if (!c.spin) {
      EXPECT_EQ(dev.screens().NextStartScreen().screen, dev.screens().curentscreen);
    }
    if (c.runOutAfter >= 0) {
      // The clock jumps 86,401 seconds at once, one second past a day, and the frame after it lets
      // the app run with the new time before the question is asked again.
      dev.headless().clock().Set(dev->clock().Now().AddSeconds(c.runOutAfter));
      dev.Frame();
    }
    const auto next = dev.screens().NextStartScreen();
    EXPECT_EQ(next.screen, c.screen);
    // This has to be an ASSERT: the lines below dereference changesAt, which would be undefined if
    // it were empty. A failure here also ends the remaining cases.
    ASSERT_EQ(next.changesAt.has_value(), c.timed);
    if (c.timed) {
      EXPECT_EQ(*next.changesAt, Timer::Instance()->expiryTime);
      // A lower bound with 400 seconds of slack under a day of 86,400, so the frame already run
      // does not matter.
      EXPECT_GT(*next.changesAt, dev->clock().Now().AddSeconds(86'000));
    }
  }
}

// ShowScreen replaces all that is open, pop-ups included, while ShowScreenOnly adds a screen on
// top and leaves curentscreen at the base, here "Main_Screen".
TEST(screenManager, ShowScreenHidesPopUpsShowScreenOnlyKeepsTheBase) {
  MenuDevice dev;
  dev.Open();
  auto& sm = dev.screens();
  sm.ShowScreen("Main_Screen");
  sm.ShowScreenOnly("NotEnoughCoins");
  EXPECT_TRUE(dev.Shown("NotEnoughCoins"));
  sm.ShowScreen("Main_Screen");
  EXPECT_FALSE(dev.Shown("NotEnoughCoins"));
  sm.ShowScreenOnly("GiftPanel");
  EXPECT_TRUE(dev.Shown("GiftPanel"));
  EXPECT_TRUE(dev.Shown("Main_Screen"));
  EXPECT_EQ(sm.curentscreen, "Main_Screen");
  sm.HideScreen("GiftPanel");
  EXPECT_FALSE(dev.Shown("GiftPanel"));
  sm.ShowResponsePopUp("Saved", "Your coins are safe");
  EXPECT_TRUE(dev.Shown("PopUpResponse"));
  EXPECT_EQ(sm.Title_text->text(), "Saved");
  EXPECT_EQ(sm.Msg_Text->text(), "Your coins are safe");
  sm.HideAllScreen();
  for (auto* screen : sm.Screens) EXPECT_FALSE(screen->activeSelf()) << screen->name();
}

TEST(screenManager, UnknownNames) {
  MenuDevice dev;
  dev.Open();
  auto& sm = dev.screens();
  sm.ShowScreen("Main_Screen");
  sm.ShowScreen("main_screen");  // names compare exactly: nothing matches, all hidden, name kept
  EXPECT_EQ(sm.curentscreen, "main_screen");
  for (auto* screen : sm.Screens) EXPECT_FALSE(screen->activeSelf()) << screen->name();
  // Cleared so that the count covers just the two calls with an unknown name, which leave two
  // lines between them.
  dev->log().Clear();
  sm.ShowScreenOnly("Nope");
  sm.HideScreen("Nope");
  EXPECT_EQ(dev->log().lines().size(), 2u);
  EXPECT_EQ(dev->log().lines()[0].level, LogLevel::Error);
}

TEST(screenManager, GameScenesChooseTheirOwnScreens) {
  MenuDevice dev;
  LoggedInBefore(dev->settings(), "Asha", "800");
  dev.Open();
  dev->scenes().LoadScene("Game");
  dev.Frame();
  ASSERT_TRUE(dev.screens().IsGamePlay);
  // The stored login would open a screen on the main menu; in the game scene every screen stays
  // hidden and no name is set. dev.screens() asks for the instance on each call, so nothing from
  // before the load is held.
  for (auto* screen : dev.screens().Screens) EXPECT_FALSE(screen->activeSelf()) << screen->name();
  EXPECT_EQ(dev.screens().curentscreen, "");
}

TEST(screenManager, ShowMapSceneLoadsTheMap) {
  MenuDevice dev;
  dev.Open();
  dev.screens().ShowMapScene();
  // Checked before the frame, since the panel shows as soon as ShowMapScene() returns. The active
  // scene is read only after a frame has run.
  EXPECT_TRUE(dev.Shown("GiftPanel"));
  dev.Frame();
  EXPECT_EQ(dev->scenes().activeScene(), "Mapscene");
}

}  // namespace
}  // namespace quorlani
