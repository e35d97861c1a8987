/*
 * Passes the menu's effect calls to whichever player is registered for the device, and stays
 * silent when there is none. MenuEffectsSource is the fallback player, with one audio source for
 * all its effects, so a new effect replaces the one before.
 */
#include "shell/MenuSounds.hpp"

namespace quorlani {

void MenuSounds::SpinWheelPlay() {
  if (auto* p = player()) p->SpinWheelPlay();
}
void MenuSounds::SpinWheelStop() {
  if (auto* p = player()) p->SpinWheelStop();
}
void MenuSounds::CoinsCollectPlay() {
  if (auto* p = player()) p->CoinsCollectPlay();
}
void MenuSounds::TadaPlay() {
  if (auto* p = player()) p->TadaPlay();
}
void MenuSounds::PlayingTicketsPlay(int index) {
  if (auto* p = player()) p->PlayingTicketsPlay(index);
}

void MenuEffectsSource::Awake() {
  source_ = element()->GetComponent<AudioSource>();
  if (!source_) source_ = element()->AddComponent<AudioSource>();
  // A controller registered by the scene itself wins over this fallback.
  if (!MenuSounds::player()) MenuSounds::player = this;
}

void MenuEffectsSource::OnDestroy() {
  // Clears the slot only if this object holds it, leaving another player registered.
  if (MenuSounds::player() == this) MenuSounds::player = nullptr;
}

void MenuEffectsSource::SpinWheelStop() {
  if (source_) source_->Stop();
}

void MenuEffectsSource::PlayingTicketsPlay(int index) {
  if (index < 0 || index > 2) return;
  // Clip names count from 1, so index 0 plays "sfx/ticket1" and index 2 "sfx/ticket3".
  PlayClip("sfx/ticket" + std::to_string(index + 1));
}

void MenuEffectsSource::PlayClip(const std::string& clip) {
  if (!source_) return;
  source_->clip = AudioClip{clip};
  source_->Play();
}

}  // namespace quorlani
