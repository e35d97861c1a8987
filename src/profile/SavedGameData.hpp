#pragma once
#include <optional>
#include <string>

#include "platform/Runtime.hpp"

namespace quorlani {

// The saved-data record and the two yes/no keys it keeps in the settings store.
class SavedGameData : public Behaviour {
 public:
  struct SaveDataClass {
    bool m_firstlogin = false;
    std::int32_t m_usercoins = 0;
    std::optional<std::string> m_username;  // none is written as null
    bool operator==(const SaveDataClass&) const = default;
  };

  static inline PerDevice<SavedGameData*> Instance;
  static inline const std::string AppInstalledFirsttime = "IsInstalledFirstTime";
  static inline const std::string SpinAvaiable = "IsspinAvailable";

  const std::string identifier = "CustomSaveTambola";
  SaveDataClass m_customSave;

  void Awake() override;
  void OnDestroy() override;

  bool OnGET_SpinAvailable();
  void OnSET_SpinAvailable(bool state);
  bool OnGetAppInstalled();
  void OnSetAppInstalled(bool state);
  void SetUserCoins(int m_amount) { m_customSave.m_usercoins = m_amount; }
  void Setuseraname(std::string m_name) { m_customSave.m_username = std::move(m_name); }
  void SetFirstTimelogin(bool m_firsttime) { m_customSave.m_firstlogin = m_firsttime; }
  // Writes the record (with the login flag of the shared game data) to the saved-data file.
  bool Save();
  // Reads the file into the record and the shared game data. A missing file yields the default
  // record; an unreadable one changes nothing.
  bool Load();

  // The file's text: compact JSON, members in declaration order.
  static std::string Encode(const SaveDataClass& record);
  // Members in any order, a leading byte-order mark accepted; nullopt with a reason otherwise.
  static std::optional<SaveDataClass> Decode(const std::string& text, std::string* error = nullptr);
};

}  // namespace quorlani
