#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/TextStorageSettings.hpp"
#include "platform/headless/Headless.hpp"
#include "platform/native/SqliteSettingsStore.hpp"

namespace quorlani {
namespace {

using Values = std::map<std::string, SettingsStore::Value>;

std::shared_ptr<MemoryTextStorage> Disk(std::map<std::string, std::string> records = {}) {
  auto d = std::make_shared<MemoryTextStorage>();
  d->records = std::move(records);
  return d;
}

// What a page opened on these records reads.
Values Reopen(const std::shared_ptr<MemoryTextStorage>& disk) { return TextStorageSettings(disk).values(); }

TEST(TextStorageSettings, EachKeyUnderItsOwnNameWithTheIntegersListed) {
  auto disk = Disk();
  {
    TextStorageSettings s(disk);
    ASSERT_TRUE(s.persistent());
    s.SetString("coins", "5000");
    s.SetInt("isLoggedIn", 1);
    ASSERT_TRUE(s.Save());
  }
  EXPECT_EQ(disk->records, (std::map<std::string, std::string>{
                               {"coins", "5000"}, {"isLoggedIn", "1"}, {"quorlani.kinds", R"(["isLoggedIn"])"}}));
  TextStorageSettings again(disk);
  EXPECT_EQ(again.GetInt("isLoggedIn"), 1);
  EXPECT_EQ(again.GetString("coins"), "5000");

  // An integer key whose text is not one is a string; the platform's own records are not keys.
  disk->records["isLoggedIn"] = "yes";
  disk->records["quorlani.file.CustomSaveTambola"] = "{}";
  TextStorageSettings third(disk);
  EXPECT_EQ(third.GetInt("isLoggedIn", -1), -1);
  EXPECT_EQ(third.GetString("isLoggedIn"), "yes");
  EXPECT_FALSE(third.HasKey("quorlani.file.CustomSaveTambola"));
}

// The list of integer keys reads the same whether it is the plain list a save writes or any other
// JSON text (escapes, spaces), and a list that is not one lists nothing.
TEST(TextStorageSettings, TheIntegerListReadsAsJsonInEveryForm) {
  struct Case {
    const char* kinds;
    std::vector<std::string> ints;
  };
  const Case cases[] = {
      {R"([])", {}},
      {R"(["a"])", {"a"}},
      {R"(["a","b"])", {"a", "b"}},
      {R"(["","b"])", {"", "b"}},
      {R"([ "a" , "b" ])", {"a", "b"}},
      {R"(["\u0062","a\"b"])", {"b", "a\"b"}},
      {R"(["a",1,null,"b"])", {"a", "b"}},
      {R"(["a",])", {}},
      {R"(["a""b"])", {}},
      {R"(["a)", {}},
      {R"({"a":1})", {}},
      {R"(not json)", {}},
  };
  const std::vector<std::string> keys = {"", "a", "b", "a\"b"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    std::map<std::string, std::string> records = {{"quorlani.kinds", c.kinds}};
    for (const auto& k : keys) records[k] = "7";
    const TextStorageSettings s(Disk(records));
    for (const auto& k : keys) {
      const bool listed = std::find(c.ints.begin(), c.ints.end(), k) != c.ints.end();
      EXPECT_EQ(s.GetInt(k, -1), listed ? 7 : -1) << k;
      EXPECT_EQ(s.GetString(k), listed ? "" : "7") << k;
    }
  }
}

