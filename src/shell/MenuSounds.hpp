#pragma once
#include "platform/Runtime.hpp"

namespace quorlani {

// The menu's sound effects. The menu's audio controller registers itself as the player; until one
// does, the effects play on the menu's own effects source.
class MenuEffects {
 public:
  virtual ~MenuEffects() = default;
  virtual void SpinWheelPlay() = 0;
  virtual void SpinWheelStop() = 0;
  virtual void CoinsCollectPlay() = 0;
  virtual void TadaPlay() = 0;
  virtual void PlayingTicketsPlay(int index) = 0;
};

struct MenuSounds {
  static inline PerDevice<MenuEffects*> player;
  static void SpinWheelPlay();
  static void SpinWheelStop();
  static void CoinsCollectPlay();
  static void TadaPlay();
  static void PlayingTicketsPlay(int index);
};

// Plays the effects on one audio source of its element: "sfx/spinwheel", "sfx/coins", "sfx/tada",
// "sfx/ticket1" .. "sfx/ticket3".
class MenuEffectsSource : public Behaviour, public MenuEffects {
 public:
  void Awake() override;
  void OnDestroy() override;
  void SpinWheelPlay() override { PlayClip("sfx/spinwheel"); }
  void SpinWheelStop() override;
  void CoinsCollectPlay() override { PlayClip("sfx/coins"); }
  void TadaPlay() override { PlayClip("sfx/tada"); }
  void PlayingTicketsPlay(int index) override;

 private:
  void PlayClip(const std::string& clip);
  AudioSource* source_ = nullptr;
};

}  // namespace quorlani
