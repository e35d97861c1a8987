#pragma once
#include <map>
#include <set>
#include <string>

#include "platform/DataDir.hpp"
#include "platform/TextStorageSettings.hpp"

namespace quorlani::web {

// localStorage as a text storage; every call catches what the browser throws.
class BrowserTextStorage : public TextStorage {
 public:
  bool available() override;
  std::vector<std::string> keys() const override;
  std::optional<std::string> get(const std::string& key) const override;
  bool set(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;
};

// The settings store on the page's localStorage (the layout and the atomic save are
// TextStorageSettings'). Reads and writes act on memory; Save() writes the changes. When
// localStorage refuses (private browsing, storage blocked), the store lives in memory only and
// persistent() is false.
class LocalStorageSettings : public TextStorageSettings {
 public:
  LocalStorageSettings();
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

}  // namespace quorlani::web
