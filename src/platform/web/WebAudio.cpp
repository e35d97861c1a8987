/*
 * Forwards audio calls to the page's audio part, which knows a sound by its source id and a clip
 * by its name. No playing state is kept here, so IsPlaying asks the page each time.
 */
#include "platform/web/WebAudio.hpp"

#include "platform/web/Browser.hpp"

namespace quorlani::web {

void WebAudio::Play(std::uint32_t source, const AudioClip& clip, float volume, bool loop) {
  Browser("audio").call<void>("play", source, clip.name, volume, loop);
}

void WebAudio::PlayOneShot(std::uint32_t source, const AudioClip& clip, float volume) {
  Browser("audio").call<void>("oneShot", source, clip.name, volume);
}

void WebAudio::Stop(std::uint32_t source) { Browser("audio").call<void>("stop", source); }

void WebAudio::SetVolume(std::uint32_t source, float volume) {
  Browser("audio").call<void>("setVolume", source, volume);
}

bool WebAudio::IsPlaying(std::uint32_t source) const { return Browser("audio").call<bool>("isPlaying", source); }

}  // namespace quorlani::web
