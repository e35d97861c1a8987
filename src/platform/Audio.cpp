/*
 * Sends each audio source's calls to its device's sound backend under a number drawn from a
 * per-device counter; 0 means none has been drawn yet.
 */
#include "platform/Audio.hpp"

#include "platform/Device.hpp"

namespace quorlani {

namespace {
PerDevice<std::uint32_t> g_nextSource{1};
}

void AudioSource::Awake() {
  source_ = g_nextSource()++;
  if (playOnAwake && !clip.empty()) Play();
}

void AudioSource::OnDestroy() {
  if (source_) device().audio().Stop(source_);
}

void AudioSource::Play() {
  if (!source_) source_ = g_nextSource()++;
  if (clip.empty()) return;
  device().audio().Play(source_, clip, volume_, loop);
}

void AudioSource::Stop() {
  if (source_) device().audio().Stop(source_);
}

void AudioSource::PlayOneShot(const AudioClip& c, float volumeScale) {
  if (!source_) source_ = g_nextSource()++;
  if (c.empty()) return;
  // The source's own volume scales the one-shot too: at volume 0.5 with a scale of 0.5 it plays at
  // 0.25.
  device().audio().PlayOneShot(source_, c, volume_ * volumeScale);
}

bool AudioSource::isPlaying() const { return source_ && device().audio().IsPlaying(source_); }

void AudioSource::SetVolume(float v) {
  volume_ = v < 0 ? 0 : (v > 1 ? 1 : v);
  if (source_) device().audio().SetVolume(source_, volume_);
}

}  // namespace quorlani
