/*
 * Loads all settings from an SQLite table when constructed and writes later changes back in one
 * transaction per save. Each row holds a key, a kind and either an integer or a text. A null db_
 * marks a store that could not be opened: it keeps the reason in error_, and every save then
 * fails.
 */
#include "platform/native/SqliteSettingsStore.hpp"

#include <sqlite3.h>

namespace quorlani::native {

SqliteSettingsStore::SqliteSettingsStore(std::string path) : path_(std::move(path)) {
  if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. A failed open usually
    // still yields a handle, which must be closed too.
    error_ = db_ ? sqlite3_errmsg(db_) : "cannot open";
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Waits up to two seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 2000);
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") ||
      !Exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, "
            "ival INTEGER, sval TEXT)")) {
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  std::map<std::string, Value> loaded;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT key, kind, ival, sval FROM settings", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (!key) continue;
      // Kind 0 means the integer in ival; any other kind means the text in sval, with NULL read as
      // an empty string.
      if (sqlite3_column_int(st, 1) == 0) {
        loaded[key] = static_cast<std::int32_t>(sqlite3_column_int64(st, 2));
      } else {
        const unsigned char* s = sqlite3_column_text(st, 3);
        loaded[key] = std::string(s ? reinterpret_cast<const char*>(s) : "");
      }
    }
  }
  sqlite3_finalize(st);
  Replace(std::move(loaded));
}

SqliteSettingsStore::~SqliteSettingsStore() {
  if (db_) sqlite3_close(db_);
}

bool SqliteSettingsStore::Exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    error_ = msg ? msg : "sqlite error";
    // SQLite allocated the message, so SQLite must free it; a null pointer is harmless here.
    sqlite3_free(msg);
    return false;
  }
  return true;
}

bool SqliteSettingsStore::Persist(const Changes& changes, const std::map<std::string, Value>&) {
  if (!db_) return false;
  // Takes the write lock at once, so a competing writer is met here and not halfway through the
  // changes.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  // Clearing comes first so that the keys written below survive it. From here on, the first
  // failure turns ok false and skips the remaining steps.
  if (changes.clearAll) ok = Exec("DELETE FROM settings");
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* put = nullptr;
  ok = ok && sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &del, nullptr) == SQLITE_OK;
  ok = ok && sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO settings (key, kind, ival, sval) VALUES (?1, ?2, ?3, ?4)", -1,
                                &put, nullptr) == SQLITE_OK;
  for (auto it = changes.removed.begin(); ok && it != changes.removed.end(); ++it) {
    sqlite3_bind_text(del, 1, it->c_str(), static_cast<int>(it->size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(del) == SQLITE_DONE;
    // A statement must be reset before it can be bound and run for the next key.
    sqlite3_reset(del);
  }
  for (auto it = changes.written.begin(); ok && it != changes.written.end(); ++it) {
    sqlite3_bind_text(put, 1, it->first.c_str(), static_cast<int>(it->first.size()), SQLITE_TRANSIENT);
    if (auto* i = std::get_if<std::int32_t>(&it->second)) {
      sqlite3_bind_int(put, 2, 0);
      sqlite3_bind_int64(put, 3, *i);
      // Bindings survive a reset, so the unused column is set to NULL each time. Without this,
      // saving "a" as "x" and then "b" as 5 would leave "x" in the sval of "b".
      sqlite3_bind_null(put, 4);
    } else {
      const auto& s = std::get<std::string>(it->second);
      sqlite3_bind_int(put, 2, 1);
      sqlite3_bind_null(put, 3);
      sqlite3_bind_text(put, 4, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    ok = sqlite3_step(put) == SQLITE_DONE;
    sqlite3_reset(put);
  }
  // Both are finalized before the transaction ends; a statement that was not prepared is still
  // null, which finalize accepts.
  sqlite3_finalize(del);
  sqlite3_finalize(put);
  if (!ok) {
    error_ = sqlite3_errmsg(db_);
    Exec("ROLLBACK");
    return false;
  }
  return Exec("COMMIT");
}

}  // namespace quorlani::native
