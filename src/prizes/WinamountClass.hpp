#pragma once
#include <cstdint>
#include <string>

namespace quorlani {

// A prize name and what it pays.
struct WinamountClass {
  std::string name;
  std::int32_t winamount = 0;
};

}  // namespace quorlani
