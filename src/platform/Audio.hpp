#pragma once
#include <cstdint>
#include <string>

#include "platform/Behaviour.hpp"

namespace quorlani {

// A sound by name; the platform maps names to files ("numbers/42", "sfx/scratch").
struct AudioClip {
  std::string name;
  bool empty() const { return name.empty(); }
  bool operator==(const AudioClip&) const = default;
};

// What a platform offers to play sounds. Sources are numbered by the runtime.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void Play(std::uint32_t source, const AudioClip& clip, float volume, bool loop) = 0;
  virtual void PlayOneShot(std::uint32_t source, const AudioClip& clip, float volume) = 0;
  virtual void Stop(std::uint32_t source) = 0;
  virtual void SetVolume(std::uint32_t source, float volume) = 0;
  virtual bool IsPlaying(std::uint32_t source) const = 0;
};

// An audio player component: one current clip (Play stops what was playing) plus one-shots that
// never interrupt it.
class AudioSource : public Behaviour {
 public:
  AudioClip clip;
  bool loop = false;
  bool playOnAwake = false;

  void Awake() override;
  void OnDestroy() override;

  void Play();
  void Stop();
  void PlayOneShot(const AudioClip& c, float volumeScale = 1.f);
  bool isPlaying() const;
  float volume() const { return volume_; }
  void SetVolume(float v);
  std::uint32_t sourceId() const { return source_; }

 private:
  std::uint32_t source_ = 0;
  float volume_ = 1.f;
};

}  // namespace quorlani
