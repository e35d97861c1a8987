#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Runtime.hpp"

namespace quorlani {

struct GameDataScriptable;

// The profile store: one instance kept across scenes. It loads the login state, player name, coin
// balance and the gift still owed from the settings store on every entry into the main menu,
// mirrors the wallet once a second, and writes the profile back when a controller ends (every scene
// change), at close, and at the end of any frame in which the wallet, the gift owed or the login
// changed: a phone may end the app at any moment, and coins shown are coins kept.
class UserStatics : public Behaviour {
 public:
  static inline PerDevice<UserStatics*> inst;
  static inline PerDevice<bool> isFirstLogin{false};
  static inline PerDevice<bool> isLoggedIn{false};
  static inline PerDevice<std::string> userName;
  static inline PerDevice<bool> isGuestUser{false};
  static inline PerDevice<double> coins{0};
  static inline const std::string isLoggedInStr = "isLoggedIn";
  // The gift the player is owed and has not claimed yet (a wheel prize, a video's coins), as an
  // integer; missing means none.
  static inline const std::string pendingGiftStr = "pendingGift";
  // Second copy of the party amounts, read when the host announces them to the room.
  static inline PerDevice<std::int32_t> m_earlyfive_win{0}, m_earlyseven_win{0}, m_temperature_win{0},
      m_fourcourner_win{0}, m_bamboo_win{0}, m_iloveyou_win{0}, m_firstline_win{0}, m_middleline_win{0},
      m_bottomline_win{0}, m_breakfast_win{0}, m_lunch_win{0}, m_dinner_win{0}, m_fullhouse_win{0};

  const std::string isAppInstalledStr = "isAppInstalled";

  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;

  static void SaveUserData();
  // Coins paid while no menu is open (a purchase that completes after the store has gone): into
  // the wallet of the run and the saved profile at once, so the next wallet shown has them.
  static void CreditSavedProfile(std::int32_t amount);
  static void ResetPrefs();
  // The thirteen static party amounts in the canonical order of the prize kinds.
  static std::int32_t& PrizeAmount(int kind);

  // The shared game data as the live controller sees it: the main menu's while it is alive,
  // otherwise the match's; none when neither is alive.
  static GameDataScriptable* LiveGameData();

 private:
  void LoadProfile();
  Routine UpdateCoins();
  static void MirrorWallet();
  // End of every frame: saves the profile when what would be saved differs from what is stored.
  static void KeepProfile();
  static bool ProfileChanged();
  static inline PerDevice<bool> keeping{false};
  // The stored profile could not be read this time: it is not overwritten frame by frame.
  static inline PerDevice<bool> unreadable{false};
};

}  // namespace quorlani
