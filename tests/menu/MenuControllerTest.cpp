/*
 * Drives the menu's GameManager and MainMenu on a single device without a room service, covering
 * coins, gifts, guest login, the back key, ticket checks and avatars. A test writes the stored
 * login first and then opens the menu, which reads it. It calls the managers directly or queues
 * keys, and moves time on by frames so that count-ups and animations can run. Since the connection
 * fails, a notice appears on top after some frames, and back key tests must close it or count it
 * in.
 */
#include <gtest/gtest.h>

#include <functional>

#include "profile/GameManager.hpp"
#include "services/GameAdManager.hpp"
#include "rooms/RoomService.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/NetworkManager.hpp"
#include "shell/MainMenu.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani {
namespace {

using testkit::LoggedInBefore;
using testkit::MenuDevice;

// Asks for the instance at each call instead of keeping it, so a test that loads the menu again
// gets the present one. A menu must be open, since the result is followed without a check.
GameManager& Gm() { return *GameManager::instance(); }
MainMenu& Menu() { return *MainMenu::Instance(); }

// These phones have no room service, so the menu shows its connection-lost notice.
void CloseDisconnectNotice(MenuDevice& dev) {
  for (int i = 0; i < 3; ++i) dev.Frame();  // the failed connection is heard
  // The notice may be missing, as Find gives shown elements only; then there is nothing to close.
  if (Element* notice = dev->Find("DisconnectPanel")) notice->SetActive(false);
}

// A device opened as a returning player. The login must be stored before Open, which is why both
// happen here in that order; the coins are text because the settings hold them so.
struct LoggedIn : MenuDevice {
  explicit LoggedIn(const std::string& coins = "800") {
    LoggedInBefore(device().settings(), "Asha", coins);
    Open();
  }
};

TEST(GameManager, TicketLabels) {
  LoggedIn dev;
  ASSERT_EQ(Gm().m_OneTicketCost, 100);
  // Takes the index of the button, not the number of tickets: index 2 means 3 tickets, and 3 * 100
  // gives the 300 coins in the label.
  Gm().SelectTickets(2);
  EXPECT_EQ(Gm().m_TicketsSelect, 3);
  EXPECT_EQ(Gm().m_NoOfTickets->text(), "You are playing with 3 Tickets");
  EXPECT_EQ(Gm().m_TotalCost->text(), "Total cost: 300 coins");
  EXPECT_EQ(Gm().m_TickeCost->text(), "One ticket: 100 coins");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Gm().m_TicketsButtons[i]->GetChild(0)->text(), std::to_string(100 * (i + 1)) + " coins");
}

