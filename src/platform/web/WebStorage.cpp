#include "platform/web/WebStorage.hpp"

#include <charconv>

#include "platform/Json.hpp"
#include "platform/web/Browser.hpp"

namespace quorlani::web {

using emscripten::val;

namespace {

const std::string kKindsKey = std::string(kReservedPrefix) + "kinds";
const std::string kFilePrefix = std::string(kReservedPrefix) + "file.";

bool Reserved(const std::string& key) { return key.rfind(kReservedPrefix, 0) == 0; }

std::optional<std::int32_t> ParseInt(const std::string& text) {
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<std::string> Get(const val& storage, const std::string& key) {
  val v = storage.call<val>("get", key);
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  return v.as<std::string>();
}

std::set<std::string> ReadKinds(const val& storage) {
  std::set<std::string> ints;
  if (auto kinds = Get(storage, kKindsKey)) {
    if (auto parsed = ParseJson(*kinds); parsed && parsed->is_array())
      for (const auto& k : *parsed)
        if (k.is_string()) ints.insert(k.get<std::string>());
  }
  return ints;
}

}  // namespace

LocalStorageSettings::LocalStorageSettings() {
  val storage = Browser("storage");
  available_ = storage.call<bool>("available");
  if (!available_) return;

  intKeys_ = ReadKinds(storage);
  std::map<std::string, Value> values;
  val keys = storage.call<val>("keys");
  const int n = keys["length"].as<int>();
  for (int i = 0; i < n; ++i) {
    const std::string key = keys[i].as<std::string>();
    if (Reserved(key)) continue;
    auto text = Get(storage, key);
    if (!text) continue;
    if (intKeys_.count(key))
      if (auto v = ParseInt(*text)) {
        values.emplace(key, *v);
        continue;
      }
    values.emplace(key, *text);
  }
  Replace(std::move(values));
}

bool LocalStorageSettings::Persist(const Changes& changes, const std::map<std::string, Value>&) {
  if (!available_) return false;
  val storage = Browser("storage");
  bool ok = true;
  // Another tab of the game may have written since: start from the record as stored.
  intKeys_ = ReadKinds(storage);
  std::set<std::string> ints = intKeys_;
  if (changes.clearAll) {
    val keys = storage.call<val>("keys");
    const int n = keys["length"].as<int>();
    for (int i = 0; i < n; ++i) {
      const std::string key = keys[i].as<std::string>();
      if (!Reserved(key)) ok = storage.call<bool>("remove", key) && ok;
    }
    ints.clear();
  }
  for (const auto& key : changes.removed) {
    ok = storage.call<bool>("remove", key) && ok;
    ints.erase(key);
  }
  for (const auto& [key, value] : changes.written) {
    if (auto* i = std::get_if<std::int32_t>(&value)) {
      ok = storage.call<bool>("set", key, std::to_string(*i)) && ok;
      ints.insert(key);
    } else {
      ok = storage.call<bool>("set", key, std::get<std::string>(value)) && ok;
      ints.erase(key);
    }
  }
  if (ints != intKeys_) {
    Json list = Json::array();
    for (const auto& k : ints) list.push_back(k);
    if (storage.call<bool>("set", kKindsKey, WriteJson(list)))
      intKeys_ = std::move(ints);
    else
      ok = false;
  }
  if (!ok) ShowStorageNotice();
  return ok;
}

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
  if (error) *error = "the browser refused to store " + name + " (storage full or blocked)";
  ShowStorageNotice();
  return false;
}

bool LocalStorageDataDir::Remove(const std::string& name) {
  if (!available_) return memory_.erase(name) != 0;
  return Browser("storage").call<bool>("remove", kFilePrefix + name);
}

}  // namespace quorlani::web
