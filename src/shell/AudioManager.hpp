#pragma once
#include <string>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// The main menu's music and sound effects, and the two switches' volumes. One per main menu;
// the newest is `instance`. Starting a player stops what it was playing.
class AudioManager : public Behaviour {
 public:
  static inline PerDevice<AudioManager*> instance;

  AudioSource* m_BGAudioSource = nullptr;
  AudioClip m_BGAudioClip{"music/menu"};
  AudioSource* m_ButtonAudioSource = nullptr;
  AudioClip m_Button{"sfx/button"};
  AudioSource* m_SFXAudioSource = nullptr;
  AudioClip m_SpinWheel{"sfx/spinwheel"};
  AudioClip m_Coins{"sfx/coins"};
  AudioClip m_Tada{"sfx/tada"};
  std::vector<AudioClip> m_PlayingTickets{{"sfx/ticket1"}, {"sfx/ticket2"}, {"sfx/ticket3"}};

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void ButtonClick();
  void SpinWheelPlay();
  void SpinWheelStop();
  void CoinsCollectPlay();
  void TadaPlay();
  void PlayingTicketsPlay(int index);
  void muteMusic();
  void UnmuteMusic();
  void mutesfx();
  void Unmutesfx();

 private:
  static void PlayOn(AudioSource* source, const AudioClip& clip);
};

}  // namespace quorlani