TEST(GameManager, GiftCountsUpInStepsOfTwenty) {
  struct Case {
    const char* label;
    // `credited` is the gift rounded up to a whole number of steps of 20. 5010 / 20 is 250.5, so
    // 251 steps are taken and 251 * 20 = 5020 coins are paid.
    int gift, credited, steps;
  };
  const Case cases[] = {
      {"500 after 25 steps", 500, 500, 25},
      {"5010 rounds up to 5020", 5010, 5020, 251},
      {"a wheel prize of 300", 300, 300, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoggedIn dev;
    Gm().m_CurrentCoins = c.gift;
    Gm().ClaimNow();
    EXPECT_TRUE(dev.data().m_isReward);
    EXPECT_EQ(dev.data().m_TotalCoins, 800 + c.credited);  // credited at the claim; the labels follow
    EXPECT_EQ(Gm().counter, 20);  // the first step runs at once
    EXPECT_EQ(Gm().m_CurrentCoins_txt->text(), "820");
    // One step already ran inside ClaimNow, so steps - 1 remain. For 500 coins that is 24 steps of
    // 0.01 s after the first, which brings the counter to 500.
    dev.Advance(0.01 * (c.steps - 1), 0.01);
    EXPECT_EQ(Gm().counter, c.credited);
    EXPECT_EQ(Gm().m_CurrentCoins_txt->text(), std::to_string(800 + c.credited));
    // One further tick ends the count-up: the counter returns to 0 and the label at the top agrees
    // with the wallet, which has not changed since the claim.
    dev.Advance(0.01, 0.01);
    EXPECT_EQ(dev.data().m_TotalCoins, 800 + c.credited);
    EXPECT_EQ(Gm().counter, 0);
    EXPECT_EQ(Gm().m_CurrentCoins_txtTop->text(), std::to_string(800 + c.credited));
  }
}

TEST(GameManager, AClaimedGiftIsStoredAtOnceAndSurvivesARestartDuringTheCountUp) {
  // The store lives outside both devices, so the second one opens with whatever the first had
  // written by the time it was destroyed.
  auto shared = std::make_shared<MemorySettingsStore>();
  LoggedInBefore(*shared, "Asha", "800");
  headless::Options o;
  o.sharedSettings = shared;
  {
    MenuDevice dev(o);
    dev.Open();
    Gm().m_CurrentCoins = 700;
    Gm().ClaimNow();
    // Durable before the first frame of the count-up: a tab killed now keeps the gift.
    EXPECT_EQ(shared->GetString("coins"), "1500");
    // About ten more steps after the first, so roughly 220 of the 700 coins are counted when the
    // device goes away.
    dev.Advance(0.1, 0.01);
    EXPECT_LT(Gm().counter, 700);  // still counting
    EXPECT_EQ(Gm().m_CurrentCoins_txtTop->text(), std::to_string(800 + Gm().counter));
  }  // gone mid count-up
  MenuDevice again(o);
  again.Open();
  EXPECT_EQ(again.data().m_TotalCoins, 1500);
  EXPECT_EQ(Gm().m_CurrentCoins_txtTop->text(), "1500");
}

TEST(GameManager, AWalletChangeDuringTheCountUpShowsInTheLabels) {
  LoggedIn dev;
  Gm().m_CurrentCoins = 500;
  Gm().ClaimNow();
  dev.Advance(0.05, 0.01);
  Gm().OnUpdateCoins(100);  // a purchase lands mid count-up
  // Long enough to finish the count-up. The label must end at 800 + 500 + 100 = 1400; one counting
  // only from the balance at the claim would stop at 1300.
  dev.Advance(1, 0.01);
  EXPECT_EQ(dev.data().m_TotalCoins, 1400);
  EXPECT_EQ(Gm().m_CurrentCoins_txt->text(), "1400");
}

TEST(GameManager, OneClaimPerGiftAndNothingPendingBeforeASpin) {
  LoggedIn dev;
  EXPECT_FALSE(dev.Shown("GiftPanel"));  // nothing to claim: no panel
  EXPECT_EQ(Gm().m_CurrentCoins, 0);
  Gm().ClaimNow();  // a claim of nothing all the same
  dev.Advance(2);
  EXPECT_EQ(dev.data().m_TotalCoins, 800);  // the balance is never credited a second time
  EXPECT_FALSE(dev.Shown("GiftPanel"));

  // Set by hand to stand for a gift that is owed. It is not set again below, so the second and
  // third claims have nothing new to pay.
  Gm().m_CurrentCoins = 500;
  Gm().m_GiftPanel->SetActive(true);
  Gm().ClaimNow();
  EXPECT_TRUE(Gm().m_CoinsCollectAnim->activeSelf());
  dev.Advance(0.5);
  Gm().ClaimNow();  // during the animation
  dev.Advance(1.1);
  EXPECT_FALSE(Gm().m_GiftPanel->activeSelf());
  EXPECT_FALSE(Gm().m_CoinsCollectAnim->activeSelf());
  // Showing the panel again must not renew the gift: 800 + 500 = 1300 is reached once and stays.
  Gm().m_GiftPanel->SetActive(true);
  Gm().ClaimNow();  // the same gift shown again
  dev.Advance(2);
  EXPECT_EQ(dev.data().m_TotalCoins, 1300);
}

TEST(GameManager, GuestLogin) {
  struct Case {
    const char* label;
    std::string name;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"empty name", "", false, "Please type a name to play as a guest."},
      {"longer than the service takes", std::string(33, 'a'), false, "That name is too long: at most 32 letters."},
      {"as long as the service takes", std::string(32, 'a'), true, ""},
      {"a name", "Meera", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MenuDevice dev;
    dev.Open();
    ASSERT_TRUE(dev.Shown("LoginScreen"));
    Gm().OpenLoginPopup();
    Gm().m_GuestName->TypeText(c.name);
    Gm().LoginButtonClicked();
    EXPECT_EQ(Gm().m_LoginMessage->activeSelf(), !c.ok);
    if (!c.ok) {
      EXPECT_EQ(Gm().m_LoginMessage->text(), c.message);
    }
    // A login that succeeds moves on to the wheel, and a refused one stays on the login screen
    // with its message.
    EXPECT_EQ(dev.Shown(c.ok ? "Spin Wheel" : "LoginScreen"), true);
    EXPECT_EQ(UserStatics::isLoggedIn(), c.ok);
    EXPECT_EQ(UserStatics::isGuestUser(), c.ok);
    EXPECT_EQ(dev.data().m_isLoginDone, c.ok);
    EXPECT_EQ(dev.data().m_GuestLogin, c.ok ? c.name : "");
    // A refused name must not even begin to connect, so the log line appears only for the good
    // cases.
    EXPECT_EQ(dev->log().ContainsPart("Connecting at"), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(UserStatics::coins(), 5000);
    }
  }
}

TEST(GameManager, BackKey) {
  struct Case {
    const char* label;
    bool loggedIn;
    const char* screen;
    const char* base;  // the base screen after the key
    bool exitPopup;
  };
  const Case cases[] = {
      {"main screen opens the exit question", true, "Main_Screen", "Main_Screen", true},
      {"another screen goes back to the main screen", true, "PartyScreen", "Main_Screen", false},
      {"the login screen before any login does nothing", false, "LoginScreen", "LoginScreen", false},
      {"the wheel owes its spin: the key does nothing", true, "Spin Wheel", "Spin Wheel", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MenuDevice dev;
    // Only some cases have a stored login; without one the menu opens on the login screen.
    if (c.loggedIn) LoggedInBefore(dev->settings(), "Asha", "800");
    dev.Open();
    dev.screens().ShowScreen(c.screen);
    CloseDisconnectNotice(dev);  // no service here: a notice the back key would close first
    dev->input().QueueTap(Key::Back);
    dev.Frame();
    EXPECT_EQ(dev.screens().curentscreen, c.base);
    EXPECT_TRUE(dev.Shown(c.base));
    EXPECT_EQ(dev.Shown("ExitGamePopup"), c.exitPopup);
  }
}

// Whether `popup` is drawn above every other shown child of its parent.
bool DrawnOnTop(Element* popup) {
  // Children later in the list are drawn over earlier ones, so the walk runs from the back and the
  // first shown child is the one on top. With no child shown the answer is false.
  const auto& siblings = popup->parent()->children();
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it)
    if ((*it)->activeSelf()) return *it == popup;
  return false;
}

TEST(GameManager, TheBackKeyClosesWhatIsOnTopFirst) {
  struct Case {
    const char* label;
    std::function<void(MenuDevice&)> open;
    const char* popup;  // open before the key, closed after it
  };
  // Makes an opener from a screen's name. Keeping the bare pointer is enough, because the names
  // passed in are string literals.
  auto show = [](const char* name) { return [name](MenuDevice& d) { d.screens().ShowScreenOnly(name); }; };
  const Case cases[] = {
      {"how to play", show("TutorialScreen"), "TutorialScreen"},
      {"the store", [](MenuDevice&) { Menu().ShowMenu("StorePanel"); }, "StorePanel"},
      {"the ticket choice", [](MenuDevice&) { Menu().ShowMenu("TicketMenu"); }, "TicketMenu"},
      {"not enough coins", show("NotEnoughCoins"), "NotEnoughCoins"},
      {"how to play over the settings closes first",
       [](MenuDevice& d) {
         Menu().OnshowSettings();
         d.Frame();
         d.screens().ShowScreenOnly("TutorialScreen");
       },
       "TutorialScreen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoggedIn dev;
    // Hides the gift pop-up and the notice first, so that the case's own pop-up is the one on top
    // when the key comes.
    Gm().m_GiftPanel->SetActive(false);
    CloseDisconnectNotice(dev);
    c.open(dev);
    dev.Frame();
    // The pointer is taken while the pop-up is shown and kept, because Find would no longer give
    // it once the key has closed it.
    Element* popup = dev->Find(c.popup);  // finds shown elements only
    ASSERT_NE(popup, nullptr);
    dev->input().QueueTap(Key::Back);
    dev.Frame();
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_FALSE(dev.Shown("ExitGamePopup"));
    EXPECT_EQ(dev.screens().curentscreen, "Main_Screen");
  }
}

TEST(GameManager, TheBackKeyClosesTheSettingsAndThenAsksToLeave) {
  LoggedIn dev;
  Gm().m_GiftPanel->SetActive(false);
  CloseDisconnectNotice(dev);
  Menu().OnshowSettings();
  dev.Frame();
  dev->input().QueueTap(Key::Back);
  dev.Frame();
  EXPECT_FALSE(Menu().IsSettingsactive);
  // The flag falls with the key, but the panel only plays its hide animation some time later, so
  // the two are checked apart.
  dev.Advance(1);  // the panel's hide animation
  EXPECT_EQ(dev->Find("SettingPanel")->currentAnimation(), "Hide");
  EXPECT_FALSE(dev.Shown("ExitGamePopup"));
  // With the settings closed, the same key on the main screen asks whether to leave.
  dev->input().QueueTap(Key::Back);
  dev.Frame();
  EXPECT_TRUE(dev.Shown("ExitGamePopup"));
}

TEST(GameManager, TheExitPopUpShowsOnTopAndTheBackKeyClosesIt) {
  LoggedIn dev;
  Gm().m_CurrentCoins = 300;
  Gm().m_GiftPanel->SetActive(true);  // a gift owed: a pop-up without a close control
  for (int i = 0; i < 3; ++i) dev.Frame();  // no service here: the failed connection is heard
  Element* notice = dev->Find("DisconnectPanel");
  ASSERT_NE(notice, nullptr);
  dev->input().QueueTap(Key::Back);  // the notice on top closes first
  dev.Frame();
  EXPECT_FALSE(notice->activeSelf());
  EXPECT_FALSE(dev.Shown("ExitGamePopup"));
  // The gift pop-up has no close control, so the key passes it by and opens the exit question,
  // which must then be drawn above the gift to be seen.
  dev->input().QueueTap(Key::Back);
  dev.Frame();
  Element* exit = dev->Find("ExitGamePopup");
  ASSERT_TRUE(dev.Shown("ExitGamePopup"));
  EXPECT_TRUE(DrawnOnTop(exit));
  dev->input().QueueTap(Key::Back);
  dev.Frame();
  EXPECT_FALSE(dev.Shown("ExitGamePopup"));
  EXPECT_EQ(dev.screens().curentscreen, "Main_Screen");
}

TEST(GameManager, TheMainScreenShowsThePlayersNameAgainAfterAMatch) {
  LoggedIn dev;
  // Going to a match and back loads the menu scene anew, so the name has to be filled in again
  // from the stored player.
  dev->scenes().LoadScene("Game");
  dev.Frame();
  dev->scenes().LoadScene("MainMenu");
  dev.Frame();
  EXPECT_EQ(Gm().m_GuestNameText->text(), "Asha");
}

TEST(GameManager, PageUpResetsOnlyInDebugBuilds) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug build" : "release build");
    MenuDevice dev;
    LoggedInBefore(dev->settings(), "Asha", "800");
    dev->SetDebugBuild(debug);
    dev.Open();
    dev->input().QueueTap(Key::PageUp);
    dev.Frame();
    // In a debug build the key wipes the stored login, puts the wallet at 5000 and loads the scene
    // a second time. In a release build the login, the 800 coins and the single load stay as they
    // were.
    EXPECT_EQ(dev->settings().HasKey("Username"), !debug);
    EXPECT_EQ(dev.data().m_TotalCoins, debug ? 5000 : 800);
    dev.Frame();
    EXPECT_EQ(dev->scenes().loadCount(), debug ? 2 : 1);
  }
}

