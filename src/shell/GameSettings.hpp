#pragma once
#include <string>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// The main menu's settings panel: effects and music switches, large numbers, the caller's voice,
// credits, help,
// tutorial, privacy policy, rate the app, and Facebook logout. The switches are kept in the
// settings store (PlayerChoices): a match, a reload or the next visit finds them as they were left.
class GameSettings : public Behaviour {
 public:
  Element* m_logoutbutton = nullptr;
  Element* m_privacypolicy = nullptr;
  Element* m_sfxcontrol = nullptr;
  Element* m_musicControl = nullptr;
  Element* m_creditBtn = nullptr;
  Element* m_helpsupporturl = nullptr;  // the help button
  Element* m_tutorial = nullptr;
  Element* m_rateus = nullptr;
  Element* m_largeNumbers = nullptr;  // a switch
  std::vector<Element*> m_voiceChoices;  // one switch per caller voice, in CallerVoice order; one is on

  std::string m_sfxon = "sfx-on", m_sfxoff = "sfx-off", m_musicon = "music-on", _m_musicoff = "music-off";
  bool m_sfx_active = true;
  bool m_musicactive = true;

  std::string privacypolicyurl;  // settings (data/Services.json)
  std::string rateusurl;

  GameSettings();
  void Start() override;

  void sfxControl();
  void musicControl();
  void LargeNumbersControl(bool on);
  void CallerVoiceControl(int voice);
  void OnCredits();
  void OnHelp();
  void OnTutorial();
  void OnPrivacyPolicy();
  void OnRateUs();
  void OnLogout();

  // The app's page in the phone's app store.
  static std::string StoreLink();

 private:
  void Open(const std::string& url);
  bool attached_ = false;
};

}  // namespace quorlani
