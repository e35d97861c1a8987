/*
 * Builds the invitation text around a room code and hands it, with a title, to the device's share
 * sheet, taking the store addresses from the shipped settings and the browser address from the
 * device's host.
 */
#include "services/Share.hpp"

#include "platform/Runtime.hpp"
#include "platform/ShareSheet.hpp"
#include "services/ServicesConfig.hpp"

namespace quorlani {

std::string Share::url_android() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  return FormatPlaceholders(c.androidStore, {c.packageId});
}

std::string Share::url_iOS() {
  const ServicesConfig& c = ServicesConfig::Shipped();
  return FormatPlaceholders(c.iosStore, {c.packageId});
}

namespace {

void Erase(std::string& text, const std::string& part) {
  if (const auto at = text.find(part); at != std::string::npos) text.erase(at, part.size());
}

}  // namespace

std::string Share::TextFor(const std::string& code, const std::string& gameAddress) {
  const std::string android = url_android(), ios = url_iOS();
  // "iOS:" with nothing after it reads as a broken line: a platform without a store page is not named.
  std::string pattern = shareMessage;
  // Pieces are cut before the placeholders are filled, while their literal text can still be
  // matched. They must equal the wording in shareMessage character for character, or Erase leaves
  // the pattern as it is. With both addresses empty the text runs "...with you! Start game and go
  // to...".
  if (android.empty()) Erase(pattern, " Android: {1}");
  if (ios.empty()) Erase(pattern, " iOS: {2}");
  if (android.empty() && ios.empty()) Erase(pattern, " Please install from");
  std::string text = FormatPlaceholders(pattern, {code, android, ios});
  if (!gameAddress.empty()) text += " Play in your browser: " + gameAddress;
  return text;
}

void Share::ShareText(const std::string& code) {
  Device& d = Device::Current();
  auto* sheet = d.Get<ShareSheet>();
  if (!sheet) {
    Debug::Log("No share sheet on this device");
    return;
  }
  sheet->Share(title, TextFor(code, d.host().AppAddress()));
}

}  // namespace quorlani
