/*
 * Opens the main menu on a headless device, works the settings panel's controls and reads the
 * effect from the recorded audio, the opened addresses, the stored settings and the elements
 * themselves. SettingsPhone does the opening, and Audio() then reaches the running AudioManager,
 * so a device has to exist first. Tests about a restart hand one MemorySettingsStore to two phones
 * in turn, the first destroyed before the second opens. A scene load is followed by a frame before
 * the new scene is read.
 */
#include <gtest/gtest.h>

#include "rules/GameplayAudioManager.hpp"
#include "shell/AudioManager.hpp"
#include "shell/GameSettings.hpp"
#include "shell/MainMenu.hpp"
#include "shell/UIEventHandlers.hpp"
#include "services/ServicesKit.hpp"

namespace quorlani {
namespace {

using servicestest::Options;
using servicestest::Phone;

// Looks the instance up at each call, because tests load scenes and build several devices, and a
// kept pointer could outlive its manager. The result is dereferenced unchecked, so call it while
// the menu is loaded.
AudioManager& Audio() { return *AudioManager::instance(); }

// A Phone that ends its constructor with the settings panel up. MainMenu::Instance() is used only
// after the Phone base has run Open(), and the extra frame lets the panel appear before a test
// looks for its controls.
struct SettingsPhone : Phone {
  explicit SettingsPhone(Options o = Quiet()) : Phone(std::move(o)) {
    MainMenu::Instance()->OnshowSettings();
    Frame();
  }
  // Leaves ads and purchases out but keeps login, sharing and the stored guest login, so the menu
  // opens with the player already known. Restart tests start from these options and add a shared
  // store.
  static Options Quiet() {
    Options o;
    o.ads = o.purchases = false;
    return o;
  }
  // Asks the recording audio back end for the volume by source id, so the check covers what was
  // passed on to the device and not just the component's own field.
  float VolumeOf(AudioSource* s) { return headless().audio().volumeOf(s->sourceId()); }
  // This is the panel's component, reached as dev.settings(); dev->settings() is the device's key
  // and value store. The panel must be on show, since the lookup is dereferenced unchecked.
  GameSettings& settings() { return *device().Find("SettingPanel")->GetComponent<GameSettings>(); }
};

TEST(AudioManager, TheMenuMusicStartsWithTheMenu) {
  SettingsPhone dev;
  EXPECT_TRUE(Audio().m_BGAudioSource->isPlaying());
  EXPECT_EQ(Audio().m_BGAudioSource->clip.name, "music/menu");
  EXPECT_TRUE(Audio().m_BGAudioSource->loop);
  EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_BGAudioSource), 0.4f);  // as the scene sets it up
}

TEST(GameSettings, MusicOffThenOnGivesZeroThenHalf) {
  SettingsPhone dev;
  Element* music = dev.Find("MusicButton");
  EXPECT_EQ(music->sprite(), "music-on");
  ASSERT_TRUE(music->Press());
  EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_BGAudioSource), 0);
  EXPECT_FALSE(dev.settings().m_musicactive);
  EXPECT_EQ(music->sprite(), "music-off");
  ASSERT_TRUE(music->Press());
  // The volume goes 0.4, 0, 0.5: switching back on sets a half and does not bring back the scene's
  // 0.4. A menu loaded afterwards starts at 0.4 again, as the restart test checks.
  EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_BGAudioSource), 0.5f);
  EXPECT_EQ(music->sprite(), "music-on");
  EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_SFXAudioSource), 1);
}

