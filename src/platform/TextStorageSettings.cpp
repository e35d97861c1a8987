#include "platform/TextStorageSettings.hpp"

#include <charconv>

#include "platform/Json.hpp"

namespace quorlani {
namespace {

const std::string kKindsKey = std::string(kReservedPrefix) + "kinds";
const std::string kJournalKey = std::string(kReservedPrefix) + "journal";

bool Reserved(const std::string& key) { return key.rfind(kReservedPrefix, 0) == 0; }

std::optional<std::int32_t> ParseInt(const std::string& text) {
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// The list as KindsText writes it: ["key",...] with no escapes and no spaces. Read by hand, as it
// is on every start, before anything else needs the JSON parser; nullopt for any other text.
std::optional<std::set<std::string>> PlainKinds(std::string_view text) {
  std::set<std::string> ints;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::string_view rest = text.substr(1, text.size() - 2);
  while (!rest.empty()) {
    if (rest.front() != '"') return std::nullopt;
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view key = rest.substr(1, close - 1);
    for (const char c : key)
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    ints.emplace(key);
    rest.remove_prefix(close + 1);
    if (rest.empty()) break;
    if (rest.front() != ',' || rest.size() == 1) return std::nullopt;
    rest.remove_prefix(1);
  }
  return ints;
}

std::set<std::string> KindsIn(const std::optional<std::string>& text) {
  std::set<std::string> ints;
  if (!text) return ints;
  if (auto plain = PlainKinds(*text)) return std::move(*plain);
  if (auto parsed = ParseJson(*text); parsed && parsed->is_array())
    for (const auto& k : *parsed)
      if (k.is_string()) ints.insert(k.get<std::string>());
  return ints;
}

std::string KindsText(const std::set<std::string>& ints) {
  Json list = Json::array();
  for (const auto& k : ints) list.push_back(k);
  return WriteJson(list);
}

// A journal as a save writes it: {"clear":b,"remove":[keys],"set":{key:text},"kinds":[int keys]}.
bool WellFormed(const Json& j) {
  if (!j.is_object() || !j.contains("clear") || !j["clear"].is_boolean()) return false;
  if (!j.contains("remove") || !j["remove"].is_array() || !j.contains("set") || !j["set"].is_object()) return false;
  if (!j.contains("kinds") || !j["kinds"].is_array()) return false;
  for (const auto& k : j["remove"])
    if (!k.is_string()) return false;
  for (const auto& [k, v] : j["set"].items())
    if (!v.is_string()) return false;
  return true;
}

// Writes a journal's change to the records; true when every write was taken. Running it again
// gives the same records, so a journal that was finished in part can be finished later.
bool Apply(TextStorage& storage, const Json& journal) {
  bool ok = true;
  if (journal["clear"].get<bool>())
    for (const auto& key : storage.keys())
      if (!Reserved(key)) ok = storage.remove(key) && ok;
  for (const auto& key : journal["remove"]) ok = storage.remove(key.get<std::string>()) && ok;
  for (const auto& [key, text] : journal["set"].items()) ok = storage.set(key, text.get<std::string>()) && ok;
  std::set<std::string> ints;
  for (const auto& k : journal["kinds"]) ints.insert(k.get<std::string>());
  const std::string kinds = KindsText(ints);
  if (storage.get(kKindsKey) != kinds) ok = storage.set(kKindsKey, kinds) && ok;
  return ok;
}

// The same change on records read into memory.
void Overlay(const Json& journal, std::map<std::string, std::string>& texts, std::set<std::string>& ints) {
  if (journal["clear"].get<bool>()) texts.clear();
  for (const auto& key : journal["remove"]) texts.erase(key.get<std::string>());
  for (const auto& [key, text] : journal["set"].items()) texts[key] = text.get<std::string>();
  ints.clear();
  for (const auto& k : journal["kinds"]) ints.insert(k.get<std::string>());
}

}  // namespace

std::vector<std::string> MemoryTextStorage::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : records) out.push_back(k);
  return out;
}

std::optional<std::string> MemoryTextStorage::get(const std::string& key) const {
  auto it = records.find(key);
  if (it == records.end()) return std::nullopt;
  return it->second;
}

bool MemoryTextStorage::set(const std::string& key, const std::string& value) {
  if (refuse) return false;
  ++writes;
  if (writesLeft == 0) return true;  // the page is gone: the write never lands, and nobody hears back
  if (writesLeft > 0) --writesLeft;
  records[key] = value;
  return true;
}

bool MemoryTextStorage::remove(const std::string& key) {
  if (refuse) return false;
  ++writes;
  if (writesLeft == 0) return true;
  if (writesLeft > 0) --writesLeft;
  records.erase(key);
  return true;
}

TextStorageSettings::TextStorageSettings(std::shared_ptr<TextStorage> storage) : storage_(std::move(storage)) {
  available_ = storage_ && storage_->available();
  if (!available_) return;

  std::map<std::string, std::string> texts;
  for (const auto& key : storage_->keys()) {
    if (Reserved(key)) continue;
    if (auto text = storage_->get(key)) texts.emplace(key, *text);
  }
  std::set<std::string> ints = KindsIn(storage_->get(kKindsKey));
  // A save that was cut short: what it wrote first says what it meant, so finish it.
  if (auto journalText = storage_->get(kJournalKey)) {
    auto journal = ParseJson(*journalText);
    if (journal && WellFormed(*journal)) {
      Overlay(*journal, texts, ints);
      if (Apply(*storage_, *journal)) storage_->remove(kJournalKey);
    } else {
      storage_->remove(kJournalKey);  // not one of ours: the records stand as they are
    }
  }

  std::map<std::string, Value> values;
  for (auto& [key, text] : texts) {
    if (ints.count(key))
      if (auto v = ParseInt(text)) {
        values.emplace(key, *v);
        continue;
      }
    values.emplace(key, std::move(text));
  }
  Replace(std::move(values));
}

bool TextStorageSettings::Persist(const Changes& changes, const std::map<std::string, Value>&) {
  if (!available_) return false;
  // Another tab of the game may have written since: start from the kinds as stored.
  std::set<std::string> ints = changes.clearAll ? std::set<std::string>() : KindsIn(storage_->get(kKindsKey));
  Json journal = Json::object();
  journal["clear"] = changes.clearAll;
  journal["remove"] = Json::array();
  for (const auto& key : changes.removed) {
    journal["remove"].push_back(key);
    ints.erase(key);
  }
  journal["set"] = Json::object();
  for (const auto& [key, value] : changes.written) {
    if (auto* i = std::get_if<std::int32_t>(&value)) {
      journal["set"][key] = std::to_string(*i);
      ints.insert(key);
    } else {
      journal["set"][key] = std::get<std::string>(value);
      ints.erase(key);
    }
  }
  journal["kinds"] = Json::array();
  for (const auto& k : ints) journal["kinds"].push_back(k);

  const bool ok = storage_->set(kJournalKey, WriteJson(journal)) && Apply(*storage_, journal);
  if (!ok) {
    // Nothing is lost from memory; the next save tries again (a journal left behind is finished
    // by the next load).
    if (onRefused) onRefused();
    return false;
  }
  storage_->remove(kJournalKey);
  return true;
}

}  // namespace quorlani
