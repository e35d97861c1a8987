#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.hpp"

namespace quorlani {

// What the game asks of the social-login provider's client (Facebook's, in the shipped app):
// initialise, log in with read permissions, graph requests, app invitations, log out. Every
// callback arrives on the main thread, from the frame loop, never inside the call that asked.
//
// The access token's text stays inside the client: the game sees who is logged in and which
// permissions were granted, never the token itself, so it cannot log, show or store it.
struct AccessToken {
  std::string userId;
  std::vector<std::string> permissions;  // granted read permissions
};

struct LoginResult {
  bool cancelled = false;
  std::string error;  // empty when none
};

// A picture as the provider hands it over: an address or a data URL, and its size in pixels.
struct SocialPicture {
  std::string source;
  int width = 0;
  int height = 0;
};

struct GraphResult {
  std::string error;                     // empty when none
  Json resultDictionary = Json::object();  // the answer's members
  std::optional<SocialPicture> texture;  // picture requests only
  std::string rawResult;
};

struct AppRequestResult {
  bool cancelled = false;
  std::string error;
  std::string rawResult;
};

enum class HttpMethod { Get, Post };

class SocialLogin {
 public:
  virtual ~SocialLogin() = default;
  // onHideGame(false) while the provider's own screens cover the game, (true) when it shows again.
  virtual void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideGame) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void ActivateApp() = 0;
  virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                        std::function<void(const LoginResult&)> callback) = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual std::optional<AccessToken> CurrentAccessToken() const = 0;
  virtual void API(const std::string& query, HttpMethod method, std::function<void(const GraphResult&)> callback) = 0;
  // An invitation with a message and no recipients, filters, exclusions, limit, data or title.
  virtual void AppRequest(const std::string& message, std::function<void(const AppRequestResult&)> callback) = 0;
  virtual void LogOut() = 0;
};

}  // namespace quorlani
