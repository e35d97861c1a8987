#pragma once
#include <string>

#include "platform/Runtime.hpp"

namespace quorlani {

struct CustomDebugger {
  static void ShowDebug(const std::string& msg) { Debug::Log(msg); }
};

// An object meant for debugging only: it hides itself whenever it becomes active, unless forced
// or running in a debug build.
class DebugObject : public Behaviour {
 public:
  bool forceDebug = false;
  void OnEnable() override {
    if (!forceDebug && !Debug::isDebugBuild()) element()->SetActive(false);
  }
};

// An element carrying this accepts a pointer hit only while it and all its parents are shown.
class IgnoreUiRaycastWhenInactive : public Behaviour {
 public:
  bool AcceptsPointer() const override { return element()->activeInHierarchy(); }
};

}  // namespace quorlani
