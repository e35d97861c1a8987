/*
 * Holds the player's profile in per-device statics and moves it between the settings store and the
 * live game data. Awake loads it and registers KeepProfile to run after each frame, while a
 * coroutine copies the wallet into coins every second. The wallet in the game data leads and coins
 * follows, so the save paths refresh the mirror before they write. Saving happens when a frame
 * ends with a difference, when the surviving instance is disabled, when the app pauses and when
 * coins are credited.
 */
#include "profile/UserStatics.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "rules/GameplayUIcontroller.hpp"

namespace quorlani {
namespace {

std::string BoolText(bool b) { return b ? "True" : "False"; }

// The stored coin text as a number: optional white space, sign, digits with an optional point and
// exponent. Anything else (or a value outside the wallet's range) is not a number.
std::optional<double> ParseCoinText(const std::string& text) {
  // Trims both ends, since the end check after strtod would reject trailing white space.
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  const std::string s = text.substr(b, e - b);
  if (s.empty()) return std::nullopt;
  // strtod alone would also take "inf", "nan" and hexadecimal such as "0x10"; this filter turns
  // them away first.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
      return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  // The range is tested on the truncated value, so "2147483647.9" passes and later casts to
  // 2147483647 without overflow.
  if (std::trunc(v) < std::numeric_limits<std::int32_t>::min() || std::trunc(v) > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return v;
}

std::string CoinText(double c) {
  // Truncates toward zero, so 1234.9 is written as "1234". The zero case is separate because -0.4
  // truncates to negative zero, which "%.0f" would print as "-0".
  const double whole = std::trunc(c);
  if (whole == 0) return "0";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  return buf;
}

}  // namespace

GameDataScriptable* UserStatics::LiveGameData() {
  if (auto* gm = GameManager::instance()) return gm->m_GameDataScriptable;
  if (auto* gui = GameplayUIcontroller::Instance()) return gui->m_GameData;
  return nullptr;
}

// The array order defines what each kind means here, and kind must be 0 to 12. The reference lets
// a caller write the current device's amount as well as read it.
std::int32_t& UserStatics::PrizeAmount(int kind) {
  static PerDevice<std::int32_t>* const all[13] = {&m_earlyfive_win,  &m_earlyseven_win, &m_temperature_win,
                                                   &m_fourcourner_win, &m_bamboo_win,     &m_iloveyou_win,
                                                   &m_firstline_win,   &m_middleline_win, &m_bottomline_win,
                                                   &m_breakfast_win,   &m_lunch_win,      &m_dinner_win,
                                                   &m_fullhouse_win};
  return all[kind]->get();
}

void UserStatics::Awake() {
  // The profile fields are static, so a load through the duplicate refreshes what the surviving
  // instance uses.
  if (inst() && inst() != this) {
    // The profile store already lives; this copy only repeats the load, then goes.
    LoadProfile();
    Element::Destroy(element());
    return;
  }
  inst = this;
  device().DontDestroyOnLoad(element());
  LoadProfile();
  // The callback is registered once per device, even if the instance is later replaced.
  // KeepProfile looks up inst itself, so the callback holds no pointer to an object.
  if (!keeping()) {
    keeping = true;
    device().AddAfterFrame([] { KeepProfile(); });
  }
}

void UserStatics::Start() {
  if (inst() == this) StartCoroutine(UpdateCoins());
}

// Has three outcomes. Without the install key it marks a first login and gives the menu's wallet
// 5000 coins; when logged out it stops before reading the player's data; otherwise it loads name,
// guest flag, coins and gift. Text that is no number stops the load before coins and wallet are
// touched, and sets unreadable so that KeepProfile stays out.
void UserStatics::LoadProfile() {
  SettingsStore& store = device().settings();
  GameDataScriptable* data = GameManager::instance() ? GameManager::instance()->m_GameDataScriptable : nullptr;
  unreadable = false;
  if (!store.HasKey(isAppInstalledStr)) {
    store.SetString(isAppInstalledStr, "true");
    isFirstLogin = true;
    if (data) data->m_TotalCoins = 5000;
    return;
  }
  isLoggedIn = store.GetInt(isLoggedInStr, 0) != 0;
  if (!isLoggedIn) return;
  isFirstLogin = false;
  userName = store.GetString("Username", "");
  isGuestUser = store.GetInt("isGuestUser", 0) != 0;
  const std::string coinText = store.GetString("coins", "5000");
  auto parsed = ParseCoinText(coinText);
  if (!parsed) {
    Debug::LogError("Stored coins \"" + coinText + "\" are not a number; the wallet was not loaded");
    unreadable = true;
    return;
  }
  coins = *parsed;
  if (data) {
    data->m_GuestLogin = userName;
    data->m_TotalCoins = static_cast<std::int32_t>(std::trunc(*parsed));
  }
  // A negative stored gift is read as none owed.
  if (auto* gm = GameManager::instance()) gm->m_CurrentCoins = std::max(0, store.GetInt(pendingGiftStr, 0));
  Debug::Log("Profile loaded at " + device().clock().Now().ToString() + ": name '" + userName() + "', shared name '" +
             (data ? data->m_GuestLogin : std::string()) + "'");
}

// While logged out, or with no controller alive, coins keeps its last value.
void UserStatics::MirrorWallet() {
  if (!isLoggedIn) return;
  if (auto* data = LiveGameData()) coins = static_cast<double>(data->m_TotalCoins);
}

Routine UserStatics::UpdateCoins() {
  for (;;) {
    MirrorWallet();
    co_await WaitForSeconds{1};
  }
}

void UserStatics::SaveUserData() {
  Device& d = Device::Current();
  // The mirror trails the wallet by up to a second; take the wallet itself so nothing won is lost.
  MirrorWallet();
  if (auto* data = LiveGameData()) userName = data->m_GuestLogin;
  Debug::Log("Profile saved at " + d.clock().Now().ToString() + ": name '" + userName() + "', shared name '" +
             (LiveGameData() ? LiveGameData()->m_GuestLogin : std::string()) + "', logged in " + BoolText(isLoggedIn));
  SettingsStore& store = d.settings();
  store.SetString("Username", userName());
  store.SetInt("isGuestUser", isGuestUser ? 1 : 0);
  store.SetString("coins", CoinText(coins));
  store.SetInt(isLoggedInStr, isLoggedIn ? 1 : 0);
  // The gift owed lives on the menu's controller; while no menu is open the stored one stands.
  if (auto* gm = GameManager::instance()) {
    // A gift of 200 is stored as 200; once it is back to 0 the key is deleted, since a missing key
    // stands for no gift.
    if (gm->m_CurrentCoins > 0)
      store.SetInt(pendingGiftStr, gm->m_CurrentCoins);
    else if (store.HasKey(pendingGiftStr))
      store.DeleteKey(pendingGiftStr);
  }
  if (!store.Save()) Debug::LogError("The settings store could not be written; progress may not be kept");
}

// Compares values in the form SaveUserData writes them, so a save makes the two sides equal and
// the next frame writes nothing. With coins at 1234.9 and "1234" stored there is no difference,
// and a deleted gift key reads as 0.
bool UserStatics::ProfileChanged() {
  const SettingsStore& store = Device::Current().settings();
  if (store.GetInt(isLoggedInStr, 0) != (isLoggedIn ? 1 : 0) || store.GetString("coins") != CoinText(coins) ||
      store.GetInt("isGuestUser", 0) != (isGuestUser ? 1 : 0))
    return true;
  if (auto* data = LiveGameData(); data && store.GetString("Username") != data->m_GuestLogin) return true;
  if (auto* gm = GameManager::instance(); gm && store.GetInt(pendingGiftStr, 0) != std::max(0, gm->m_CurrentCoins))
    return true;
  return false;
}

void UserStatics::KeepProfile() {
  // Only a logged-in profile is kept; before the login nothing of the player's is stored yet.
  if (!inst() || !isLoggedIn || unreadable) return;
  // Without this refresh the comparison could use a balance up to a second old.
  MirrorWallet();
  if (ProfileChanged()) SaveUserData();
}

// Amounts of zero or less are ignored. The sum is taken in 64 bits and capped: 2,147,483,000 plus
// 1,000 becomes 2,147,483,647 instead of overflowing.
void UserStatics::CreditSavedProfile(std::int32_t amount) {
  if (amount <= 0) return;
  GameDataScriptable* live = LiveGameData();
  GameDataScriptable& wallet = live ? *live : GameDataScriptable::RunAsset();
  wallet.m_TotalCoins = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{wallet.m_TotalCoins} + amount, std::numeric_limits<std::int32_t>::max()));
  // With no controller alive the mirror is what is saved, and the next menu loads it.
  if (!live) coins = std::min<double>(std::trunc(coins()) + amount, std::numeric_limits<std::int32_t>::max());
  Debug::Log("Credited " + std::to_string(amount) + " coins to the saved profile");
  SaveUserData();
}

// With "isAppInstalled" gone, the next LoadProfile takes its first-login branch.
void UserStatics::ResetPrefs() {
  SettingsStore& store = Device::Current().settings();
  for (const char* key : {"Username", "isGuestUser", "coins", "isAppInstalled", "isLoggedIn"}) store.DeleteKey(key);
}

// The check keeps a duplicate that Awake is discarding from saving.
void UserStatics::OnDisable() {
  if (inst() == this) SaveUserData();
}

void UserStatics::OnDestroy() {
  if (inst() == this) inst = nullptr;
}

void UserStatics::OnApplicationPause(bool paused) {
  // A phone may end an app in the background without telling it: save on the way out.
  if (paused && inst() == this) SaveUserData();
}

}  // namespace quorlani