TEST(GameSettings, EffectsOffSilencesEffectsAndClicksNotMusic) {
  SettingsPhone dev;
  auto& rec = dev.headless().audio();
  // Drops the sounds recorded while the menu opened, so that events()[0] below is the click of
  // this press.
  rec.Clear();
  ASSERT_TRUE(dev.Press("SfxButton"));
  // The click starts first, at the volume in force before the switch.
  ASSERT_GE(rec.events().size(), 2u);
  EXPECT_EQ(rec.events()[0].op, "play");
  EXPECT_EQ(rec.events()[0].clip, "sfx/button");
  EXPECT_FLOAT_EQ(rec.events()[0].volume, 1);
  EXPECT_EQ(dev.Find("SfxButton")->sprite(), "sfx-off");
  for (AudioSource* s : {Audio().m_SFXAudioSource, Audio().m_ButtonAudioSource}) EXPECT_FLOAT_EQ(dev.VolumeOf(s), 0);
  EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_BGAudioSource), 0.4f);
  EXPECT_TRUE(Audio().m_BGAudioSource->isPlaying());
  // Cleared again so the loop sees just the four calls that follow. A silenced sound may still be
  // recorded as started; what counts is that its volume is 0.
  rec.Clear();
  Audio().SpinWheelPlay();
  Audio().CoinsCollectPlay();
  Audio().TadaPlay();
  Audio().ButtonClick();
  for (const auto& e : rec.events()) EXPECT_FLOAT_EQ(e.volume, 0) << e.clip;
  ASSERT_TRUE(dev.Press("SfxButton"));
  for (AudioSource* s : {Audio().m_SFXAudioSource, Audio().m_ButtonAudioSource}) EXPECT_FLOAT_EQ(dev.VolumeOf(s), 1);
}

TEST(GameSettings, TheSwitchesKeepTheirStateAcrossVisitsMatchesAndRuns) {
  std::shared_ptr<SettingsStore> store = std::make_shared<MemorySettingsStore>();
  Options o = SettingsPhone::Quiet();
  // The copied options share the pointer, so both phones built from `o` read and write one store.
  o.device.sharedSettings = store;
  {
    // The inner scope destroys this device before the next one starts, so the later checks can
    // rest on the store alone.
    SettingsPhone dev(o);
    dev.Press("MusicButton");
    dev.Press("SfxButton");
    dev->scenes().LoadScene("Game");  // a match in between
    dev.Frame();
    // The match has its own three sources, apart from the menu's, and they must start at the
    // stored effects setting.
    for (const char* voice : {"NumberVoice", "Effects", "PrizeVoice"})
      EXPECT_FLOAT_EQ(dev.Find(voice)->GetComponent<AudioSource>()->volume(), 0) << voice;
    auto& rec = dev.headless().audio();
    rec.Clear();
    GameplayAudioManager::Instance()->PlayNumbersound(7);  // the caller's voice
    // Guards the back() calls below, which need at least one event.
    ASSERT_FALSE(rec.events().empty());
    EXPECT_EQ(rec.events().back().clip, "numbers/7");
    EXPECT_FLOAT_EQ(rec.events().back().volume, 0);
    dev->scenes().LoadScene("MainMenu");
    dev.Frame();
    EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_BGAudioSource), 0);
    EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_SFXAudioSource), 0);
    EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_ButtonAudioSource), 0);
  }
  SettingsPhone again(o);  // the next start of the app (a reload)
  EXPECT_FLOAT_EQ(again.VolumeOf(Audio().m_BGAudioSource), 0);
  EXPECT_FLOAT_EQ(again.VolumeOf(Audio().m_SFXAudioSource), 0);
  EXPECT_FALSE(again.settings().m_musicactive);
  EXPECT_FALSE(again.settings().m_sfx_active);
  EXPECT_EQ(again.Find("MusicButton")->sprite(), "music-off");
  EXPECT_EQ(again.Find("SfxButton")->sprite(), "sfx-off");
  ASSERT_TRUE(again.Press("MusicButton"));
  ASSERT_TRUE(again.Press("SfxButton"));
  // After the press the music would stand at 0.5; loading the menu again sets the source up
  // afresh, which gives the 0.4 expected below.
  again->scenes().LoadScene("MainMenu");
  again.Frame();
  EXPECT_FLOAT_EQ(again.VolumeOf(Audio().m_BGAudioSource), 0.4f);  // back on: as the scene sets it up
  EXPECT_FLOAT_EQ(again.VolumeOf(Audio().m_SFXAudioSource), 1);
}

