#pragma once
#include "platform/Audio.hpp"

namespace quorlani::web {

// Audio with Web Audio. A clip "numbers/42" is the file sounds/numbers/42.<hash>.opus (or .mp3 where
// the browser cannot play Opus); clips that the build did not ship (the build's sounds/index.*.json
// lists those it did) are silent, never fetched. Browsers
// start audio only after a gesture: the context is made on the first tap or key, and a looping
// clip asked for before then starts at that moment.
class WebAudio : public AudioBackend {
 public:
  void Play(std::uint32_t source, const AudioClip& clip, float volume, bool loop) override;
  void PlayOneShot(std::uint32_t source, const AudioClip& clip, float volume) override;
  void Stop(std::uint32_t source) override;
  void SetVolume(std::uint32_t source, float volume) override;
  bool IsPlaying(std::uint32_t source) const override;
};

}  // namespace quorlani::web
