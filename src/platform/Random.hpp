#pragma once
#include <cstdint>
#include <random>

namespace quorlani {

// A device's source of random bits, injected so tests and simulations can seed it.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t NextU32() = 0;
};

// The raw Mersenne Twister output is the same on every standard library; the distributions are
// not, so Random draws from the raw output with its own rejection sampling.
class Mt19937Source : public RandomSource {
 public:
  explicit Mt19937Source(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t NextU32() override { return static_cast<std::uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// The operating system's (or the browser's) source of unpredictable bits.
class SystemRandomSource : public RandomSource {
 public:
  std::uint32_t NextU32() override { return static_cast<std::uint32_t>(device_()); }

 private:
  std::random_device device_;
};

// Uniform draws from the current device's source.
struct Random {
  // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  static int Range(int minInclusive, int maxExclusive);
  // A float in [0, 1).
  static float value();
  static int Range(RandomSource& source, int minInclusive, int maxExclusive);
};

}  // namespace quorlani
