#pragma once
#include <map>
#include <set>
#include <string>

#include "platform/DataDir.hpp"
#include "platform/SettingsStore.hpp"

namespace quorlani::web {

// The settings store on the page's localStorage. Each key is stored under its own name with its
// value as text ("coins" -> "5000", "isLoggedIn" -> "1"), so the stored data reads plainly in the
// browser's tools. The kind is kept beside it: the record "quorlani.kinds" lists, as a JSON array,
// the keys that hold integers; every other key holds a string. A key listed as an integer whose
// text is not one loads as a string, so reading it as an integer yields the default.
// Keys that begin with "quorlani." belong to the platform, never to the game.
// Reads and writes act on memory; Save() writes the changes. When localStorage refuses (private
// browsing, storage blocked), the store lives in memory only and persistent() is false.
class LocalStorageSettings : public SettingsStore {
 public:
  LocalStorageSettings();
  bool persistent() const override { return available_; }

 protected:
  bool Persist(const Changes& changes, const std::map<std::string, Value>& all) override;

 private:
  bool available_ = false;
  std::set<std::string> intKeys_;
};

// The app's data folder as localStorage entries "quorlani.file.<name>"; one setItem replaces a
// file whole. Files live in memory when localStorage refuses.
class LocalStorageDataDir : public DataDir {
 public:
  LocalStorageDataDir();
  std::string Path() const override { return "/localStorage/quorlani.file"; }
  ReadResult Read(const std::string& name) const override;
  bool WriteAtomic(const std::string& name, const std::string& data, std::string* error) override;
  bool Remove(const std::string& name) override;

 private:
  bool available_ = false;
  std::map<std::string, std::string> memory_;
};

// The prefix of the platform's own localStorage entries.
inline constexpr const char* kReservedPrefix = "quorlani.";

}  // namespace quorlani::web
