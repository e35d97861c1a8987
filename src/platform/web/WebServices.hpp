#pragma once
#include <string>

#include "platform/Device.hpp"
#include "platform/ShareSheet.hpp"

namespace quorlani::web {

// The page's share sheet: the Web Share API where the browser has it, otherwise the text is
// copied to the clipboard (or, failing that, shown for the player to copy), with a short notice.
class WebShareSheet : public ShareSheet {
 public:
  void Share(const std::string& title, const std::string& text) override;
  // The card drawn on a canvas and shared as a PNG with the text and the game's address, or
  // saved as a file where the browser cannot share files.
  void ShareCard(const std::string& title, const std::string& text, const ResultCard& card) override;
};

// Provides the outside services of the browser build: the real share sheet, and the local
// stand-ins for the ad network, the social login and the purchase service, set up from the
// app's shipped settings. Before the app starts.
void ProvideServices(Device& device);

}  // namespace quorlani::web
