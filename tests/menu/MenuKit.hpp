#pragma once
// Phones opened on the real main menu, alone or several around one in-process room engine, on
// virtual time. The match scenes are stand-ins that only record that they opened.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inprocess/InProcessService.hpp"
#include "platform/headless/Headless.hpp"
#include "prizes/SelectingGroup.hpp"
#include "profile/FortuneWheelManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/Timer.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/LobbyManager.hpp"
#include "rooms/NetworkManager.hpp"
#include "rooms/RoomService.hpp"
#include "scenes/Scenes.hpp"
#include "shell/MainMenu.hpp"
#include "shell/screenManager.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani::menutest {

constexpr double kStep = 1.0 / 30;

struct Phone {
  std::unique_ptr<headless::HeadlessDevice> h;
  std::vector<std::string> matches;  // match scenes opened, in order

  // What outlives a reload of the page: the settings store and the tab's reconnect token.
  std::shared_ptr<SettingsStore> kept = std::make_shared<MemorySettingsStore>();
  std::shared_ptr<std::string> token = std::make_shared<std::string>();

  Phone(const std::string& name, std::unique_ptr<MultiplayerTransport> transport, const std::string& coins,
        const Phone* before = nullptr) {
    if (before) kept = before->kept, token = before->token;
    headless::Options o;
    o.name = name;
    o.seed = static_cast<std::uint32_t>(std::hash<std::string>{}(name));
    o.sharedSettings = kept;
    h = std::make_unique<headless::HeadlessDevice>(o);
    auto s = device().Enter();
    if (transport) {
      RoomService::Install(device(), std::move(transport));
      RoomService::Of(device()).SetTokenKeeper(std::make_unique<SharedTokenKeeper>(token));
    }
    if (!coins.empty() && !before) {
      testkit::LoggedInBefore(device().settings(), name, coins);
      device().settings().Save();
    }
    StartApp(device());
    for (const char* scene : {"Game", "Kelvado"}) {
      const std::string n = scene;
      device().scenes().Register(n, [this, n](Device&) {
        matches.push_back(n);
        Element::Create(n, ElementKind::Container);
      });
    }
  }
  Device& device() { return h->device(); }
  // Runs f with this phone current.
  template <class F>
  decltype(auto) Do(F&& f) {
    auto s = device().Enter();
    return f();
  }
  void Frame(double s = kStep) { h->Frame(s); }

  // Handles, valid with the phone current.
  GameManager& gm() { return *GameManager::instance(); }
  NetworkManager& nm() { return *NetworkManager::Instance(); }
  LobbyManager& lobby() { return *LobbyManager::Instance(); }
  SelectingGroup& editor() { return *SelectingGroup::Instance(); }
  MainMenu& menu() { return *MainMenu::Instance(); }
  FortuneWheelManager& wheel() { return *FortuneWheelManager::Instance(); }
  screenManager& screens() { return *screenManager::Instance(); }
  RoomService& rs() { return RoomService::Current(); }
  GameDataScriptable& data() {
    return Do([]() -> GameDataScriptable& { return GameDataScriptable::RunAsset(); });
  }
  bool Shown(const std::string& name) { return Do([&] { return device().Find(name) != nullptr; }); }
  Element* Named(const std::string& name) {
    return Do([&] { return device().sceneRoot().FindDescendant(name); });
  }
};

// Phones on one virtual clock with the room engine in this process.
class Table {
 public:
  Phone& Add(const std::string& name, const std::string& coins = "5000") {
    phones_.push_back(std::make_unique<Phone>(name, service_.NewTransport(), coins));
    phones_.back()->Frame();
    return *phones_.back();
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      service_.Advance(kStep);
      for (auto& p : phones_) p->Frame();
    }
  }
  void Settle() { Step(4); }
  void Run(double seconds) { Step(static_cast<int>(seconds / kStep + 0.5)); }
  bool StepUntil(const std::function<bool()>& done, double seconds = 10) {
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  bool AllConnected() {
    return StepUntil([&] {
      for (auto& p : phones_)
        if (!p->Do([&] { return p->rs().IsConnectedAndReady(); })) return false;
      return true;
    });
  }
  inprocess::InProcessService& service() { return service_; }
  // The page of the i-th phone reloads: a new device with what the old one kept, on the menu.
  Phone& Reload(std::size_t i) {
    auto old = std::move(phones_[i]);
    const std::string name = old->device().name();
    phones_[i] = std::make_unique<Phone>(name, service_.NewTransport(), "", old.get());
    old.reset();
    phones_[i]->Frame();
    return *phones_[i];
  }

 private:
  inprocess::InProcessService service_;
  std::vector<std::unique_ptr<Phone>> phones_;
};

}  // namespace quorlani::menutest
