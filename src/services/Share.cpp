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

std::string Share::TextFor(const std::string& code) { return FormatPlaceholders(shareMessage, {code, url_android(), url_iOS()}); }

void Share::ShareText(const std::string& code) {
  Device& d = Device::Current();
  auto* sheet = d.Get<ShareSheet>();
  if (!sheet) {
    Debug::Log("No share sheet on this device");
    return;
  }
  sheet->Share(title, TextFor(code));
}

}  // namespace quorlani
