#pragma once
#include <vector>

#include "platform/Runtime.hpp"
#include "rules/CallerVoice.hpp"

namespace quorlani {

// Plays the number calls, the prize announcements, the bogey sound and the scratch sound.
// Number calls and announcements use separate players so one never cuts the other.
class GameplayAudioManager : public Behaviour {
 public:
  static inline PerDevice<GameplayAudioManager*> Instance;
  std::vector<AudioClip> m_audioClips;  // by the called number itself; entry 0 is never played
  std::vector<AudioClip> m_prizesname;  // by the prize kind's number
  AudioSource* m_numberAudiosrc = nullptr;
  AudioSource* sfx = nullptr;
  AudioSource* m_Voice_src = nullptr;
  AudioClip m_scratchclip;
  AudioClip m_booggiesound;

  void Awake() override;
  void OnDestroy() override;

  void PlayNumbersound(int index);
  void OnplayPrizesSound(int index);
  void OnplayBoggieeSound();
  void OnPlayScractchsound();

  // The clips as the build names them: "numbers/1".."numbers/90", "prizes/0".."prizes/12",
  // "sfx/scratch", "sfx/bogey"; the numbers in `voice` ("traditional/7", "hindi/7").
  void UseBuiltClips(CallerVoice voice = CallerVoice::Plain);
};

}  // namespace quorlani
