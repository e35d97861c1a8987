#pragma once
#include <string>
#include <vector>

#include "platform/SocialLogin.hpp"

namespace quorlani {
class Device;
}

namespace quorlani::standin {

enum class Answer { Ask, Confirm, Cancel, Fail };  // ask the player, or answer by itself

struct LoginConfig {
  std::string accountName = "Asha Test";  // the test account it offers
  std::string userId = "standin-user-1";
  double latencySeconds = 0.3;
  Answer answer = Answer::Ask;
  bool initFails = false;
  bool nameLookupFails = false;
  bool pictureLookupFails = false;
};

// A local social-login provider with one test account. It asks the player on a card that says it
// is a stand-in, answers on the frame loop after a delay, covers the game while its card is up
// (the hide-game callback), and can be set to cancel or fail. It keeps a token of its own that
// it never hands out.
class SocialLoginStandIn : public SocialLogin {
 public:
  SocialLoginStandIn(Device& device, LoginConfig config);

  void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideGame) override;
  bool IsInitialized() const override { return initialized_; }
  void ActivateApp() override { ++activations_; }
  void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                std::function<void(const LoginResult&)> callback) override;
  bool IsLoggedIn() const override { return loggedIn_; }
  std::optional<AccessToken> CurrentAccessToken() const override;
  void API(const std::string& query, HttpMethod method, std::function<void(const GraphResult&)> callback) override;
  void AppRequest(const std::string& message, std::function<void(const AppRequestResult&)> callback) override;
  void LogOut() override;

  LoginConfig& config() { return config_; }
  int activations() const { return activations_; }
  const std::vector<std::string>& askedPermissions() const { return askedPermissions_; }
  const std::vector<std::string>& graphQueries() const { return graphQueries_; }
  const std::vector<std::string>& appRequestsSent() const { return appRequestsSent_; }
  // The token it holds while logged in: for tests that check it never leaves the provider.
  const std::string& tokenForTests() const { return token_; }
  // The picture it returns: a drawn avatar of the test account.
  static const char* kPicture;

 private:
  void After(double seconds, std::function<void()> f);
  void Complete(bool accepted, std::function<void(const LoginResult&)> callback);

  Device& device_;
  LoginConfig config_;
  bool initialized_ = false;
  bool loggedIn_ = false;
  int activations_ = 0;
  int logins_ = 0;
  std::string token_;
  std::vector<std::string> granted_;
  std::vector<std::string> askedPermissions_;
  std::vector<std::string> graphQueries_;
  std::vector<std::string> appRequestsSent_;
  std::function<void(bool)> onHideGame_;
};

}  // namespace quorlani::standin
