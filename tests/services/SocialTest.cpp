#include <gtest/gtest.h>

#include "profile/GameManager.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/NetworkManager.hpp"
#include "services/FacebookManager.hpp"
#include "services/ServicesKit.hpp"
#include "services/Share.hpp"

namespace quorlani {
namespace {

using servicestest::Options;
using servicestest::Phone;

// Fetches the manager anew at each call, since each Phone builds its own menu. Unchecked, so a
// phone must be open.
FacebookManager& Fb() { return *FacebookManager::Instance(); }

// A phone with no stored login, which therefore opens on the login screen. Login and sharing stay
// provided.
Options FirstRun() {
  Options o;
  o.loggedIn = false;
  o.ads = o.purchases = false;
  return o;
}

// Logs in through the login screen's Facebook button and the stand-in's card.
void FacebookLogin(Phone& dev) {
  // A failed ASSERT in this helper records the failure and returns from the helper only; the
  // calling test goes on.
  ASSERT_TRUE(dev.Shown("LoginScreen"));
  ASSERT_TRUE(dev.Until([&] { return dev.login->IsInitialized(); }, 2));
  ASSERT_TRUE(dev.Press("FacebookLoginButton"));
  dev.Frame();
  ASSERT_NE(dev.Find("SampleLogin"), nullptr);
  ASSERT_TRUE(dev.Press("SampleLoginContinue"));
  // The spin wheel screen marks the end of the login, which does not wait for the picture; that is
  // why another second is run below.
  ASSERT_TRUE(dev.Until([&] { return dev.Shown("Spin Wheel"); }, 3));
  dev.Advance(1);  // the picture's answer
}

TEST(FacebookManager, LoginEndsWithTheAccountsNameAndNoGuestMark) {
  Phone dev(FirstRun());
  EXPECT_EQ(dev.login->activations(), 0);
  FacebookLogin(dev);
  EXPECT_EQ(dev.login->askedPermissions(), (std::vector<std::string>{"email", "public_profile", "user_friends"}));
  // Compared as a list, so the order counts too: the name is asked for first, then the 128 by 128
  // picture.
  EXPECT_EQ(dev.login->graphQueries(),
            (std::vector<std::string>{"/me?fields=name", "me/picture?type=square&height=128&width=128"}));
  EXPECT_EQ(dev.login->activations(), 1);
  EXPECT_FALSE(UserStatics::isGuestUser);
  EXPECT_TRUE(UserStatics::isLoggedIn);
  EXPECT_EQ(UserStatics::userName(), "Asha Test");
  EXPECT_EQ(dev.data().m_GuestLogin, "Asha Test");
  EXPECT_EQ(dev.data().m_PlayerProfile, "standin-avatar");
  EXPECT_TRUE(Fb().inviteBtn->activeSelf());
  // Kept at once.
  EXPECT_EQ(dev->settings().GetInt("isGuestUser", 1), 0);
  // The fallback passed to each read differs from the value expected, so a key that was never
  // written fails the check.
  EXPECT_EQ(dev->settings().GetString("Username", ""), "Asha Test");
  EXPECT_EQ(dev->settings().GetInt("isLoggedIn", 0), 1);
  EXPECT_TRUE(dev->log().Contains("standin-user-1"));
  EXPECT_TRUE(dev->log().Contains("user_friends"));
}

// The guest path never opens the provider's card, and the invite button stays hidden because
// inviting needs an account.
TEST(FacebookManager, AGuestLoginIsMarkedAsGuest) {
  Phone dev(FirstRun());
  dev.Press("GuestLoginButton");
  dev.Find("GuestName")->TypeText("Meera");
  dev.Press("LoginButton");
  dev.Frame();
  EXPECT_TRUE(UserStatics::isGuestUser);
  EXPECT_EQ(dev.data().m_GuestLogin, "Meera");
  EXPECT_FALSE(Fb().inviteBtn->activeSelf());
}

TEST(FacebookManager, TheGameStandsStillWhileTheProvidersScreenIsUp) {
  Phone dev(FirstRun());
  ASSERT_TRUE(dev.Until([&] { return dev.login->IsInitialized(); }, 2));
  // A value other than 1 tells bringing back the earlier scale apart from setting a fixed one: the
  // clock goes 20, 0, 20, and a plain reset to 1 would fail.
  dev->time().SetTimeScale(20);  // a faster clock, as the browser tests run
  Fb().Loginwithparams();
  EXPECT_EQ(dev->time().timeScale(), 0);
  dev.Frame();
  ASSERT_TRUE(dev.Press("SampleLoginCancel"));
  ASSERT_TRUE(dev.Until([&] { return dev->log().Contains("User cancelled login"); }, 2));
  EXPECT_EQ(dev->time().timeScale(), 20);
  // Called directly as a pair, false then true, without a login around them; the scale must again
  // end at 20.
  Fb().OnHideGame(false);
  Fb().OnHideGame(true);
  EXPECT_EQ(dev->time().timeScale(), 20);
}

TEST(FacebookManager, ThingsThatEndALoginEarly) {
  struct Case {
    const char* label;
    std::function<void(standin::LoginConfig&)> set;
    const char* pressed;  // the card's button, or "" when the card never shows
    const char* line;
  };
  const Case cases[] = {
      {"the player cancels", [](standin::LoginConfig&) {}, "SampleLoginCancel", "User cancelled login"},
      {"the login fails", [](standin::LoginConfig& c) { c.answer = standin::Answer::Fail; }, "", "User cancelled login"},
      {"the name lookup fails", [](standin::LoginConfig& c) { c.nameLookupFails = true; }, "SampleLoginContinue",
       "The sample name lookup failed (set to fail)"},
      {"the provider cannot start", [](standin::LoginConfig& c) { c.initFails = true; }, "",
       "Failed to Initialize the Facebook SDK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Phone dev(FirstRun(), [&](Phone& p) { c.set(p.login->config()); });
    // Gives the provider time to start, or to fail to, before the login is asked for.
    dev.Advance(1);
    Fb().Loginwithparams();
    dev.Frame();
    if (*c.pressed) {
      ASSERT_TRUE(dev.Press(c.pressed));
    }
    dev.Advance(2);
    // The four endings share one outcome: the login screen stays up, no login is recorded, the
    // invite button stays hidden and the time scale is back at 1.
    EXPECT_TRUE(dev->log().Contains(c.line));
    EXPECT_TRUE(dev.Shown("LoginScreen"));
    EXPECT_FALSE(UserStatics::isLoggedIn);
    EXPECT_FALSE(Fb().inviteBtn->activeSelf());
    EXPECT_EQ(dev->time().timeScale(), 1);
  }
}

// Hands the results to the callbacks directly, so the order is fixed by the test and no card is
// involved. An early picture must survive the login that follows, and a late one must still reach
// the profile.
TEST(FacebookManager, TheAnswersMayComeInEitherOrder) {
  for (bool pictureFirst : {false, true}) {
    SCOPED_TRACE(pictureFirst ? "picture first" : "name first");
    Phone dev(FirstRun());
    GraphResult name;
    name.resultDictionary = Json{{"name", "Ravi K"}};
    GraphResult picture;
    picture.texture = SocialPicture{"https://pictures.example/ravi.png", 128, 128};
    if (pictureFirst) Fb().GetPicture(picture);
    Fb().DisplayName(name);
    if (!pictureFirst) Fb().GetPicture(picture);
    dev.Frame();
    EXPECT_EQ(dev.data().m_GuestLogin, "Ravi K");
    EXPECT_FALSE(UserStatics::isGuestUser);
    EXPECT_EQ(dev.data().m_PlayerProfile, "https://pictures.example/ravi.png");
    EXPECT_TRUE(dev.Shown("Spin Wheel"));
  }
}

TEST(FacebookManager, OnlyUsablePicturesBecomeTheAvatar) {
  struct Case {
    const char* label;
    SocialPicture picture;
    bool used;
  };
  // Accepted are https addresses, PNG data addresses and plain picture names. Size is judged apart
  // from the address: the same https address passes at 128 by 128 and is refused at 64 by 64.
  const Case cases[] = {
      {"an https address", {"https://pictures.example/a.png", 128, 128}, true},
      {"a PNG data address", {"data:image/png;base64,iVBORw0KGgo=", 128, 128}, true},
      {"a picture name", {"standin-avatar", 128, 128}, true},
      {"smaller than the square asked for", {"https://pictures.example/a.png", 64, 64}, false},
      {"script in the address", {"javascript:alert(1)", 128, 128}, false},
      {"quotes that would leave the style", {"https://x.example/a.png\");background:url(\"y", 128, 128}, false},
      {"an SVG data address", {"data:image/svg+xml;base64,PHN2Zz4=", 128, 128}, false},
      {"plain http", {"http://pictures.example/a.png", 128, 128}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FacebookManager::IsUsablePicture(c.picture), c.used);
  }
  Phone dev(FirstRun());
  const std::string before = dev.data().m_PlayerProfile;
  GraphResult failed;
  failed.error = "no picture";
  // This picture would be accepted by itself, so the unchanged avatar shows that the error is what
  // counts.
  failed.texture = SocialPicture{"https://pictures.example/a.png", 128, 128};
  Fb().GetPicture(failed);
  EXPECT_EQ(dev.data().m_PlayerProfile, before);
}

TEST(FacebookManager, LongOrOddNamesStillLogIn) {
  // Control characters are dropped, not replaced by a space: the line break and the \x01 vanish
  // and the letters close up.
  EXPECT_EQ(FacebookManager::PlayerNameFrom("Ravi\nK\x01"), "RaviK");
  const std::string longName = "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xc3\xa9\xc3\xa9";  // 30 + two 2-byte letters
  // The limit counts bytes: 30 + 2 + 2 is 34, and the first 32 hold the 30 letters and one whole
  // accented letter.
  EXPECT_EQ(FacebookManager::PlayerNameFrom(longName), longName.substr(0, 32));
  const std::string split = std::string(31, 'a') + "\xc3\xa9";  // the letter would straddle the limit
  // 31 + 2 is 33 bytes. A cut at 32 would leave half a letter, which is broken UTF-8, so the whole
  // letter goes and 31 bytes remain.
  EXPECT_EQ(FacebookManager::PlayerNameFrom(split), std::string(31, 'a'));
}

TEST(FacebookManager, TheAccessTokenNeverReachesTheLog) {
  Phone dev(FirstRun());
  FacebookLogin(dev);
  const std::string token = dev.login->tokenForTests();
  // An empty token is found in any string, which would make the searches below meaningless.
  ASSERT_FALSE(token.empty());
  EXPECT_FALSE(dev->log().ContainsPart(token));
  for (const auto& key : {"Username", "isGuestUser", "coins"}) EXPECT_EQ(dev->settings().GetString(key, "").find(token), std::string::npos);
}

TEST(FacebookManager, InvitingBeforeLoginDisablesTheButtonAndSendsNothing) {
  Phone dev(FirstRun());
  dev.Advance(1);
  // The button is hidden before a login, so it is shown by hand here to let the test see it become
  // disabled.
  Fb().inviteBtn->SetActive(true);
  Fb().OnAppRequest();
  dev.Advance(1);
  EXPECT_TRUE(dev->log().Contains("OnAppRequest"));
  EXPECT_TRUE(dev->log().Contains("fb login is not done."));
  EXPECT_FALSE(Fb().inviteBtn->interactable());
  EXPECT_FALSE(dev->log().Contains("AppRequest Sent"));
  EXPECT_TRUE(dev.login->appRequestsSent().empty());
  EXPECT_EQ(dev.Find("SampleInvite"), nullptr);
}

TEST(FacebookManager, InvitingAfterLoginSendsTheMessage) {
  Phone dev(FirstRun());
  FacebookLogin(dev);
  // The login ends on the spin wheel screen; the invite button has to be on show before it can be
  // found and pressed.
  dev.screens().ShowScreen("Main_Screen");
  ASSERT_TRUE(dev.Press("InviteButton"));
  EXPECT_TRUE(dev->log().Contains("AppRequest Sent"));
  dev.Frame();
  ASSERT_NE(dev.Find("SampleInvite"), nullptr);
  ASSERT_TRUE(dev.Press("SampleInviteSend"));
  dev.Advance(1);
  EXPECT_EQ(dev.login->appRequestsSent(), std::vector<std::string>{"Come play this amazing game!"});
  EXPECT_TRUE(dev->log().Contains("{\"request\":\"standin-request-1\",\"to\":[]}"));
}

TEST(FacebookManager, LogoutKeepsTheGamesLogin) {
  std::shared_ptr<SettingsStore> settings = std::make_shared<MemorySettingsStore>();
  Options o = FirstRun();
  // Both phones use this store, so the second one starts from what the first one kept.
  o.device.sharedSettings = settings;
  {
    Phone dev(o);
    FacebookLogin(dev);
    dev.screens().ShowScreen("Main_Screen");
    ASSERT_TRUE(dev.Press("SettingsButton"));
    dev.Frame();
    ASSERT_TRUE(dev.Press("LogoutButton"));
    // Two logins are kept apart: the provider's ends here, while the game's own stays, and the
    // next start skips the login screen with the same name.
    EXPECT_FALSE(dev.login->IsLoggedIn());
    EXPECT_TRUE(UserStatics::isLoggedIn);
    EXPECT_FALSE(dev.Shown("LoginScreen"));
    dev.Frame();
  }
  Phone again(o);  // the next start of the app on the same phone
  EXPECT_FALSE(again.Shown("LoginScreen"));
  EXPECT_EQ(again.data().m_GuestLogin, "Asha Test");
}

TEST(Share, TheRoomCodeInTheInvitation) {
  Phone dev;
  const std::string android = "https://play.google.com/store/apps/details?id=com.quorlani.tambola";
  EXPECT_EQ(Share::url_android(), android);
  EXPECT_EQ(Share::url_iOS(), "");
  NetworkManager::Instance()->m_secretkeyInputField->SetText("40512877");
  NetworkManager::Instance()->OnShareBtnClick();
  ASSERT_EQ(dev.share->shared.size(), 1u);
  EXPECT_EQ(dev.share->shared[0].title, "Quorlani");
  // No iOS store page in the shipped settings: the platform is not named, no empty "iOS:".
  EXPECT_EQ(dev.share->shared[0].text,
            "I want to play Quorlani with you! Please install from Android: " + android +
                " Start game and go to Private Online Multiplayer mode and enter Room code 40512877. Believe me "
                "you gonna love this game!!");
}

TEST(Share, TheInvitationNamesTheGamesOwnAddress) {
  Phone dev;
  // The cast is unchecked and holds only while the device's host is the recording one.
  auto& host = static_cast<headless::RecordingHost&>(dev->host());
  // Set after the menu has opened, so the address is read when the message is built. It adds the
  // closing sentence, which the message in the test above does not have.
  host.appAddress = "https://play.quorlani.example/games/";
  NetworkManager::Instance()->m_secretkeyInputField->SetText("40512877");
  NetworkManager::Instance()->OnShareBtnClick();
  ASSERT_EQ(dev.share->shared.size(), 1u);
  const std::string& text = dev.share->shared[0].text;
  // rfind with position 0 looks at the start only, so this is a test for how the text begins.
  EXPECT_EQ(text.rfind("I want to play Quorlani with you! Please install from Android: https://play.google.com/", 0), 0u);
  EXPECT_NE(text.find("enter Room code 40512877. Believe me you gonna love this game!!"), std::string::npos);
  const std::string tail = " Play in your browser: https://play.quorlani.example/games/";
  // The sizes are unsigned, so a shorter text would make the subtraction below wrap round.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("iOS"), std::string::npos);
}

TEST(Share, PlaceholdersAreReplacedOnce) {
  struct Case {
    const char* label;
    std::string pattern;
    std::vector<std::string> values;
    std::string out;
  };
  const Case cases[] = {
      {"in any order", "{1}-{0}-{2}", {"a", "b", "c"}, "b-a-c"},
      {"a value that looks like a placeholder stays as it is", "{0} {1}", {"{1}", "x"}, "{1} x"},
      {"no such value", "{3} {0}", {"a"}, "{3} a"},
      {"braces that are not placeholders", "{a} {} {", {"z"}, "{a} {} {"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The pattern is gone through once and inserted values are not read again: "{0} {1}" with
    // "{1}" and "x" gives "{1} x", where replacing one index after the other would give "x x". An
    // index without a value stays as written.
    EXPECT_EQ(FormatPlaceholders(c.pattern, c.values), c.out);
  }
}

TEST(Share, WithoutAShareSheetNothingBreaks) {
  Options o;
  // With no sheet provided, sharing comes down to a log line.
  o.share = false;
  Phone dev(o);
  Share::ShareText("12345678");
  EXPECT_TRUE(dev->log().Contains("No share sheet on this device"));
}

}  // namespace
}  // namespace quorlani
