/*
 * Checks how a player's profile travels between the device's settings, the shared game data and a
 * JSON save file. Most tests seed the settings first, because opening the menu is what loads them,
 * then change the wallet or the scene and read back what was stored. UserStatics keeps name, login
 * and coins under settings keys, with the coins as text, while SavedGameData writes one compact
 * record to a file and also keeps two flags in the settings. Both work on the game data of the
 * current device, so tests with two devices must enter one before using the static calls.
 */
#include <gtest/gtest.h>

#include "profile/GameManager.hpp"
#include "profile/SavedGameData.hpp"
#include "profile/UserStatics.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani {
namespace {

using testkit::LoggedInBefore;
using testkit::MenuDevice;

TEST(UserStatics, FirstRunMarksTheInstallAndStartsAt5000) {
  MenuDevice dev;
  dev.Open();
  // The mark is stored as text, and the run that writes it still counts as the first login.
  EXPECT_EQ(dev->settings().GetString("isAppInstalled"), "true");
  EXPECT_TRUE(UserStatics::isFirstLogin());
  EXPECT_FALSE(UserStatics::isLoggedIn());
  EXPECT_EQ(dev.data().m_TotalCoins, 5000);
  EXPECT_TRUE(dev.Shown("LoginScreen"));
}

TEST(UserStatics, StoredCoinTextLoadsTheWallet) {
  struct Case {
    const char* label;
    std::string coins;
    int wallet;  // what the wallet holds after the load
    bool error;
  };
  // The text is read as a number and then cut to a whole one, so 12.9 gives 12. Text that is no
  // number, or one too large for an int such as 1e12, leaves the wallet at the shipped 5000.
  const Case cases[] = {
      {"whole number", "12345", 12345, false},
      {"fraction truncates toward zero", "12.9", 12, false},
      {"negative", "-40", -40, false},
      {"not a number keeps the shipped wallet", "lots", 5000, true},
      {"empty text", "", 5000, true},
      {"beyond the wallet's range", "1e12", 5000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MenuDevice dev;
    // Seeded before Open, because the profile is read when the menu comes up.
    LoggedInBefore(dev->settings(), "Asha", c.coins);
    dev.Open();
    EXPECT_EQ(dev.data().m_TotalCoins, c.wallet);
    EXPECT_TRUE(UserStatics::isLoggedIn());
    EXPECT_EQ(UserStatics::userName(), "Asha");
    EXPECT_EQ(dev.data().m_GuestLogin, c.error ? "" : "Asha");  // a failed load leaves the shared name
    // The log line must appear for the failing rows and be absent for the others.
    EXPECT_EQ(dev->log().ContainsPart("are not a number"), c.error);
  }
}

TEST(UserStatics, ValuesOfTheWrongKindReadAsMissing) {
  MenuDevice dev;
  auto& s = dev->settings();
  s.SetString("isAppInstalled", "true");
  s.SetString("isLoggedIn", "1");  // a string where a number belongs: not logged in
  dev.Open();
  EXPECT_FALSE(UserStatics::isLoggedIn());
  EXPECT_TRUE(dev.Shown("LoginScreen"));

  MenuDevice other;
  LoggedInBefore(other->settings(), "Ravi", "0");
  // Replaces the text "0" written above, so a wallet of 5000 can come neither from 77 nor from the
  // earlier 0.
  other->settings().SetInt("coins", 77);  // a number where text belongs: the default "5000"
  other.Open();
  EXPECT_EQ(other.data().m_TotalCoins, 5000);
}

TEST(UserStatics, EveryMenuEntryReloadsNameAndWallet) {
  MenuDevice dev;
  LoggedInBefore(dev->settings(), "Asha", "700");
  dev.Open();
  // Kept to compare addresses after the menu has been loaded a second time.
  UserStatics* store = UserStatics::inst();
  dev->scenes().LoadScene("Game");
  dev.Frame();
  dev->scenes().LoadScene("Mapscene");  // a scene without controllers: nothing saves while it is open
  dev.Frame();
  // Something outside the profile changes the stored values meanwhile.
  dev->settings().SetString("coins", "900");
  dev->settings().SetString("Username", "Asha R");
  // A value that neither store holds: if the menu did not reload, the wallet would still read 1,
  // and if it saved first, the stored 900 would be lost.
  dev.data().m_TotalCoins = 1;
  dev->scenes().LoadScene("MainMenu");
  dev.Frame();
  EXPECT_EQ(UserStatics::inst(), store);  // the kept instance; the new copy was discarded
  EXPECT_EQ(dev.data().m_TotalCoins, 900);
  EXPECT_EQ(dev.data().m_GuestLogin, "Asha R");
}

TEST(UserStatics, CoinsWonJustBeforeASceneChangeAreSaved) {
  MenuDevice dev;
  LoggedInBefore(dev->settings(), "Asha", "1000");
  dev.Open();
  dev->scenes().LoadScene("Game");
  dev.Frame();
  dev.Advance(2);
  const int won = dev.data().m_TotalCoins + 450;  // a prize, less than a second before leaving
  dev.data().m_TotalCoins = won;
  dev->scenes().LoadScene("MainMenu");
  // A hundredth of a second is too short for the once-a-second copy, so the save has to come from
  // the scene change itself. The menu then reloads the wallet, which would bring back the old
  // amount if nothing had been saved.
  dev.Frame(0.01);
  EXPECT_EQ(dev->settings().GetString("coins"), std::to_string(won));
  EXPECT_EQ(dev.data().m_TotalCoins, won);
}

TEST(UserStatics, MirrorFollowsTheWalletOnceASecond) {
  MenuDevice dev;
  LoggedInBefore(dev->settings(), "Asha", "1000");
  dev.Open();
  dev.data().m_TotalCoins = 1200;
  // Just over a second, so that one copy of the wallet into the mirror falls due.
  dev.Advance(1.1);
  EXPECT_DOUBLE_EQ(UserStatics::coins(), 1200);
}

TEST(UserStatics, SaveWritesEveryProfileKeyAndFlushes) {
  // The store outlives the device in the inner block, so the checks below read what remains once
  // that device is gone.
  auto shared = std::make_shared<MemorySettingsStore>();
  {
    headless::Options o;
    o.sharedSettings = shared;
    MenuDevice dev(o);
    dev.Open();
    UserStatics::isLoggedIn = true;
    UserStatics::isGuestUser = true;
    dev.data().m_GuestLogin = "Meera";
    // A negative wallet is written as it is, not raised to zero.
    dev.data().m_TotalCoins = -20;
    UserStatics::SaveUserData();
  }
  EXPECT_EQ(shared->GetString("Username"), "Meera");
  EXPECT_EQ(shared->GetInt("isGuestUser"), 1);
  EXPECT_EQ(shared->GetString("coins"), "-20");
  EXPECT_EQ(shared->GetInt("isLoggedIn"), 1);
}

TEST(UserStatics, AppGoingToTheBackgroundSavesTheWallet) {
  auto shared = std::make_shared<MemorySettingsStore>();
  LoggedInBefore(*shared, "Asha", "1000");
  headless::Options o;
  o.sharedSettings = shared;
  MenuDevice dev(o);
  dev.Open();
  dev.data().m_TotalCoins = 1300;
  // No frame runs between the change and the pause, so the pause alone must bring the new amount
  // to the store.
  dev->ApplicationPause(true);
  EXPECT_EQ(shared->GetString("coins"), "1300");
}

TEST(UserStatics, ResetPrefsRemovesTheFiveProfileKeysOnly) {
  MenuDevice dev;
  LoggedInBefore(dev->settings(), "Asha", "1000");
  // A key outside the profile, there to show that the reset removes by name and does not clear the
  // whole store.
  dev->settings().SetString("timer", "0");
  dev.Open();
  UserStatics::ResetPrefs();
  for (const char* key : {"Username", "isGuestUser", "coins", "isAppInstalled", "isLoggedIn"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(dev->settings().HasKey(key));
  }
  EXPECT_TRUE(dev->settings().HasKey("timer"));
}

TEST(Devices, TwoPhonesInOneProcessKeepTheirOwnProfiles) {
  MenuDevice a, b;
  {
    // Entering makes this device the current one for as long as s lives. The static UserStatics
    // calls carry no device argument and depend on it.
    auto s = a->Enter();
    LoggedInBefore(a->settings(), "A", "111");
    a.Open();
  }
  {
    auto s = b->Enter();
    LoggedInBefore(b->settings(), "B", "222");
    b.Open();
  }
  {
    auto s = a->Enter();
    EXPECT_EQ(a.data().m_TotalCoins, 111);
    EXPECT_EQ(UserStatics::userName(), "A");
    // Changed on the first phone only; the second must still show its own 222 afterwards.
    a.data().m_TotalCoins = 5;
  }
  auto s = b->Enter();
  EXPECT_EQ(b.data().m_TotalCoins, 222);
  EXPECT_EQ(UserStatics::userName(), "B");
  EXPECT_TRUE(b.Shown("Main_Screen"));
}

TEST(SavedGameData, SpinAndInstallFlagsReadOnlyExactTrue) {
  MenuDevice dev;
  dev.Open();
  SavedGameData* saved = SavedGameData::Instance();
  EXPECT_FALSE(saved->OnGET_SpinAvailable());
  // Lower-case "true" does not count: the flag is written as "True" and the comparison respects
  // case.
  dev->settings().SetString("IsspinAvailable", "true");
  EXPECT_FALSE(saved->OnGET_SpinAvailable());
  saved->OnSET_SpinAvailable(true);
  EXPECT_EQ(dev->settings().GetString("IsspinAvailable"), "True");
  EXPECT_TRUE(saved->OnGET_SpinAvailable());

  EXPECT_FALSE(saved->OnGetAppInstalled());
  // Once the flag has been asked for, the key holds an explicit "False" rather than staying
  // absent.
  EXPECT_EQ(dev->settings().GetString("IsInstalledFirstTime"), "False");
  saved->OnSetAppInstalled(true);
  EXPECT_TRUE(saved->OnGetAppInstalled());
}

TEST(SavedGameData, FileIsCompactJsonInDeclarationOrder) {
  MenuDevice dev;
  dev.Open();
  SavedGameData* saved = SavedGameData::Instance();
  EXPECT_TRUE(saved->Save());
  // A name that was never set is written as null, not as an empty string, and the coins are the
  // record's own 0 rather than the wallet's 5000.
  EXPECT_EQ(dev.headless().data().files()["CustomSaveTambola"],
            R"({"m_firstlogin":false,"m_usercoins":0,"m_username":null})");
  // The record's m_firstlogin follows this shared flag, whereas coins and name are handed over
  // through the setters.
  dev.data().m_isLoginDone = true;
  saved->SetUserCoins(4200);
  saved->Setuseraname("Zoë");
  saved->Save();
  EXPECT_EQ(dev.headless().data().files()["CustomSaveTambola"],
            R"({"m_firstlogin":true,"m_usercoins":4200,"m_username":"Zoë"})");
}

TEST(SavedGameData, LoadCases) {
  struct Case {
    const char* label;
    std::optional<std::string> file;  // none: no file
    bool applied;                     // the record reached the shared game data
    int coins;
    std::string name;
    const char* logPart;
  };
  // A missing file still counts as applied: the default record goes through and takes the wallet
  // from 5000 to 0. An unreadable file is refused as a whole, so the 5000 stays.
  const Case cases[] = {
      {"members in another order", R"({"m_username":"Kiran","m_usercoins":300,"m_firstlogin":true})", true, 300, "Kiran",
       nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{\"m_firstlogin\":true,\"m_usercoins\":12,\"m_username\":null}", true, 12, "",
       nullptr},
      {"missing file gives the default record", std::nullopt, true, 0, "", "does not exist"},
      {"truncated file changes nothing", R"({"m_firstlogin":true,"m_userco)", false, 5000, "", "unreadable"},
      {"wrong member type changes nothing", R"({"m_usercoins":"many"})", false, 5000, "", "unreadable"},
      {"not an object changes nothing", "[1,2]", false, 5000, "", "unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MenuDevice dev;
    dev.Open();
    // Written after the menu has opened, so the explicit Load below is what reads it.
    if (c.file) dev.headless().data().files()["CustomSaveTambola"] = *c.file;
    SavedGameData* saved = SavedGameData::Instance();
    EXPECT_EQ(saved->Load(), c.applied);
    EXPECT_EQ(dev.data().m_TotalCoins, c.coins);
    EXPECT_EQ(dev.data().m_GuestLogin, c.name);
    // Rows without an expected text make no demand on the log.
    if (c.logPart) {
      EXPECT_TRUE(dev->log().ContainsPart(c.logPart));
    }
    if (c.file) {
      EXPECT_EQ(dev.headless().data().files()["CustomSaveTambola"], *c.file);  // never overwritten
    }
  }
}

TEST(GameDataScriptable, ShippedValuesAreTheAppsDesignSettings) {
  testkit::TestDevice dev;
  const GameDataScriptable d = GameDataScriptable::Shipped();
  EXPECT_EQ(d.m_OneTicketPrice, 100);
  EXPECT_EQ(d.m_PartyTicketPrice, 100);
  EXPECT_EQ(d.m_TotalCoins, 5000);
  EXPECT_FALSE(d.m_isLoginDone);
  // Reading the shipped settings must not log a single line.
  EXPECT_TRUE(dev->log().lines().empty());
  std::string problems;
  // A value of the wrong type is reported through the second argument under the name of its field.
  GameDataScriptable::FromJson(Json{{"m_OneTicketPrice", "cheap"}}, &problems);
  EXPECT_NE(problems.find("m_OneTicketPrice"), std::string::npos);
}

}  // namespace
}  // namespace quorlani
