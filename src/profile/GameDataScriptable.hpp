#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/Json.hpp"

namespace quorlani {

// The data that every screen and scene shares: one object for the whole run of the app, starting
// from the values shipped with the app (data/GameData.json). Nothing here persists by itself.
struct GameDataScriptable {
  bool m_isFirstTime = false;
  std::int32_t m_TotalCoins = 0;  // the wallet
  bool m_isLoginDone = false;
  bool m_isReward = false;
  std::int32_t m_OneTicketPrice = 0;
  std::int32_t m_PartyTicketPrice = 0;
  bool m_isParty = false;
  bool m_isnumberGenerator = false;
  std::int32_t m_earlyfive_win = 0;
  std::int32_t m_earlyseven_win = 0;
  std::int32_t m_temperature_win = 0;
  std::int32_t m_fourcourner_win = 0;
  std::int32_t m_bamboo_win = 0;
  std::int32_t m_iloveyou_win = 0;
  std::int32_t m_firstline_win = 0;
  std::int32_t m_middleline_win = 0;
  std::int32_t m_bottomline_win = 0;
  std::int32_t m_breakfast_win = 0;
  std::int32_t m_lunch_win = 0;
  std::int32_t m_dinner_win = 0;
  std::int32_t m_fullhouse_win = 0;
  std::string m_GuestLogin;
  std::string m_PlayerProfile;  // the avatar picture
  std::int32_t profile_picindex = 0;

  // The thirteen party amounts in declaration order (the canonical order of the prize kinds).
  std::array<std::int32_t*, 13> PrizeAmounts();

  // Reads the shipped values; members that are missing or of the wrong type keep their defaults
  // and are reported in `problems`.
  static GameDataScriptable FromJson(const Json& j, std::string* problems = nullptr);
  // The values shipped with the app.
  static GameDataScriptable Shipped();
  // This device's object for the run, made from the shipped values on first use.
  static GameDataScriptable& RunAsset();
};

}  // namespace quorlani
