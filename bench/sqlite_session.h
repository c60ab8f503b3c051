// sqlite_session: the SQLite database a benchmark measures beside ours, opened with the
// settings under which it promises what our files promise: every statement reaches the
// operating system before it returns, nothing is synced. Any failure ends the benchmark.
#pragma once

#include <sqlite3.h>

#include <string>

#include "bench/bench_support.h"

namespace bench {

// How every benchmark opens SQLite, as printed above its tables.
inline constexpr const char* kSqliteSettings = "journal_mode=WAL, synchronous=OFF";

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite: open");
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
  }
  ~Sqlite() { sqlite3_close(db); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      fail(std::string("sqlite: ") + sql + ": " + (err ? err : "?"));
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    return st;
  }
};

}  // namespace bench