TEST(GameSettings, TheCallersVoiceIsOneChoiceKeptForTheMatchesAndTheNextRun) {
  std::shared_ptr<SettingsStore> store = std::make_shared<MemorySettingsStore>();
  Options o = SettingsPhone::Quiet();
  o.device.sharedSettings = store;
  // Joins the names of the voice toggles that are on. Two on at once would give, say, "VoicePlain
  // VoiceHindi" and fail the comparison, so each check also proves that the choice is exclusive.
  auto on = [](Phone& dev) {
    std::string out;
    for (const char* name : {"VoicePlain", "VoiceTraditional", "VoiceHindi"})
      if (dev.Find(name)->isOn()) out += (out.empty() ? "" : " ") + std::string(name);
    return out;
  };
  {
    SettingsPhone dev(o);
    EXPECT_EQ(on(dev), "VoicePlain") << "the plain numbers, as before";
    EXPECT_EQ(dev.Find("VoiceTraditional")->text(), "Traditional calls");
    dev.Find("VoiceTraditional")->SetIsOn(true);
    EXPECT_EQ(on(dev), "VoiceTraditional");
    dev.Find("VoiceTraditional")->SetIsOn(false);  // the one that is on stays on
    EXPECT_EQ(on(dev), "VoiceTraditional");
    dev.Find("VoiceHindi")->SetIsOn(true);
    EXPECT_EQ(on(dev), "VoiceHindi");
    // Leaves a choice other than the default in the store, so the match and the next run cannot
    // pass by falling back to the plain voice.
    dev.Find("VoiceTraditional")->SetIsOn(true);
    dev->scenes().LoadScene("Game");
    dev.Frame();
    auto& rec = dev.headless().audio();
    rec.Clear();
    // The chosen voice picks the clip's folder: 88 gives "traditional/88" here, while 7 in the
    // plain voice gives "numbers/7" in the test above.
    GameplayAudioManager::Instance()->PlayNumbersound(88);
    ASSERT_FALSE(rec.events().empty());
    EXPECT_EQ(rec.events().back().clip, "traditional/88");
  }
  SettingsPhone again(o);  // the next start of the app
  EXPECT_EQ(on(again), "VoiceTraditional");
}

TEST(GameSettings, TheMatchsSoundSwitchSilencesTheCallerAndIsKept) {
  SettingsPhone dev;
  dev->scenes().LoadScene("Game");
  dev.Frame();
  Element* sound = dev.Find("MatchSound");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->isOn());
  AudioSource* voice = dev.Find("NumberVoice")->GetComponent<AudioSource>();
  EXPECT_FLOAT_EQ(dev.VolumeOf(voice), 1);
  // Set inside the match and read back in the menu below: the effects go to 0 while the music
  // stays at 0.4, so this switch stands for the effects setting and not for sound as a whole.
  sound->SetIsOn(false);
  for (const char* name : {"NumberVoice", "Effects", "PrizeVoice"})
    EXPECT_FLOAT_EQ(dev.VolumeOf(dev.Find(name)->GetComponent<AudioSource>()), 0) << name;
  dev->scenes().LoadScene("MainMenu");
  dev.Frame();
  EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_SFXAudioSource), 0);  // the menu's effects follow the same switch
  EXPECT_FLOAT_EQ(dev.VolumeOf(Audio().m_BGAudioSource), 0.4f);
}

TEST(GameSettings, LargeNumbersAreKeptAndMarkEveryScene) {
  SettingsPhone dev;
  // Pads the class list with a space at both ends so the class is matched as a whole word:
  // "large-numbers" alone matches, "x-large-numbers" does not. The scenes' root elements carry the
  // scene's name.
  auto large = [&](const std::string& root) {
    const std::string style = " " + dev.Find(root)->styleClass() + " ";
    return style.find(" large-numbers ") != std::string::npos;
  };
  EXPECT_FALSE(large("MainMenu"));
  Element* toggle = dev.Find("LargeNumbers");
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(toggle->Press());
  EXPECT_TRUE(toggle->isOn());
  EXPECT_TRUE(large("MainMenu"));
  dev->scenes().LoadScene("Game");
  dev.Frame();
  EXPECT_TRUE(large("Game"));
  EXPECT_TRUE(dev.Find("MatchLargeNumbers")->isOn());
  // The class must go at once, without a frame or a scene load, and the change made in the match
  // must still hold when the menu is loaded again.
  dev.Find("MatchLargeNumbers")->SetIsOn(false);
  EXPECT_FALSE(large("Game"));
  dev->scenes().LoadScene("MainMenu");
  dev.Frame();
  EXPECT_FALSE(large("MainMenu"));
}

