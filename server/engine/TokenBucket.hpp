#pragma once
#include <algorithm>
#include <cstdint>

#include "engine/Settings.hpp"

namespace quorlani::server {

// Tokens are counted in `unit` parts of one; `rate` parts come back each millisecond,
// so rate/unit tokens per millisecond. Integer arithmetic keeps the engine exact.
struct TokenBucket {
  std::int64_t parts = -1;
  Millis last{0};

  bool take(Millis now, std::int64_t rate, std::int64_t burst, std::int64_t unit) {
    const std::int64_t full = burst * unit;
    if (parts < 0) {
      parts = full;
      last = now;
    }
    const auto elapsed = (now - last).count();
    if (elapsed > 0) {
      parts = std::min(full, parts + elapsed * rate);
      last = now;
    }
    if (parts < unit) return false;
    parts -= unit;
    return true;
  }
};

}  // namespace quorlani::server
