#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Runtime.hpp"

namespace quorlani {

struct GameDataScriptable;

// The profile store: one instance kept across scenes. It loads the login state, player name and
// coin balance from the settings store on every entry into the main menu, mirrors the wallet once
// a second, and writes the profile back when a controller ends (every scene change) and at close.
class UserStatics : public Behaviour {
 public:
  static inline PerDevice<UserStatics*> inst;
  static inline PerDevice<bool> isFirstLogin{false};
  static inline PerDevice<bool> isLoggedIn{false};
  static inline PerDevice<std::string> userName;
  static inline PerDevice<bool> isGuestUser{false};
  static inline PerDevice<double> coins{0};
  static inline const std::string isLoggedInStr = "isLoggedIn";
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
};

}  // namespace quorlani
