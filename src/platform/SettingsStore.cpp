/*
 * Answers reads from a map in memory and records each change beside it for the next Save, which
 * hands the changes to Persist. A key is never listed as both removed and written, so the last
 * operation on it decides.
 */
#include "platform/SettingsStore.hpp"

namespace quorlani {

std::int32_t SettingsStore::GetInt(const std::string& key, std::int32_t defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* v = std::get_if<std::int32_t>(&it->second)) return *v;
  return defaultValue;
}

std::string SettingsStore::GetString(const std::string& key, const std::string& defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return defaultValue;
}

void SettingsStore::SetInt(const std::string& key, std::int32_t value) {
  // Writing what is already there changes nothing to flush (some components rewrite a key every frame).
  if (auto it = values_.find(key); it != values_.end() && it->second == Value(value)) return;
  values_[key] = value;
  pending_.removed.erase(key);
  pending_.written[key] = value;
}

void SettingsStore::SetString(const std::string& key, const std::string& value) {
  // The comparison covers the kind too: text "5" over the integer 5 is a change.
  if (auto it = values_.find(key); it != values_.end() && it->second == Value(value)) return;
  values_[key] = value;
  pending_.removed.erase(key);
  pending_.written[key] = value;
}

void SettingsStore::DeleteKey(const std::string& key) {
  values_.erase(key);
  pending_.written.erase(key);
  pending_.removed.insert(key);
}

void SettingsStore::DeleteAll() {
  values_.clear();
  // Earlier changes are moot after a clear; later writes are added on top of it.
  pending_ = {};
  pending_.clearAll = true;
}

bool SettingsStore::Save() {
  if (pending_.empty()) return true;
  // On failure the changes stay pending, so the next Save retries them.
  if (!Persist(pending_, values_)) return false;
  pending_ = {};
  return true;
}

}  // namespace quorlani
