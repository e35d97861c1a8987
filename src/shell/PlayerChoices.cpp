/*
 * Keeps the player's switches and caller voice as integers in the device's settings store, and
 * puts the large-numbers style on an element. Getters read the store each time, so a change is
 * seen by the next reader; setters write and save at once.
 */
#include "shell/PlayerChoices.hpp"

#include <algorithm>
#include <string_view>

namespace quorlani {
namespace {

// Renaming a key orphans the value saved under it, and the player falls back to the default.
constexpr const char* kEffects = "soundEffectsOn";
constexpr const char* kMusic = "musicOn";
constexpr const char* kLarge = "largeNumbers";
constexpr const char* kVoice = "callerVoice";
constexpr const char* kReactions = "reactionsShown";

// A key never stored yields the given default; any value other than 0 counts as on.
bool Get(Device& d, const char* key, bool otherwise) { return d.settings().GetInt(key, otherwise ? 1 : 0) != 0; }

void Set(Device& d, const char* key, bool on) {
  d.settings().SetInt(key, on ? 1 : 0);
  d.settings().Save();  // a switch flipped just before the tab closes is still kept
}

}  // namespace

bool PlayerChoices::EffectsOn(Device& d) { return Get(d, kEffects, true); }
bool PlayerChoices::MusicOn(Device& d) { return Get(d, kMusic, true); }
bool PlayerChoices::LargeNumbers(Device& d) { return Get(d, kLarge, false); }
void PlayerChoices::SetEffectsOn(Device& d, bool on) { Set(d, kEffects, on); }
void PlayerChoices::SetMusicOn(Device& d, bool on) { Set(d, kMusic, on); }
void PlayerChoices::SetLargeNumbers(Device& d, bool on) { Set(d, kLarge, on); }
bool PlayerChoices::ReactionsShown(Device& d) { return Get(d, kReactions, true); }
void PlayerChoices::SetReactionsShown(Device& d, bool on) { Set(d, kReactions, on); }
CallerVoice PlayerChoices::Voice(Device& d) { return CallerVoiceFrom(d.settings().GetInt(kVoice, 0)); }
void PlayerChoices::SetVoice(Device& d, CallerVoice voice) {
  d.settings().SetInt(kVoice, static_cast<int>(voice));
  d.settings().Save();
}

// Rebuilds the class list without the large-numbers class, then adds it at the end if wanted, so
// repeated calls never pile it up. With L for that class, "menu L wide" becomes "menu wide L" when
// large and "menu wide" when not.
void PlayerChoices::StyleRoot(Element* root, bool large) {
  if (!root) return;
  // Split by hand: a string stream would bring the whole of iostreams into the menu's first frame.
  const std::string& classes = root->styleClass();
  std::string out;
  std::size_t at = 0;
  while (at < classes.size()) {
    const std::size_t begin = classes.find_first_not_of(" \t\n\r\f\v", at);
    if (begin == std::string::npos) break;
    // The last word has no blank after it; the search then gives npos, which min turns into the
    // string's length.
    const std::size_t end = std::min(classes.find_first_of(" \t\n\r\f\v", begin), classes.size());
    const std::string_view word(classes.data() + begin, end - begin);
    // Whole words are compared, so a longer class name that merely contains this one stays.
    if (word != kLargeNumbersStyle) out.append(out.empty() ? "" : " ").append(word);
    at = end;
  }
  if (large) out += (out.empty() ? "" : " ") + std::string(kLargeNumbersStyle);
  root->SetStyle(out);
}

}  // namespace quorlani
