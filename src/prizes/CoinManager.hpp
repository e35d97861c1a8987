#pragma once
#include "platform/Runtime.hpp"

namespace quorlani {

// The money side of one match.
class CoinManager : public Behaviour {
 public:
  static inline PerDevice<CoinManager*> Instance;

  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;
};

}  // namespace quorlani
