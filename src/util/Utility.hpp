#pragma once
#include "platform/Runtime.hpp"

namespace quorlani {

// The shared runner: one hidden object, "CommonMono", kept across scenes, on which every delayed
// action's timed sequence runs.
class Utility : public Behaviour {
 public:
  static inline PerDevice<Utility*> _instance;
  // The runner; a new one is made when there is none or the registered one has been deactivated.
  static Utility* instance();

 private:
  static Utility* InstantiateNewObject();
};

}  // namespace quorlani
