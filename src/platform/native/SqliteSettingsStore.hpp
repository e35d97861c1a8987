#pragma once
#include <memory>
#include <string>

#include "platform/SettingsStore.hpp"

struct sqlite3;

namespace quorlani::native {

// The settings store in an SQLite file. Save() commits one transaction, so a process killed after
// a flush keeps everything written before it; a failed open leaves a store that only lives in memory.
class SqliteSettingsStore : public SettingsStore {
 public:
  explicit SqliteSettingsStore(std::string path);
  ~SqliteSettingsStore() override;
  bool persistent() const override { return db_ != nullptr; }
  const std::string& error() const { return error_; }

 protected:
  bool Persist(const Changes& changes, const std::map<std::string, Value>& all) override;

 private:
  bool Exec(const char* sql);
  std::string path_;
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace quorlani::native
