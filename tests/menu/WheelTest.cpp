/*
 * Checks the prize wheel and the daily countdown that grants a spin, on virtual devices whose
 * clock moves only as a test says. A turn ends at a rest angle, the angle picks the coins, and an
 * announcement then leads to the main screen and the gift panel. The countdown's end lives in
 * expiryTime and in the "timer" setting; when it passes, "IsspinAvailable" is set, and opening the
 * wheel uses that up. The wheel, the timer and the game manager are reached as single instances,
 * so a test opens its device before touching them.
 */
#include <gtest/gtest.h>

#include "platform/Input.hpp"
#include "profile/FortuneWheelManager.hpp"
#include "profile/GameManager.hpp"
#include "profile/SavedGameData.hpp"
#include "profile/Timer.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani {
namespace {

using testkit::LoggedInBefore;
using testkit::MenuDevice;

FortuneWheelManager& Wheel() { return *FortuneWheelManager::Instance(); }
// The flag is stored as text, and only the exact word "True" counts, so a setting that was never
// written reads as no spin.
bool SpinStored(Device& d) { return d.settings().GetString("IsspinAvailable", "") == "True"; }

// A logged-in phone on the main screen whose daily spin is still some hours away.
struct LoggedIn : MenuDevice {
  // The settings are filled in before Open so that the app starts as a returning player. A device
  // opened without them has to go through the login first.
  LoggedIn() {
    LoggedInBefore(device().settings(), "Asha", "800");
    Open();
  }
};

TEST(FortuneWheel, RestAngleChoosesThePrize) {
  struct Case {
    const char* label;
    int sector;
    float rest;
    int coins;
  };
  // Sector n stands for (n + 1) * 30 degrees, and the wheel rests at minus that angle with whole
  // turns taken off. Sector 5 is 180 and rests at -180; sector 11 is 360 and rests at 0.
  const Case cases[] = {
      {"sector 360 rests at 0", 11, 0, 1000},
      {"sector 60 has no row and pays the default", 1, -60, 300},
      {"sector 90", 2, -90, 700},
      {"sector 180", 5, -180, 900},
      {"sector 270", 8, -270, 500},
      {"sector 330", 10, -330, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoggedIn dev;
    Wheel().TurnToSector(c.sector);
    EXPECT_FALSE(Wheel().TurnButton->interactable());
    dev.Advance(4.1);
    EXPECT_FALSE(Wheel()._isStarted);
    EXPECT_FLOAT_EQ(Wheel()._startAngle, c.rest);
    EXPECT_EQ(GameManager::instance()->m_CurrentCoins, c.coins);
    EXPECT_EQ(Wheel().CoinsAwarded->text(), "WOW! You Got " + std::to_string(c.coins) + " Coins");
    EXPECT_TRUE(Wheel().CoinsAwarded->activeSelf());
    EXPECT_EQ(Wheel().m_coinRewardPanel->text(), std::to_string(c.coins));
    EXPECT_EQ(dev.data().m_TotalCoins, 800);  // not in the wallet until the gift is claimed
  }
}

TEST(FortuneWheel, ATurnLastsFourSecondsAndTheWheelMovesEveryFrame) {
  LoggedIn dev;
  Wheel().TurnToSector(2);  // 90: ends at -1890
  float last = Wheel().Circle->rotationZ();
  // Runs frames 1 to 39, which is 3.9 seconds, and the wheel must still be turning after each. The
  // rotation falls steadily because the target is five whole turns and the sector: -(1800 + 90) =
  // -1890.
  for (int frame = 1; frame * 0.1 < 3.95; ++frame) {
    dev.Frame(0.1);
    ASSERT_TRUE(Wheel()._isStarted) << "frame " << frame;
    EXPECT_LT(Wheel().Circle->rotationZ(), last) << "frame " << frame;
    last = Wheel().Circle->rotationZ();
  }
  // Two frames, because forty steps of 0.1 may add up to just under four seconds.
  dev.Frame(0.1);
  dev.Frame(0.1);
  EXPECT_FALSE(Wheel()._isStarted);
  EXPECT_FLOAT_EQ(Wheel().Circle->rotationZ(), -1890);
}

TEST(FortuneWheel, TheSecondTurnStartsFromTheFirstTurnsRestAngle) {
  LoggedIn dev;
  Wheel().TurnToSector(1);  // rests at -60
  dev.Advance(4.1);
  dev.Advance(3.6);  // announcement over: back on the main screen, the button enabled again
  ASSERT_TRUE(Wheel().TurnButton->interactable());
  Wheel().TurnToSector(4);  // 150: ends at -1950
  EXPECT_FLOAT_EQ(Wheel()._startAngle, -60);
  dev.Frame(0.5);
  // Half a second of a four-second turn gives t = 0.125. The easing curve, which is flat at both
  // ends, makes that e = 0.01605, so the wheel has moved from -60 to about -90.34. A turn that
  // started from 0 instead would miss this value.
  const float t = 0.5f * 0.25f;
  const float e = t * t * t * (t * (6 * t - 15) + 10);
  EXPECT_NEAR(Wheel().Circle->rotationZ(), -60 + (-1950 + 60) * e, 1e-3);
  dev.Advance(4);
  EXPECT_FLOAT_EQ(Wheel()._startAngle, -150);
  EXPECT_EQ(GameManager::instance()->m_CurrentCoins, 300 + 200);  // the first prize was not claimed: both are owed
}

TEST(FortuneWheel, TheAnnouncementLeadsToTheGiftAfterThreeAndAHalfSeconds) {
  LoggedIn dev;
  auto& sm = dev.screens();
  sm.ShowScreen("Spin Wheel");
  Wheel().TurnToSector(11);
  dev.Advance(4.1);
  // Brackets the change of screen: 7.5 seconds after the turn began the wheel still shows, and by
  // 7.7 the gift does.
  dev.Advance(3.4);
  EXPECT_TRUE(dev.Shown("Spin Wheel"));
  dev.Advance(0.2);
  EXPECT_TRUE(dev.Shown("Main_Screen"));
  EXPECT_TRUE(dev.Shown("GiftPanel"));
  EXPECT_FALSE(Wheel().CoinsAwarded->activeSelf());
  EXPECT_TRUE(dev.data().m_isFirstTime);
  EXPECT_TRUE(Wheel().rewarededBtn->activeSelf());
  EXPECT_TRUE(Wheel().TurnButton->interactable());
}

TEST(FortuneWheel, TheFirstRunsWheelCannotBeSkippedByTheBackKey) {
  MenuDevice dev;
  dev.Open();
  GameManager::instance()->OpenLoginPopup();
  GameManager::instance()->m_GuestName->TypeText("Meera");
  GameManager::instance()->LoginButtonClicked();
  ASSERT_TRUE(dev.Shown("Spin Wheel"));
  if (Element* notice = dev->Find("DisconnectPanel")) notice->SetActive(false);  // no service here
  // The tap is only queued, so a frame has to run before it acts. The notice is put away again
  // afterwards because that frame may have brought it back.
  auto back = [&] {
    dev->input().QueueTap(Key::Back);
    dev.Frame();
    if (Element* notice = dev->Find("DisconnectPanel")) notice->SetActive(false);
  };
  back();  // before the spin
  EXPECT_TRUE(dev.Shown("Spin Wheel"));
  EXPECT_FALSE(dev.Shown("ExitGamePopup"));
  Wheel().TurnToSector(8);  // 500
  dev.Advance(1);
  back();  // while it turns
  EXPECT_TRUE(dev.Shown("Spin Wheel"));
  dev.Advance(3.2);
  back();  // during the announcement
  EXPECT_TRUE(dev.Shown("Spin Wheel"));
  dev.Advance(3.6);
  EXPECT_TRUE(dev.Shown("Main_Screen"));
  EXPECT_TRUE(dev.Shown("GiftPanel"));
  EXPECT_EQ(GameManager::instance()->m_CurrentCoins, 500);
}

TEST(FortuneWheel, OpeningTheWheelUsesTheDaysSpinEvenWithoutATurn) {
  LoggedIn dev;
  // A spin that is due takes three settings that agree: the stored flag, the timer's own flag and
  // an end time already past.
  dev->settings().SetString("IsspinAvailable", "True");
  Timer::Instance()->IsGiftAvailable = true;
  Timer::Instance()->expiryTime = dev->clock().Now().AddSeconds(-1);
  Wheel().OncheckSpinAvailable();
  EXPECT_TRUE(dev.Shown("Spin Wheel"));
  EXPECT_FALSE(SpinStored(dev.device()));
  EXPECT_FALSE(Timer::Instance()->IsGiftAvailable);
  // Exact equality works because no simulated time passes between opening the wheel and this
  // check.
  EXPECT_EQ(Timer::Instance()->expiryTime, dev->clock().Now().AddDays(1));
  dev.screens().ShowScreen("Main_Screen");  // leave without turning
  dev.Advance(1);
  // The spin went when the wheel was opened, so a second opening shows the terms over the main
  // screen, although no prize was won.
  Wheel().OncheckSpinAvailable();
  EXPECT_TRUE(dev.Shown("SpinTerms"));
  EXPECT_TRUE(dev.Shown("Main_Screen"));
}

TEST(FortuneWheel, TheFirstScreensDailySpinIsUsedUpLikeTheButtonsOne) {
  // The store is held outside both devices, so what the first one saved is there for the second to
  // read, as after a restart of the app.
  auto shared = std::make_shared<MemorySettingsStore>();
  headless::Options o;
  o.sharedSettings = shared;
  {
    MenuDevice dev(o);
    LoggedInBefore(dev->settings(), "Asha", "800");
    dev->settings().SetString("IsspinAvailable", "True");
    // Yesterday's countdown ran out.
    dev->settings().SetString("timer", std::to_string(Timer::ToBinary(dev->clock().Now().AddSeconds(-3600), dev->clock())));
    dev.Open();
    ASSERT_TRUE(dev.Shown("Spin Wheel"));
    dev.Advance(1);
    EXPECT_FALSE(SpinStored(dev.device()));
    // 86,000 seconds is 400 short of a day, which leaves room for the second that has passed since
    // the new countdown was set.
    EXPECT_GT(Timer::Instance()->expiryTime, dev->clock().Now().AddSeconds(86'000));
    dev->Shutdown();
  }
  MenuDevice again(o);
  again.Open();
  EXPECT_TRUE(again.Shown("Main_Screen"));
  EXPECT_FALSE(again.Shown("Spin Wheel"));
}

TEST(DailyTimer, LabelShowsHoursMinutesSecondsOfTheTimeLeft) {
  struct Case {
    const char* label;
    double secondsLeft;
    const char* text;
  };
  // The hours are what is left after whole days are taken off: 86,461 seconds is one day and 61
  // seconds, so the label reads 00:01:01.
  const Case cases[] = {
      {"one minute five seconds", 65, "00:01:05"},
      {"five hours three minutes nine seconds", 5 * 3600 + 3 * 60 + 9, "05:03:09"},
      {"a part second is cut off", 65.9, "00:01:05"},
      {"a full day shows no days", 86'400 + 61, "00:01:01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoggedIn dev;
    Timer::Instance()->expiryTime = dev->clock().Now().AddSeconds(c.secondsLeft);
    // A frame of no length refreshes the label without using up any of the time left; a longer one
    // would turn 65 seconds into 64.
    dev.Frame(0);
    EXPECT_EQ(Wheel().m_DailyTimer->text(), c.text);
    EXPECT_FALSE(SpinStored(dev.device()));
  }
}

TEST(DailyTimer, CountdownEndsInASpinOnceAndSurvivesRestarts) {
  LoggedIn dev;
  // The first run waits a whole day.
  const DateTime scheduled = Timer::Instance()->expiryTime;
  // Compared in ticks and allowed to be one second out, since opening the app may have moved the
  // clock after the end was set.
  EXPECT_NEAR(static_cast<double>(scheduled.ticks - dev->clock().Now().AddDays(1).ticks), 0, DateTime::TicksPerSecond);
  // With one second to go, the frame leaves only part of a second, which the label cuts to zero. A
  // label of 00:00:00 is therefore not yet a spin; the end itself has to pass.
  dev.headless().clock().Set(scheduled.AddSeconds(-1));
  dev.Frame();
  EXPECT_EQ(Wheel().m_DailyTimer->text(), "00:00:00");
  EXPECT_FALSE(SpinStored(dev.device()));
  dev.headless().clock().Set(scheduled.AddSeconds(1));
  dev.Frame();
  EXPECT_EQ(Wheel().m_DailyTimer->text(), "Spin Available");
  EXPECT_TRUE(SpinStored(dev.device()));
  EXPECT_TRUE(Timer::Instance()->IsGiftAvailable);
  // A read of "timer" gives back the same local instant.
  EXPECT_TRUE(Timer::Instance()->ReadTimestamp("timer"));
  EXPECT_EQ(Timer::Instance()->expiryTime, scheduled);
}

TEST(DailyTimer, StoredFormIsLocalKindOverUniversalTicks) {
  struct Case {
    const char* label;
    double offsetHours;
  };
  const Case cases[] = {{"UTC", 0}, {"India", 5.5}, {"California", -8}, {"Kiribati", 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    headless::VirtualClock clock;
    clock.SetUtcOffsetHours(c.offsetHours);
    // The quarter second shows that parts of a second survive the round trip.
    const DateTime local = DateTime::FromCivil(2026, 12, 24, 9, 30, 15).AddSeconds(0.25);
    const std::int64_t stored = Timer::ToBinary(local, clock);
    EXPECT_LT(stored, 0);  // the top bit: local time
    // The low 62 bits hold the universal ticks and the top two the kind, where binary 10 means
    // local. For India, 09:30:15.25 local is stored as 04:00:15.25, which is 19,800 seconds less.
    const std::int64_t utc = stored & 0x3FFF'FFFF'FFFF'FFFFLL;
    EXPECT_EQ(utc, local.ticks - static_cast<std::int64_t>(c.offsetHours * 3600) * DateTime::TicksPerSecond);
    EXPECT_EQ(static_cast<std::uint64_t>(stored) >> 62, 2u);
    EXPECT_EQ(Timer::FromBinary(stored, clock), local);
  }
}

TEST(DailyTimer, StoredTimerThatIsNoNumberOffersASpinAtOnce) {
  MenuDevice dev;
  LoggedInBefore(dev->settings(), "Asha", "800");
  dev->settings().SetString("timer", "soon");
  dev.Open();
  dev.Frame();
  // Text that does not parse leaves the default date, which is long past, so the next frame grants
  // the spin. The bad text stays in the store, as the last check shows.
  EXPECT_EQ(Timer::Instance()->expiryTime, DateTime{});
  EXPECT_TRUE(SpinStored(dev.device()));
  EXPECT_EQ(Wheel().m_DailyTimer->text(), "Spin Available");
  EXPECT_EQ(dev->settings().GetString("timer", ""), "soon");
}

}  // namespace
}  // namespace quorlani
