#pragma once
#include <functional>

namespace quorlani::web {

// Runs `frame` once per animation frame of the browser with the real time since the previous
// frame, in seconds, until it returns false. This is the only place that knows the browser drives
// the loop. A long gap (the tab in the background) counts as at most kMaxFrameSeconds, as a
// phone's engine caps its frame time, so timed sequences do not leap.
inline constexpr double kMaxFrameSeconds = 1.0 / 3.0;
void RunFrameLoop(std::function<bool(double seconds)> frame);

}  // namespace quorlani::web