TEST(GameManager, RewardedVideoPaysThroughTheGiftOrOpensTheWheel) {
  LoggedIn dev;
  Gm().m_GiftPanel->SetActive(false);
  // No ad is loaded, so the button only logs that. It still marks which reward was asked for, and
  // RaiseRewarded stands in for the finished video: coins go through the gift pop-up, a spin opens
  // the wheel.
  Gm().OnGetCoinRewardBtn();
  EXPECT_TRUE(dev->log().Contains("Ad is not loaded"));
  GameAdManager::RaiseRewarded();
  EXPECT_EQ(Gm().m_CurrentCoins, 500);
  EXPECT_TRUE(dev.Shown("GiftPanel"));
  Gm().OnGetSpinRewardBtn();
  GameAdManager::RaiseRewarded();
  EXPECT_TRUE(dev.Shown("Spin Wheel"));
}

TEST(MainMenu, CoinChecks) {
  struct Case {
    const char* label;
    int wallet;
    std::function<void()> act;
    const char* popup;  // "" for none
    // The count is read back from the local player's "NumberOfTickets" property, where a missing
    // value counts as 0.
    int tickets;        // the local ticket count afterwards, 0 for none
  };
  const Case cases[] = {
      {"a wallet equal to the price buys", 300, [] { Menu().ClickedOnBuyTicket(2); }, "TicketDetails_PopUp", 3},
      {"one coin less does not", 299, [] { Menu().ClickedOnBuyTicket(2); }, "NotEnoughCoins", 0},
      {"one ticket", 100, [] { Menu().ClickedOnBuyTicket(0); }, "TicketDetails_PopUp", 1},
      {"index 3 changes nothing", 5000, [] { Menu().ClickedOnBuyTicket(3); }, "", 0},
      {"the party check lets one ticket's price through", 100, [] { Menu().OnCheckCoinsAvailable(true); }, "", 0},
      {"below one ticket's price, no party", 99, [] { Menu().OnCheckCoinsAvailable(true); }, "NotEnoughCoins", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoggedIn dev;
    dev.screens().HideScreen("GiftPanel");
    // Set after the menu has opened, so the check must read the wallet at the time of the press.
    dev.data().m_TotalCoins = c.wallet;
    c.act();
    // Both pop-ups are looked at in every case, so the wrong one showing fails as well as the
    // right one missing; an empty `popup` expects neither.
    for (const char* p : {"TicketDetails_PopUp", "NotEnoughCoins"}) EXPECT_EQ(dev.Shown(p), std::string(c.popup) == p) << p;
    auto count = RoomService::Current().LocalPlayer().properties().GetInt("NumberOfTickets");
    EXPECT_EQ(count.value_or(0), c.tickets);
    EXPECT_EQ(dev.data().m_TotalCoins, c.wallet);  // the menu only checks
  }
}

TEST(MainMenu, PartyAndHostCalledEntryAndTheCoinTest) {
  LoggedIn dev;
  Menu().OnCheckCoinsAvailable(false);
  EXPECT_TRUE(dev.Shown("PartyScreen"));
  EXPECT_TRUE(dev.data().m_isnumberGenerator);
  EXPECT_FALSE(dev.data().m_isParty);
  EXPECT_TRUE(NetworkManager::Instance()->m_lockpanel->activeSelf());
  Menu().OnCheckCoinsAvailable(true);
  EXPECT_TRUE(dev.data().m_isParty);
  EXPECT_TRUE(NetworkManager::Instance()->m_Party);
  EXPECT_FALSE(NetworkManager::Instance()->m_lockpanel->activeSelf());
  // Unlike the ticket purchase, this check needs more coins than the amount: with a wallet of 800,
  // asking for 800 fails and 799 passes.
  EXPECT_FALSE(Menu().Checkforcoins(800));
  EXPECT_TRUE(dev.Shown("NotEnoughCoins"));
  EXPECT_TRUE(Menu().Checkforcoins(799));
  // A wallet below zero counts as empty when coins are added: -40 and 100 make 100, not 60.
  dev.data().m_TotalCoins = -40;
  Menu().OnUpdateCoins(100);
  EXPECT_EQ(dev.data().m_TotalCoins, 100);
  EXPECT_EQ(Gm().m_CurrentCoins_txt->text(), "100");
}

TEST(MainMenu, AvatarPickerAndSettingsToggle) {
  LoggedIn dev;
  Menu().OnsetAvatar(3);
  EXPECT_EQ(dev.data().profile_picindex, 3);
  EXPECT_EQ(dev.data().m_PlayerProfile, "avatar-3");
  EXPECT_EQ(Menu().m_AvatarImage->sprite(), "avatar-3");
  // Exactly one of the six icons carries the mark of the chosen avatar, so choosing a new one has
  // to clear the old.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Menu().m_avatarIconlist[i]->GetChild(0)->activeSelf(), i == 3) << i;
  // Changes the stored profile without the menu's knowledge. CheckAvatarProfile then has to bring
  // both the index and the mark into line with it.
  dev.data().profile_picindex = 1;
  dev.data().m_PlayerProfile = "avatar-1";
  Menu().CheckAvatarProfile();
  EXPECT_EQ(Menu().ProfileIndex, 1);
  EXPECT_TRUE(Menu().m_avatarIconlist[1]->GetChild(0)->activeSelf());
  EXPECT_FALSE(Menu().m_avatarIconlist[3]->GetChild(0)->activeSelf());
  Menu().ShowMenu("AvatarPanel");
  EXPECT_TRUE(Menu().m_avatarIconlist[4]->Press());
  EXPECT_EQ(dev.data().profile_picindex, 4);

  // Fetched through the scene's root because the panel is hidden at first, and the device's own
  // Find gives shown elements only.
  Element* settings = dev->sceneRoot().FindDescendant("SettingPanel");
  Menu().OnshowSettings();
  EXPECT_TRUE(settings->activeSelf());
  dev.Advance(0.15);
  EXPECT_EQ(settings->currentAnimation(), "Show");
  // The same call opens and closes the settings. After this second one the panel still reports
  // "Show" at 0.4 s and has turned to "Hide" by 0.6 s, so closing is delayed.
  Menu().OnshowSettings();
  dev.Advance(0.4);
  EXPECT_EQ(settings->currentAnimation(), "Show");
  dev.Advance(0.2);
  EXPECT_EQ(settings->currentAnimation(), "Hide");
  EXPECT_FALSE(Menu().IsSettingsactive);
}

}  // namespace
}  // namespace quorlani
