/*
 * Keeps settings and data files in the browser's localStorage by calling the page's "storage"
 * object through Emscripten values. The text storage holds no state and passes its calls straight
 * on. The data folder picks localStorage or its own map at construction, and its reads, writes and
 * removals follow that choice.
 */
#include "platform/web/WebStorage.hpp"

#include "platform/web/Browser.hpp"

namespace quorlani::web {

using emscripten::val;

namespace {

const std::string kFilePrefix = std::string(kReservedPrefix) + "file.";

// A missing key arrives as null or undefined and becomes nullopt; an empty string is still a
// value, so an empty file reads as Ok, not Missing.
std::optional<std::string> Get(const val& storage, const std::string& key) {
  val v = storage.call<val>("get", key);
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  return v.as<std::string>();
}

}  // namespace

bool BrowserTextStorage::available() { return Browser("storage").call<bool>("available"); }

std::vector<std::string> BrowserTextStorage::keys() const {
  std::vector<std::string> out;
  val keys = Browser("storage").call<val>("keys");
  const int n = keys["length"].as<int>();
  for (int i = 0; i < n; ++i) out.push_back(keys[i].as<std::string>());
  return out;
}

std::optional<std::string> BrowserTextStorage::get(const std::string& key) const { return Get(Browser("storage"), key); }

bool BrowserTextStorage::set(const std::string& key, const std::string& value) {
  return Browser("storage").call<bool>("set", key, value);
}

bool BrowserTextStorage::remove(const std::string& key) { return Browser("storage").call<bool>("remove", key); }

LocalStorageSettings::LocalStorageSettings() : TextStorageSettings(std::make_shared<BrowserTextStorage>()) {
  onRefused = [] { ShowStorageNotice(); };
}

// Asked once: if the answer could change later, a file written to memory_ would be looked for in
// localStorage.
LocalStorageDataDir::LocalStorageDataDir() { available_ = Browser("storage").call<bool>("available"); }

DataDir::ReadResult LocalStorageDataDir::Read(const std::string& name) const {
  if (!available_) {
    auto it = memory_.find(name);
    if (it == memory_.end()) return {Status::Missing, {}, {}};
    return {Status::Ok, it->second, {}};
  }
  auto text = Get(Browser("storage"), kFilePrefix + name);
  if (!text) return {Status::Missing, {}, {}};
  return {Status::Ok, *text, {}};
}

bool LocalStorageDataDir::WriteAtomic(const std::string& name, const std::string& data, std::string* error) {
  if (!available_) {
    memory_[name] = data;
    return true;
  }
  if (Browser("storage").call<bool>("set", kFilePrefix + name, data)) return true;
  // The caller may pass no error pointer; the notice is shown either way.
  if (error) *error = "the browser refused to store " + name + " (storage full or blocked)";
  ShowStorageNotice();
  return false;
}

bool LocalStorageDataDir::Remove(const std::string& name) {
  if (!available_) return memory_.erase(name) != 0;
  return Browser("storage").call<bool>("remove", kFilePrefix + name);
}

}  // namespace quorlani::web
