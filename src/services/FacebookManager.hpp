#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/Runtime.hpp"
#include "platform/SocialLogin.hpp"

namespace quorlani {

// Facebook login for the main menu: the account's name becomes the player name and its picture
// the avatar; a logged-in player can send app invitations. One per main menu; the newest is
// `Instance`. The provider's client is the device's SocialLogin service.
class FacebookManager : public Behaviour {
 public:
  static inline PerDevice<FacebookManager*> Instance;
  static inline const std::vector<std::string> readPermissions{"email", "public_profile", "user_friends"};
  static inline const std::string nameQuery = "/me?fields=name";
  static inline const std::string pictureQuery = "me/picture?type=square&height=128&width=128";
  static inline const std::string inviteMessage = "Come play this amazing game!";

  Element* inviteBtn = nullptr;  // shown only after a successful name lookup

  void Awake() override;
  void OnDestroy() override;

  void Loginwithparams();
  void OnAppRequest();
  void OnfacebookLogout();

  // The provider's completion callbacks.
  void InitCallback();
  void OnHideGame(bool isGameShown);
  void AuthCallback(const LoginResult& result);
  void DisplayName(const GraphResult& result);
  void GetPicture(const GraphResult& result);

  // A picture the game may show: a plain picture name, an https address or an image data URL,
  // at least 128 × 128.
  static bool IsUsablePicture(const SocialPicture& picture);
  // The account's name as a player name: control characters dropped, cut to the longest name the
  // rooms take, at a character boundary.
  static std::string PlayerNameFrom(const std::string& accountName);

 private:
  SocialLogin* sdk() const;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  float scaleBeforeHiding_ = 1;
  bool hidden_ = false;
};

}  // namespace quorlani
