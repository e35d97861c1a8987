/*
 * Draws integers and floats from raw 32-bit output, by default that of the current device.
 */
#include "platform/Random.hpp"

#include "platform/Device.hpp"

namespace quorlani {

int Random::Range(RandomSource& source, int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
  // The largest multiple of span within 2^32; higher draws are repeated so each remainder is
  // equally likely. For span 6 it is 4294967292, which rejects four values.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % span);
  std::uint64_t x;
  do {
    x = source.NextU32();
  } while (x >= limit);
  return static_cast<int>(static_cast<std::int64_t>(minInclusive) + static_cast<std::int64_t>(x % span));
}

int Random::Range(int minInclusive, int maxExclusive) {
  return Range(Device::Current().random(), minInclusive, maxExclusive);
}

float Random::value() {
  return static_cast<float>(Device::Current().random().NextU32() >> 8) / static_cast<float>(1u << 24);
}

}  // namespace quorlani
