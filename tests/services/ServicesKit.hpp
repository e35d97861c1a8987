#pragma once
// Phones on the real main menu with the outside services' stand-ins, on virtual time.
#include <memory>
#include <string>

#include "platform/ShareSheet.hpp"
#include "platform/standin/StandInAds.hpp"
#include "platform/standin/StandInLogin.hpp"
#include "platform/standin/StandInPurchases.hpp"
#include "services/ServicesConfig.hpp"
#include "support/MenuDevice.hpp"

namespace quorlani::servicestest {

constexpr double kStep = 1.0 / 30;

struct Options {
  bool ads = true, login = true, purchases = true, share = true;
  bool loggedIn = true;  // a guest login kept from an earlier run
  std::string coins = "800";
  headless::Options device;
};

// The menu opened with whichever stand-ins the test asks for. Handles stay valid with the device.
struct Phone : testkit::MenuDevice {
  standin::AdNetworkStandIn* ads = nullptr;
  standin::SocialLoginStandIn* login = nullptr;
  standin::PurchaseServiceStandIn* store = nullptr;
  RecordingShareSheet* share = nullptr;

  explicit Phone(Options o = {}, std::function<void(Phone&)> beforeOpen = nullptr) : MenuDevice(o.device) {
    const ServicesConfig& c = ServicesConfig::Shipped();
    if (o.ads) {
      auto a = std::make_unique<standin::AdNetworkStandIn>(device(), c.standInAds);
      ads = a.get();
      device().Provide<AdNetwork>(std::move(a));
    }
    if (o.login) {
      auto l = std::make_unique<standin::SocialLoginStandIn>(device(), c.standInLogin);
      login = l.get();
      device().Provide<SocialLogin>(std::move(l));
    }
    if (o.purchases) {
      auto p = std::make_unique<standin::PurchaseServiceStandIn>(device(), c.standInPurchases);
      store = p.get();
      device().Provide<PurchaseService>(std::move(p));
    }
    if (o.share) {
      auto s = std::make_unique<RecordingShareSheet>();
      share = s.get();
      device().Provide<ShareSheet>(std::move(s));
    }
    if (o.loggedIn) testkit::LoggedInBefore(device().settings(), "Asha", o.coins);
    if (beforeOpen) beforeOpen(*this);
    Open();
  }

  // The first shown element of that name, in the scene or above it (the stand-ins' cards).
  Element* Find(const std::string& name) { return device().Find(name); }
  bool Press(const std::string& name) {
    Element* e = Find(name);
    return e && e->Press();
  }
  // Runs frames until `done` holds, for at most `seconds`; true when it held.
  template <class F>
  bool Until(F done, double seconds) {
    for (double t = 0; t < seconds; t += kStep) {
      if (done()) return true;
      Frame(kStep);
    }
    return done();
  }
  int Count(const std::string& line) { return device().log().Count(line); }
};

}  // namespace quorlani::servicestest
