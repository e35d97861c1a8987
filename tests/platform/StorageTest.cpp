/*
 * Checks the storage layer: settings stores in memory and in SQLite, whole-file writes, JSON text
 * and calendar dates. The file-backed tests work in a temporary directory and reopen the same path
 * with a second object, so they see what reached the disk and not what the first object still
 * holds.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Json.hpp"
#include "platform/LocalClock.hpp"
#include "platform/native/FileDataDir.hpp"
#include "platform/native/SqliteSettingsStore.hpp"

namespace quorlani {
namespace {
namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/quorlani-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(SettingsStore, KindsDefaultsAndDeletes) {
  MemorySettingsStore s;
  s.SetInt("isLoggedIn", 1);
  s.SetString("coins", "5000");
  EXPECT_EQ(s.GetInt("isLoggedIn"), 1);
  EXPECT_EQ(s.GetString("isLoggedIn", "none"), "none");  // read as the other kind: the default
  // The text "5000" is not converted to a number; a key of the other kind reads as if it were
  // absent.
  EXPECT_EQ(s.GetInt("coins", -1), -1);
  EXPECT_EQ(s.GetString("missing", "d"), "d");
  s.DeleteKey("coins");
  EXPECT_FALSE(s.HasKey("coins"));
  s.DeleteAll();
  EXPECT_FALSE(s.HasKey("isLoggedIn"));
}

TEST(SqliteSettingsStore, FlushedValuesSurviveAKilledProcess) {
  TempDir dir;
  const std::string db = (dir.path / "settings.db").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit. Returning would let it carry on with the test run as a
  // second copy of the process.
  if (child == 0) {
    native::SqliteSettingsStore s(db);
    s.SetString("coins", "1234");
    s.SetInt("isLoggedIn", 1);
    s.Save();
    s.SetString("coins", "9999");  // written but never flushed
    _exit(0);                      // no destructors, no close: as if killed
  }
  int status = 0;
  // Waits for the child to end, so its save is finished before the parent opens the file.
  waitpid(child, &status, 0);
  native::SqliteSettingsStore s(db);
  ASSERT_TRUE(s.persistent());
  EXPECT_EQ(s.GetString("coins"), "1234");
  EXPECT_EQ(s.GetInt("isLoggedIn"), 1);
  s.DeleteKey("coins");
  s.Save();
  // Opened while s is still alive, so the deletion is visible to another connection after Save
  // alone, without a close.
  native::SqliteSettingsStore again(db);
  EXPECT_FALSE(again.HasKey("coins"));
  EXPECT_EQ(again.GetInt("isLoggedIn"), 1);
  again.DeleteAll();
  again.SetString("timer", "0");
  again.Save();
  native::SqliteSettingsStore third(db);
  // Only "timer" is left: the save carried both the DeleteAll and the write that followed it.
  EXPECT_EQ(third.values().size(), 1u);
}

TEST(SqliteSettingsStore, UnopenableFileLeavesAMemoryStore) {
  native::SqliteSettingsStore s("/nonexistent-dir/x/settings.db");
  EXPECT_FALSE(s.persistent());
  s.SetInt("k", 1);
  EXPECT_EQ(s.GetInt("k"), 1);
  // Values still work in memory, but Save returns false because nothing became durable.
  EXPECT_FALSE(s.Save());
}

TEST(FileDataDir, WritesReplaceWholeFilesAndMissingIsNotAnError) {
  TempDir dir;
  native::FileDataDir d(dir.path.string());
  EXPECT_EQ(d.Read("CustomSaveTambola").status, DataDir::Status::Missing);
  ASSERT_TRUE(d.WriteAtomic("CustomSaveTambola", "first", nullptr));
  ASSERT_TRUE(d.WriteAtomic("CustomSaveTambola", "second", nullptr));
  auto r = d.Read("CustomSaveTambola");
  EXPECT_EQ(r.status, DataDir::Status::Ok);
  EXPECT_EQ(r.data, "second");
  // No temporary file may be left beside the finished one.
  EXPECT_FALSE(fs::exists(dir.path / "CustomSaveTambola.tmp"));
  std::string err;
  native::FileDataDir bad("/proc/quorlani-cannot-write");
  EXPECT_FALSE(bad.WriteAtomic("x", "y", &err));
  EXPECT_FALSE(err.empty());
}

TEST(Json, CompactOrderedAndByteOrderMarkAccepted) {
  Json j = Json::object();
  j["b"] = 1;
  j["a"] = nullptr;
  // Keys keep insertion order, so "b" stays ahead of "a".
  EXPECT_EQ(WriteJson(j), R"({"b":1,"a":null})");
  auto parsed = ParseJson("\xEF\xBB\xBF{\"x\": true}");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE((*parsed)["x"].get<bool>());
  EXPECT_FALSE(ParseJson("{\"x\": "));
  // The byte FF is not valid UTF-8 and is written as the replacement character, EF BF BD, instead
  // of failing the write.
  EXPECT_EQ(WriteJson(Json("bad \xFF byte")), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(DateTime, CivilDatesRoundTrip) {
  EXPECT_EQ(DateTime::FromCivil(1970, 1, 1).ticks, DateTime::UnixEpochTicks);
  // Ticks count from the first day of year 1.
  EXPECT_EQ(DateTime::FromCivil(1, 1, 1).ticks, 0);
  EXPECT_EQ(DateTime::FromCivil(2026, 12, 23, 14, 5, 9).ToString(), "2026-12-23 14:05:09");
  // One second past the end of a leap day carries through minute, hour, day and month.
  EXPECT_EQ(DateTime::FromCivil(2024, 2, 29, 23, 59, 59).AddSeconds(1).ToString(), "2024-03-01 00:00:00");
}

}  // namespace
}  // namespace quorlani
