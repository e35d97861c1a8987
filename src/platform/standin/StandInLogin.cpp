/*
 * Imitates a social login with a single test account. Each request is answered through After, on
 * the frame loop and after the configured delay, either with a fixed outcome or with the button
 * the player presses on a card. Init must have completed without failure before a login can
 * succeed, and lookups and app requests need a logged-in user. Login and app requests tell the
 * hide-game callback false before they ask and true just before they report.
 */
#include "platform/standin/StandInLogin.hpp"

#include "platform/Device.hpp"
#include "platform/ServiceDelivery.hpp"
#include "platform/standin/StandInCards.hpp"

namespace quorlani::standin {

const char* SocialLoginStandIn::kPicture = "standin-avatar";

namespace {

// Puts the separator before each item but the first: "a" and "b" give "a, b", and an empty list
// gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

SocialLoginStandIn::SocialLoginStandIn(Device& device, LoginConfig config) : device_(device), config_(std::move(config)) {
  FrameDelivery::Of(device_);  // hooked into the frame loop now, not from inside one of its hooks
}

void SocialLoginStandIn::After(double seconds, std::function<void()> f) { FrameDelivery::Of(device_).After(seconds, std::move(f)); }

// The completion callback runs on failure too, so the caller has to ask IsInitialized for the
// outcome. initFails is read when the delay ends, not at the call.
void SocialLoginStandIn::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) {
  onHideGame_ = std::move(onHideGame);
  After(config_.latencySeconds, [this, onInitComplete] {
    initialized_ = !config_.initFails;
    if (onInitComplete) onInitComplete();
  });
}

// Hands out the user id and the granted permissions; token_ is left out on purpose of the
// provider's rule that it stays inside.
std::optional<AccessToken> SocialLoginStandIn::CurrentAccessToken() const {
  if (!loggedIn_) return std::nullopt;
  return AccessToken{config_.userId, granted_};
}

// The common end of a login, whether answered by card or by configuration. The game is shown again
// before the callback runs. A cancelled login leaves an earlier login and its permissions as they
// were.
void SocialLoginStandIn::Complete(bool accepted, std::function<void(const LoginResult&)> callback) {
  After(config_.latencySeconds, [this, accepted, callback] {
    if (onHideGame_) onHideGame_(true);
    LoginResult result;
    if (accepted) {
      loggedIn_ = true;
      // Counts up first, so the first login gets standin-token-1.
      token_ = "standin-token-" + std::to_string(++logins_);
      // Everything that was asked for is granted; there is no partial consent.
      granted_ = askedPermissions_;
    } else {
      result.cancelled = true;
    }
    if (callback) callback(result);
  });
}

void SocialLoginStandIn::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                                  std::function<void(const LoginResult&)> callback) {
  // Recorded before any check, so a login that fails still shows what it asked for.
  askedPermissions_ = permissions;
  // This path opens no card and so never hides the game; it only reports the error after the
  // delay.
  if (!initialized_ || config_.answer == Answer::Fail) {
    const std::string error = initialized_ ? "The sample login failed (set to fail)" : "The sample login is not initialised";
    After(config_.latencySeconds, [callback, error] {
      LoginResult result;
      result.error = error;
      if (callback) callback(result);
    });
    return;
  }
  if (onHideGame_) onHideGame_(false);
  if (config_.answer != Answer::Ask) {
    Complete(config_.answer == Answer::Confirm, callback);
    return;
  }
  OpenCard(device_, "SampleLogin", "Sample login",
           "A stand-in for Facebook login: no account is contacted and nothing leaves this device.",
           {{"SampleLoginAccount", "Log in as the test account " + config_.accountName + "?", "message"},
            {"SampleLoginPermissions", "The game asks to see: " + Joined(permissions), "caption"}},
           {{"SampleLoginContinue", "Continue as " + config_.accountName, "primary", [this, callback] { Complete(true, callback); }},
            {"SampleLoginCancel", "Cancel", "secondary", [this, callback] { Complete(false, callback); }}});
}

// The query is recorded at once, but the login state and the failure settings are read when the
// delay ends. The HTTP method plays no part.
void SocialLoginStandIn::API(const std::string& query, HttpMethod, std::function<void(const GraphResult&)> callback) {
  graphQueries_.push_back(query);
  After(config_.latencySeconds, [this, query, callback] {
    GraphResult result;
    if (!loggedIn_) {
      result.error = "No user is logged in";
    } else if (query == "/me?fields=name") {
      if (config_.nameLookupFails) {
        result.error = "The sample name lookup failed (set to fail)";
      } else {
        result.resultDictionary = Json{{"name", config_.accountName}, {"id", config_.userId}};
        result.rawResult = WriteJson(result.resultDictionary);
      }
    } else if (query.rfind("me/picture", 0) == 0) {
      if (config_.pictureLookupFails)
        result.error = "The sample picture lookup failed (set to fail)";
      else
        result.texture = SocialPicture{kPicture, 128, 128};
    } else {
      result.error = "The sample provider does not answer '" + query + "'";
    }
    if (!result.error.empty()) result.rawResult = WriteJson(Json{{"error", result.error}});
    if (callback) callback(result);
  });
}

void SocialLoginStandIn::AppRequest(const std::string& message, std::function<void(const AppRequestResult&)> callback) {
  // Shared by the automatic answer and both buttons. The buttons copy it, and it holds its own
  // copies of message and callback, because they are pressed long after this method has returned.
  auto answer = [this, message, callback](bool send) {
    After(config_.latencySeconds, [this, message, callback, send] {
      if (onHideGame_) onHideGame_(true);
      AppRequestResult result;
      if (send) {
        appRequestsSent_.push_back(message);
        // The message is already in the list, so the first request sent is standin-request-1.
        result.rawResult = WriteJson(Json{{"request", "standin-request-" + std::to_string(appRequestsSent_.size())},
                                          {"to", Json::array()}});
      } else {
        result.cancelled = true;
        result.rawResult = WriteJson(Json{{"cancelled", true}});
      }
      if (callback) callback(result);
    });
  };
  if (!loggedIn_) {
    After(config_.latencySeconds, [callback] {
      AppRequestResult result;
      result.error = "No user is logged in";
      result.rawResult = WriteJson(Json{{"error", result.error}});
      if (callback) callback(result);
    });
    return;
  }
  if (onHideGame_) onHideGame_(false);
  // Confirm sends the request; Cancel and Fail both end as a cancelled one.
  if (config_.answer != Answer::Ask) {
    answer(config_.answer == Answer::Confirm);
    return;
  }
  OpenCard(device_, "SampleInvite", "Sample invitation",
           "A stand-in for Facebook invitations: no one is invited and nothing is sent.",
           {{"SampleInviteMessage", "\u201c" + message + "\u201d", "message"}},
           {{"SampleInviteSend", "Send", "primary", [answer] { answer(true); }},
            {"SampleInviteCancel", "Cancel", "secondary", [answer] { answer(false); }}});
}

// The login count is kept, so a login after this gets a new token: standin-token-2 after the
// first.
void SocialLoginStandIn::LogOut() {
  loggedIn_ = false;
  token_.clear();
  granted_.clear();
}

}  // namespace quorlani::standin
