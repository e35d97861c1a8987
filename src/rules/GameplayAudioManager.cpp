/*
 * Chooses a clip by number and plays it on the source for its kind of sound. UseBuiltClips fills
 * the clip lists that the play methods index; a source that is not set makes its method do
 * nothing.
 */
#include "rules/GameplayAudioManager.hpp"

#include <string>

#include "protocol/PrizeKind.hpp"

namespace quorlani {

void GameplayAudioManager::Awake() { Instance = this; }

void GameplayAudioManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void GameplayAudioManager::UseBuiltClips(CallerVoice voice) {
  const std::string folder = std::string(CallerVoiceClips(voice)) + "/";
  // 91 entries, so that a called number is its own index: 90 reads entry 90, and entry 0 stays
  // blank.
  m_audioClips.assign(91, AudioClip{});
  for (int k = 1; k <= 90; ++k) m_audioClips[static_cast<std::size_t>(k)] = AudioClip{folder + std::to_string(k)};
  // Without this a second call, for another voice, would append the prizes again.
  m_prizesname.clear();
  for (std::size_t k = 0; k < kPrizeKindCount; ++k) m_prizesname.push_back(AudioClip{"prizes/" + std::to_string(k)});
  m_scratchclip = AudioClip{"sfx/scratch"};
  m_booggiesound = AudioClip{"sfx/bogey"};
}

void GameplayAudioManager::PlayNumbersound(int index) {
  if (!m_numberAudiosrc) return;
  // The index is not checked here: the list must be filled and the number within it.
  m_numberAudiosrc->clip = m_audioClips[static_cast<std::size_t>(index)];
  m_numberAudiosrc->Play();
}

void GameplayAudioManager::OnplayPrizesSound(int index) {
  if (!m_Voice_src) return;
  m_Voice_src->clip = m_prizesname[static_cast<std::size_t>(index)];
  m_Voice_src->Play();
}

void GameplayAudioManager::OnplayBoggieeSound() {
  if (!m_Voice_src) return;
  m_Voice_src->clip = m_booggiesound;
  m_Voice_src->Play();
}

void GameplayAudioManager::OnPlayScractchsound() {
  if (sfx) sfx->PlayOneShot(m_scratchclip);
}

}  // namespace quorlani
