#pragma once
#include "platform/Runtime.hpp"
#include "rules/CallerVoice.hpp"

namespace quorlani {

// The player's own sound and display choices, kept in the device's settings store so that they
// hold across matches and reloads: effects (every effect, the button clicks and the caller's
// voice), music, large numbers on the tickets and the board, who calls the numbers, and whether
// the players' reactions show.
struct PlayerChoices {
  static bool EffectsOn(Device& d);
  static bool MusicOn(Device& d);
  static bool LargeNumbers(Device& d);
  static void SetEffectsOn(Device& d, bool on);
  static void SetMusicOn(Device& d, bool on);
  static void SetLargeNumbers(Device& d, bool on);
  // Other players' reactions in a match (off: this phone shows none).
  static bool ReactionsShown(Device& d);
  static void SetReactionsShown(Device& d, bool on);
  static CallerVoice Voice(Device& d);
  static void SetVoice(Device& d, CallerVoice voice);

  // The style word a scene's root carries while large numbers are chosen.
  static constexpr const char* kLargeNumbersStyle = "large-numbers";
  // Adds or takes away that word on `root`'s style.
  static void StyleRoot(Element* root, bool large);
};

}  // namespace quorlani
