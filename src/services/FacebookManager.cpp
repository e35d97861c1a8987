/*
 * Signs the player in through the device's SocialLogin service and copies the account's name and
 * picture into the game's profile. Awake prepares the service; a login then runs through
 * AuthCallback, which starts two separate lookups ending in DisplayName and GetPicture. The
 * invitation button follows the name lookup, not the login itself. Answers can arrive after the
 * menu is gone, so callbacks that touch the manager first check the shared alive_ flag, which
 * OnDestroy clears.
 */
#include "services/FacebookManager.hpp"

#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/MenuRoads.hpp"
#include "shell/MainMenu.hpp"

namespace quorlani {

namespace {

const char* YesNo(bool b) { return b ? "True" : "False"; }

// Runs a member callback only while the manager lives.
template <class F>
auto Guarded(std::shared_ptr<bool> alive, F f) {
  // The weak pointer covers a manager already freed, the flag one that is destroyed but still in
  // memory; f holds a bare `this` and must not run in either case.
  return [alive = std::weak_ptr<bool>(alive), f](const auto& result) {
    if (auto a = alive.lock(); a && *a) f(result);
  };
}

}  // namespace

SocialLogin* FacebookManager::sdk() const { return device().Get<SocialLogin>(); }

void FacebookManager::Awake() {
  Instance = this;
  if (inviteBtn) inviteBtn->SetActive(false);
  SocialLogin* s = sdk();
  if (!s) {
    Debug::Log("No social login on this device");
    return;
  }
  if (s->IsInitialized()) {
    s->ActivateApp();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  s->Init(
      [this, alive] {
        if (auto a = alive.lock(); a && *a) InitCallback();
      },
      [this, alive](bool shown) {
        if (auto a = alive.lock(); a && *a) OnHideGame(shown);
      });
}

void FacebookManager::OnDestroy() {
  *alive_ = false;
  // Once alive_ is false, OnHideGame(true) no longer reaches this object, so a scale of 0 set
  // while the game was covered has to be put back here.
  if (hidden_) device().time().SetTimeScale(scaleBeforeHiding_);
  if (Instance() == this) Instance = nullptr;
}

void FacebookManager::InitCallback() {
  SocialLogin* s = sdk();
  if (s && s->IsInitialized())
    s->ActivateApp();
  else
    Debug::Log("Failed to Initialize the Facebook SDK");
}

void FacebookManager::OnHideGame(bool isGameShown) {
  // Timed steps and animations stand still while the provider's screens cover the game; the
  // scale in force before comes back (1 in play).
  Time& t = device().time();
  if (!isGameShown) {
    // Only the first of several hide calls saves the scale: a second would read the 0 set by the
    // first, and showing the game would then restore 0 and leave it frozen.
    if (!hidden_) scaleBeforeHiding_ = t.timeScale();
    hidden_ = true;
    t.SetTimeScale(0);
  } else {
    t.SetTimeScale(hidden_ ? scaleBeforeHiding_ : 1);
    hidden_ = false;
  }
}

void FacebookManager::Loginwithparams() {
  SocialLogin* s = sdk();
  if (!s) {
    Debug::Log("No social login on this device");
    return;
  }
  s->LogInWithReadPermissions(readPermissions, Guarded(alive_, [this](const LoginResult& r) { AuthCallback(r); }));
}

void FacebookManager::AuthCallback(const LoginResult& result) {
  SocialLogin* s = sdk();
  if (s && s->IsLoggedIn()) {
    const auto token = s->CurrentAccessToken();
    Debug::Log(token ? token->userId : std::string());
    s->API(nameQuery, HttpMethod::Get, Guarded(alive_, [this](const GraphResult& r) { DisplayName(r); }));
    s->API(pictureQuery, HttpMethod::Get, Guarded(alive_, [this](const GraphResult& r) { GetPicture(r); }));
    if (token)
      for (const auto& perm : token->permissions) Debug::Log(perm);
    return;
  }
  Debug::Log(std::string("Login result: cancelled ") + YesNo(result.cancelled) + ", error '" + result.error +
             "', logged in " + YesNo(s && s->IsLoggedIn()));
  Debug::Log("User cancelled login");
}

std::string FacebookManager::PlayerNameFrom(const std::string& accountName) {
  std::string name;
  // Unsigned bytes of 0x80 and above pass this filter, so accented letters and other scripts in
  // UTF-8 survive.
  for (unsigned char c : accountName)
    if (c >= 0x20 && c != 0x7f) name += static_cast<char>(c);
  const std::size_t max = MenuRoads::kMaxPlayerNameBytes;
  if (name.size() <= max) return name;
  // name[cut] is the first byte left out. If it continues a character, the cut moves back to that
  // character's first byte and drops it whole: with a limit of 10 and a two-byte letter at bytes 9
  // and 10, the cut goes from 10 to 9.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return name.substr(0, cut);
}

void FacebookManager::DisplayName(const GraphResult& result) {
  if (!result.error.empty()) {
    Debug::Log(result.error);
    if (inviteBtn) inviteBtn->SetActive(false);
    return;
  }
  const Json& d = result.resultDictionary;
  std::string name;
  // A name that is not a string is taken as its JSON text, so the number 42 becomes "42"; a
  // missing name leaves the text empty.
  if (d.is_object() && d.contains("name")) name = d["name"].is_string() ? d["name"].get<std::string>() : d["name"].dump();
  name = PlayerNameFrom(name);
  Debug::Log(name);
  GameManager* gm = GameManager::instance();
  if (gm && gm->m_GuestName) gm->m_GuestName->SetText(name);
  // userName is in place before LoginButtonClicked runs, and isGuestUser is set after it, so false
  // stands whatever that call leaves there.
  UserStatics::userName = name;
  if (gm) gm->LoginButtonClicked();
  UserStatics::isGuestUser = false;
  if (inviteBtn) {
    inviteBtn->SetActive(true);
    inviteBtn->SetInteractable(true);
  }
  // Kept at once, not at the next scene change: a page closed now still knows the login.
  if (UserStatics::isLoggedIn) UserStatics::SaveUserData();
}

bool FacebookManager::IsUsablePicture(const SocialPicture& p) {
  if (p.width < 128 || p.height < 128 || p.source.empty() || p.source.size() > 2'000'000) return false;
  const std::string& s = p.source;
  auto only = [&](std::size_t from, auto ok) {
    for (std::size_t i = from; i < s.size(); ++i)
      if (!ok(static_cast<unsigned char>(s[i]))) return false;
    return true;
  };
  auto alnum = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (s.rfind("https://", 0) == 0)
    return s.size() > 8 && only(8, [&](unsigned char c) { return alnum(c) || std::string_view("-._~/?#[]@!$&*+,;=%:").find(static_cast<char>(c)) != std::string_view::npos; });
  for (const char* prefix : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"})
    if (s.rfind(prefix, 0) == 0)
      return only(std::string_view(prefix).size(), [&](unsigned char c) { return alnum(c) || c == '+' || c == '/' || c == '='; });
  // Other forms have returned by now, so this is the plain-name case, where a dot, colon or slash
  // is enough to refuse it.
  return s.size() <= 64 && only(0, [&](unsigned char c) { return alnum(c) || c == '-' || c == '_'; });
}

void FacebookManager::GetPicture(const GraphResult& result) {
  if (!result.error.empty() || !result.texture || !IsUsablePicture(*result.texture)) return;
  // The avatar is the picture's (0, 0)–(128, 128) square, pivot at its lower-left corner: the
  // renderer draws a picture whole, which is that square for the 128 × 128 picture asked for.
  GameDataScriptable* data = GameManager::instance() ? GameManager::instance()->m_GameDataScriptable : &GameDataScriptable::RunAsset();
  data->m_PlayerProfile = result.texture->source;
  if (auto* menu = MainMenu::Instance(); menu && menu->m_AvatarImage) menu->DisplayProfileImage(menu->m_AvatarImage);
}

void FacebookManager::OnAppRequest() {
  Debug::Log("OnAppRequest");
  SocialLogin* s = sdk();
  if (s && s->IsLoggedIn()) {
    // This callback captures nothing of the manager, so it needs no alive_ check.
    s->AppRequest(inviteMessage, [](const AppRequestResult& r) { Debug::Log(r.rawResult); });
    Debug::Log("AppRequest Sent");
    return;
  }
  Debug::Log("fb login is not done.");
  // The button stays visible but off; DisplayName turns it on again after the next successful name
  // lookup.
  if (inviteBtn) inviteBtn->SetInteractable(false);
}

void FacebookManager::OnfacebookLogout() {
  SocialLogin* s = sdk();
  if (s && s->IsLoggedIn()) s->LogOut();
}

}  // namespace quorlani
