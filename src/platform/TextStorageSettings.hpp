#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/SettingsStore.hpp"

namespace quorlani {

// A store of text records by key, as the browser's localStorage is: each set or remove replaces one
// record whole, and nothing groups several of them.
class TextStorage {
 public:
  virtual ~TextStorage() = default;
  // False when the storage refuses (private browsing, blocked).
  virtual bool available() = 0;
  virtual std::vector<std::string> keys() const = 0;
  virtual std::optional<std::string> get(const std::string& key) const = 0;
  virtual bool set(const std::string& key, const std::string& value) = 0;
  virtual bool remove(const std::string& key) = 0;
};

// Records in memory. `writesLeft` cuts a save short: once that many sets and removes have been
// made, the rest are lost, as when the page is killed in the middle of a save (negative: no cut).
// `refuse` makes every write fail, as a full storage does.
class MemoryTextStorage : public TextStorage {
 public:
  bool available() override { return true; }
  std::vector<std::string> keys() const override;
  std::optional<std::string> get(const std::string& key) const override;
  bool set(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;

  std::map<std::string, std::string> records;
  int writesLeft = -1;
  bool refuse = false;
  int writes = 0;  // sets and removes made so far
};

// The settings store on a text storage. Each key is stored under its own name with its value as
// text ("coins" -> "5000", "isLoggedIn" -> "1"), so the stored data reads plainly in the browser's
// tools. The kind is kept beside it: the record "quorlani.kinds" lists, as a JSON array, the keys
// that hold integers; every other key holds a string. A key listed as an integer whose text is not
// one loads as a string, so reading it as an integer yields the default. Keys that begin with
// "quorlani." belong to the platform, never to the game.
//
// A save touches several records, and a page can die between any two of them. So a save first
// writes the whole change, with the kinds that result, as one record "quorlani.journal"; then the
// records themselves; then drops the journal. Loading finds a journal left behind and finishes it.
// Cut after any write, the store reads back as before the save or after it, never a mix.
class TextStorageSettings : public SettingsStore {
 public:
  explicit TextStorageSettings(std::shared_ptr<TextStorage> storage);
  bool persistent() const override { return available_; }
  // Called when the storage refuses a write (full or blocked).
  std::function<void()> onRefused;

 protected:
  bool Persist(const Changes& changes, const std::map<std::string, Value>& all) override;

 private:
  std::shared_ptr<TextStorage> storage_;
  bool available_ = false;
};

// The prefix of the platform's own records.
inline constexpr const char* kReservedPrefix = "quorlani.";

}  // namespace quorlani