// A save cut short after any number of writes reads back as the state before it or after it.
TEST(TextStorageSettings, ASaveCutShortReadsBackWhole) {
  const std::map<std::string, std::string> before = {{"isAppInstalled", "true"},
                                                     {"isLoggedIn", "1"},
                                                     {"isGuestUser", "1"},
                                                     {"Username", "Asha"},
                                                     {"coins", "5000"},
                                                     {"spare", "7"},
                                                     {"quorlani.kinds", R"(["isGuestUser","isLoggedIn","spare"])"}};
  struct Case {
    const char* label;
    std::function<void(SettingsStore&)> change;
  };
  const Case cases[] = {
      {"a wallet and a gift owed", [](SettingsStore& s) { s.SetString("coins", "5700"); s.SetInt("pendingGift", 700); }},
      {"an integer becomes a string", [](SettingsStore& s) { s.SetString("spare", "seven"); s.SetString("coins", "1"); }},
      {"a string becomes an integer", [](SettingsStore& s) { s.SetInt("Username", 3); }},
      {"keys removed and written", [](SettingsStore& s) { s.DeleteKey("isGuestUser"); s.DeleteKey("Username"); s.SetString("coins", "0"); }},
      {"everything cleared, then one key", [](SettingsStore& s) { s.DeleteAll(); s.SetString("timer", "0"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The whole save, uncut: how many writes it takes and what it leaves.
    auto whole = Disk(before);
    const Values old = Reopen(whole);
    Values changed;
    {
      TextStorageSettings s(whole);
      c.change(s);
      changed = s.values();
      whole->writes = 0;
      ASSERT_TRUE(s.Save());
    }
    ASSERT_EQ(Reopen(whole), changed);
    ASSERT_NE(old, changed);
    const int writes = whole->writes;
    ASSERT_GT(writes, 1);
    for (int cut = 0; cut <= writes; ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(writes) + " writes");
      auto disk = Disk(before);
      {
        TextStorageSettings s(disk);
        c.change(s);
        disk->writesLeft = cut;
        s.Save();
      }
      disk->writesLeft = -1;
      const Values read = Reopen(disk);
      EXPECT_TRUE(read == old || read == changed);
      EXPECT_EQ(read == old, cut == 0);  // the first write already holds the whole save
      // The next page finished what was cut short: the records themselves now hold it.
      EXPECT_FALSE(disk->records.count("quorlani.journal"));
      EXPECT_EQ(Reopen(disk), read);
    }
  }
}

TEST(TextStorageSettings, ARefusedSaveKeepsTheValuesAndTriesAgain) {
  auto disk = Disk();
  TextStorageSettings s(disk);
  int refused = 0;
  s.onRefused = [&] { ++refused; };
  s.SetString("coins", "5000");
  disk->refuse = true;
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(s.GetString("coins"), "5000");
  EXPECT_TRUE(Reopen(disk).empty());
  disk->refuse = false;
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(Reopen(disk), (Values{{"coins", std::string("5000")}}));
}

TEST(TextStorageSettings, RewritingAValueLeavesNothingToSave) {
  auto disk = Disk({{"coins", "5000"}});
  TextStorageSettings s(disk);
  s.SetString("coins", "5000");
  EXPECT_FALSE(s.dirty());
  s.SetInt("coins", 5000);  // another kind is a change
  EXPECT_TRUE(s.dirty());
  EXPECT_TRUE(s.Save());
  disk->writes = 0;
  s.SetInt("coins", 5000);
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(disk->writes, 0);
}

// Whatever a frame writes to the settings store is durable when the frame ends, in the browser's
// store and in the native one (another connection reads the committed file).
TEST(SettingsStore, TheDeviceFlushesAtTheEndOfEveryFrame) {
  char tmpl[] = "/tmp/quorlani-flush-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string db = dir + "/settings.db";
  auto disk = Disk();
  struct Case {
    const char* label;
    std::shared_ptr<SettingsStore> store;
    std::function<Values()> reopen;
  };
  const Case cases[] = {
      {"localStorage", std::make_shared<TextStorageSettings>(disk), [&] { return Reopen(disk); }},
      {"SQLite", std::make_shared<native::SqliteSettingsStore>(db), [&] { return native::SqliteSettingsStore(db).values(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.store->persistent());
    headless::Options o;
    o.sharedSettings = c.store;
    headless::HeadlessDevice dev(o);
    dev->Post([&] { dev->settings().SetString("coins", "4200"); });
    EXPECT_TRUE(c.reopen().empty());
    dev->RunFrame(0.016);
    EXPECT_EQ(c.reopen(), (Values{{"coins", std::string("4200")}}));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorlani
