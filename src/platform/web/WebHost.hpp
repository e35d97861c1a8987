#pragma once
#include "platform/Host.hpp"

namespace quorlani::web {

// The browser as the app's host: the screen kept awake with the Wake Lock API (secure contexts
// only; elsewhere nothing happens), links opened in a new tab, and quitting, which the frame loop
// carries out after the frame that asked for it (the closing page).
class WebHost : public Host {
 public:
  void SetKeepScreenOn(bool on) override;
  void OpenURL(const std::string& url) override;
  void Quit() override { quitRequested_ = true; }
  std::string AppAddress() const override;
  bool quitRequested() const { return quitRequested_; }

 private:
  bool quitRequested_ = false;
};

}  // namespace quorlani::web
