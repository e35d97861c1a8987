/*
 * Plays the menu's music on one source, button clicks on a second and the other effects on a
 * third, and switches music or effects off by volume alone. Awake publishes the manager for the
 * device, then Start applies the player's stored choices and sets the music looping. A source that
 * is not set is skipped.
 */
#include "shell/AudioManager.hpp"

#include "shell/PlayerChoices.hpp"

namespace quorlani {

void AudioManager::Awake() { instance = this; }

void AudioManager::OnDestroy() {
  // A newer manager may already hold the slot; its registration must survive the end of an older
  // one.
  if (instance() == this) instance = nullptr;
}

void AudioManager::Start() {
  // The switches as the player left them, in this run or an earlier one.
  if (!PlayerChoices::EffectsOn(device())) mutesfx();
  if (!m_BGAudioSource) return;
  // Muting comes before Play, so no music is heard first. The loop still runs at volume 0, which
  // is why UnmuteMusic needs no restart.
  if (!PlayerChoices::MusicOn(device())) muteMusic();
  m_BGAudioSource->clip = m_BGAudioClip;
  m_BGAudioSource->loop = true;
  m_BGAudioSource->Play();
}

void AudioManager::PlayOn(AudioSource* source, const AudioClip& clip) {
  if (!source) return;
  source->clip = clip;
  source->Play();
}

void AudioManager::ButtonClick() { PlayOn(m_ButtonAudioSource, m_Button); }
void AudioManager::SpinWheelPlay() { PlayOn(m_SFXAudioSource, m_SpinWheel); }
void AudioManager::SpinWheelStop() {
  // Wheel, coins, tada and tickets share this source, so this stops whichever of them is playing.
  if (m_SFXAudioSource) m_SFXAudioSource->Stop();
}
void AudioManager::CoinsCollectPlay() { PlayOn(m_SFXAudioSource, m_Coins); }
void AudioManager::TadaPlay() { PlayOn(m_SFXAudioSource, m_Tada); }

void AudioManager::PlayingTicketsPlay(int index) {
  if (index < 0 || index >= static_cast<int>(m_PlayingTickets.size())) return;
  PlayOn(m_SFXAudioSource, m_PlayingTickets[static_cast<std::size_t>(index)]);
}

void AudioManager::muteMusic() {
  if (m_BGAudioSource) m_BGAudioSource->SetVolume(0);
}
void AudioManager::UnmuteMusic() {
  if (m_BGAudioSource) m_BGAudioSource->SetVolume(0.5f);
}

void AudioManager::mutesfx() {
  for (AudioSource* s : {m_SFXAudioSource, m_ButtonAudioSource})
    if (s) s->SetVolume(0);
}
void AudioManager::Unmutesfx() {
  for (AudioSource* s : {m_SFXAudioSource, m_ButtonAudioSource})
    if (s) s->SetVolume(1);
}

}  // namespace quorlani
