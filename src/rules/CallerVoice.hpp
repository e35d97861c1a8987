#pragma once
#include <string>

namespace quorlani {

// Who calls the numbers: the plain numbers, the traditional calls in English (each number with
// its call first), or the numbers in Hindi. The player's choice, kept with the sound switches.
enum class CallerVoice { Plain = 0, Traditional = 1, Hindi = 2 };

inline constexpr int kCallerVoiceCount = 3;

// The voice with this stored number; anything unknown is the plain caller.
CallerVoice CallerVoiceFrom(int stored);
// The folder of the voice's built clips: "numbers", "traditional", "hindi" (clip "<folder>/<n>").
const char* CallerVoiceClips(CallerVoice voice);
// How the settings name the voice.
const char* CallerVoiceName(CallerVoice voice);
// The words shown with number `n`: its traditional call, its Hindi word, or nothing for the plain
// caller (the number is shown anyway). Empty outside 1..90.
std::string CallCaption(CallerVoice voice, int n);

}  // namespace quorlani
