/*
 * Maps a stored number to a caller voice, and a voice to its clip folder, its settings name and
 * the caption of a number. Captions come from two shipped texts, split into lines on first need
 * and kept from then on.
 */
#include "rules/CallerVoice.hpp"

#include <sstream>
#include <vector>

namespace quorlani {

extern const char* const kShippedRhymes;
extern const char* const kShippedHindiNumbers;

namespace {

// One entry a line; entry k - 1 belongs to number k.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Text with CRLF line ends would otherwise leave a carriage return at the end of each caption.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

}  // namespace

CallerVoice CallerVoiceFrom(int stored) {
  return stored == 1 ? CallerVoice::Traditional : stored == 2 ? CallerVoice::Hindi : CallerVoice::Plain;
}

const char* CallerVoiceClips(CallerVoice voice) {
  switch (voice) {
    case CallerVoice::Traditional: return "traditional";
    case CallerVoice::Hindi: return "hindi";
    case CallerVoice::Plain: break;
  }
  return "numbers";
}

const char* CallerVoiceName(CallerVoice voice) {
  switch (voice) {
    case CallerVoice::Traditional: return "Traditional calls";
    case CallerVoice::Hindi: return "Hindi";
    case CallerVoice::Plain: break;
  }
  return "Plain numbers";
}

std::string CallCaption(CallerVoice voice, int n) {
  if (voice == CallerVoice::Plain || n < 1 || n > 90) return {};
  static const std::vector<std::string> rhymes = Lines(kShippedRhymes), hindi = Lines(kShippedHindiNumbers);
  const auto& lines = voice == CallerVoice::Traditional ? rhymes : hindi;
  return static_cast<std::size_t>(n) <= lines.size() ? lines[static_cast<std::size_t>(n - 1)] : std::string();
}

}  // namespace quorlani
