/*
 * Holds the frame function and the last timestamp in a heap object that the browser's animation
 * frame callback receives each time and deletes once the function returns false.
 */
#include "platform/web/FrameLoop.hpp"

#include <algorithm>

#include <emscripten/html5.h>

#include "platform/web/Browser.hpp"

namespace quorlani::web {

namespace {

struct Loop {
  std::function<bool(double)> frame;
  double lastMs = -1;
};

EM_BOOL OnAnimationFrame(double nowMs, void* userData) {
  auto* loop = static_cast<Loop*>(userData);
  if (loop->lastMs < 0) Browser("page").call<void>("firstFrameBegins");
  // The first call has no earlier time and yields 0; a gap of 16 ms yields 0.016, and one of 2000
  // ms is cut to 1/3.
  const double seconds = loop->lastMs < 0 ? 0.0 : std::clamp((nowMs - loop->lastMs) / 1000.0, 0.0, kMaxFrameSeconds);
  loop->lastMs = nowMs;
  if (loop->frame(seconds)) return EM_TRUE;
  delete loop;
  return EM_FALSE;
}

}  // namespace

void RunFrameLoop(std::function<bool(double seconds)> frame) {
  emscripten_request_animation_frame_loop(OnAnimationFrame, new Loop{std::move(frame)});
}

}  // namespace quorlani::web
