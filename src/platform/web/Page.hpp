#pragma once
#include <string>

#include "platform/Device.hpp"

namespace quorlani::web {

// Connects the page to the device: taps and clicks on buttons and switches become presses, typing
// in text fields becomes text (ending the edit on Enter or leaving the field), Escape and the
// phone's back button become the back key (a history entry is kept in front so Back never leaves
// the page), Page Up and P their keys, the first gesture unlocks audio, and the page being hidden
// or shown again pauses or resumes the app. <body data-timescale> shows the device's time scale.
void ConnectPage(Device& device);

// The game time scale asked for by the page address (?timescale=20, for end-to-end tests); 1 when
// absent or not a number of at least 0.
float TimeScaleFromAddress();

// A seed for the device's random source from the browser's cryptographic generator.
std::uint32_t RandomSeed();

// Debug lines go to the browser console.
Log::Sink ConsoleSink();

// After each frame: the frame count on <body data-frames>, the loading screen gone after the first.
void FrameDone(std::int64_t frameCount);

// The app has quit: the closing page replaces the game.
void ShowClosingPage();

}  // namespace quorlani::web
