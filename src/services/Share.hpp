#pragma once
#include <string>

namespace quorlani {

// Sends a room code with the invitation text through the phone's share sheet.
struct Share {
  static inline const std::string title = "Quorlani";
  static inline const std::string shareMessage =
      "I want to play Quorlani with you! Please install from Android: {1} iOS: {2} Start game and go to Private "
      "Online Multiplayer mode and enter Room code {0}. Believe me you gonna love this game!!";
  // The store pages of the app (settings).
  static std::string url_android();
  static std::string url_iOS();

  // The message with {0} = code, {1} = url_android, {2} = url_iOS; a platform without a store
  // address is left out, and the game's own address (`gameAddress`, when there is one) follows.
  static std::string TextFor(const std::string& code, const std::string& gameAddress = {});
  static void ShareText(const std::string& code);
};

}  // namespace quorlani
