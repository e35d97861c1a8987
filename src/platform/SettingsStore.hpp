#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>

namespace quorlani {

// The device's persistent key-value store of integers and strings. Reads and writes act on
// memory; Save() makes everything written so far durable (a store that cannot persist reports false).
// Reading a key as the other kind yields the default, as if it were missing.
class SettingsStore {
 public:
  using Value = std::variant<std::int32_t, std::string>;
  virtual ~SettingsStore() = default;

  bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
  std::int32_t GetInt(const std::string& key, std::int32_t defaultValue = 0) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  void SetInt(const std::string& key, std::int32_t value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteKey(const std::string& key);
  void DeleteAll();
  // Flush: true when everything written is now durable. The device also flushes at the end of
  // every frame, so what a frame changed is kept even if the app is ended before anything else runs.
  bool Save();
  bool dirty() const { return !pending_.empty(); }

  // False when the store lives only in memory (private browsing, an unwritable folder).
  virtual bool persistent() const { return false; }
  const std::map<std::string, Value>& values() const { return values_; }

 protected:
  struct Changes {
    bool clearAll = false;
    std::set<std::string> removed;
    std::map<std::string, Value> written;
    bool empty() const { return !clearAll && removed.empty() && written.empty(); }
  };
  // Writes the changes since the last successful flush; the memory view is already up to date.
  virtual bool Persist(const Changes& /*changes*/, const std::map<std::string, Value>& /*all*/) { return true; }
  // Loads the stored values (at construction of a persistent store).
  void Replace(std::map<std::string, Value> values) {
    values_ = std::move(values);
    pending_ = {};
  }

 private:
  std::map<std::string, Value> values_;
  Changes pending_;
};

// The store that keeps nothing across runs: headless devices, and the fallback when storage fails.
class MemorySettingsStore : public SettingsStore {};

}  // namespace quorlani
