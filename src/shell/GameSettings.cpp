/*
 * Connects the settings panel's controls to the stored choices, the audio manager, the other
 * screens and the browser. Start attaches the handlers once and sets switches and icons from
 * PlayerChoices. From then on a press plays the click, and a changed choice is stored and applied
 * at once. Links pass through Open, which checks the address before the host gets it. The managers
 * are looked up at the time of the press, and a missing one is skipped.
 */
#include "shell/GameSettings.hpp"

#include "services/FacebookManager.hpp"
#include "services/ServicesConfig.hpp"
#include "shell/AudioManager.hpp"
#include "shell/PlayerChoices.hpp"
#include "shell/screenManager.hpp"

namespace quorlani {

namespace {

void Click() {
  if (auto* a = AudioManager::instance()) a->ButtonClick();
}

void ShowOnly(const std::string& name) {
  if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly(name);
}

}  // namespace

// The policy address is copied once here, while the rate-the-app link is built anew at each press.
GameSettings::GameSettings() { privacypolicyurl = ServicesConfig::Shipped().privacyPolicy; }

std::string GameSettings::StoreLink() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  return FormatPlaceholders(c.rateUs, {c.packageId});
}

void GameSettings::Start() {
  // A second run would attach every handler again, and one press on the effects button would then
  // flip it twice and end where it began.
  if (attached_) return;
  attached_ = true;
  auto bind = [](Element* control, std::function<void()> f) {
    if (control) control->AddOnClick(std::move(f));
  };
  bind(m_sfxcontrol, [this] { sfxControl(); });
  bind(m_musicControl, [this] { musicControl(); });
  bind(m_creditBtn, [this] { OnCredits(); });
  bind(m_helpsupporturl, [this] { OnHelp(); });
  bind(m_tutorial, [this] { OnTutorial(); });
  bind(m_privacypolicy, [this] { OnPrivacyPolicy(); });
  bind(m_rateus, [this] { OnRateUs(); });
  bind(m_logoutbutton, [this] { OnLogout(); });
  m_sfx_active = PlayerChoices::EffectsOn(device());
  m_musicactive = PlayerChoices::MusicOn(device());
  if (m_largeNumbers) {
    m_largeNumbers->SetIsOnWithoutNotify(PlayerChoices::LargeNumbers(device()));
    m_largeNumbers->AddOnValueChanged([this](bool on) { LargeNumbersControl(on); });
  }
  for (std::size_t i = 0; i < m_voiceChoices.size(); ++i) {
    // Each handler captures its own copy of the index, which doubles as the voice's number.
    const int voice = static_cast<int>(i);
    m_voiceChoices[i]->SetIsOnWithoutNotify(static_cast<int>(PlayerChoices::Voice(device())) == voice);
    // The new state is ignored on purpose: pressing the lit switch turns it off, and
    // CallerVoiceControl has to light it again.
    m_voiceChoices[i]->AddOnValueChanged([this, voice](bool) { CallerVoiceControl(voice); });
  }
  if (m_sfxcontrol) m_sfxcontrol->SetSprite(m_sfx_active ? m_sfxon : m_sfxoff);
  if (m_musicControl) m_musicControl->SetSprite(m_musicactive ? m_musicon : _m_musicoff);
}

void GameSettings::sfxControl() {
  m_sfx_active = !m_sfx_active;
  // Stored before the audio manager is looked up, so the choice is kept even when there is none;
  // AudioManager::Start reads it later.
  PlayerChoices::SetEffectsOn(device(), m_sfx_active);
  Click();  // at the volume in force before the switch
  auto* a = AudioManager::instance();
  if (m_sfxcontrol) m_sfxcontrol->SetSprite(m_sfx_active ? m_sfxon : m_sfxoff);
  if (!a) return;
  if (m_sfx_active)
    a->Unmutesfx();
  else
    a->mutesfx();
}

void GameSettings::musicControl() {
  m_musicactive = !m_musicactive;
  PlayerChoices::SetMusicOn(device(), m_musicactive);
  // The click plays on the button source, which the music switch does not touch.
  Click();
  auto* a = AudioManager::instance();
  if (m_musicControl) m_musicControl->SetSprite(m_musicactive ? m_musicon : _m_musicoff);
  if (!a) return;
  if (m_musicactive)
    a->UnmuteMusic();
  else
    a->muteMusic();
}

void GameSettings::LargeNumbersControl(bool on) {
  Click();
  PlayerChoices::SetLargeNumbers(device(), on);
  // The style goes on the parent of this panel's element, not on the element itself; StyleRoot
  // accepts a null parent.
  PlayerChoices::StyleRoot(element()->parent(), on);
}

// The voice switches are one choice: the pressed one is on, the others off (pressing the one that
// is on keeps it on).
void GameSettings::CallerVoiceControl(int voice) {
  Click();
  PlayerChoices::SetVoice(device(), CallerVoiceFrom(voice));
  // Read back from the store, so the lit switch shows the voice that was kept rather than the raw
  // argument.
  const int chosen = static_cast<int>(PlayerChoices::Voice(device()));
  // Set without notifying, since a notification would call this method again from inside the loop.
  for (std::size_t i = 0; i < m_voiceChoices.size(); ++i)
    m_voiceChoices[i]->SetIsOnWithoutNotify(static_cast<int>(i) == chosen);
}

void GameSettings::OnCredits() {
  Click();
  ShowOnly("CreditsPanel");
}

void GameSettings::OnHelp() {
  Click();
  ShowOnly("HelpSupport");
}

void GameSettings::OnTutorial() {
  Click();
  ShowOnly("TutorialScreen");
}

void GameSettings::Open(const std::string& url) {
  // A refused address is logged and nothing opens.
  if (!IsOpenableAddress(url)) {
    Debug::LogError("Not opening the address '" + url + "': not a web or store address");
    return;
  }
  device().host().OpenURL(url);
}

void GameSettings::OnPrivacyPolicy() {
  Click();
  Open(privacypolicyurl);
}

void GameSettings::OnRateUs() {
  Click();
  rateusurl = StoreLink();
  Open(rateusurl);
}

void GameSettings::OnLogout() {
  Click();
  if (auto* fb = FacebookManager::Instance()) fb->OnfacebookLogout();
}

}  // namespace quorlani
