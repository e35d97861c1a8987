// What the player owns or is owed is on disk by the end of the frame that changed it: a phone may
// end the app between any two frames, with no scene change and no word that it goes.
#include <gtest/gtest.h>

#include <functional>

#include "profile/FortuneWheelManager.hpp"
#include "profile/GameManager.hpp"
#include "profile/UserStatics.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani {
namespace {

using testkit::LoggedInBefore;
using testkit::MenuDevice;

// A phone whose settings live on `disk`; the disk holds only what was flushed.
struct OnDisk : MenuDevice {
  std::shared_ptr<MemorySettingsStore> disk;
  static headless::Options With(std::shared_ptr<MemorySettingsStore> d) {
    headless::Options o;
    o.sharedSettings = std::move(d);
    return o;
  }
  explicit OnDisk(std::shared_ptr<MemorySettingsStore> d) : MenuDevice(With(d)), disk(std::move(d)) { Open(); }
  // Runs `f` inside one frame, as a press or a network message would.
  void InFrame(std::function<void()> f) {
    device().Post(std::move(f));
    Frame();
  }
};

std::shared_ptr<MemorySettingsStore> LoggedInDisk(const std::string& coins = "800") {
  auto disk = std::make_shared<MemorySettingsStore>();
  LoggedInBefore(*disk, "Asha", coins);
  return disk;
}

// The disk as a killed app leaves it, for the next start.
std::shared_ptr<MemorySettingsStore> Copy(const MemorySettingsStore& disk) {
  auto c = std::make_shared<MemorySettingsStore>();
  for (const auto& [k, v] : disk.values()) {
    if (auto* i = std::get_if<std::int32_t>(&v))
      c->SetInt(k, *i);
    else
      c->SetString(k, std::get<std::string>(v));
  }
  return c;
}

GameManager& Gm() { return *GameManager::instance(); }

TEST(Durability, EveryChangeOfTheWalletOrTheGiftOwedIsOnDiskByTheEndOfItsFrame) {
  struct Case {
    const char* label;
    std::function<void(OnDisk&)> before;  // frames of its own, not under test
    std::function<void(OnDisk&)> change;  // inside the frame under test
    std::string coins;
    int owed;
  };
  const Case cases[] = {
      {"a wheel prize is owed", [](OnDisk& d) { FortuneWheelManager::Instance()->TurnToSector(11); d.Advance(3.9); },
       [](OnDisk& d) { d.Advance(0.3); }, "800", 1000},
      {"a video's coins are owed", nullptr, [](OnDisk& d) { d.InFrame([] { Gm().OnCoinRewareded(); }); }, "800", 500},
      {"a claimed gift is in the wallet",
       [](OnDisk& d) { d.InFrame([] { Gm().OnCoinRewareded(); }); },
       [](OnDisk& d) { d.InFrame([] { Gm().ClaimNow(); }); d.Advance(2); }, "1300", 0},
      {"a purchase", nullptr, [](OnDisk& d) { d.InFrame([] { Gm().OnUpdateCoins(2500); }); }, "3300", 0},
      {"a match's charge", nullptr,
       [](OnDisk& d) { d->scenes().LoadScene("Game"); d.Frame(); },
       std::to_string(800 - GameDataScriptable::Shipped().m_OneTicketPrice), 0},
      {"a payout in the match", [](OnDisk& d) { d->scenes().LoadScene("Game"); d.Advance(1); },
       [](OnDisk& d) { d.InFrame([&d] { d.data().m_TotalCoins += 450; }); },
       std::to_string(800 - GameDataScriptable::Shipped().m_OneTicketPrice + 450), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OnDisk dev(LoggedInDisk());
    if (c.before) c.before(dev);
    c.change(dev);
    EXPECT_EQ(dev.disk->GetString("coins"), c.coins);
    EXPECT_EQ(dev.disk->GetInt(UserStatics::pendingGiftStr, 0), c.owed);
    EXPECT_EQ(dev.disk->HasKey(UserStatics::pendingGiftStr), c.owed > 0);
  }
}

TEST(Durability, AnUnclaimedWheelPrizeIsOfferedAgainAfterARestart) {
  std::shared_ptr<MemorySettingsStore> left;
  {
    OnDisk dev(LoggedInDisk());
    FortuneWheelManager::Instance()->TurnToSector(8);  // 270: 500 coins
    dev.Advance(4.2);
    ASSERT_EQ(Gm().m_CurrentCoins, 500);
    left = Copy(*dev.disk);  // the app is killed here, before the claim
  }
  OnDisk again(left);
  EXPECT_TRUE(again.Shown("Main_Screen"));
  EXPECT_TRUE(again.Shown("GiftPanel"));
  EXPECT_EQ(Gm().m_CurrentCoins, 500);
  EXPECT_EQ(FortuneWheelManager::Instance()->m_coinRewardPanel->text(), "500");
  EXPECT_EQ(again.data().m_TotalCoins, 800);
  ASSERT_TRUE(again.device().Find("ClaimButton")->Press());
  again.Advance(3);
  EXPECT_EQ(again.data().m_TotalCoins, 1300);
  EXPECT_EQ(again.disk->GetString("coins"), "1300");
  EXPECT_FALSE(again.disk->HasKey(UserStatics::pendingGiftStr));
}

TEST(Durability, AGiftOwedIsAddedToNotReplacedAndOutlivesAMatch) {
  OnDisk dev(LoggedInDisk());
  dev.InFrame([] { Gm().OnCoinRewareded(); });
  FortuneWheelManager::Instance()->TurnToSector(11);  // 1000 more, before the 500 were claimed
  dev.Advance(4.2);
  EXPECT_EQ(Gm().m_CurrentCoins, 1500);
  EXPECT_EQ(FortuneWheelManager::Instance()->m_coinRewardPanel->text(), "1500");
  dev->scenes().LoadScene("Game");
  dev.Advance(1);
  dev->scenes().LoadScene("MainMenu");
  dev.Frame();
  EXPECT_EQ(Gm().m_CurrentCoins, 1500);
  EXPECT_TRUE(dev.Shown("GiftPanel"));
  EXPECT_EQ(dev.disk->GetInt(UserStatics::pendingGiftStr), 1500);
}

TEST(Durability, AProfileThatCouldNotBeReadIsNotOverwrittenFrameByFrame) {
  auto disk = LoggedInDisk("lots");
  OnDisk dev(disk);
  dev.Advance(2);
  EXPECT_EQ(disk->GetString("coins"), "lots");
  EXPECT_EQ(disk->GetString("Username"), "Asha");
}

TEST(Durability, ALoginIsKeptAtOnce) {
  auto disk = std::make_shared<MemorySettingsStore>();
  OnDisk dev(disk);
  ASSERT_TRUE(dev.Shown("LoginScreen"));
  dev.InFrame([] {
    Gm().m_GuestName->SetText("Meera");
    Gm().LoginButtonClicked();
  });
  EXPECT_EQ(disk->GetInt("isLoggedIn"), 1);
  EXPECT_EQ(disk->GetString("Username"), "Meera");
  EXPECT_EQ(disk->GetString("coins"), "5000");
}

}  // namespace
}  // namespace quorlani
