#pragma once
#include <cstdint>

namespace quorlani {

// Frame time and game time of one device. Game time advances by frame time × time scale.
class Time {
 public:
  float deltaTime() const { return static_cast<float>(gameDelta_); }
  float unscaledDeltaTime() const { return static_cast<float>(frameDelta_); }
  double frameSeconds() const { return frameDelta_; }
  double time() const { return static_cast<double>(gameTicks_) / 1e9; }  // game seconds since start
  double unscaledTime() const { return unscaledTime_; }
  std::int64_t gameTicks() const { return gameTicks_; }
  std::int64_t frameCount() const { return frame_; }

  float timeScale() const { return scale_; }
  void SetTimeScale(float s) { scale_ = s < 0 ? 0 : s; }

  // The frame loop's step.
  void Advance(double frameSeconds);

 private:
  double frameDelta_ = 0;
  double gameDelta_ = 0;
  double unscaledTime_ = 0;
  std::int64_t gameTicks_ = 0;
  std::int64_t frame_ = 0;
  float scale_ = 1;
};

}  // namespace quorlani
