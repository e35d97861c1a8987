/*
 * Loads the game's settings and prize amounts from JSON text built into the program and keeps one
 * changeable copy per device. Shipped parses the text and FromJson copies it field by field, where
 * a bad value leaves that field's default and the rest still loads. The faults found on the way
 * are gathered into one message for the log. RunAsset does this on first use and then hands out
 * the same object.
 */
#include "profile/GameDataScriptable.hpp"

#include <limits>
#include <memory>

#include "platform/Device.hpp"

namespace quorlani {

extern const char* const kShippedGameData;

// The order is a contract: FromJson pairs it with its key names and SelectingGroup with its
// prizes, both by index. The pointers lead into this object, so they must not outlive it.
std::array<std::int32_t*, 13> GameDataScriptable::PrizeAmounts() {
  return {&m_earlyfive_win, &m_earlyseven_win, &m_temperature_win, &m_fourcourner_win, &m_bamboo_win,
          &m_iloveyou_win,  &m_firstline_win,  &m_middleline_win,  &m_bottomline_win,  &m_breakfast_win,
          &m_lunch_win,     &m_dinner_win,     &m_fullhouse_win};
}

namespace {

// A null target means the caller does not want the messages.
void Problem(std::string* problems, const std::string& what) {
  if (!problems) return;
  if (!problems->empty()) *problems += "; ";
  *problems += what;
}

void ReadBool(const Json& j, const char* key, bool& out, std::string* problems) {
  auto it = j.find(key);
  // A missing key is no problem and keeps the default; only a value of the wrong type is reported.
  if (it == j.end()) return;
  if (it->is_boolean())
    out = it->get<bool>();
  else
    Problem(problems, std::string(key) + " is not a boolean");
}

void ReadInt(const Json& j, const char* key, std::int32_t& out, std::string* problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    // Compared in 64 bits before narrowing, so 3000000000 is reported instead of wrapping to a
    // negative amount.
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
      out = static_cast<std::int32_t>(v);
      return;
    }
  }
  Problem(problems, std::string(key) + " is not a 32-bit integer");
}

void ReadString(const Json& j, const char* key, std::string& out, std::string* problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_string())
    out = it->get<std::string>();
  else
    Problem(problems, std::string(key) + " is not a string");
}

}  // namespace

GameDataScriptable GameDataScriptable::FromJson(const Json& j, std::string* problems) {
  GameDataScriptable d;
  if (!j.is_object()) {
    Problem(problems, "the game data is not an object");
    return d;
  }
  ReadBool(j, "m_isFirstTime", d.m_isFirstTime, problems);
  ReadInt(j, "m_TotalCoins", d.m_TotalCoins, problems);
  ReadBool(j, "m_isLoginDone", d.m_isLoginDone, problems);
  ReadBool(j, "m_isReward", d.m_isReward, problems);
  ReadInt(j, "m_OneTicketPrice", d.m_OneTicketPrice, problems);
  ReadInt(j, "m_PartyTicketPrice", d.m_PartyTicketPrice, problems);
  ReadBool(j, "m_isParty", d.m_isParty, problems);
  ReadBool(j, "m_isnumberGenerator", d.m_isnumberGenerator, problems);
  // Must list the keys in the order of PrizeAmounts: the fourth name here fills the fourth pointer
  // there. Swapping two entries in one list alone would load amounts into the wrong prizes.
  static const char* const kAmounts[13] = {"m_earlyfive_win",  "m_earlyseven_win", "m_temperature_win",
                                           "m_fourcourner_win", "m_bamboo_win",     "m_iloveyou_win",
                                           "m_firstline_win",   "m_middleline_win", "m_bottomline_win",
                                           "m_breakfast_win",   "m_lunch_win",      "m_dinner_win",
                                           "m_fullhouse_win"};
  auto amounts = d.PrizeAmounts();
  for (std::size_t i = 0; i < 13; ++i) ReadInt(j, kAmounts[i], *amounts[i], problems);
  ReadString(j, "m_GuestLogin", d.m_GuestLogin, problems);
  ReadString(j, "m_PlayerProfile", d.m_PlayerProfile, problems);
  ReadInt(j, "profile_picindex", d.profile_picindex, problems);
  return d;
}

GameDataScriptable GameDataScriptable::Shipped() {
  auto j = ParseJson(kShippedGameData);
  std::string problems;
  // Text that does not parse yields an object of defaults, so the caller gets usable data either
  // way.
  GameDataScriptable d = j ? FromJson(*j, &problems) : GameDataScriptable{};
  if (!j) problems = "the shipped game data is not JSON";
  if (!problems.empty())
    if (auto* dev = Device::CurrentOrNull()) dev->log().Write(LogLevel::Error, "Game data: " + problems);
  return d;
}

GameDataScriptable& GameDataScriptable::RunAsset() {
  static PerDevice<std::shared_ptr<GameDataScriptable>> asset;
  auto& p = asset();
  // Built on the first call for each device. Later changes, such as the amounts SetRuleData
  // writes, stay in this object because the shipped text is not read again.
  if (!p) p = std::make_shared<GameDataScriptable>(Shipped());
  return *p;
}

}  // namespace quorlani
