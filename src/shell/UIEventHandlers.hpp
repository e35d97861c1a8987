#pragma once
#include <functional>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// Runs a configured list of actions once, in order, when its element starts.
class UIEventHandlers : public Behaviour {
 public:
  std::vector<std::function<void()>> actions;
  void Start() override;
  void OnDestroy() override { actions.clear(); }
};

}  // namespace quorlani
