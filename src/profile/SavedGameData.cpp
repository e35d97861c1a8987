/*
 * Keeps a small player record (login flag, coins, name) as JSON in a data file, and two yes/no
 * flags as text in the settings store. Load passes the file's text through Decode into the record
 * and copies it on to the shared game data. Save goes back through Encode but takes only the login
 * flag from the shared data, so coins and name must be set in the record first.
 */
#include "profile/SavedGameData.hpp"

#include <limits>

#include "profile/GameDataScriptable.hpp"
#include "profile/UserStatics.hpp"

namespace quorlani {

void SavedGameData::Awake() { Instance = this; }

void SavedGameData::OnDestroy() {
  // A newer object may already have taken Instance in its Awake, so only the current holder clears
  // it.
  if (Instance() == this) Instance = nullptr;
}

bool SavedGameData::OnGET_SpinAvailable() {
  auto& s = device().settings();
  return s.HasKey(SpinAvaiable) && s.GetString(SpinAvaiable) == "True";
}

void SavedGameData::OnSET_SpinAvailable(bool state) { device().settings().SetString(SpinAvaiable, state ? "True" : "False"); }

// Asking also writes: unless the stored text is exactly "True", "False" is stored, so the key
// exists after the first call.
bool SavedGameData::OnGetAppInstalled() {
  auto& s = device().settings();
  if (s.HasKey(AppInstalledFirsttime) && s.GetString(AppInstalledFirsttime) == "True") return true;
  s.SetString(AppInstalledFirsttime, "False");
  return false;
}

void SavedGameData::OnSetAppInstalled(bool state) {
  device().settings().SetString(AppInstalledFirsttime, state ? "True" : "False");
}

std::string SavedGameData::Encode(const SaveDataClass& r) {
  Json j = Json::object();
  j["m_firstlogin"] = r.m_firstlogin;
  j["m_usercoins"] = r.m_usercoins;
  j["m_username"] = r.m_username ? Json(*r.m_username) : Json(nullptr);
  return WriteJson(j);
}

std::optional<SavedGameData::SaveDataClass> SavedGameData::Decode(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<SaveDataClass> {
    if (error) *error = why;
    return std::nullopt;
  };
  auto j = ParseJson(text);
  if (!j) return fail("not JSON (truncated or corrupt)");
  if (!j->is_object()) return fail("not a JSON object");
  // Absent members keep these defaults, while one of the wrong type fails the whole record.
  SaveDataClass r;
  if (auto it = j->find("m_firstlogin"); it != j->end()) {
    if (!it->is_boolean()) return fail("m_firstlogin is not a boolean");
    r.m_firstlogin = it->get<bool>();
  }
  if (auto it = j->find("m_usercoins"); it != j->end()) {
    if (!it->is_number_integer()) return fail("m_usercoins is not a whole number");
    // The range is checked in 64 bits before narrowing: 2147483648 is refused instead of wrapping
    // to a negative balance.
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return fail("m_usercoins is out of range");
    r.m_usercoins = static_cast<std::int32_t>(v);
  }
  if (auto it = j->find("m_username"); it != j->end()) {
    if (it->is_string())
      r.m_username = it->get<std::string>();
    else if (!it->is_null())
      return fail("m_username is not a string");
  }
  return r;
}

bool SavedGameData::Save() {
  m_customSave.m_firstlogin = GameDataScriptable::RunAsset().m_isLoginDone;
  std::string err;
  if (!device().data().WriteAtomic(identifier, Encode(m_customSave), &err)) {
    Debug::LogError("Saved data '" + identifier + "' could not be written: " + err);
    return false;
  }
  return true;
}

bool SavedGameData::Load() {
  auto read = device().data().Read(identifier);
  SaveDataClass record;
  if (read.status == DataDir::Status::Missing) {
    Debug::LogWarning("Saved data '" + identifier + "' does not exist at " + device().data().Path() +
                      "; starting from an empty record");
  } else if (read.status == DataDir::Status::Error) {
    Debug::LogError("Saved data '" + identifier + "' could not be read: " + read.error + "; nothing was loaded");
    return false;
  } else {
    std::string why;
    auto decoded = Decode(read.data, &why);
    if (!decoded) {
      Debug::LogError("Saved data '" + identifier + "' is unreadable: " + why + "; nothing was loaded");
      return false;
    }
    record = *decoded;
  }
  // Both failures have returned by now, so the record and the shared data change together or not
  // at all. A missing file does get here, with the default record: the shared wallet becomes 0,
  // the name empty and the login flag false.
  m_customSave = record;
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  data.m_isLoginDone = record.m_firstlogin;
  data.m_GuestLogin = record.m_username.value_or("");
  data.m_TotalCoins = record.m_usercoins;
  return true;
}

}  // namespace quorlani
