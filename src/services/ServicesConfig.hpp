#pragma once
#include <string>
#include <vector>

#include "platform/Json.hpp"
#include "platform/Purchases.hpp"
#include "platform/standin/StandInAds.hpp"
#include "platform/standin/StandInLogin.hpp"
#include "platform/standin/StandInPurchases.hpp"

namespace quorlani {

// The app's settings for the outside services, shipped in data/Services.json: ad identifiers,
// store and policy addresses, the store's coin packs, the purchase catalogue, and how the local
// stand-ins behave. Development values are the defaults.
struct AdIdentifiers {
  std::string appId, bannerId, interstitialId, rewardedId;
};

struct StoreEntry {
  std::string name;
  int price = 0;
  int coins = 0;
  std::string icon;
  std::string product;
};

struct ServicesConfig {
  std::string adConfiguration = "development";  // none | development | production
  std::string appType = "apk";                  // apk | aab
  AdIdentifiers configuredAds, developmentAds, productionAds;
  std::string apkTestId, releaseTestId;

  std::string packageId;
  std::string androidStore;  // {0}: the package identifier
  std::string iosStore;
  std::string rateUs;  // {0}: the package identifier
  std::string privacyPolicy;

  std::vector<StoreEntry> storeItems;
  std::vector<Product> catalogue;

  standin::AdConfig standInAds;
  standin::LoginConfig standInLogin;
  standin::PurchaseConfig standInPurchases;  // its catalogue is `catalogue`

  // Members missing or of the wrong kind keep their defaults and are named in `problems`.
  static ServicesConfig FromJson(const Json& j, std::string* problems = nullptr);
  // What the app ships with.
  static const ServicesConfig& Shipped();
};

// "{0}" and friends replaced in one pass, so replaced text is never read again.
std::string FormatPlaceholders(const std::string& pattern, const std::vector<std::string>& values);

// An address the game may hand to the browser or the phone: https (or http for a local host),
// or a store link; nothing that runs script.
bool IsOpenableAddress(const std::string& url);

}  // namespace quorlani
