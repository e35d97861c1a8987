#include "shell/UIEventHandlers.hpp"

namespace quorlani {

void UIEventHandlers::Start() {
  if (actions.empty()) {
    Debug::LogError("An event has to specified");
    return;
  }
  auto list = actions;  // an action may change the list
  for (auto& a : list)
    if (a) a();
}

}  // namespace quorlani