TEST(GameSettings, EachControlClicksAndDoesItsPart) {
  const std::string store = GameSettings::StoreLink();
  struct Case {
    const char* label;
    const char* control;
    const char* screen;  // shown over the menu, or ""
    std::string opened;  // the address opened, or ""
  };
  const Case cases[] = {
      {"credits", "CreditsButton", "CreditsPanel", ""},
      {"help", "HelpButton", "HelpSupport", ""},
      {"tutorial", "TutorialButton", "TutorialScreen", ""},
      {"privacy policy", "PrivacyButton", "", ServicesConfig::Shipped().privacyPolicy},
      {"rate us", "RateUsButton", "", "https://play.google.com/store/apps/details?id=com.quorlani.tambola"},
  };
  // A new phone for each row keeps the sounds and opened addresses of one control out of the next
  // row's checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsPhone dev;
    // Remembered because an information screen is laid over the current one and must not replace
    // it as the current screen.
    const std::string base = dev.screens().curentscreen;
    dev.headless().audio().Clear();
    ASSERT_TRUE(dev.Press(c.control));
    ASSERT_FALSE(dev.headless().audio().events().empty());
    EXPECT_EQ(dev.headless().audio().events()[0].clip, "sfx/button");
    if (*c.screen) {
      EXPECT_TRUE(dev.Shown(c.screen));
      EXPECT_EQ(dev.screens().curentscreen, base);  // shown on top
    }
    // Compares the whole list, so a row with no address also proves that nothing was opened, and a
    // row with one that it was opened once.
    const auto& urls = dev.headless().host().openedUrls;
    EXPECT_EQ(urls, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  }
  EXPECT_EQ(store, "https://play.google.com/store/apps/details?id=com.quorlani.tambola");
}

TEST(GameSettings, OnlyWebAndStoreAddressesAreOpened) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://quorlani.example/privacy", true},
      {"market://details?id=com.quorlani.tambola", true},
      {"javascript:alert(1)", false},
      {"http://quorlani.example/privacy", false},
      {"https://quorlani.example/a b", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SettingsPhone dev;
    // Replaces the address on the live panel, so the check is made when the button is pressed. The
    // refused rows cover a script address, plain http, a space inside and an empty string.
    dev.settings().privacypolicyurl = c.url;
    dev.Press("PrivacyButton");
    EXPECT_EQ(dev.headless().host().openedUrls.size(), c.opened ? 1u : 0u);
  }
}

TEST(GameSettings, TheInformationScreensSayHowToPlay) {
  SettingsPhone dev;
  dev.Press("TutorialButton");
  Element* tutorial = dev.Find("TutorialScreen");
  ASSERT_NE(tutorial, nullptr);
  std::string all;
  // The line break between texts keeps a phrase from being matched across two neighbouring
  // elements.
  for (Element* e : tutorial->FindDescendant("Page")->children()) all += e->text() + "\n";
  for (const char* needed : {"3 rows and 9 columns", "15 numbers", "bogey", "Early five", "Early seven", "Temperature",
                             "Four corners", "Bamboo", "I love you", "Top line", "Middle line", "Bottom line",
                             "Breakfast", "Lunch", "Dinner", "Full house", "5000 coins"})
    EXPECT_NE(all.find(needed), std::string::npos) << needed;
  dev.Press("CreditsButton");
  dev.Frame();
  EXPECT_EQ(dev.Find("CreditsPanel")->FindDescendant("Version")->text(), "Version 1");
}

TEST(UIEventHandlers, RunsItsActionsOnceInOrder) {
  // A bare device is enough here, as no menu is involved.
  testkit::TestDevice dev;
  std::vector<int> ran;
  auto* h = Element::Create("Panel")->AddComponent<UIEventHandlers>();
  h->actions = {[&] { ran.push_back(1); }, [&] { ran.push_back(2); }};
  // Time runs on before the whole list is compared, so a second run, giving 1, 2, 1, 2, would
  // fail.
  dev.Advance(0.2);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  Element::Create("Empty")->AddComponent<UIEventHandlers>();
  dev.Frame();
  // With no actions set the component logs this text. It is matched as written, so a change of
  // wording has to be made in both places.
  EXPECT_TRUE(dev->log().Contains("An event has to specified"));
}

}  // namespace
}  // namespace quorlani
