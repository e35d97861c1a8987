#pragma once
#include "platform/Runtime.hpp"

namespace quorlani {

// The advertisement manager, kept across scenes.
class GameAdManager : public Behaviour {
 public:
  static inline PerDevice<GameAdManager*> Instance;

  void Awake() override;
  void OnDestroy() override;

  void ShowBanner();
  void HideBanner();
  bool bannerShown() const { return bannerShown_; }

 private:
  bool bannerShown_ = false;
};

}  // namespace quorlani
