#pragma once
// A headless phone with the app started on the main menu.
#include "profile/GameDataScriptable.hpp"
#include "scenes/Scenes.hpp"
#include "shell/screenManager.hpp"
#include "support/TestDevice.hpp"

namespace quorlani::testkit {

// Fills a settings store as an earlier run of the app would have left it.
inline void LoggedInBefore(SettingsStore& s, const std::string& name, const std::string& coins) {
  s.SetString("isAppInstalled", "true");
  s.SetInt("isLoggedIn", 1);
  s.SetString("Username", name);
  s.SetInt("isGuestUser", 1);
  s.SetString("coins", coins);
}

struct MenuDevice : TestDevice {
  explicit MenuDevice(headless::Options o = {}) : TestDevice(std::move(o)) {}
  // Opens the main menu and runs its first frame.
  void Open() {
    StartApp(device());
    Frame();
  }
  GameDataScriptable& data() { return GameDataScriptable::RunAsset(); }
  screenManager& screens() { return *screenManager::Instance(); }
  bool Shown(const std::string& screen) { return screens().IsShown(screen); }
};

}  // namespace quorlani::testkit
